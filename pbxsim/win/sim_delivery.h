// How one simulated PBX object raises its events into the advised sinks: one at a time, in the
// order the simulator raised them, never one inside another (an event raised while a handler
// runs waits until it has returned).
//
// The simulator raises its events on its own thread. Where they are fired depends on the
// apartment the object was made in:
// - the multithreaded apartment (ThreadingModel Free): on the simulator's thread itself;
// - a single-threaded apartment (ThreadingModel Apartment, and the local server's thread): on
//   the object's own thread, as COM demands, since the sinks advised there may be called only
//   there. The simulator's thread posts them to a message-only window of that thread.
//
// A delivery on the object's thread holds a reference to the object: while an event is fired
// into a sink of another apartment, COM lets that sink's calls in, and one of them may release
// the object's last reference.
//
// With `inCall`, a method does not return before the events that follow from it at once have
// been raised, on the calling thread, as a component that reports a quick outcome before its
// method returns (OnSessionResult inside OpenSession, say). Later events, and those of the PBX
// side, come as above.
#pragma once

#include <windows.h>

#include <deque>
#include <mutex>
#include <vector>

#include "com/connection_point.h"
#include "com/variant.h"
#include "pbxsim/pbx_simulator.h"

namespace pbxsim::win {

class SimDelivery {
 public:
  // Made on the object's thread, in its apartment, inside `owner`, the object whose events it
  // fires. `sim` must outlive the calls of `methodCall`.
  SimDelivery(HINSTANCE module, IUnknown& owner, com::ConnectionPoint& point, PbxSimulator& sim,
              bool inCall);
  ~SimDelivery();  // on the object's thread when it lives in a single-threaded apartment
  SimDelivery(const SimDelivery&) = delete;
  SimDelivery& operator=(const SimDelivery&) = delete;

  bool singleThreaded() const { return window_ != nullptr; }

  // From the simulator's thread: event `id` with `args`, first argument first.
  void raise(DISPID id, std::vector<com::Variant> args);

  // Around each method of the object: while one runs, its events wait for it.
  void methodBegins();
  void methodEnds();  // raises, with inCall, the events the method caused; never throws

  // Nothing is fired any more; what still waits is dropped. On the object's thread.
  void close();

 private:
  struct Event {
    DISPID id = 0;
    std::vector<com::Variant> args;
  };
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  void deliver();  // fires what waits, unless a delivery is under way (here or on a thread)

  IUnknown& owner_;
  com::ConnectionPoint& point_;
  PbxSimulator& sim_;
  const bool inCall_;
  HWND window_ = nullptr;  // the object's thread's window; none in the multithreaded apartment
  bool windowDestroyed_ = false;

  std::mutex mutex_;  // guards the fields below
  std::deque<Event> waiting_;
  int methodsRunning_ = 0;
  bool delivering_ = false;
  bool closed_ = false;
};

}  // namespace pbxsim::win
