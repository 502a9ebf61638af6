// The ActiveX object of the CALL class: the COM face of TCALL.
//
// - ICALL, dual: IDispatch is answered from the type library (ITypeInfo::Invoke on the ICALL
//   vtable); members 7 to 35 delegate to TCALL, members 1 to 6 are the form's own properties.
//   A member that fails answers E_UNEXPECTED (or the failure's own HRESULT) and leaves
//   IErrorInfo with the source "ROREV.CALL" and the failure's message.
// - Connection points for ICALLEvents (one sink at a time, handed to TCALL through PageSink)
//   and IPropertyNotifySink; IProvideClassInfo2; IObjectSafety; ISupportErrorInfo.
// - The OLE embedding a browser-like container needs: IOleObject, IOleInPlaceObject,
//   IOleInPlaceActiveObject, IOleControl, IViewObject2, IPersistStreamInit,
//   IPersistPropertyBag. In place, the control is a child window that paints the form's colour
//   and holds the debug log.
// - IObjectWithSite, the site a script engine gives a control made with `new ActiveXObject`.
// - The site lock: in a page whose origin IT did not allow, the members that call Ringdesk
//   answer E_ACCESSDENIED and the control does not declare itself safe for scripting. The page
//   is the one named by the client site, else by the IObjectWithSite site, taken when the site
//   is set (or at the first call after) and kept for the object's life (control::PageVerdict).
//
// Apartment-threaded: everything runs on the thread that created the object.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <objsafe.h>

#include <memory>
#include <optional>
#include <string>

#include "ROREV_TLB.h"
#include "com/com_ptr.h"
#include "com/connection_point.h"
#include "control/CallU.h"
#include "control/routed_channel.h"
#include "control/site_lock.h"
#include "control/win/control_window.h"
#include "control/win/debug_memo.h"
#include "control/win/error_box.h"
#include "control/win/local_clock.h"
#include "control/win/page_sink.h"
#include "control/win/poll_timer.h"

namespace control::win {

class ServerModule;

class CallControl final : public ICALL,
                          public IProvideClassInfo2,
                          public IConnectionPointContainer,
                          public IObjectSafety,
                          public ISupportErrorInfo,
                          public IOleObject,
                          public IOleInPlaceObject,
                          public IOleInPlaceActiveObject,
                          public IOleControl,
                          public IViewObject2,
                          public IPersistStreamInit,
                          public IPersistPropertyBag,
                          public IObjectWithSite {
 public:
  // Makes an object and answers its interface `riid` in *out.
  static HRESULT create(ServerModule& module, REFIID riid, void** out);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) override;

