// A page of one simulated Windows session (RD_TEST_SESSION): the control's test variant, loaded
// as a browser loads it (LoadLibrary, DllGetClassObject) and called through IDispatch, logs on
// to Ringdesk's port 8043 and dials. It prints what the page saw, one line each:
//   logon <hr> <error description>
//   dial <hr> <error description>
//   event <name> <first argument texts>
//   done
//
//   session_page <control dll> <user> <password> <number>
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <string>

#include "ROREV_TLB.h"
#include "com/com_ptr.h"
#include "com/variant.h"
#include "com/wide.h"
#include "fake_sinks.h"
#include "testkit/win/dispatch_client.h"
#include "testkit/win/wine_support.h"

namespace {

using com::ComPtr;
using com::Variant;
using phonelet_test::argTexts;
using phonelet_test::ON_CALL_DIALING;
using phonelet_test::ON_SESSION_RESULT;

void report(const char* step, const testkit::win::DispatchAnswer& answer) {
  std::printf("%s 0x%08lx %s\n", step, static_cast<unsigned long>(answer.hr),
              answer.description.c_str());
}

void reportEvents(const phonelet_test::PageEventsSink& sink) {
  for (const auto& [id, name] : {std::pair{ON_SESSION_RESULT, "OnSessionResult"},
                                 std::pair{ON_CALL_DIALING, "OnCallDialing"}}) {
    for (const auto& event : sink.events()) {
      if (event.id != id) continue;
      std::string line = std::string("event ") + name;
      const auto texts = argTexts(event);
      for (std::size_t i = 0; i < texts.size() && i < 4; ++i) line += " " + texts[i];
      std::printf("%s\n", line.c_str());
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  OleInitialize(nullptr);
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  HMODULE dll = LoadLibraryW(argv[1]);
  auto getClassObject = dll ? reinterpret_cast<GetClassObject>(
                                  reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")))
                            : nullptr;
  ComPtr<IClassFactory> factory;
  ComPtr<IDispatch> control;
  if (!getClassObject || FAILED(getClassObject(CLSID_CALL, IID_IClassFactory, factory.putVoid())) ||
      FAILED(factory->CreateInstance(nullptr, IID_IDispatch, control.putVoid()))) {
    std::printf("no control\n");
    return 3;
  }
  auto sink = phonelet_test::PageEventsSink::make();
  {
    auto container = control.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    if (!container || FAILED(container->FindConnectionPoint(DIID_ICALLEvents, point.put())) ||
        FAILED(point->Advise(sink.get(), &cookie))) {
      std::printf("no events\n");
      return 3;
    }
  }
  using testkit::win::call;
  using testkit::win::put;
  IDispatch& c = *control.get();
  put(c, L"Port", Variant::integer(8043));
  put(c, L"PBXServer", Variant::string("127.0.0.1"));
  const auto logon = call(c, L"DoLogon",
                          {Variant::string(com::toUtf8(std::wstring_view(argv[2]))),
                           Variant::string(com::toUtf8(std::wstring_view(argv[3])))});
  report("logon", logon);
  if (SUCCEEDED(logon.hr)) {
    testkit::win::pumpUntil([&] { return sink->count(ON_SESSION_RESULT) > 0; }, 10000);
    put(c, L"DialNum", Variant::string(com::toUtf8(std::wstring_view(argv[4]))));
    const auto dial = call(c, L"DoDial");
    report("dial", dial);
    if (SUCCEEDED(dial.hr)) {
      testkit::win::pumpUntil([&] { return sink->count(ON_CALL_DIALING) > 0; }, 10000);
    }
  }
  reportEvents(*sink.get());
  std::printf("done\n");
  std::fflush(stdout);
  control.reset();
  return 0;
}
