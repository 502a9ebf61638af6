#include "pbxsim/win/sim_delivery.h"

#include <objbase.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "com/com_ptr.h"

namespace pbxsim::win {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"PbxSimEvents";
constexpr UINT WM_DELIVER = WM_APP + 1;

// Whether the calling thread belongs to a single-threaded apartment.
bool inSingleThreadedApartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

}  // namespace

SimDelivery::SimDelivery(HINSTANCE module, IUnknown& owner, com::ConnectionPoint& point,
                         PbxSimulator& sim, bool inCall)
    : owner_(owner), point_(point), sim_(sim), inCall_(inCall) {
  if (!inSingleThreadedApartment()) return;
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = WINDOW_CLASS;
  RegisterClassExW(&windowClass);  // once per module; later calls find it there
  window_ =
      CreateWindowExW(0, WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, this);
  if (window_ == nullptr) {
    throw std::runtime_error("the window of the PBX's events cannot be made (error " +
                             std::to_string(GetLastError()) + ")");
  }
}

SimDelivery::~SimDelivery() { close(); }

LRESULT CALLBACK SimDelivery::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_DELIVER) {
    if (auto* self = reinterpret_cast<SimDelivery*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      // The object, and this delivery with it, may be released while an event is out; it ends
      // here at the earliest, after the loop, when this reference goes.
      com::ComPtr<IUnknown> keep(&self->owner_);
      self->deliver();
    }
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

void SimDelivery::raise(DISPID id, std::vector<com::Variant> args) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    waiting_.push_back(Event{id, std::move(args)});
    if (window_ == nullptr && inCall_ && methodsRunning_ > 0) return;  // the method raises it
  }
  if (window_ != nullptr) {
    PostMessageW(window_, WM_DELIVER, 0, 0);
  } else {
    deliver();
  }
}

void SimDelivery::methodBegins() {
  std::lock_guard lock(mutex_);
  ++methodsRunning_;
}

void SimDelivery::methodEnds() {
  if (inCall_ && !sim_.onOwnThread()) {
    try {
      sim_.waitIdle();  // every event due now has been raised, into the queue
    } catch (const std::exception&) {
      // the simulator is stopping: nothing more to wait for
    }
  }
  {
    std::lock_guard lock(mutex_);
    --methodsRunning_;
  }
  if (inCall_) deliver();
}

void SimDelivery::deliver() {
  {
    std::lock_guard lock(mutex_);
    if (delivering_ || closed_) return;  // the delivery under way fires it in its turn
    delivering_ = true;
  }
  for (;;) {
    Event event;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || waiting_.empty()) {
        delivering_ = false;
        return;
      }
      event = std::move(waiting_.front());
      waiting_.pop_front();
    }
    point_.fire(event.id, event.args);
  }
}

void SimDelivery::close() {
  std::deque<Event> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(waiting_);
  }
  if (window_ != nullptr && !windowDestroyed_) {
    DestroyWindow(window_);  // what it still had posted goes with it
    windowDestroyed_ = true;
  }
}

}  // namespace pbxsim::win
