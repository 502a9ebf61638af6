#include "bridge/win/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <windowsx.h>

#include <stdexcept>
#include <vector>

#include "bridge/program_constants.h"
#include "bridge/win/main_window_class.h"
#include "bridge/win/resource.h"
#include "com/com_error.h"
#include "com/wide.h"

namespace bridge::win {

namespace {

constexpr wchar_t PANEL_CLASS[] = L"RingdeskPanel";

constexpr UINT WM_TRAY = WM_APP + 1;          // the tray icon's mouse events
constexpr UINT WM_LOG_APPENDED = WM_APP + 2;  // lines were added to the bridge log

// The top bar and what it holds, in pixels.
constexpr int PANEL_HEIGHT = 36;
constexpr int STATUS_HEIGHT = 23;
constexpr int BUTTON_WIDTH = 75;
constexpr int BUTTON_HEIGHT = 32;
constexpr int PORT_WIDTH = 76;
constexpr int EDGE_GAP = 3;  // from the bar's right end to "중지"
constexpr int ISTOP_WIDTH = 104;

// The font of the form and, when it is missing, the Hangul fonts to fall back on.
constexpr const wchar_t* FACE_NAMES[] = {L"맑은 고딕", L"Malgun Gothic", L"NanumGothic",
                                         L"나눔고딕",  L"Gulim",         L"굴림"};
constexpr int FONT_HEIGHT = 13;
constexpr int PORT_FONT_HEIGHT = 15;

int CALLBACK fontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool fontInstalled(const wchar_t* face) {
  LOGFONTW query{};
  query.lfCharSet = HANGEUL_CHARSET;
  wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &query, fontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

std::wstring chooseFace() {
  for (const wchar_t* face : FACE_NAMES) {
    if (fontInstalled(face)) return face;
  }
  return FACE_NAMES[0];  // Windows maps it to what it has
}

HFONT makeFont(const std::wstring& face, int height, bool bold) {
  return CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     HANGEUL_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

// The bar's children send their notifications to the bar; the window handles them.
LRESULT CALLBACK panelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY: return SendMessageW(GetParent(hwnd), msg, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rect;
      GetClientRect(hwnd, &rect);
      FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_TOP | BF_BOTTOM);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void registerClasses(HINSTANCE instance, HICON icon, WNDPROC mainProc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);

  wc.lpfnWndProc = panelProc;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = PANEL_CLASS;
  RegisterClassExW(&wc);  // fails harmlessly when already registered

  wc.lpfnWndProc = mainProc;
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.lpszClassName = MAIN_WINDOW_CLASS;
  RegisterClassExW(&wc);
}

std::wstring windowText(HWND hwnd) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(copied));
  return text;
}

// "description|pattern|..." as the double-null-terminated list the dialog wants.
std::wstring dialogFilter(const std::string& filter) {
  std::wstring out = com::toWide(filter);
  for (wchar_t& c : out) {
    if (c == L'|') c = L'\0';
  }
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

std::string errorText(DWORD code) { return com::hresultText(HRESULT_FROM_WIN32(code)); }
std::string lastErrorText() { return errorText(GetLastError()); }

// The common dialogs, loaded with the first save dialog rather than at start: comdlg32 brings
// the print spooler's DLLs with it, about 0.5 MiB of resident memory under Wine that a Ringdesk
// which never saves its log would hold all its life. Loaded by its full path in the system
// folder, never from where a planted copy could be found; it stays loaded from then on.
struct CommonDialogs {
  using GetSaveFileNameFunction = BOOL(WINAPI*)(OPENFILENAMEW*);
  using ExtendedErrorFunction = DWORD(WINAPI*)();
  GetSaveFileNameFunction getSaveFileName = nullptr;
  ExtendedErrorFunction extendedError = nullptr;
};

CommonDialogs loadCommonDialogs() {
  std::wstring path(MAX_PATH, L'\0');
  const UINT length = GetSystemDirectoryW(path.data(), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    throw std::runtime_error("the save dialog: no system folder: " + lastErrorText());
  }
  path.resize(length);
  path += L"\\comdlg32.dll";
  HMODULE dll = LoadLibraryW(path.c_str());
  if (dll == nullptr) {
    throw std::runtime_error("the save dialog: comdlg32.dll: " + lastErrorText());
  }
  CommonDialogs dialogs;
  dialogs.getSaveFileName = reinterpret_cast<CommonDialogs::GetSaveFileNameFunction>(
      reinterpret_cast<void*>(GetProcAddress(dll, "GetSaveFileNameW")));
  dialogs.extendedError = reinterpret_cast<CommonDialogs::ExtendedErrorFunction>(
      reinterpret_cast<void*>(GetProcAddress(dll, "CommDlgExtendedError")));
  if (dialogs.getSaveFileName == nullptr || dialogs.extendedError == nullptr) {
    throw std::runtime_error("the save dialog: comdlg32.dll lacks GetSaveFileNameW");
  }
  return dialogs;
}

// On the window's thread only; a load that failed is tried again on the next dialog.
const CommonDialogs& commonDialogs() {
  static const CommonDialogs dialogs = loadCommonDialogs();
  return dialogs;
}

}  // namespace

struct MainWindow::Fonts {
  explicit Fonts(const std::wstring& face)
      : normal(makeFont(face, FONT_HEIGHT, false)),
        bold(makeFont(face, FONT_HEIGHT, true)),
        port(makeFont(face, PORT_FONT_HEIGHT, true)) {}
  ~Fonts() {
    DeleteObject(normal);
    DeleteObject(bold);
    DeleteObject(port);
  }
  HFONT normal, bold, port;
};

MainWindow::MainWindow(HINSTANCE instance, TfrmMain& frm) : instance_(instance), frm_(frm) {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_RINGDESK), IMAGE_ICON, 0, 0,
                                        LR_DEFAULTSIZE | LR_SHARED));
  registerClasses(instance, icon_, windowProc);
  fonts_ = std::make_unique<Fonts>(chooseFace());

  // The menu bar takes part of the window: measure the frame with it, then correct the height
  // if the bar wrapped.
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT frame{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
  AdjustWindowRectEx(&frame, style, TRUE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;

  const std::wstring title = com::toWide(APP_TITLE);
  // windowProc picks `this` up from the creation parameter.
  if (CreateWindowExW(0, MAIN_WINDOW_CLASS, title.c_str(), style, x, y, width, height, nullptr,
                      nullptr, instance, this) == nullptr) {
    throw std::runtime_error("the main window: " + lastErrorText());
  }
  notifyTarget_ = hwnd_;
  try {
    createComponents();
    RECT client;
    GetClientRect(hwnd_, &client);
    if (client.bottom != CLIENT_HEIGHT || client.right != CLIENT_WIDTH) {
      SetWindowPos(hwnd_, nullptr, 0, 0, width + CLIENT_WIDTH - client.right,
                   height + CLIENT_HEIGHT - client.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    GetClientRect(hwnd_, &client);
    layout(client.right, client.bottom);
    trayIcon_ = std::make_unique<TrayIcon>(hwnd_, WM_TRAY, icon_, title);
  } catch (...) {
    destroy();
    throw;
  }
}

MainWindow::~MainWindow() { destroy(); }

void MainWindow::destroy() {
  notifyTarget_ = nullptr;
  trayIcon_.reset();
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  if (popupMenu_ != nullptr) {
    DestroyMenu(popupMenu_);
    popupMenu_ = nullptr;
  }
}

void MainWindow::createComponents() {
  const auto child = [this](HWND parent, DWORD exStyle, const wchar_t* cls, const std::string& text,
                            DWORD style, int x, int y, int w, int h, int id, HFONT font) {
    HWND hwnd = CreateWindowExW(
        exStyle, cls, com::toWide(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    if (hwnd == nullptr) throw std::runtime_error("a component: " + lastErrorText());
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return hwnd;
  };
  const int stopX = CLIENT_WIDTH - EDGE_GAP - BUTTON_WIDTH;
  const int startX = stopX - 2 - BUTTON_WIDTH;
  const int buttonY = (PANEL_HEIGHT - BUTTON_HEIGHT) / 2;

  // In the order of the form: the bar and its six controls, the status bar, the log view.
  panel_ = child(hwnd_, WS_EX_CONTROLPARENT, PANEL_CLASS, "", WS_CLIPCHILDREN, 0, 0, CLIENT_WIDTH,
                 PANEL_HEIGHT, IDC_PANEL, fonts_->bold);
  label_ = child(panel_, 0, L"STATIC", "포트", SS_LEFT | SS_CENTERIMAGE, 8, 2, 30, PANEL_HEIGHT - 4,
                 IDC_LABEL, fonts_->bold);
  port_ =
      child(panel_, WS_EX_CLIENTEDGE, L"EDIT", std::string(DEFAULT_PORT_TEXT),
            WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL, 40, 7, PORT_WIDTH, 22, IDC_PORT, fonts_->port);
  start_ = child(panel_, 0, L"BUTTON", "시작", WS_TABSTOP | BS_PUSHBUTTON, startX, buttonY,
                 BUTTON_WIDTH, BUTTON_HEIGHT, IDC_START, fonts_->bold);
  stop_ = child(panel_, 0, L"BUTTON", "중지", WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, stopX,
                buttonY, BUTTON_WIDTH, BUTTON_HEIGHT, IDC_STOP, fonts_->bold);
  isLog_ = child(panel_, 0, L"BUTTON", "LOG", WS_TABSTOP | BS_AUTOCHECKBOX, 40 + PORT_WIDTH + 10, 9,
                 52, 18, IDC_ISLOG, fonts_->bold);
  isTop_ = child(panel_, 0, L"BUTTON", "최상위에 위치", WS_TABSTOP | BS_AUTOCHECKBOX,
                 startX - 6 - ISTOP_WIDTH, 9, ISTOP_WIDTH, 18, IDC_ISTOP, fonts_->bold);
  statusBar_ = child(hwnd_, 0, STATUSCLASSNAMEW, "", CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_BOTTOM,
                     0, CLIENT_HEIGHT - STATUS_HEIGHT, CLIENT_WIDTH, STATUS_HEIGHT, IDC_STATUSBAR,
                     fonts_->normal);
  SendMessageW(statusBar_, SB_SIMPLE, TRUE, 0);
  memo_ =
      child(hwnd_, WS_EX_CLIENTEDGE, L"EDIT", "",
            WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, PANEL_HEIGHT,
            CLIENT_WIDTH, CLIENT_HEIGHT - PANEL_HEIGHT - STATUS_HEIGHT, IDC_MEMO, fonts_->normal);
  SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);  // the log grows without limit
  SetWindowSubclass(memo_, memoProc, 1, reinterpret_cast<DWORD_PTR>(this));

  // Menus without accelerator keys.
  mainMenu_ = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, IDM_EXIT, com::toWide("종료").c_str());
  HMENU tools = CreatePopupMenu();
  AppendMenuW(tools, MF_STRING, IDM_SAVELOG, com::toWide("로그저장").c_str());
  AppendMenuW(mainMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(file), com::toWide("파일").c_str());
  AppendMenuW(mainMenu_, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), com::toWide("도구").c_str());
  SetMenu(hwnd_, mainMenu_);

  popupMenu_ = CreatePopupMenu();
  AppendMenuW(popupMenu_, MF_STRING, IDM_DELLOG, com::toWide("로그삭제").c_str());
  AppendMenuW(popupMenu_, MF_STRING, IDM_SELALL, com::toWide("모두선택").c_str());
  AppendMenuW(popupMenu_, MF_STRING, IDM_COPY, com::toWide("복사").c_str());
}

void MainWindow::layout(int width, int height) {
  if (panel_ == nullptr) return;
  const int stopX = width - EDGE_GAP - BUTTON_WIDTH;
  const int startX = stopX - 2 - BUTTON_WIDTH;
  const int buttonY = (PANEL_HEIGHT - BUTTON_HEIGHT) / 2;
  MoveWindow(panel_, 0, 0, width, PANEL_HEIGHT, TRUE);
  MoveWindow(stop_, stopX, buttonY, BUTTON_WIDTH, BUTTON_HEIGHT, TRUE);
  MoveWindow(start_, startX, buttonY, BUTTON_WIDTH, BUTTON_HEIGHT, TRUE);
  MoveWindow(isTop_, startX - 6 - ISTOP_WIDTH, 9, ISTOP_WIDTH, 18, TRUE);
  const int memoHeight = height - PANEL_HEIGHT - STATUS_HEIGHT;
  MoveWindow(memo_, 0, PANEL_HEIGHT, width, memoHeight > 0 ? memoHeight : 0, TRUE);
  MoveWindow(statusBar_, 0, height - STATUS_HEIGHT, width, STATUS_HEIGHT, TRUE);
}

int MainWindow::runMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (hwnd_ != nullptr && IsDialogMessageW(hwnd_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    static_cast<MainWindow*>(created)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->handleMessage(msg, wParam, lParam);
}

LRESULT CALLBACK MainWindow::memoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR self) {
  if (msg == WM_CONTEXTMENU) {
    reinterpret_cast<MainWindow*>(self)->showPopup(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    return 0;
  }
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, memoProc, 1);
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND: onCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_CLOSE:  // the close box minimises the application; only "종료" ends the program
      frm_.runHandler(&TfrmMain::FormClose);
      return 0;
    case WM_ACTIVATEAPP:
      if (wParam != FALSE) frm_.runHandler(&TfrmMain::ApplicationEventsActivate);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd_, focus)) lastFocus_ = focus;
        return 0;
      }
      if (HIWORD(wParam) == 0) restoreFocus();  // not while minimised
      frm_.runHandler(&TfrmMain::FormActivate);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        minimizeApplication();
        return 0;
      }
      break;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) {
        layout(LOWORD(lParam), HIWORD(lParam));
        // Restored while active: the activation found it minimised and gave no control focus.
        if (GetActiveWindow() == hwnd_) restoreFocus();
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      // The read-only log view keeps the colours of an editable one.
      if (reinterpret_cast<HWND>(lParam) == memo_) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_TRAY:
      if (LOWORD(lParam) == WM_LBUTTONDBLCLK) frm_.runHandler(&TfrmMain::TrayIconDblClick);
      return 0;
    case WM_LOG_APPENDED: refreshLog(); return 0;
    default:
      if (msg == TrayIcon::taskbarCreatedMessage() && trayIcon_ != nullptr) {
        trayIcon_->show();
        return 0;
      }
      break;
  }
  return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

