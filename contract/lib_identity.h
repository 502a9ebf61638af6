// The names and identifiers of the Lib library, its PBX service, its Evn sink and its types.
// The proxy registers under IPBX_ID and the event writer under IEVN_ID; the others are carried
// only by the library description.
#pragma once

#include <string_view>

namespace Lib {

inline constexpr std::string_view LIBRARY_NAME = "Lib";
inline constexpr std::string_view PBX_SERVICE_NAME = "PBX";
inline constexpr std::string_view EVN_SINK_NAME = "Evn";
inline constexpr std::string_view LIBRARY_ID = "{B99060A8-7D4E-4111-B789-3B05B6373EF7}";
inline constexpr std::string_view PBX_SERVICE_ID = "{DE528478-CAC2-4109-9545-62D908EC1ED4}";
inline constexpr std::string_view IPBX_ID = "{87789876-15A6-48CA-8FA8-70AB634C9276}";
inline constexpr std::string_view EVN_SINK_ID = "{0B8F0874-4217-4AF7-9BBE-6C3A90BA8D5B}";
inline constexpr std::string_view IEVN_ID = "{9C58104B-9A0F-4ACD-9475-1A105CEB4183}";
inline constexpr std::string_view TITEM_ID = "{018D690D-7C5F-4D02-BF32-6A11FB0F594E}";
inline constexpr std::string_view TUSER_ID = "{3C0AD0A8-EF01-41BD-84EB-681FE420E116}";
inline constexpr std::string_view TITEMS_ID = "{F71ED9F2-390B-40B9-B7BB-3E5F78945A63}";
inline constexpr std::string_view TUSERS_ID = "{CABBC457-13DF-4D40-BB83-0B035E81DA10}";

}  // namespace Lib
