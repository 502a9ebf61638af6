#include "remoting/message_codec.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <random>

#include "remoting/ansi.h"

namespace remoting {

namespace {

constexpr std::uint8_t FLAG_COMPRESSED = 0x01;
constexpr std::uint8_t STRUCT_PRESENT = 0x01;
constexpr std::uint8_t STRUCT_NIL = 0x00;
constexpr std::string_view STREAM_READ_ERROR = "Stream read error";
// The inner message of a value the bytes cannot hold: the stream simply ran out.

std::string hexByte(std::uint8_t value) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  return {'0', 'x', DIGITS[value >> 4], DIGITS[value & 0x0F]};
}

}  // namespace

ClientId ClientId::random() {
  std::random_device device;
  ClientId id;
  for (std::size_t i = 0; i < id.bytes.size(); i += 4) {
    const std::uint32_t r = device();
    for (std::size_t k = 0; k < 4; ++k) id.bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
  }
  id.bytes[7] = static_cast<std::uint8_t>((id.bytes[7] & 0x0F) | 0x40);  // version 4 (Data3)
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return id;
}

// ---- writer ----

MessageWriter::MessageWriter(MessageKind kind, const ClientId& clientId) {
  bytes_.reserve(128);
  bytes_.append(SIGNATURE);
  bytes_ += '\0';  // options: never compressed
  bytes_ += static_cast<char>(kind);
  bytes_.append(5, '\0');  // reserved and user data
  bytes_.append(reinterpret_cast<const char*>(clientId.bytes.data()), clientId.bytes.size());
}

MessageWriter MessageWriter::call(const ClientId& clientId, std::string_view interfaceName,
                                  std::string_view messageName) {
  MessageWriter writer(MessageKind::Message, clientId);
  writer.writeAnsiString("InterfaceName", interfaceName);
  writer.writeAnsiString("MessageName", messageName);
  return writer;
}

std::string MessageWriter::exception(const ClientId& clientId, std::string_view className,
                                     std::string_view message) {
  MessageWriter writer(MessageKind::Exception, clientId);
  writer.writeAnsiString("ClassName", className);
  writer.writeAnsiString("Message", message);
  return std::move(writer).take();
}

void MessageWriter::writeInteger(std::string_view, std::int32_t value) { writeRawInt32(value); }

void MessageWriter::writeBoolean(std::string_view, bool value) { writeRawInt32(value ? 1 : 0); }

void MessageWriter::writeDouble(std::string_view, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int k = 0; k < 8; ++k) bytes_ += static_cast<char>(bits >> (8 * k));
}

void MessageWriter::writeDateTime(std::string_view name, double oleDate) {
  writeDouble(name, oleDate);
}

void MessageWriter::writeAnsiString(std::string_view, std::string_view utf8) {
  writeRawString(utf8ToAnsi(utf8));
}

void MessageWriter::writeStructBegin(std::string_view, std::string_view typeName) {
  bytes_ += static_cast<char>(STRUCT_PRESENT);
  writeRawString(typeName);
}

void MessageWriter::writeArrayBegin(std::string_view, std::int32_t count) {
  bytes_ += static_cast<char>(STRUCT_PRESENT);
  writeRawInt32(count);
}

void MessageWriter::writeNil(std::string_view) { bytes_ += static_cast<char>(STRUCT_NIL); }

void MessageWriter::writeRawInt32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int k = 0; k < 4; ++k) bytes_ += static_cast<char>(bits >> (8 * k));
}

void MessageWriter::writeRawString(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw RemotingError(std::string(MESSAGE_ERROR_CLASS), "Text too long for a message");
  }
  writeRawInt32(static_cast<std::int32_t>(bytes.size()));
  bytes_.append(bytes);
}

// ---- reader ----

MessageReader::MessageReader(std::string bytes) : bytes_(std::move(bytes)) {
  const auto fail = [](const std::string& why) {
    return RemotingError(std::string(MESSAGE_ERROR_CLASS), why);
  };
  if (bytes_.size() < HEADER_SIZE) {
    throw fail("Message too short: " + std::to_string(bytes_.size()) + " bytes, a header takes " +
               std::to_string(HEADER_SIZE));
  }
  if (std::string_view(bytes_).substr(0, SIGNATURE.size()) != SIGNATURE) {
    throw fail("Not a binary message: wrong signature");
  }
  const auto options = static_cast<std::uint8_t>(bytes_[5]);
  if ((options & FLAG_COMPRESSED) != 0) throw fail("Compressed messages are not supported");
  const auto kind = static_cast<std::uint8_t>(bytes_[6]);
  if (kind != static_cast<std::uint8_t>(MessageKind::Message) &&
      kind != static_cast<std::uint8_t>(MessageKind::Exception)) {
    throw fail("Unsupported message kind " + hexByte(kind));
  }
  kind_ = static_cast<MessageKind>(kind);
  std::copy_n(bytes_.begin() + 12, clientId_.bytes.size(),
              reinterpret_cast<char*>(clientId_.bytes.data()));
}

