// The page's side of ICALLEvents: a sink that takes each event the control fires, names it and
// its arguments from the control's own type library (as a browser's script engine does), stamps
// it with the local time of its arrival and hands it to whoever listens.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/com_ptr.h"
#include "com/dispatch_sink.h"

namespace demo::win {

struct PageEventArg {
  std::string name;  // the parameter's name in the type library
  VARTYPE type = VT_EMPTY;
  std::int32_t number = 0;  // VT_I4; VT_BOOL as -1 or 0
  std::string text;         // VT_BSTR, as UTF-8
};

struct PageEvent {
  DISPID id = 0;
  std::string name;  // "OnCallRinging"
  std::vector<PageEventArg> args;
  SYSTEMTIME at{};        // local time of arrival
  bool asMethod = false;  // fired as a method call with positional arguments only

  bool isTelephony() const { return id >= 213; }  // not one of the form's own events
  // The argument of that name, when it is there with that type.
  std::optional<std::int32_t> integer(std::string_view arg) const;
  std::optional<std::string> text(std::string_view arg) const;
  // One readable line: OnSessionResult(result=12292, result_msg="ROREV 로그인").
  std::string describe() const;
};

std::string clockText(const SYSTEMTIME& at);  // "hh:mm:ss.mmm"

// Names of events and of their parameters, by dispatch id.
struct EventNames {
  std::string name;
  std::vector<std::string> params;
};
using EventNameTable = std::map<DISPID, EventNames>;

// The default source interface of the object's class, read through IProvideClassInfo; empty
// when the object does not describe one.
EventNameTable eventNamesOf(IUnknown& object);

class PageEventSink final : public com::DispatchSink {
 public:
  using Listener = std::function<void(const PageEvent&)>;
  // `events` is the IID the sink answers besides IUnknown and IDispatch (the control's
  // ICALLEvents); `listener` runs inside each event, on the firing thread.
  static com::ComPtr<PageEventSink> make(const IID& events, EventNameTable names,
                                         Listener listener = {});

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) override;

  const std::vector<PageEvent>& events() const { return events_; }

 private:
  PageEventSink(const IID& events, EventNameTable names, Listener listener)
      : DispatchSink(events), names_(std::move(names)), listener_(std::move(listener)) {}
  EventNameTable names_;
  Listener listener_;
  std::vector<PageEvent> events_;
};

// Only the telephony events, in order, from `from` on.
std::vector<PageEvent> telephonyEvents(const std::vector<PageEvent>& all, std::size_t from = 0);
std::vector<std::string> namesOf(const std::vector<PageEvent>& events);

}  // namespace demo::win
