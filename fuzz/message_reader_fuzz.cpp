// libFuzzer target: arbitrary bytes as a binary message, read the way each end reads one.
//
//   kind exception          -> class name and message, as a client reads an exception reply
//   "PBX" + an operation     -> TPBX_Invoker reads its parameters, as the server does
//   "PBX" + "<Op>Response"   -> TPBX_Proxy reads the reply (through BinMessage::dispatch)
//   "Evn" + an event         -> TEvn_Invoker reads its parameters
//   anything else            -> the body read as a TItems value, then as a TUsers value
//
// Every input is also converted as UTF-8 text to the ANSI code pages 949 and 1252. A failure
// must be a RemotingError; anything else (a crash, a sanitizer report, a huge allocation, some
// other exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "null_services.h"
#include "remoting/ansi.h"
#include "remoting/message_codec.h"
#include "remoting/bin_message.h"

namespace {

using remoting::MessageReader;

class CannedChannel : public remoting::ClientChannel {
 public:
  explicit CannedChannel(std::string reply) : reply_(std::move(reply)) {}
  remoting::ChannelReply dispatch(std::string_view) override { return {200, reply_}; }

 private:
  std::string reply_;
};

void readAsReply(const std::string& bytes, std::string_view messageName) {
  remoting::BinMessage message(remoting::ClientId{});
  CannedChannel channel(bytes);
  Lib::TPBX_Proxy proxy(message, channel);
  if (messageName == "EventsResponse") {
    proxy.Events();
  } else if (messageName == "UserONResponse") {
    proxy.UserON();
  } else if (messageName == "SumResponse") {
    proxy.Sum(1, 2);
  } else if (messageName == "GetStatusResponse") {
    proxy.GetStatus();
  } else if (messageName == "GetServerTimeResponse") {
    proxy.GetServerTime();
  } else {
    proxy.Hangup();
  }
}

void readMessage(const std::string& bytes) {
  MessageReader reader(bytes);
  if (reader.kind() == remoting::MessageKind::Exception) {
    reader.readAnsiString("ClassName");
    reader.readAnsiString("Message");
    return;
  }
  const std::string interfaceName = reader.readAnsiString("InterfaceName");
  const std::string messageName = reader.readAnsiString("MessageName");
  if (interfaceName == "PBX") {
    if (messageName.size() > 8 && messageName.ends_with("Response")) {
      readAsReply(bytes, messageName);
      return;
    }
    Lib::TPBX_Invoker invoker(fuzz::nullPbx());
    const std::string reply = invoker.invoke(messageName, reader);
    if (!reply.empty()) MessageReader check(reply);  // what the server writes must read back
  } else if (interfaceName == "Evn") {
    fuzz::NullEvn target;
    Lib::TEvn_Invoker().invoke(messageName, reader, target);
  } else {
    MessageReader second(bytes);
    second.readAnsiString("InterfaceName");
    second.readAnsiString("MessageName");
    try {
      Lib::readItems(reader, "Result");
    } catch (const remoting::RemotingError&) {
    }
    Lib::readUsers(second, "Result");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  remoting::setAnsiCodePage(1252);
  remoting::utf8ToAnsi(bytes);
  remoting::setAnsiCodePage(949);
  remoting::utf8ToAnsi(bytes);
  try {
    readMessage(bytes);
  } catch (const remoting::RemotingError&) {
    // the one expected way for a damaged message to fail
  }
  return 0;
}
