// Ringdesk's program entry. Start-up in this order: the multithreaded COM apartment and the
// library's registrations; the single-instance check; the hidden main window with its tray
// icon, whose creation starts the server; the message loop until "종료". Then the window goes,
// the server with it, the registrations are removed and the program ends with exit code 0.
#include <objbase.h>
#include <windows.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "bridge/PBX_Impl.h"
#include "bridge/program_constants.h"
#include "bridge/frmMainU.h"
#include "bridge/win/main_window.h"
#include "bridge/win/pbxapi_com.h"
#include "bridge/win/port_owner.h"
#include "bridge/win/resource.h"
#include "bridge/win/session_pipe_road.h"
#include "bridge/win/single_instance.h"
#include "com/allowed_sites.h"
#include "com/multi_session.h"
#include "com/wide.h"
#include "contract/Lib_Invk.h"
#include "remoting/registry.h"
#include "sessions/win/session_of_process.h"

namespace {

// The browser library that ringdesk.exe carries (RCDATA PHONELET_JS); empty if it has none.
std::string browserLibrary(HINSTANCE instance) {
  HRSRC found = FindResourceW(instance, L"PHONELET_JS", MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(instance, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  return std::string(static_cast<const char*>(bytes), SizeofResource(instance, found));
}

int runRingdesk(HINSTANCE instance) {
  using namespace bridge;

  // Every thread of the process joins the multithreaded apartment; the PBX API component's
  // events come on threads of its own choosing.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  // The "PBX" factory makes one service object per call on the one main window; calls arrive
  // only once the window has started the server.
  remoting::Registry registry;
  TfrmMain* frmMain = nullptr;
  Lib::registerLibServer(registry, [&frmMain] { return std::make_unique<TPBX>(*frmMain); });

  // In the multi-session mode Ringdesk serves its own session's pipe and binds no port; the
  // mutex then names the session too (Local objects are per session on Windows already; the
  // name lets simulated sessions share one namespace).
  const bool multiSession = com::multiSessionMode();
  std::wstring mutexName = com::toWide(INSTANCE_MUTEX_NAME);
  DWORD session = 0;
  if (multiSession) {
    const auto own = sessions::sessionOfProcess(GetCurrentProcessId());
    if (!own) throw std::runtime_error("Ringdesk cannot tell its Windows session");
    session = *own;
    mutexName += L"." + std::to_wstring(session);
  }
  if (win::claimInstanceMutex(mutexName) == win::InstanceClaim::AlreadyRunning) {
    MessageBoxW(nullptr, com::toWide(ALREADY_RUNNING_TEXT).c_str(),
                com::toWide(ALREADY_RUNNING_CAPTION).c_str(), MB_OK | MB_ICONWARNING);
    return 0;
  }

  int exitCode = 0;
  {
    auto api = std::make_unique<win::TPBX_API>();  // not connected: the first call attaches
    auto frm = std::make_unique<TfrmMain>(*api);
    frmMain = frm.get();
    auto window = std::make_unique<win::MainWindow>(instance, *frm);
    frm->attachHost(*window, registry, [&api] { api->Disconnect(); });
    frm->serveBrowsers(browserLibrary(instance), com::allowedSitesSetting);
    frm->findPortHoldersWith(win::findPortHolder);
    if (multiSession) {
      // The installer's end comes on a pipe thread: posted, it runs as the menu's "종료".
      auto exit = [main = window.get()] {
        PostMessageW(main->handle(), WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
      };
      frm->serveOnSessionRoad(
          [session, exit, frm = frm.get()](remoting::HttpDispatcher& binaryRoad) {
            return std::make_unique<win::SessionPipeRoad>(binaryRoad, frm->Server(), session,
                                                          sessions::SessionPipeLimits{}, exit);
          });
    }
    frm->FormCreate();
    exitCode = window->runMessageLoop();
    // The window first, then the form (its server stops with it, if Exit has not stopped it),
    // then the view it wrote to, then the component.
    window->destroy();
    frm.reset();
    window.reset();
    api.reset();
  }
  registry.unregisterAll();
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  try {
    return runRingdesk(instance);
  } catch (const std::exception& e) {
    MessageBoxW(nullptr, com::toWide(e.what()).c_str(), com::toWide(bridge::APP_TITLE).c_str(),
                MB_OK | MB_ICONERROR);
    return 1;
  }
}
