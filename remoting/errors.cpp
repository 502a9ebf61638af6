#include "remoting/errors.h"

namespace remoting {

RemotingError::RemotingError(std::string className, const std::string& message)
    : std::runtime_error(message), className_(std::move(className)), message_(message) {}

std::string echoed(std::string_view peerText) {
  if (peerText.size() <= MAX_ECHOED_BYTES) return std::string(peerText);
  std::size_t cut = MAX_ECHOED_BYTES;
  // Back to the first byte of a character (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(peerText[cut]) & 0xC0) == 0x80) --cut;
  return std::string(peerText.substr(0, cut)) + "...";
}

RemotingError fieldReadError(std::string_view innerClass, std::string_view innerMessage,
                             std::string_view fieldName) {
  std::string text = "Exception \"";
  text.append(innerClass);
  text += "\" with message \"";
  text.append(innerMessage);
  text += "\" happens during reading field \"";
  text.append(fieldName);
  text += "\".";
  return RemotingError(std::string(MESSAGE_ERROR_CLASS), text);
}

}  // namespace remoting
