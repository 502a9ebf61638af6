// Sinks a host connects to the control: the page's ICALLEvents sink and a property-change sink.
// They record what arrives and check that each event comes as the page expects it (a method
// call with positional arguments only). Made with make(); they live while referenced, so a
// control that outlives a test never calls into a destroyed sink.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "com/dispatch_sink.h"

namespace phonelet_test {

// The dispatch ids of ICALLEvents that the tests look for.
enum : DISPID {
  ON_ACTIVATE = 201,
  ON_AFTER_MONITOR_DPI_CHANGED = 202,
  ON_BEFORE_MONITOR_DPI_CHANGED = 203,
  ON_CREATE = 205,
  ON_DESTROY = 207,
  ON_DEACTIVATE = 208,
  ON_PAINT = 212,
  ON_CALL_RINGING = 213,
  ON_SESSION_RESULT = 214,
  ON_REQUEST_RESULT = 215,
  ON_CALL_DIALING = 216,
  ON_CALL_ANSWER = 218,
  ON_CALL_DISCONNECT = 219,
  ON_CALL_RECORDED = 220,
};

struct FiredEvent {
  DISPID id = 0;
  std::vector<VARIANT> args;  // copies, in the natural order (first parameter first)
  bool asMethod = false;      // DISPATCH_METHOD, no named arguments
};

class PageEventsSink final : public com::DispatchSink {
 public:
  static com::ComPtr<PageEventsSink> make() {
    return com::ComPtr<PageEventsSink>::adopt(new PageEventsSink);
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) override;

  const std::vector<FiredEvent>& events() const { return events_; }
  std::vector<DISPID> ids() const;
  std::vector<DISPID> idsExcept(DISPID unwanted) const;  // e.g. without the many OnPaint
  const FiredEvent* first(DISPID id) const;              // nullptr when it never came
  int count(DISPID id) const;
  void clear();
  void failOn(DISPID id) { failOn_ = id; }  // Invoke of that event answers E_FAIL

  bool answersEventsInterface = true;  // false: only IDispatch, so Advise must refuse it
  ULONG references() {
    AddRef();
    return Release();
  }

 private:
  PageEventsSink();
  ~PageEventsSink() override;
  bool answersEvents(REFIID riid) const override;
  std::vector<FiredEvent> events_;
  DISPID failOn_ = 0;
};

class PropertySink final : public IPropertyNotifySink {
 public:
  static com::ComPtr<PropertySink> make() {
    return com::ComPtr<PropertySink>::adopt(new PropertySink);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnChanged(DISPID id) override;
  HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID) override { return S_OK; }

  std::vector<DISPID> changed;
  ULONG references() {
    AddRef();
    return Release();
  }

 private:
  PropertySink() = default;
  ULONG refs_ = 1;
};

// Text of a recorded argument, for checks: BSTR as UTF-8, VT_I4 and VT_BOOL as numbers, with
// the type in front ("s:", "i:", "b:") so a wrong type never passes.
std::string argText(const VARIANT& value);
std::vector<std::string> argTexts(const FiredEvent& event);

}  // namespace phonelet_test
