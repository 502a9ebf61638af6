// Ringdesk's main window, its portable part: the bridge state, the event queue, the bridge log,
// and the handlers of the PBX API component's events.
//
// Threads: the request threads (service operations), the component's event threads (handlers)
// and the window thread all come here. One lock guards the state fields and the queue; every
// read or write of a field and every change of the queue is one step under it. The lock is never
// held while the component is called: a component may raise an event from inside a method, on
// the calling thread, and the handler takes the lock itself. The log has a lock of its own.
//
// The program entry makes one TfrmMain and hands it to whoever needs it; the Win32 window
// presents it (the log view, the "LOG" box) and adds the server's start and stop.
//
// Defined in two files: frmMainU.cpp, the bridge (library rd_bridge, enough for a program that
// calls the service and raises the component's events itself), and frmMainU_host.cpp, the host
// from attachHost on (rd_bridge_host, with the server).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/bridge_log.h"
#include "bridge/event_queue.h"
#include "bridge/event_log.h"
#include "bridge/port_holder.h"
#include "bridge/session_road.h"
#include "bridge/api_event_handlers.h"  // ApiEventHandlers, made from contract/lib.def
#include "contract/Lib_Intf.h"
#include "contract/lib_codes.h"
#include "pbxapi/PbxApi.h"

namespace remoting {
class HttpDispatcher;
class HttpServer;
class Registry;
}  // namespace remoting

namespace bridge {

class MainView;

class TfrmMain : public ApiEventHandlers {
 public:
  explicit TfrmMain(pbxapi::PbxApi& api);  // wires the component's events to the handlers below
  ~TfrmMain();                             // unwires them; no handler runs once this has begun
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // The bridge state.
  std::string Group() const;
  void setGroup(std::string value);
  std::string Status() const;
  void setStatus(std::string value);
  bool IsConnected() const;      // true from the first login result on, for good
  Lib::Integer CallIdx() const;  // the current call index; set by the call event handlers only
  bool IsEvent() const;
  void setIsEvent(bool value);

  // The event queue FItems (event_log.h), which the Events poll and the pages' events streams
  // take from. Appending is the handlers' business.
  std::unique_ptr<Lib::TItems> Items() const;  // a copy of the pending items as they stand
  std::unique_ptr<Lib::TItems> takeItems();
  // The oldest items, in order, as many as one Events reply carries (EVENTS_BATCH_BYTES), and at
  // least one while items wait; nothing while a page's events stream is their consumer.
  void clearItems();                         // every pending item, wherever it waits
  int itemCount() const;                     // the items waiting for a consumer
  EventLog& EventItems() { return FItems; }  // for the pages' streams and the server's stop

  // The bridge log and the "LOG" box, which is off at start.
  bool IsLog() const { return FIsLog.load(); }
  void setIsLog(bool value) { FIsLog.store(value); }
  BridgeLog& Log() { return FLog; }
  BridgeLog::Entry logEntry() { return FLog.begin(IsLog()); }  // writes only if "LOG" is on now

  pbxapi::PbxApi& API() { return FAPI; }

