#include "remoting/errors.h"

namespace remoting {

RemotingError::RemotingError(std::string className, const std::string& message)
    : std::runtime_error(message), className_(std::move(className)) {}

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
