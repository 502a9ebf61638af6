// The binary message: the bytes of one request, reply or exception reply.
//
// Every integer and floating-point value is little-endian.
//
// Header, 28 bytes:
//   0  5  signature "RO107"; anything else is rejected
//   5  1  option flags; bit 0 = compressed body. Always written 0; a reader rejects bit 0 set
//   6  1  message kind: 0x00 request or reply, 0x01 exception; every other kind is rejected
//   7  1  reserved 0      8  2  reserved 0      10  2  user data 0
//  12 16  client id, a GUID in Windows memory layout; a server copies the request's into its reply
//
// Body of a request or reply: interface name (AnsiString), message name (AnsiString, "Sum" or
// "SumResponse"), then the values one after another without names or tags: the parameters in
// declaration order, or the result. Body of an exception: class name, message (AnsiString each).
//
// Values:
//   Integer     int32
//   Boolean     int32, 0 false, 1 true; a reader takes any non-zero value as true
//   Double      IEEE-754 binary64
//   DateTime    Double holding the OLE date (days since 1899-12-30, local time)
//   AnsiString  int32 byte length, then the bytes in the ANSI code page; no terminator
//   structure   0x01, type name (AnsiString), the fields in name order; or 0x00 alone for nil
//   array       0x01, int32 count, the elements back to back; or 0x00 alone for nil
//
// The bytes come from a socket. Every length and count is checked against the bytes that remain
// before anything is allocated, so a message can never make the reader allocate more than its
// own size; a short or damaged message raises RemotingError and nothing of it is used.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "remoting/errors.h"

namespace remoting {

inline constexpr std::size_t HEADER_SIZE = 28;
inline constexpr std::string_view SIGNATURE = "RO107";

enum class MessageKind : std::uint8_t { Message = 0x00, Exception = 0x01 };

struct ClientId {
  std::array<std::uint8_t, 16> bytes{};
  static ClientId random();
  bool operator==(const ClientId&) const = default;
};

class MessageWriter {
 public:
  MessageWriter(MessageKind kind, const ClientId& clientId);  // writes the header

  // A request or reply: header, then the interface and message names.
  static MessageWriter call(const ClientId& clientId, std::string_view interfaceName,
                            std::string_view messageName);
  // A whole exception reply.
  static std::string exception(const ClientId& clientId, std::string_view className,
                               std::string_view message);

  // The name of each value is not written; it is kept for symmetry with the reader.
  void writeInteger(std::string_view name, std::int32_t value);
  void writeBoolean(std::string_view name, bool value);
  void writeDouble(std::string_view name, double value);
  void writeDateTime(std::string_view name, double oleDate);
  void writeAnsiString(std::string_view name,
                       std::string_view utf8);  // converted to the ANSI code page

  void writeStructBegin(std::string_view name,
                        std::string_view typeName);                 // then the fields in name order
  void writeArrayBegin(std::string_view name, std::int32_t count);  // then the elements
  void writeNil(std::string_view name);                             // absent structure or array

  const std::string& bytes() const { return bytes_; }
  std::string take() && { return std::move(bytes_); }

 private:
  void writeRawInt32(std::int32_t value);
  void writeRawString(std::string_view bytes);
  std::string bytes_;
};

class MessageReader {
 public:
  // Validates the header; raises RemotingError for a short header, a wrong signature, a
  // compressed body or an unknown message kind.
  explicit MessageReader(std::string bytes);

  MessageKind kind() const { return kind_; }
  const ClientId& clientId() const { return clientId_; }

  // A value that cannot be read raises fieldReadError(inner class, inner message, name).
  std::int32_t readInteger(std::string_view name);
  bool readBoolean(std::string_view name);
  double readDouble(std::string_view name);
  double readDateTime(std::string_view name);
  std::string readAnsiString(std::string_view name);  // converted to UTF-8

  // True for a present structure of the expected type, false for nil; another type name fails.
  bool readStructBegin(std::string_view name, std::string_view expectedTypeName);
  // The element count of a present array, nullopt for nil. A negative count, or one that the
  // remaining bytes cannot hold at minElementSize bytes per element, fails before any allocation.
  std::optional<std::int32_t> readArrayBegin(std::string_view name, std::size_t minElementSize);

  std::size_t remaining() const { return bytes_.size() - pos_; }
  // Raises RemotingError when bytes are left after the last value read. A request must be its
  // message and nothing more (a form can post a message with a tail of its own): an invoker
  // calls this once it has read the parameters, before it performs anything.
  void expectEnd() const;

 private:
  std::string_view take(std::size_t count, std::string_view name);
  std::string bytes_;
  std::size_t pos_ = HEADER_SIZE;
  MessageKind kind_ = MessageKind::Message;
  ClientId clientId_;
};

}  // namespace remoting
