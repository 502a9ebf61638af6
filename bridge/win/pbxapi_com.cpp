#include "bridge/win/pbxapi_com.h"

#include <ocidl.h>
#include <oleauto.h>
#include <windows.h>

#include <condition_variable>
#include <map>
#include <string_view>
#include <type_traits>
#include <vector>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/dispatch_call.h"
#include "com/dispatch_sink.h"
#include "com/error_info.h"
#include "com/variant.h"
#include "com/wide.h"
#include "bridge/win/pbxapi_event_reader.h"  // relayItemEvent, made from contract/lib.def
#include "pbxapi/win/pbxapi_dispids.h"

namespace bridge::win {

// The sink the events go to, and the deliveries under way, so that replacing the sink can wait
// until the old one is no longer called.
struct TPBX_API::Deliveries {
  std::mutex mutex;
  std::condition_variable idle;
  pbxapi::PbxApiEvents* sink = nullptr;
  bool closed = false;  // the component was released: nothing is delivered any more
  std::uint64_t generation = 0;
  std::map<std::uint64_t, int> active;  // deliveries under way, by the generation they began in

  template <class Deliver>
  void run(Deliver&& deliver) {
    pbxapi::PbxApiEvents* target = nullptr;
    std::uint64_t began = 0;
    {
      std::lock_guard lock(mutex);
      if (closed || sink == nullptr) return;
      target = sink;
      began = generation;
      ++active[began];
    }
    struct Finish {
      Deliveries& d;
      std::uint64_t began;
      ~Finish() {
        std::lock_guard lock(d.mutex);
        if (--d.active[began] == 0) d.active.erase(began);
        d.idle.notify_all();
      }
    } finish{*this, began};
    deliver(*target);
  }

  // Later events go to `next` (none once closed); returns when no earlier delivery is running.
  void replace(pbxapi::PbxApiEvents* next, bool close) {
    std::unique_lock lock(mutex);
    sink = next;
    if (close) closed = true;
    const std::uint64_t current = ++generation;
    idle.wait(lock, [&] { return active.empty() || active.begin()->first >= current; });
  }
};

namespace {

// An argument of an event that is missing or of the wrong kind.
struct ArgumentFailure {
  HRESULT hr;
  UINT position;  // in DISPPARAMS order (last argument first)
};

// The positional arguments of one event, first argument first.
class EventArgs {
 public:
  EventArgs(const DISPPARAMS& params, UINT count) : params_(params) {
    if (params.cArgs != count || params.cNamedArgs != 0) {
      throw ArgumentFailure{DISP_E_BADPARAMCOUNT, 0};
    }
  }
  std::int32_t integer(UINT i) const {
    auto value = com::toInteger(at(i));
    if (!value) throw ArgumentFailure{DISP_E_TYPEMISMATCH, params_.cArgs - 1 - i};
    return *value;
  }
  template <class T>
  T get(UINT i) const {
    if constexpr (std::is_same_v<T, std::string>) {
      return text(i);
    } else {
      return integer(i);
    }
  }
  std::string text(UINT i) const {
    auto value = com::toString(at(i));
    if (!value) throw ArgumentFailure{DISP_E_TYPEMISMATCH, params_.cArgs - 1 - i};
    return *value;
  }

 private:
  const VARIANT& at(UINT i) const { return params_.rgvarg[params_.cArgs - 1 - i]; }
  const DISPPARAMS& params_;
};

}  // namespace

// The event sink that the component calls: it reads each event's arguments and hands events 1
// to 8 to the current sink; 9 to 11 are accepted and dropped.
class TPBX_API::Sink final : public com::DispatchSink {
 public:
  explicit Sink(std::shared_ptr<Deliveries> deliveries)
      : DispatchSink(DIID__IPBX_APIEvents), deliveries_(std::move(deliveries)) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    if (result != nullptr) VariantInit(result);
    if (params == nullptr) return E_INVALIDARG;
    try {
      return dispatch(id, *params);
    } catch (const ArgumentFailure& failure) {
      if (argError != nullptr) *argError = failure.position;
      return failure.hr;
    } catch (const std::exception& e) {
      // A handler failed: the component learns it, nothing crosses the COM boundary.
      if (exception != nullptr) {
        *exception = EXCEPINFO{};
        exception->scode = E_FAIL;
        exception->bstrSource = com::Bstr(std::string_view("Ringdesk")).detach();
        exception->bstrDescription = com::Bstr(std::string_view(e.what())).detach();
      }
      return DISP_E_EXCEPTION;
    }
  }

