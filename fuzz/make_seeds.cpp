// Writes the fuzz target's seed messages, one valid message per file, into the folder given.
#include <fstream>
#include <iostream>
#include <string>

#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "remoting/ansi.h"
#include "remoting/message_codec.h"

namespace {

using remoting::MessageWriter;

const remoting::ClientId CLIENT{{0x3C, 0x0A, 0xD0, 0xA8, 0xEF, 0x01, 0x41, 0xBD, 0x84, 0xEB, 0x68,
                                 0x1F, 0xE4, 0x20, 0xE1, 0x16}};

Lib::TItem sampleItem() {
  Lib::TItem item;
  item.set_ID(5);
  item.set_call_idx(17);
  item.set_caller_session_id("s-1001");
  item.set_callee_session_id("s-1002");
  item.set_caller("1001");
  item.set_callee("1002");
  item.set_caller_channel("SIP/1001");
  item.set_callee_channel("SIP/1002");
  item.set_answer_time("2024-02-29 18:00:01");
  item.set_start_time("2024-02-29 17:59:50");
  item.set_end_time("2024-02-29 18:01:05");
  item.set_call_duration(64);
  item.set_file_path("C:\\rec\\17.wav");
  item.set_record_duration(63);
  item.set_status(3);
  item.set_service("\xEC\x83\x81\xEB\x8B\xB4");  // "상담"
  return item;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_seeds <folder>\n";
    return 2;
  }
  remoting::setAnsiCodePage(949);
  const std::string folder = argv[1];
  const auto save = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/seed-" + name, std::ios::binary) << bytes;
  };

  auto sum = MessageWriter::call(CLIENT, "PBX", "Sum");
  sum.writeInteger("A", 2);
  sum.writeInteger("B", 3);
  save("sum-request", sum.bytes());

  auto login = MessageWriter::call(CLIENT, "PBX", "Login");
  login.writeAnsiString("server_addr", "192.168.0.10");
  login.writeAnsiString("username", "\xEC\x83\x81\xEB\x8B\xB4\xEC\x9B\x90");  // "상담원"
  login.writeAnsiString("passwd", "pw");
  save("login-request", login.bytes());

  auto isEvent = MessageWriter::call(CLIENT, "PBX", "IsEvent");
  isEvent.writeBoolean("value", true);
  save("isevent-request", isEvent.bytes());

  save("events-request", MessageWriter::call(CLIENT, "PBX", "Events").bytes());

  Lib::TItems items;
  items.Add(std::make_unique<Lib::TItem>(sampleItem()));
  items.Add(nullptr);
  items.Add().set_ID(8);
  auto events = MessageWriter::call(CLIENT, "PBX", "EventsResponse");
  Lib::writeItems(events, "Result", &items);
  save("events-reply", events.bytes());

  Lib::TUsers users;
  users.Add().set_Name("Kim");
  auto userOn = MessageWriter::call(CLIENT, "PBX", "UserONResponse");
  Lib::writeUsers(userOn, "Result", &users);
  save("useron-reply", userOn.bytes());

  auto sumReply = MessageWriter::call(CLIENT, "PBX", "SumResponse");
  sumReply.writeInteger("Result", 5);
  save("sum-reply", sumReply.bytes());

  auto items2 = MessageWriter::call(CLIENT, "Lib", "Items");
  Lib::writeItems(items2, "Result", &items);
  save("items-value", items2.bytes());

  save("exception-reply",
       MessageWriter::exception(CLIENT, "EROException", "Unknown method \"X\" of service \"PBX\""));

  std::string evn;
  Lib::TEvn_Writer writer(CLIENT, [&](std::string message) { evn = std::move(message); });
  writer.CallDisconnect(17, "s-1001", "s-1002", "1001", "1002", "SIP/1001", "SIP/1002",
                        "2024-02-29 18:01:05", 64, 0, 3);
  save("evn-calldisconnect", evn);
  return 0;
}