std::string_view MessageReader::take(std::size_t count, std::string_view name) {
  if (count > remaining()) throw fieldReadError(READ_ERROR_CLASS, STREAM_READ_ERROR, name);
  const std::string_view view(bytes_.data() + pos_, count);
  pos_ += count;
  return view;
}

std::int32_t MessageReader::readInteger(std::string_view name) {
  const std::string_view b = take(4, name);
  std::uint32_t bits = 0;
  for (int k = 0; k < 4; ++k) bits |= std::uint32_t{static_cast<std::uint8_t>(b[k])} << (8 * k);
  return static_cast<std::int32_t>(bits);
}

bool MessageReader::readBoolean(std::string_view name) { return readInteger(name) != 0; }

double MessageReader::readDouble(std::string_view name) {
  const std::string_view b = take(8, name);
  std::uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) bits |= std::uint64_t{static_cast<std::uint8_t>(b[k])} << (8 * k);
  return std::bit_cast<double>(bits);
}

double MessageReader::readDateTime(std::string_view name) { return readDouble(name); }

std::string MessageReader::readAnsiString(std::string_view name) {
  const std::int32_t length = readInteger(name);
  // A length is checked before anything is copied: take() fails if the bytes are not there.
  if (length < 0) {
    throw fieldReadError(READ_ERROR_CLASS, "Invalid length " + std::to_string(length), name);
  }
  return ansiToUtf8(take(static_cast<std::size_t>(length), name));
}

bool MessageReader::readStructBegin(std::string_view name, std::string_view expectedTypeName) {
  const auto flag = static_cast<std::uint8_t>(take(1, name)[0]);
  if (flag == STRUCT_NIL) return false;  // a lone 0x00
  if (flag != STRUCT_PRESENT) {
    throw fieldReadError(READ_ERROR_CLASS, "Invalid structure flag " + hexByte(flag), name);
  }
  const std::int32_t length = readInteger(name);
  if (length < 0) {
    throw fieldReadError(READ_ERROR_CLASS, "Invalid length " + std::to_string(length), name);
  }
  const std::string_view typeName = take(static_cast<std::size_t>(length), name);
  if (typeName != expectedTypeName) {
    throw fieldReadError(MESSAGE_ERROR_CLASS,
                         "Structure of type \"" + echoed(ansiToUtf8(typeName)) + "\" where \"" +
                             std::string(expectedTypeName) + "\" was expected",
                         name);
  }
  return true;
}

void MessageReader::expectEnd() const {
  if (remaining() == 0) return;
  throw RemotingError(
      std::string(MESSAGE_ERROR_CLASS),
      "The message has " + std::to_string(remaining()) + " bytes after its last value");
}

std::optional<std::int32_t> MessageReader::readArrayBegin(std::string_view name,
                                                          std::size_t minElementSize) {
  const auto flag = static_cast<std::uint8_t>(take(1, name)[0]);
  if (flag == STRUCT_NIL) return std::nullopt;
  if (flag != STRUCT_PRESENT) {
    throw fieldReadError(READ_ERROR_CLASS, "Invalid array flag " + hexByte(flag), name);
  }
  const std::int32_t count = readInteger(name);
  if (count < 0) {
    throw fieldReadError(READ_ERROR_CLASS, "Invalid array count " + std::to_string(count), name);
  }
  // The limit that keeps a count from forcing an allocation: every element takes at least
  // minElementSize bytes, so the count cannot exceed what the rest of the message can hold.
  const std::size_t elementSize = std::max<std::size_t>(minElementSize, 1);
  if (static_cast<std::size_t>(count) > remaining() / elementSize) {
    throw fieldReadError(READ_ERROR_CLASS, STREAM_READ_ERROR, name);
  }
  return count;
}

}  // namespace remoting
