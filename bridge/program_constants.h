// Ringdesk's fixed texts and values as the user and other programs meet them.
#pragma once

#include <string_view>

namespace bridge {

inline constexpr std::string_view APP_TITLE = "Phonelet Server";  // also the window's caption
inline constexpr std::string_view INSTANCE_MUTEX_NAME = "NORVIK PHONELET v1.0";
// The single-instance mutex; without a namespace prefix, so it holds within one logon session.
inline constexpr std::string_view ALREADY_RUNNING_TEXT = "이미 PHONELET가 실행중입니다.";
inline constexpr std::string_view ALREADY_RUNNING_CAPTION = "이미실행중";
inline constexpr std::string_view DEFAULT_PORT_TEXT = "8043";  // Lib::DEFAULT_PORT as typed

}  // namespace bridge
