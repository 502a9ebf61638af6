// What Ringdesk and Phonelet both know: the kinds of the queued event items, the PBX's session
// and request results and call states with their texts, the feature codes the bridge dials, and
// Ringdesk's default port.
#pragma once

#include <cstdint>
#include <string_view>

namespace Lib {
inline namespace codes {  // `using namespace Lib::codes` brings in exactly these

// Event item kinds: the ID of a queued TItem. Kinds 1 to 8 are the component's events
// (LIB_TELEPHONY_EVENTS); 9 and 10 are never queued by the bridge, though the control handles
// them; any other kind is skipped.
inline constexpr std::int32_t ITEM_CALL_ANSWER = 1;
inline constexpr std::int32_t ITEM_CALL_DIALING = 2;
inline constexpr std::int32_t ITEM_CALL_DISCONNECT = 3;
inline constexpr std::int32_t ITEM_CALL_INCOMING = 4;
inline constexpr std::int32_t ITEM_CALL_RECORDED = 5;
inline constexpr std::int32_t ITEM_CALL_RINGING = 6;
inline constexpr std::int32_t ITEM_REQUEST_RESULT = 7;
inline constexpr std::int32_t ITEM_SESSION_RESULT = 8;
inline constexpr std::int32_t ITEM_CALL_STATUS = 9;
inline constexpr std::int32_t ITEM_NOTICE = 10;

// Session results (0x3000 to 0x3006).
inline constexpr std::int32_t SESSION_NETWORK_ERROR = 0x3000;
inline constexpr std::int32_t SESSION_NO_RESPONSE = 0x3001;
inline constexpr std::int32_t SESSION_ERROR = 0x3002;
inline constexpr std::int32_t SESSION_BAD_CREDENTIALS = 0x3003;
inline constexpr std::int32_t SESSION_LOGGED_IN = 0x3004;   // 12292: keeps the control's poll
inline constexpr std::int32_t SESSION_LOGGED_OUT = 0x3005;  // 12293: also after a failed call
inline constexpr std::int32_t SESSION_OLD_VERSION = 0x3006;

// Request results (0x2000 to 0x2004).
inline constexpr std::int32_t REQUEST_SUCCESS = 0x2000;
inline constexpr std::int32_t REQUEST_NETWORK_ERROR = 0x2001;
inline constexpr std::int32_t REQUEST_TIMEOUT = 0x2002;
inline constexpr std::int32_t REQUEST_SYSTEM_ERROR = 0x2003;
inline constexpr std::int32_t REQUEST_FAILED = 0x2004;

// Call states (0 to 13): the status of the dialling, incoming and disconnect events.
inline constexpr std::int32_t CALL_STARTED = 0;
inline constexpr std::int32_t CALL_RINGING = 1;
inline constexpr std::int32_t CALL_TALKING = 2;
inline constexpr std::int32_t CALL_TRANSFERRED = 3;
inline constexpr std::int32_t CALL_HELD_BY_OTHER = 4;
inline constexpr std::int32_t CALL_HELD_BY_ME = 5;
inline constexpr std::int32_t CALL_BUSY = 6;
inline constexpr std::int32_t CALL_ATTEMPT_FAILED = 7;
inline constexpr std::int32_t CALL_CANCELLED = 8;
inline constexpr std::int32_t CALL_NO_ANSWER = 9;
inline constexpr std::int32_t CALL_NOT_REGISTERED = 10;
inline constexpr std::int32_t CALL_REJECTED = 11;
inline constexpr std::int32_t CALL_SUCCEEDED = 12;
inline constexpr std::int32_t CALL_TRANSFERRED_2 = 13;

// The texts of the codes; a code outside its table has the empty text. The session result texts
// are both the bridge log's and the control's `result_msg`.
constexpr std::string_view sessionResultText(std::int32_t code) {
  switch (code) {
    case SESSION_NETWORK_ERROR: return "ROREV연결중 네트웍에러가 발생했습니다.";
    case SESSION_NO_RESPONSE: return "ROREV연결중 ROREV로부터 응답을 받지 못했습니다.";
    case SESSION_ERROR: return "오류";
    case SESSION_BAD_CREDENTIALS: return "잘못된 아이디 또는 비밀번호 입니다.";
    case SESSION_LOGGED_IN: return "ROREV 로그인";
    case SESSION_LOGGED_OUT: return "ROREV 로그아웃";
    case SESSION_OLD_VERSION: return "PBX의 버전이 낮아서 연결할 수가 없습니다.";
    default: return "";
  }
}

constexpr std::string_view requestResultText(std::int32_t code) {
  switch (code) {
    case REQUEST_SUCCESS: return "요청 성공";
    case REQUEST_NETWORK_ERROR: return "요청중 네트워크 오류";
    case REQUEST_TIMEOUT: return "요청중 타임아웃";
    case REQUEST_SYSTEM_ERROR: return "요청중 시스템 오류";
    case REQUEST_FAILED: return "요청 실패";
    default: return "";
  }
}

constexpr std::string_view callStateText(std::int32_t code) {
  switch (code) {
    case CALL_STARTED: return "콜 시작";
    case CALL_RINGING: return "벨 울림";
    case CALL_TALKING: return "통화";
    case CALL_TRANSFERRED: return "콜 돌려주기";
    case CALL_HELD_BY_OTHER: return "상대방 전화기가 콜을 홀드함";
    case CALL_HELD_BY_ME: return "내 전화기가 콜을 홀드함";
    case CALL_BUSY: return "상대방이 통화중";
    case CALL_ATTEMPT_FAILED: return "시도된 콜 실패";
    case CALL_CANCELLED: return "발신자가 콜을 취소";
    case CALL_NO_ANSWER: return "상대방이 전화를 받지 않아 콜 실패";
    case CALL_NOT_REGISTERED: return "상대방 전화기가 등록되지 않아 콜 실패";
    case CALL_REJECTED: return "상대방이 수신거부로 콜 실패";
    case CALL_SUCCEEDED: return "콜 성공";
    case CALL_TRANSFERRED_2: return "콜 돌려주기";
    default: return "";
  }
}

// The PBX feature codes the bridge dials: "*72" followed by the agent's group number makes the
// agent not active in that group, "*73" active again.
inline constexpr std::string_view AGENT_NOT_ACTIVE_CODE = "*72";
inline constexpr std::string_view AGENT_ACTIVE_CODE = "*73";

// The port Ringdesk listens on at start, on 127.0.0.1.
inline constexpr int DEFAULT_PORT = 8043;

}  // namespace codes
}  // namespace Lib