  // ICALL: the form's standard properties
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Color(OLE_COLOR* Value) override;
  HRESULT STDMETHODCALLTYPE put_Color(OLE_COLOR value) override;
  HRESULT STDMETHODCALLTYPE get_Active(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_DoubleBuffered(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_DoubleBuffered(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_ParentDoubleBuffered(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_ParentDoubleBuffered(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL value) override;
  // ICALL: TCALL's members
  HRESULT STDMETHODCALLTYPE DoAnswer() override;
  HRESULT STDMETHODCALLTYPE DoHangup() override;
  HRESULT STDMETHODCALLTYPE DoDial() override;
  HRESULT STDMETHODCALLTYPE get_PBXServer(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_PBXServer(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_DialNum(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_DialNum(BSTR value) override;
  HRESULT STDMETHODCALLTYPE DoLogon(BSTR userid, BSTR password) override;
  HRESULT STDMETHODCALLTYPE DoLogout() override;
  HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE get_Group(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_Group(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AppServer(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE put_AppServer(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Status(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE DoDone() override;
  HRESULT STDMETHODCALLTYPE DoObAfter() override;
  HRESULT STDMETHODCALLTYPE put_AutoCallAfter(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE DoRest() override;
  HRESULT STDMETHODCALLTYPE DoEdu() override;
  HRESULT STDMETHODCALLTYPE DoMeal() override;
  HRESULT STDMETHODCALLTYPE DoMeet() override;
  HRESULT STDMETHODCALLTYPE DoEtc() override;
  HRESULT STDMETHODCALLTYPE DoTransfer(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE get_ErrMsg(BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE get_Port(LONG* Value) override;
  HRESULT STDMETHODCALLTYPE put_Port(LONG value) override;
  HRESULT STDMETHODCALLTYPE DoHold() override;
  HRESULT STDMETHODCALLTYPE Noti(BSTR CallID, BSTR Msg) override;
  HRESULT STDMETHODCALLTYPE DoPickup(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE DoAct() override;
  HRESULT STDMETHODCALLTYPE get_IsDebug(VARIANT_BOOL* Value) override;
  HRESULT STDMETHODCALLTYPE put_IsDebug(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE DoNotAct(BSTR Value) override;
  HRESULT STDMETHODCALLTYPE put_IsEvent(VARIANT_BOOL value) override;

  // IProvideClassInfo2
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** out) override;
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* out) override;

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

  // IObjectSafety
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID riid, DWORD* supported,
                                                      DWORD* enabled) override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID riid, DWORD mask,
                                                      DWORD enabled) override;

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** out) override;
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
  HRESULT STDMETHODCALLTYPE Close(DWORD saveOption) override;
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD which, IMoniker* moniker) override;
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** out) override;
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD reserved, IDataObject** out) override;
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG message, IOleClientSite* activeSite, LONG index,
                                   HWND parent, LPCRECT position) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** out) override;
  HRESULT STDMETHODCALLTYPE Update() override;
  HRESULT STDMETHODCALLTYPE IsUpToDate() override;
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* out) override;
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* out) override;
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** out) override;
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE* palette) override;

  // IOleWindow, of IOleInPlaceObject and IOleInPlaceActiveObject
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enter) override;
  // IOleInPlaceObject
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override;
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override;
  // IOleInPlaceActiveObject
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG message) override;
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL activate) override;
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL activate) override;
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window,
                                         BOOL frame) override;
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) override;

  // IOleControl
  HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override;
  HRESULT STDMETHODCALLTYPE OnMnemonic(MSG* message) override;
  HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID id) override;
  HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL freeze) override;

  // IViewObject2
  HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device,
                                 HDC targetDc, HDC drawDc, LPCRECTL bounds, LPCRECTL windowBounds,
                                 BOOL(STDMETHODCALLTYPE* keepDrawing)(ULONG_PTR),
                                 ULONG_PTR keepDrawingArgument) override;
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD aspect, LONG index, void* aspectInfo,
                                        DVTARGETDEVICE* device, HDC targetDc,
                                        LOGPALETTE** colors) override;
  HRESULT STDMETHODCALLTYPE Freeze(DWORD aspect, LONG index, void* aspectInfo,
                                   DWORD* freeze) override;
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD freeze) override;
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device,
                                      LPSIZEL size) override;

  // IPersist, of IPersistStreamInit and IPersistPropertyBag
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override;
  // IPersistStreamInit: the control keeps no persistent state of its own
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override;
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM stream, BOOL clearDirty) override;
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT STDMETHODCALLTYPE InitNew() override;
  // IPersistPropertyBag
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

  // IObjectWithSite
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override;
  HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** out) override;

 private:
  explicit CallControl(ServerModule& module);
  ~CallControl();
  HRESULT initialize();  // what can fail: the type library, the timer's window, TCALL
  void finalRelease();   // the page's OnDestroy, then the container is let go

  // The member runners: exceptions become the COM answer with error info.
  template <class Work>
  HRESULT member(Work&& work);
  template <class Work>
  HRESULT remoteMember(Work&& work);  // refused outside the allowed sites
  HRESULT fail(HRESULT hr, const std::string& message);
  std::optional<std::string> siteRefusal();  // the message when the page is not allowed
  void notePage(IUnknown* site);             // the page `site` names, if none was named yet

  void sinksChanged();
  void timerTick();
  void propertyChanged(DISPID id);
  HRESULT inPlaceActivate(IOleClientSite* activeSite, HWND parent, LPCRECT position, bool ui);
  COLORREF backgroundColor() const;

  ServerModule& module_;
  ULONG refs_ = 1;
  com::ComPtr<ITypeInfo> dispatchInfo_;   // ICALL as a dispinterface, for GetTypeInfo
  com::ComPtr<ITypeInfo> interfaceInfo_;  // ICALL's vtable, for Invoke
  com::ComPtr<ITypeInfo> classInfo_;      // the coclass CALL

  com::ConnectionPoint eventsPoint_;
  com::ConnectionPoint propertyPoint_;

  std::unique_ptr<PollTimer> timer_;
  DebugMemo memo_;
  ErrorBox errorBox_;
  LocalClock clock_;
  PageSink pageSink_;
  std::unique_ptr<control::RoutedChannel> channel_;  // outlives call_
  std::unique_ptr<control::TCALL> call_;
  ControlWindow window_;

  // The form's standard properties.
  bool visible_ = true;
  OLE_COLOR color_;
  bool doubleBuffered_ = true;  // creation switches double buffering on
  bool parentDoubleBuffered_ = false;
  bool enabled_ = true;
  bool uiActive_ = false;

  // Embedding.
  com::ComPtr<IOleClientSite> clientSite_;
  com::ComPtr<IUnknown> objectSite_;  // from IObjectWithSite::SetSite
  com::ComPtr<IOleInPlaceSite> inPlaceSite_;
  com::ComPtr<IOleInPlaceFrame> frame_;
  com::ComPtr<IOleInPlaceUIWindow> uiWindow_;
  com::ComPtr<IOleAdviseHolder> adviseHolder_;
  com::ComPtr<IAdviseSink> viewSink_;
  DWORD viewAspects_ = 0;
  DWORD viewFlags_ = 0;
  SIZEL extent_;  // HIMETRIC

  DWORD safety_ = 0;  // the options the host enabled last
  control::PageVerdict verdict_;
};

}  // namespace control::win
