// TfrmMain, its host part (rd_bridge_host): the host that attachHost gives it (the window's view,
// the loopback server and the pages' events streams) and the window's handlers: the server's
// start and stop, the log commands, Exit, and the window's answers to activation, minimising and
// closing. The rest of TfrmMain, the bridge, is in frmMainU.cpp.
#include <charconv>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "bridge/log_file.h"
#include "bridge/main_view.h"
#include "bridge/page_streams.h"
#include "bridge/frmMainU.h"
#include "contract/lib_codes.h"
#include "contract/lib_identity.h"
#include "contract/lib_json.h"
#include "remoting/http_server.h"
#include "remoting/registry.h"
#include "remoting/json.h"
#include "remoting/json_dispatcher.h"
#include "remoting/message_dispatcher.h"

namespace bridge {

namespace {

const SaveDialogOptions SAVE_LOG_DIALOG{"*.txt|*.txt", "txt"};

// The port edit's text as a decimal integer; anything else is a conversion error.
int portFromText(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  int value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  if (first == last || error != std::errc() || end != last) {
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
  }
  return value;
}

}  // namespace

struct TfrmMain::Host {
  Host(TfrmMain& form, MainView& view, const remoting::Registry& registry,
       std::function<void()> releaseAPI)
      : view(view),
        releaseAPI(std::move(releaseAPI)),
        Message(registry),
        Json(registry, std::string(Lib::PBX_SERVICE_NAME)),
        Streams(form,
                [](const Lib::TItem& item) { return remoting::writeJson(Lib::itemToJson(item)); }),
        Server(std::string(remoting::MESSAGE_DISPATCHER_PATH), Message) {
    Server.setPort(Lib::DEFAULT_PORT);
  }

  // The default error box. While it is open, activations are its own (see FormActivate).
  void showError(const std::string& message) {
    showingError = true;
    try {
      view.showError(message);
    } catch (...) {
    }
    showingError = false;
  }

