#include "remoting/request_admission.h"

#include <algorithm>

#include "remoting/header_text.h"

namespace remoting {

namespace {

bool served(const ServedRoads& roads, BrowserPath path) {
  switch (path) {
    case BrowserPath::Json: return roads.json;
    case BrowserPath::Events: return roads.events;
    case BrowserPath::Library: return roads.library;
  }
  return false;
}

}  // namespace

RequestAdmission admitRequest(const RequestHead& head, const ServedRoads& roads,
                              const HttpServerLimits& limits) {
  RequestAdmission admission;
  if (roads.allowed) {
    if (const auto path = browserPathOf(head.target)) {
      admission.browserPath = path;
      admission.browser = admitBrowserRequest(head, *path, *roads.allowed, limits);
      admission.status = admission.browser.status;
      if (admission.status == 0 && !served(roads, *path)) admission.status = 404;
      if (*path == BrowserPath::Events) {
        admission.resume = resumePoint(head);
        admission.reconnect =
            std::any_of(head.fields.begin(), head.fields.end(),
                        [](const auto& f) { return equalsIgnoreCase(f.first, "Last-Event-ID"); });
      }
      return admission;
    }
  }
  admission.status = gateRequest(head, limits);
  if (admission.status == 0 && !matchesDispatcherPath(head.target, roads.dispatcherPath)) {
    admission.status = 404;
  }
  if (admission.status == 0 && head.method != "POST") admission.status = 405;
  return admission;
}

}  // namespace remoting
