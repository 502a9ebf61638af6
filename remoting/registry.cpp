#include "remoting/registry.h"

#include <algorithm>

#include "remoting/json_rpc.h"

namespace remoting {

namespace {

std::string entry(std::string_view kind, std::string_view key, std::string_view name = {}) {
  std::string text(kind);
  text += ' ';
  text.append(key);
  if (!name.empty()) {
    text += ' ';
    text.append(name);
  }
  return text;
}

}  // namespace

JsonValue Invoker::invokeJson(std::string_view method, const JsonValue*) {
  throw JsonRpcError(JSON_RPC_METHOD_NOT_FOUND, JSON_METHOD_ERROR_CLASS,
                     "Unknown method \"" + echoed(method) + "\"");
}

bool Invoker::hasResult(std::string_view) const { return false; }

void Registry::registerType(std::string_view nameSpace, std::string_view typeName) {
  std::string qualified(nameSpace);
  qualified += '.';
  qualified.append(typeName);
  std::lock_guard lock(mutex_);
  entries_.push_back(entry("type", qualified));
}

void Registry::registerProxy(std::string_view interfaceId, std::string_view proxyName) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry("proxy", interfaceId, proxyName));
}

void Registry::registerEventInvoker(std::string_view sinkName, std::string_view invokerName) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry("event-invoker", sinkName, invokerName));
}

void Registry::registerEventWriter(std::string_view interfaceId, std::string_view writerName) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry("event-writer", interfaceId, writerName));
}

void Registry::registerClassFactory(std::string_view serviceName, ClassFactory factory) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry("factory", serviceName));
  factories_.push_back(Factory{std::string(serviceName), std::move(factory)});
}

std::vector<std::string> Registry::unregisterAll() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> removed(entries_.rbegin(), entries_.rend());
  entries_.clear();
  // Last registered, first removed: the factories go before the types their services use.
  while (!factories_.empty()) factories_.pop_back();
  return removed;
}

std::unique_ptr<Invoker> Registry::createInvoker(std::string_view serviceName) const {
  ClassFactory make;
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(factories_.begin(), factories_.end(),
                                    [&](const Factory& f) { return f.name == serviceName; });
    if (found == factories_.end() || !found->make) return nullptr;
    make = found->make;
  }
  // The service object is made outside the lock: calls on other threads do not wait for it.
  return make();
}

std::vector<std::string> Registry::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

}  // namespace remoting
