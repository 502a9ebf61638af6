// Reading another process's windows: their text and their class.
#pragma once

#include <windows.h>

#include <string>

namespace ringdesk_test {

std::string windowText(HWND hwnd);  // WM_GETTEXT, which works across processes
std::string className(HWND hwnd);

}  // namespace ringdesk_test