void MainWindow::onCommand(int id, int code) {
  switch (id) {
    case IDC_START:
      if (code == BN_CLICKED) frm_.runHandler(&TfrmMain::btnStartClick);
      break;
    case IDC_STOP:
      if (code == BN_CLICKED) frm_.runHandler(&TfrmMain::btnStopClick);
      break;
    case IDC_ISTOP:
      if (code == BN_CLICKED) frm_.runHandler(&TfrmMain::IsTopClick);
      break;
    case IDC_ISLOG:
      if (code == BN_CLICKED) frm_.setIsLog(SendMessageW(isLog_, BM_GETCHECK, 0, 0) == BST_CHECKED);
      break;
    case IDM_EXIT: frm_.runHandler(&TfrmMain::mExitClick); break;
    case IDM_SAVELOG: frm_.runHandler(&TfrmMain::mSaveLogClick); break;
    case IDM_DELLOG: frm_.runHandler(&TfrmMain::pDelLogClick); break;
    case IDM_SELALL: frm_.runHandler(&TfrmMain::pSelAllClick); break;
    case IDM_COPY: frm_.runHandler(&TfrmMain::pCopyClick); break;
    default: break;
  }
}

void MainWindow::restoreFocus() {
  if (port_ == nullptr) return;  // still being created
  HWND focus = GetFocus();
  if (focus != nullptr && IsChild(hwnd_, focus)) return;  // a control has it already
  const bool remembered = lastFocus_ != nullptr && IsChild(hwnd_, lastFocus_) &&
                          IsWindowEnabled(lastFocus_) && IsWindowVisible(lastFocus_);
  SetFocus(remembered ? lastFocus_ : port_);
}

