// The IUnknown and IDispatch of an event sink: an object a connection point calls with the
// events of one dispinterface. A sink derives from DispatchSink and writes only Invoke.
//
// QueryInterface answers IUnknown, IDispatch and the events' interface, all as the one IDispatch,
// and nothing else. The reference count may move on any thread (a source fires on its own); the
// object is made with a count of 1, for its maker, and deletes itself at the last Release. It has
// no type information and no names: its source calls it by dispatch id.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>

namespace com {

class DispatchSink : public IDispatch {
 public:
  DispatchSink(const DispatchSink&) = delete;
  DispatchSink& operator=(const DispatchSink&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) final;
  ULONG STDMETHODCALLTYPE AddRef() final { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() final;

  // IDispatch, all but Invoke
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) final;  // 0
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) final;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) final;  // E_NOTIMPL

 protected:
  explicit DispatchSink(REFIID events) : events_(events) {}
  virtual ~DispatchSink() = default;  // the last Release deletes the sink it made

  // Whether QueryInterface answers `riid` as the events' interface: the one the sink was made
  // for, unless the sink says otherwise (a sink that poses as a plain IDispatch).
  virtual bool answersEvents(REFIID riid) const { return riid == events_; }

 private:
  const IID events_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace com
