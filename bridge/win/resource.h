// Resource and command ids of ringdesk.exe. The tests drive the window by these ids too.
#pragma once

#define IDI_RINGDESK 1

// The components of the main window, in the order they are created.
#define IDC_PANEL 100
#define IDC_LABEL 101
#define IDC_PORT 102
#define IDC_START 103
#define IDC_STOP 104
#define IDC_ISLOG 105
#define IDC_ISTOP 106
#define IDC_STATUSBAR 107
#define IDC_MEMO 108

// The menu commands: the main menu, then the log view's popup.
#define IDM_EXIT 200
#define IDM_SAVELOG 201
#define IDM_DELLOG 300
#define IDM_SELALL 301
#define IDM_COPY 302