void MainWindow::showPopup(int x, int y) {
  if (x == -1 && y == -1) {  // from the keyboard: at the log view's corner
    POINT corner{4, 4};
    ClientToScreen(memo_, &corner);
    x = corner.x;
    y = corner.y;
  }
  frm_.runHandler(&TfrmMain::PopupMenuPopup);
  TrackPopupMenu(popupMenu_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, x, y, 0, hwnd_,
                 nullptr);
}

void MainWindow::refreshLog() {
  logPending_ = false;
  std::vector<std::string> lines = frm_.Log().linesFrom(shownLines_);
  if (lines.empty()) return;
  shownLines_ += lines.size();
  std::wstring text;
  for (const std::string& line : lines) {
    text += com::toWide(line);
    text += L"\r\n";
  }
  // Append at the end; a selection the user made stays, otherwise the caret follows the log.
  DWORD selStart = 0, selEnd = 0;
  SendMessageW(memo_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
               reinterpret_cast<LPARAM>(&selEnd));
  const int end = GetWindowTextLengthW(memo_);
  SendMessageW(memo_, EM_SETSEL, end, end);
  SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  if (selStart != selEnd) {
    SendMessageW(memo_, EM_SETSEL, selStart, selEnd);
  } else {
    SendMessageW(memo_, EM_SCROLLCARET, 0, 0);
  }
}

