// libFuzzer target: arbitrary bytes as the body of a request on the JSON road.
//
//   the reader     the bytes are refused with JsonParseError, or read into a value; what the
//                  writer makes of that value must read back and write the very same text again
//                  (the writer's JSON is strict and stable)
//   the dispatcher the bytes as a JSON-RPC request to the PBX service, through the one class
//                  factory, its invoker and a service that does nothing: the reply must be 204
//                  with no body, or 200 with a JSON-RPC reply object
//
// A crash, a sanitizer report, a huge allocation, an exception escaping, or a reply that breaks
// the rules above (the target aborts) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "contract/Lib_Invk.h"
#include "null_services.h"
#include "remoting/json.h"
#include "remoting/json_dispatcher.h"
#include "remoting/registry.h"

namespace {

// A reply written from a value the reader made is read without a size bound: escaping may make
// it longer than the text it came from.
const remoting::JsonLimits UNBOUNDED_SIZE{std::numeric_limits<std::size_t>::max()};

void checkReader(std::string_view bytes) {
  remoting::JsonValue value;
  try {
    value = remoting::parseJson(bytes);
  } catch (const remoting::JsonParseError&) {
    return;  // the one expected way for bytes that are not JSON to fail
  }
  const std::string once = remoting::writeJson(value);
  const std::string twice = remoting::writeJson(remoting::parseJson(once, UNBOUNDED_SIZE));
  if (once != twice) std::abort();
}

void checkDispatcher(std::string_view bytes) {
  static const remoting::Registry& registry = []() -> const remoting::Registry& {
    static remoting::Registry made;
    Lib::registerLibServer(made, [] { return fuzz::nullPbx(); });
    return made;
  }();
  static remoting::JsonDispatcher dispatcher(registry, "PBX");
  const remoting::DispatchResult result = dispatcher.dispatch(bytes);
  if (result.status == 204) {
    if (!result.body.empty()) std::abort();
    return;
  }
  if (result.status != 200) std::abort();
  const remoting::JsonValue reply = remoting::parseJson(result.body, UNBOUNDED_SIZE);
  if (reply.kind() != remoting::JsonValue::Kind::Object || !reply.find("jsonrpc") ||
      !reply.find("id") || (!reply.find("result") == !reply.find("error"))) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkReader(bytes);
  checkDispatcher(bytes);
  return 0;
}
