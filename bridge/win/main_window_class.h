// The class of Ringdesk's main window: how a program outside Ringdesk finds a running copy (the
// installer asks it to exit, as "종료" does, before it replaces or removes its files).
#pragma once

namespace bridge::win {

inline constexpr wchar_t MAIN_WINDOW_CLASS[] = L"RingdeskMainWindow";

}  // namespace bridge::win