std::string MainWindow::portText() { return com::toUtf8(windowText(port_)); }

void MainWindow::setStatusText(const std::string& text) {
  SendMessageW(statusBar_, SB_SETTEXTW, SB_SIMPLEID,
               reinterpret_cast<LPARAM>(com::toWide(text).c_str()));
}

void MainWindow::setStartEnabled(bool enabled) { EnableWindow(start_, enabled ? TRUE : FALSE); }

void MainWindow::setStopEnabled(bool enabled) { EnableWindow(stop_, enabled ? TRUE : FALSE); }

bool MainWindow::topChecked() { return SendMessageW(isTop_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void MainWindow::setStayOnTop(bool onTop) {
  SetWindowPos(hwnd_, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MainWindow::showError(const std::string& message) {
  // A hidden window cannot own a box: the box would give it the activation when it closes.
  HWND owner = IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
  MessageBoxW(owner, com::toWide(message).c_str(), com::toWide(APP_TITLE).c_str(),
              MB_OK | MB_ICONERROR);
}

void MainWindow::logAppended() {
  HWND target = notifyTarget_.load();
  if (target != nullptr && !logPending_.exchange(true)) {
    PostMessageW(target, WM_LOG_APPENDED, 0, 0);
  }
}

void MainWindow::clearLogView() {
  SetWindowTextW(memo_, L"");
  shownLines_ = 0;
}

void MainWindow::selectAllLog() { SendMessageW(memo_, EM_SETSEL, 0, -1); }

std::string MainWindow::selectedLogText() {
  DWORD selStart = 0, selEnd = 0;
  SendMessageW(memo_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
               reinterpret_cast<LPARAM>(&selEnd));
  if (selEnd <= selStart) return {};
  std::wstring text = windowText(memo_);
  if (selStart >= text.size()) return {};
  return com::toUtf8(std::wstring_view(text).substr(selStart, selEnd - selStart));
}

void MainWindow::setCopyEnabled(bool enabled) {
  EnableMenuItem(popupMenu_, IDM_COPY, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void MainWindow::copyToClipboard(const std::string& text) {
  const std::wstring wide = com::toWide(text);
  if (!OpenClipboard(hwnd_)) {
    throw std::runtime_error("Cannot open clipboard: " + lastErrorText());
  }
  EmptyClipboard();
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool stored = false;
  if (memory != nullptr) {
    void* target = GlobalLock(memory);
    memcpy(target, wide.c_str(), bytes);
    GlobalUnlock(memory);
    stored = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!stored) GlobalFree(memory);
  }
  const DWORD error = GetLastError();
  CloseClipboard();
  if (!stored) throw std::runtime_error("Cannot copy to the clipboard: " + errorText(error));
}

std::optional<std::string> MainWindow::askSaveFileName(const SaveDialogOptions& options) {
  const CommonDialogs& dialogs = commonDialogs();
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring filter = dialogFilter(options.filter);
  const std::wstring defaultExt = com::toWide(options.defaultExt);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  ofn.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (!dialogs.getSaveFileName(&ofn)) {
    const DWORD error = dialogs.extendedError();
    if (error != 0) {
      throw std::runtime_error("the save dialog failed: error " + std::to_string(error));
    }
    return std::nullopt;
  }
  return com::toUtf8(std::wstring_view(name.data()));
}

bool MainWindow::showMainWindow() {
  // The application is active while one of this process's windows is the foreground window.
  DWORD foregroundProcess = 0;
  if (HWND foreground = GetForegroundWindow(); foreground != nullptr) {
    GetWindowThreadProcessId(foreground, &foregroundProcess);
  }
  const bool wasActive = foregroundProcess == GetCurrentProcessId();
  ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hwnd_);
  return !wasActive;
}

void MainWindow::minimizeMainWindow() {
  // A hidden window keeps no state to show; a visible one stays the active one as it shrinks.
  if (IsWindowVisible(hwnd_) && !IsIconic(hwnd_)) ShowWindow(hwnd_, SW_SHOWMINIMIZED);
}

void MainWindow::hideMainWindow() { ShowWindow(hwnd_, SW_HIDE); }

void MainWindow::minimizeApplication() {
  if (IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_MINIMIZE);
  frm_.runHandler(&TfrmMain::ApplicationEventsMinimize);
}

void MainWindow::endMessageLoop() { PostQuitMessage(0); }

}  // namespace bridge::win