  // The component's events that items carry. Each logs, updates the call state and queues one
  // item; the parameters are the event's fields (the component's `result` is the field `value`).
  void APISessionResult(Lib::Integer value) override;
  void APIRequestResult(Lib::Integer value, const Lib::AnsiString& method,
                        const Lib::AnsiString& param) override;
  void APICallDialing(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                      const Lib::AnsiString& callee_session_id, const Lib::AnsiString& caller,
                      const Lib::AnsiString& callee, const Lib::AnsiString& caller_channel,
                      const Lib::AnsiString& start_time, Lib::Integer status) override;
  void APICallRinging(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                      const Lib::AnsiString& callee_session_id, const Lib::AnsiString& caller,
                      const Lib::AnsiString& callee, const Lib::AnsiString& caller_channel,
                      const Lib::AnsiString& callee_channel,
                      const Lib::AnsiString& service) override;
  void APICallIncoming(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                       const Lib::AnsiString& callee_session_id, const Lib::AnsiString& caller,
                       const Lib::AnsiString& callee, const Lib::AnsiString& caller_channel,
                       const Lib::AnsiString& callee_channel, const Lib::AnsiString& start_time,
                       Lib::Integer status) override;
  void APICallAnswer(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                     const Lib::AnsiString& callee_session_id, const Lib::AnsiString& caller,
                     const Lib::AnsiString& callee, const Lib::AnsiString& caller_channel,
                     const Lib::AnsiString& callee_channel,
                     const Lib::AnsiString& answer_time) override;
  void APICallDisconnect(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                         const Lib::AnsiString& callee_session_id, const Lib::AnsiString& caller,
                         const Lib::AnsiString& callee, const Lib::AnsiString& caller_channel,
                         const Lib::AnsiString& callee_channel, const Lib::AnsiString& end_time,
                         Lib::Integer call_duration, Lib::Integer callee_only_disconnected,
                         Lib::Integer status) override;
  void APICallRecorded(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                       const Lib::AnsiString& callee_session_id, const Lib::AnsiString& caller,
                       const Lib::AnsiString& callee, const Lib::AnsiString& caller_channel,
                       const Lib::AnsiString& callee_channel, const Lib::AnsiString& end_time,
                       Lib::Integer call_duration, const Lib::AnsiString& file_path,
                       Lib::Integer record_duration) override;

  // The texts of call states and request results; empty for a code outside the table.
  static std::string CallStatus(Lib::Integer Value);
  static std::string RequestStatus(Lib::Integer Value);

  // The host: the window and the server (frmMainU_host.cpp). The window's handlers below run on
  // the window thread; each may raise, and the window runs them through runHandler.

  // Gives the form its window and its server ("Message" at "Bin", stopped, port 8043), whose
  // "PBX" service comes from `registry`. `releaseAPI` releases the PBX API component at Exit.
  // The view must outlive this object.
  void attachHost(MainView& view, const remoting::Registry& registry,
                  std::function<void()> releaseAPI);
  remoting::HttpServer& Server();
  // The browser road beside it, from the server's next start on (docs/browser-road.md): the
  // JSON calls and the pages' events streams, and `library` (the browser library's text) served
  // at phonelet.js, to the origins that `allowedSites` (read at each start) lists.
  void serveBrowsers(std::string library, std::function<std::string()> allowedSites);
  // How a start that fails learns what holds the port: with a holder found, the error box
  // names it and says what to do, instead of the bare network error.
  void findPortHoldersWith(PortHolderFinder finder);

  // The multi-session mode: Start and Stop serve `make`'s road (made now, on the binary road's
  // dispatcher) instead of the TCP port, which is then never bound. Before FormCreate.
  void serveOnSessionRoad(
      const std::function<std::unique_ptr<SessionRoad>(remoting::HttpDispatcher&)>& make);

  // Runs one handler; an error it raises ends it and is shown in the default error box.
  void runHandler(void (TfrmMain::*handler)());

  void FormCreate();
  void FormActivate();
  void FormClose();
  void btnStartClick();
  void btnStopClick();
  void IsTopClick();
  void mExitClick();
  void mSaveLogClick();
  void pDelLogClick();
  void pSelAllClick();
  void pCopyClick();
  void PopupMenuPopup();
  void TrayIconDblClick();
  void ApplicationEventsActivate();
  void ApplicationEventsMinimize();

 private:
  // Measures the item for the queue, before FLock is taken; an item too long for one Events
  // reply has its texts cut, which is logged.
  QueuedItem queueable(std::unique_ptr<Lib::TItem> item);
  void appendLocked(QueuedItem queued);  // under FLock: queues it in FItems

  pbxapi::PbxApi& FAPI;
  BridgeLog FLog;
  std::atomic<bool> FIsLog{false};

  mutable std::mutex FLock;  // guards the fields below
  std::string FGroup;
  std::string FStatus;
  bool FIsConnected = false;
  Lib::Integer FCallIdx = 0;
  EventLog FItems;  // its own lock, always taken after FLock
  bool FIsEvent = false;

  std::unique_ptr<ApiEventForwarder> FEvents;  // last: wired after everything else exists

  struct Host;
  // After FEvents, so it goes first: the server stops before the state its requests use. A
  // shared_ptr because its deleter is made in frmMainU_host.cpp, where Host is complete.
  std::shared_ptr<Host> FHost;
};

}  // namespace bridge
