// The names and numbers that identify Phonelet's control class to COM and to its hosts. The
// GUIDs themselves come from the type library (ROREV_TLB.h).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <string_view>

namespace control::win {

inline constexpr wchar_t PROG_ID[] = L"ROREV.CALL";  // library name "." class name
inline constexpr wchar_t CLASS_DESCRIPTION[] = L"CALL Control";
inline constexpr std::string_view ERROR_SOURCE = "ROREV.CALL";  // source of every IErrorInfo
inline constexpr wchar_t TYPELIB_VERSION[] = L"1.0";
inline constexpr WORD TYPELIB_MAJOR = 1;
inline constexpr WORD TYPELIB_MINOR = 0;

// Simple frame and acts-like-label, with recompose-on-resize, cannot-link-inside, inside-out,
// activate-when-visible and set-client-site-first: 205201.
inline constexpr DWORD MISC_STATUS = OLEMISC_SIMPLEFRAME | OLEMISC_ACTSLIKELABEL |
                                     OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE |
                                     OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
                                     OLEMISC_SETCLIENTSITEFIRST;
static_assert(MISC_STATUS == 205201);

inline constexpr wchar_t VERB_PROPERTIES[] = L"Properties,0,2";  // verb 0, the only one

// The form: its client area in pixels, and its colour, the system's button face.
inline constexpr int FORM_WIDTH = 694;
inline constexpr int FORM_HEIGHT = 360;
inline constexpr OLE_COLOR BUTTON_FACE = 0x80000000 | COLOR_BTNFACE;

}  // namespace control::win
