#include "remoting/json_dispatcher.h"

#include <array>
#include <exception>
#include <utility>

#include "remoting/errors.h"
#include "remoting/json_rpc.h"

namespace remoting {

namespace {

constexpr std::array<std::string_view, 4> REQUEST_MEMBERS = {"jsonrpc", "id", "method", "params"};

JsonValue replyHead(const JsonValue& id) {
  JsonValue reply = JsonValue::object();
  reply.add("jsonrpc", JsonValue::string(std::string(JSON_RPC_VERSION)));
  reply.add("id", id);
  return reply;
}

DispatchResult errorReply(const JsonValue& id, int code, std::string_view className,
                          std::string_view message) {
  JsonValue data = JsonValue::object();
  data.add("class", JsonValue::string(std::string(className)));
  JsonValue error = JsonValue::object();
  error.add("code", JsonValue::integer(code));
  error.add("message", JsonValue::string(std::string(message)));
  error.add("data", std::move(data));
  JsonValue reply = replyHead(id);
  reply.add("error", std::move(error));
  return {200, writeJson(reply)};
}

DispatchResult invalidRequest(const JsonValue& id, const std::string& message) {
  return errorReply(id, JSON_RPC_INVALID_REQUEST, JSON_REQUEST_ERROR_CLASS, message);
}

bool isRequestMember(std::string_view name) {
  for (const std::string_view member : REQUEST_MEMBERS) {
    if (member == name) return true;
  }
  return false;
}

}  // namespace

DispatchResult JsonDispatcher::dispatch(std::string_view body) {
  try {
    return perform(body);
  } catch (...) {
    // Only composing a reply can get here (out of memory): a fixed one, then.
    return {200, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"Unknown error",)"
                 R"("data":{"class":"Exception"}}})"};
  }
}

DispatchResult JsonDispatcher::perform(std::string_view body) const {
  const JsonValue null;
  JsonValue request;
  try {
    request = parseJson(body, limits_);
  } catch (const JsonParseError& e) {
    return errorReply(null, JSON_RPC_PARSE_ERROR, e.className(), e.message());
  }

  if (request.kind() == JsonValue::Kind::Array) {
    return invalidRequest(null, "A batch is not served: send one request object per POST");
  }
  if (request.kind() != JsonValue::Kind::Object) {
    return invalidRequest(null, "The body is not a JSON-RPC 2.0 request object");
  }
  // The id first, so that the refusals below can name it.
  const JsonValue* id = request.find("id");
  if (id && id->kind() != JsonValue::Kind::Number && id->kind() != JsonValue::Kind::String) {
    return invalidRequest(null, "\"id\" must be a number or a string");
  }
  const JsonValue& replyId = id ? *id : null;
  for (const auto& [name, value] : request.members()) {
    if (!isRequestMember(name)) {
      return invalidRequest(replyId, "Unknown member \"" + echoed(name) + "\" of a request");
    }
  }
  const JsonValue* version = request.find("jsonrpc");
  if (!version || version->kind() != JsonValue::Kind::String ||
      version->text() != JSON_RPC_VERSION) {
    return invalidRequest(replyId, "\"jsonrpc\" must be \"2.0\"");
  }
  const JsonValue* method = request.find("method");
  if (!method || method->kind() != JsonValue::Kind::String) {
    return invalidRequest(replyId, "\"method\" must be a string");
  }
  const JsonValue* params = request.find("params");
  if (params && params->kind() != JsonValue::Kind::Object &&
      params->kind() != JsonValue::Kind::Array) {
    return invalidRequest(replyId, "\"params\" must be an object or an array");
  }

  const bool notification = id == nullptr;
  JsonValue result;
  try {
    // A new service object for this call, released with its invoker as the block ends.
    const auto invoker = registry_.createInvoker(serviceName_);
    if (!invoker) {
      throw JsonRpcError(JSON_RPC_METHOD_NOT_FOUND, JSON_METHOD_ERROR_CLASS,
                         "Unknown service \"" + serviceName_ + "\"");
    }
    // What a notification of an operation with a result performs is lost with its result
    // (Events hands the queued items over and removes them): refused, nothing performed.
    if (notification && invoker->hasResult(method->text())) {
      return invalidRequest(null, "A notification of \"" + echoed(method->text()) +
                                      "\" is refused: it has a result; send an \"id\"");
    }
    result = invoker->invokeJson(method->text(), params);
  } catch (const JsonRpcError& e) {
    if (notification) return {204, {}};
    return errorReply(replyId, e.code(), e.className(), e.message());
  } catch (const RemotingError& e) {
    if (notification) return {204, {}};
    return errorReply(replyId, JSON_RPC_OPERATION_FAILED, e.className(), e.message());
  } catch (const std::exception& e) {
    if (notification) return {204, {}};
    return errorReply(replyId, JSON_RPC_OPERATION_FAILED, GENERIC_ERROR_CLASS, e.what());
  } catch (...) {
    if (notification) return {204, {}};
    return errorReply(replyId, JSON_RPC_OPERATION_FAILED, GENERIC_ERROR_CLASS, "Unknown error");
  }
  if (notification) return {204, {}};
  JsonValue reply = replyHead(replyId);
  reply.add("result", std::move(result));
  return {200, writeJson(reply)};
}

}  // namespace remoting
