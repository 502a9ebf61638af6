// Errors of the remote-call layer.
//
// Every error carries a class name besides its message, because an error raised in a server
// operation travels back to the caller as an exception reply holding exactly these two texts, and
// the client raises it again with both.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace remoting {

class RemotingError : public std::runtime_error {
 public:
  RemotingError(std::string className, const std::string& message);
  const std::string& className() const noexcept { return className_; }
  // The whole text. what() is a C string and ends at the first NUL, which a peer's text quoted
  // in the message may hold; a reply carries this instead.
  const std::string& message() const noexcept { return message_; }

 private:
  std::string className_;
  std::string message_;
};
// The base of every error this layer raises.

// Class names used by this layer. They travel in exception replies, so they never change.
inline constexpr std::string_view READ_ERROR_CLASS = "EReadError";  // bytes ran out
inline constexpr std::string_view MESSAGE_ERROR_CLASS =
    "EROException";  // malformed message, unknown service or method
inline constexpr std::string_view RANGE_ERROR_CLASS =
    "EListError";  // array index outside 0..Count-1
inline constexpr std::string_view TRANSPORT_ERROR_CLASS =
    "ETransportError";  // the HTTP client could not deliver
inline constexpr std::string_view SERVER_ERROR_CLASS =
    "ESocketError";  // the HTTP server could not listen
inline constexpr std::string_view GENERIC_ERROR_CLASS = "Exception";  // any other std::exception

class ServerException : public RemotingError {
 public:
  using RemotingError::RemotingError;
};
// Raised on the client when the server answered with an exception reply: the server's class
// name and message, unchanged.

class TransportError : public RemotingError {
 public:
  explicit TransportError(const std::string& message)
      : RemotingError(std::string(TRANSPORT_ERROR_CLASS), message) {}
};
// Raised on the client when no reply could be obtained; the message is the HTTP client's own.

// A text that the peer sent, as an error message quotes it back: at most MAX_ECHOED_BYTES of it,
// cut between two characters of its UTF-8, and "..." after a cut. An exception reply never
// carries more of what the request held.
inline constexpr std::size_t MAX_ECHOED_BYTES = 256;
std::string echoed(std::string_view peerText);

// "Exception \"%s\" with message \"%s\" happens during reading field \"%s\"."
RemotingError fieldReadError(std::string_view innerClass, std::string_view innerMessage,
                             std::string_view fieldName);

}  // namespace remoting
