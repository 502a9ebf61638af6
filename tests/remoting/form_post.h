// What a hostile page's HTML form can post to the loopback port: a text/plain form sends each
// field as NAME=VALUE CR LF, and a Dial request can be written in that shape. Its number is 61
// bytes long, so the low byte of the number's length is the "=" (0x3D) between the field's name
// (the header, the interface and message names) and its value (the rest of the length and the
// number); the form adds the CR LF after it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "remoting/message_codec.h"

namespace rdtest {

// No "=", CR or LF in the header, or the form's name would end early.
inline constexpr remoting::ClientId FORM_CLIENT_ID{{0x46, 0x4F, 0x52, 0x4D, 0x46, 0x4F, 0x52, 0x4D,
                                                    0x46, 0x4F, 0x52, 0x4D, 0x46, 0x4F, 0x52,
                                                    0x4D}};

// The number, 61 digits, that the form dials.
inline std::string formDialNumber() { return std::string(57, '0') + "2000"; }

// The Dial message alone, as a client would send it.
inline std::string formDialMessage() {
  auto writer = remoting::MessageWriter::call(FORM_CLIENT_ID, "PBX", "Dial");
  writer.writeAnsiString("Value", formDialNumber());
  return std::move(writer).take();
}

// The body the browser sends for the form: one field, NAME=VALUE CR LF.
inline std::string formShapedDial() { return formDialMessage() + "\r\n"; }

// Whether `body` is one text/plain form field: a name without "=", CR or LF, "=", a value
// without CR or LF, CR LF.
inline bool isOneFormField(std::string_view body) {
  const auto equals = body.find('=');
  if (equals == std::string_view::npos || body.size() < 2 || body.substr(body.size() - 2) != "\r\n")
    return false;
  const auto name = body.substr(0, equals);
  const auto value = body.substr(equals + 1, body.size() - equals - 3);
  return name.find_first_of("\r\n") == std::string_view::npos &&
         value.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace rdtest