 private:
  ~Sink() = default;

  // The events that items carry are read and delivered; the others the bridge has no use for.
  HRESULT dispatch(DISPID id, const DISPPARAMS& p) {
    const bool delivered =
        relayItemEvent<EventArgs>(id, p, [&](auto&& raise) { deliveries_->run(raise); });
    if (delivered) return S_OK;
    switch (id) {
      case DISPID_OnCallRecordFailed:
      case DISPID_OnBLFNotified:
      case DISPID_OnMsgReceived: return S_OK;  // the bridge has no use for them
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

  std::shared_ptr<Deliveries> deliveries_;
};

struct TPBX_API::Connection {
  com::ComPtr<IDispatch> api;
  com::ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;  // 0 until advised
  std::map<std::wstring, DISPID, std::less<>> dispids;
};

TPBX_API::TPBX_API() : deliveries_(std::make_shared<Deliveries>()) {}

TPBX_API::~TPBX_API() { Disconnect(); }

bool TPBX_API::connected() const {
  std::lock_guard lock(mutex_);
  return connection_ != nullptr;
}

void TPBX_API::setEventSink(pbxapi::PbxApiEvents* sink) { deliveries_->replace(sink, false); }

void TPBX_API::Disconnect() {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    connection = std::move(connection_);
  }
  deliveries_->replace(nullptr, true);
  if (connection && connection->cookie != 0) connection->point->Unadvise(connection->cookie);
  connection.reset();  // the component's last reference from here
}

// One method call: the component (attached on first use) and the method's dispatch id.
class TPBX_API::Call {
 public:
  Call(TPBX_API& owner, std::wstring_view name) {
    {
      std::unique_lock lock(owner.mutex_);
      throwIfReleased(owner);
      if (!owner.connection_) {
        lock.unlock();
        owner.attach();
        lock.lock();
        throwIfReleased(owner);
        if (!owner.connection_) {
          throw com::ComError(CO_E_OBJNOTCONNECTED, "The PBX API component is not attached");
        }
      }
      Connection& c = *owner.connection_;
      api_ = c.api;
      auto known = c.dispids.find(name);
      if (known != c.dispids.end()) {
        id_ = known->second;
        return;
      }
    }
    // Looked up without the lock: it is a call of the component, maybe into its apartment.
    std::wstring text(name);
    LPOLESTR names[] = {text.data()};
    const HRESULT hr = api_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id_);
    if (FAILED(hr)) {
      throw com::ComError(hr, "PBX API " + com::toUtf8(name) + ": " + com::hresultText(hr));
    }
    std::lock_guard lock(owner.mutex_);
    if (owner.connection_ && owner.connection_->api.get() == api_.get()) {
      owner.connection_->dispids.emplace(std::move(text), id_);
    }
  }

  com::Variant operator()(const std::vector<com::Variant>& args) const {
    return com::callMethod(*api_.get(), id_, args);  // without the lock: calls run side by side
  }

 private:
  static void throwIfReleased(const TPBX_API& owner) {
    if (owner.released_) {
      throw com::ComError(CO_E_OBJNOTCONNECTED, "The PBX API component has been released");
    }
  }

  com::ComPtr<IDispatch> api_;  // its own reference: a Disconnect meanwhile cannot free it
  DISPID id_ = DISPID_UNKNOWN;
};

namespace {

// The component's own reason when it left one (error information), else the system's text.
[[noreturn]] void attachFailed(HRESULT hr, const char* step) {
  const com::ErrorInfoText info = com::takeErrorInfo();
  const std::string reason =
      info.present && !info.description.empty() ? info.description : com::hresultText(hr);
  throw com::ComError(hr, std::string("PBX API component (") + step + "): " + reason);
}

std::int32_t integerResult(const com::Variant& result) {
  return com::toInteger(result.get()).value_or(0);  // the bridge ignores these results
}

}  // namespace