  MainView& view;
  std::function<void()> releaseAPI;
  PortHolderFinder findPortHolder;  // none: a failed start shows the server's own error
  bool exiting = false;             // Exit has begun: nothing starts the server again
  bool showingError = false;        // an error box is open; its closing re-activates the window
  bool showingFromTray = false;  // the tray's double-click showed the window; its activation is due
  remoting::MessageDispatcher Message;
  remoting::JsonDispatcher Json;             // the browser road's calls, on the same "PBX" factory
  PageStreams Streams;                       // and its pages' events streams
  remoting::HttpServer Server;               // stops before the dispatchers go
  std::unique_ptr<SessionRoad> sessionRoad;  // in the multi-session mode; stops first
};

void TfrmMain::attachHost(MainView& view, const remoting::Registry& registry,
                          std::function<void()> releaseAPI) {
  FHost = std::make_shared<Host>(*this, view, registry, std::move(releaseAPI));
  FLog.setListener([&view] { view.logAppended(); });
}

void TfrmMain::serveBrowsers(std::string library, std::function<std::string()> allowedSites) {
  FHost->Server.setBrowserRoad(
      {&FHost->Json, &FHost->Streams, std::move(library), std::move(allowedSites)});
}

void TfrmMain::findPortHoldersWith(PortHolderFinder finder) {
  FHost->findPortHolder = std::move(finder);
}

void TfrmMain::serveOnSessionRoad(
    const std::function<std::unique_ptr<SessionRoad>(remoting::HttpDispatcher&)>& make) {
  FHost->sessionRoad = make(FHost->Message);
}

remoting::HttpServer& TfrmMain::Server() { return FHost->Server; }

void TfrmMain::runHandler(void (TfrmMain::*handler)()) {
  std::string error;
  try {
    (this->*handler)();
    return;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  FHost->showError(error);
}

void TfrmMain::FormCreate() {
  // The state already holds its start values (an empty queue, everything else empty, false or
  // 0) since construction. "LOG" is not ticked yet, so this start writes nothing.
  runHandler(&TfrmMain::btnStartClick);
}

void TfrmMain::FormActivate() {
  // The activation that an error box hands back as it closes is not the user's: pressing Start
  // then would open the same box again, and again.
  if (FHost->showingError) return;
  btnStartClick();
}

void TfrmMain::FormClose() { FHost->view.minimizeApplication(); }

void TfrmMain::btnStartClick() {
  if (FHost->exiting) return;
  logEntry().write({"Server Start"});
  if (FHost->sessionRoad) {
    // The session's own pipe; the port edit is not read, nothing binds a TCP port. The HTTP
    // server serves only the browsers' connections handed over on the pipe; started again, it
    // reads AllowedSites again for those handed from now on.
    if (FHost->Server.adopting())
      FHost->Server.restart();
    else
      FHost->Server.startWithoutListener();
    try {
      FHost->sessionRoad->start();
    } catch (...) {
      FHost->Server.stop();
      throw;
    }
    FHost->view.setStatusText(FHost->sessionRoad->where());
    FHost->view.setStartEnabled(false);
    FHost->view.setStopEnabled(true);
    return;
  }
  int port = 0;
  try {
    port = portFromText(FHost->view.portText());
  } catch (...) {
    FHost->Server.stop();  // a port text that is no number leaves the server stopped
    throw;
  }
  // Each activation of the window comes here. On the port it listens on already the server
  // keeps its listener and takes up what a start reads, so a client polling just then is not
  // refused or cut off; another port is a stop and a start.
  FHost->Server.setPort(port);
  try {
    FHost->Server.restart();
  } catch (const std::exception& e) {
    std::optional<PortHolder> holder;
    if (FHost->findPortHolder) holder = FHost->findPortHolder(port);
    if (!holder) throw;
    throw std::runtime_error(portInUseMessage(port, *holder, e.what()));
  }
  FHost->view.setStartEnabled(false);
  FHost->view.setStopEnabled(true);
}

void TfrmMain::btnStopClick() {
  logEntry().write({"Server Stop"});
  if (FHost->sessionRoad) {
    FHost->sessionRoad->stop();
    FHost->view.setStatusText("");
  }
  FHost->Server.stop();
  FHost->view.setStartEnabled(true);
  FHost->view.setStopEnabled(false);
}

void TfrmMain::IsTopClick() { FHost->view.setStayOnTop(FHost->view.topChecked()); }

void TfrmMain::mExitClick() {
  // The server stops first: once the component is released no request may reach it.
  FHost->exiting = true;
  if (FHost->sessionRoad) FHost->sessionRoad->stop();
  FHost->Server.stop();
  std::string error;
  try {
    if (FHost->releaseAPI) FHost->releaseAPI();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) FHost->showError(error);
  FHost->view.endMessageLoop();
}

void TfrmMain::mSaveLogClick() {
  std::optional<std::string> name = FHost->view.askSaveFileName(SAVE_LOG_DIALOG);
  if (!name) return;
  writeLogFile(*name, FLog.lines());
}

void TfrmMain::pDelLogClick() {
  FLog.clear();
  FHost->view.clearLogView();
}

void TfrmMain::pSelAllClick() { FHost->view.selectAllLog(); }

void TfrmMain::pCopyClick() { FHost->view.copyToClipboard(FHost->view.selectedLogText()); }

void TfrmMain::PopupMenuPopup() {
  FHost->view.setCopyEnabled(!FHost->view.selectedLogText().empty());
}

void TfrmMain::TrayIconDblClick() {
  // Showing the window activates the application, and an activation minimises the window: the
  // one the double-click causes is let through, so the agent sees the window the first time.
  // Marked before the show, since the activation may come inside it.
  FHost->showingFromTray = true;
  if (!FHost->view.showMainWindow()) FHost->showingFromTray = false;  // active already: none due
}

void TfrmMain::ApplicationEventsActivate() {
  if (std::exchange(FHost->showingFromTray, false)) return;  // the double-click's own activation
  FHost->view.minimizeMainWindow();
}

void TfrmMain::ApplicationEventsMinimize() {
  FHost->showingFromTray = false;  // hidden again before its activation came: the next one counts
  FHost->view.hideMainWindow();
}

}  // namespace bridge