void TPBX_API::attach() {
  std::lock_guard attaching(attachMutex_);
  {
    std::lock_guard lock(mutex_);
    if (connection_ || released_) return;  // attached by another call meanwhile, or released
  }
  auto connection = std::make_unique<Connection>();
  // ckRunningOrNew: a running instance of the class if there is one, else a new one.
  com::ComPtr<IUnknown> running;
  HRESULT hr = GetActiveObject(CLSID_PBX_API, nullptr, running.put());
  if (SUCCEEDED(hr) && running) {
    hr = running->QueryInterface(IID_IDispatch, connection->api.putVoid());
    if (FAILED(hr)) attachFailed(hr, "IDispatch");
  } else {
    hr = CoCreateInstance(CLSID_PBX_API, nullptr, CLSCTX_SERVER, IID_IDispatch,
                          connection->api.putVoid());
    if (FAILED(hr)) attachFailed(hr, "create");
  }
  auto container = connection->api.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (!container) attachFailed(E_NOINTERFACE, "events");
  hr = container->FindConnectionPoint(DIID__IPBX_APIEvents, connection->point.put());
  if (FAILED(hr)) attachFailed(hr, "events");
  auto sink = com::ComPtr<Sink>::adopt(new Sink(deliveries_));
  const Connection* attached = connection.get();
  com::ComPtr<IConnectionPoint> point = connection->point;
  {
    // In place before Advise: an event raised while Advise runs may call a method, on this
    // thread or (from another apartment or process) on another.
    std::lock_guard lock(mutex_);
    if (released_) return;  // the component goes with `connection`
    connection_ = std::move(connection);
  }
  DWORD cookie = 0;
  hr = point->Advise(sink.get(), &cookie);
  std::unique_ptr<Connection> dropped;
  bool disconnectedMeanwhile = false;
  {
    std::lock_guard lock(mutex_);
    if (connection_.get() != attached) {
      disconnectedMeanwhile = true;  // Disconnect could not unadvise what was not advised yet
    } else if (FAILED(hr)) {
      dropped = std::move(connection_);
    } else {
      connection_->cookie = cookie;
    }
  }
  if (disconnectedMeanwhile && SUCCEEDED(hr)) point->Unadvise(cookie);
  if (FAILED(hr)) attachFailed(hr, "advise");
}

void TPBX_API::OpenSession(pbxapi::ApiText server_addr, pbxapi::ApiText username,
                           pbxapi::ApiText passwd) {
  Call(*this, L"OpenSession")({com::Variant::string(server_addr), com::Variant::string(username),
                               com::Variant::string(passwd)});
}

void TPBX_API::CloseSession() { Call(*this, L"CloseSession")({}); }

std::int32_t TPBX_API::Dial(pbxapi::ApiText dial_str) {
  return integerResult(Call(*this, L"Dial")({com::Variant::string(dial_str)}));
}

void TPBX_API::Answer(std::int32_t call_idx) {
  Call(*this, L"Answer")({com::Variant::integer(call_idx)});
}

void TPBX_API::Hangup(std::int32_t call_idx) {
  Call(*this, L"Hangup")({com::Variant::integer(call_idx)});
}

void TPBX_API::Hold(std::int32_t call_idx) {
  Call(*this, L"Hold")({com::Variant::integer(call_idx)});
}

void TPBX_API::Transfer(std::int32_t call_idx, pbxapi::ApiText dial_str) {
  Call(*this, L"Transfer")({com::Variant::integer(call_idx), com::Variant::string(dial_str)});
}

std::int32_t TPBX_API::Pickup(pbxapi::ApiText extension) {
  return integerResult(Call(*this, L"Pickup")({com::Variant::string(extension)}));
}

void TPBX_API::AutoCallback(pbxapi::ApiText dial_str) {
  Call(*this, L"AutoCallback")({com::Variant::string(dial_str)});
}

}  // namespace bridge::win
