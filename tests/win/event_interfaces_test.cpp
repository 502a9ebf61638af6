// The event dispinterfaces of the two type libraries the build makes, read back through oleaut32
// the way sinks and page scripts read them: the PBX component's _IPBX_APIEvents
// (Tarvo_PBXComLib.tlb, which the simulator carries) and the page's ICALLEvents (phonelet.dll's
// TYPELIB 1). Every event of the contract is there under its dispid, with the event's fields as
// its parameters in order, each with its field's type and its published name; a contract that
// the type libraries do not follow fails here.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ROREV_TLB.h"
#include "Tarvo_PBXComLib.h"
#include "com/bstr.h"
#include "com/com_ptr.h"
#include "contract/lib_description.h"
#include "phonelet_support.h"

namespace phonelet_test {
namespace {

using com::ComPtr;

// The Automation type that carries a value of each library type.
VARTYPE automationType(std::string_view type) {
  if (type == "Integer") return VT_I4;
  if (type == "AnsiString") return VT_BSTR;
  if (type == "Boolean") return VT_BOOL;
  if (type == "DateTime") return VT_DATE;
  ADD_FAILURE() << "no Automation type for " << type;
  return VT_EMPTY;
}

struct Parameter {
  std::string name;
  VARTYPE type;
};

// An event as the type library should declare it.
struct Method {
  std::string name;
  MEMBERID id;
  std::vector<Parameter> parameters;
};

// The event's fields in order, each under the name the interface publishes for it.
std::vector<Parameter> parameters(const Lib::description::Event& event, bool page) {
  std::vector<Parameter> result;
  for (const Lib::description::EventField& f : event.fields) {
    result.push_back({std::string(page ? f.pageName : f.componentName), automationType(f.type)});
  }
  return result;
}

std::vector<Method> componentEvents() {
  std::vector<Method> methods;
  for (const Lib::description::Event& e : Lib::description::EVENTS) {
    methods.push_back({"On" + std::string(e.name), e.componentDispid, parameters(e, false)});
  }
  return methods;
}

std::vector<Method> pageItemEvents() {
  std::vector<Method> methods;
  for (const Lib::description::Event& e : Lib::description::EVENTS) {
    if (!e.firesPageEvent) continue;
    methods.push_back({std::string(e.pageEvent), e.pageDispid, parameters(e, true)});
  }
  return methods;
}

std::vector<std::string> names(ITypeInfo* info, MEMBERID id) {
  BSTR raw[32] = {};
  UINT count = 0;
  info->GetNames(id, raw, 32, &count);
  std::vector<std::string> result;
  for (UINT i = 0; i < count; ++i) {
    result.push_back(com::bstrToUtf8(raw[i]));
    SysFreeString(raw[i]);
  }
  return result;
}

class EventInterfacesTest : public ::testing::Test {
 protected:
  static ComPtr<ITypeInfo> load(const std::wstring& file, REFGUID events) {
    ComPtr<ITypeLib> library;
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(LoadTypeLibEx(file.c_str(), REGKIND_NONE, library.put()), S_OK);
    if (library) library->GetTypeInfoOfGuid(events, info.put());
    return info;
  }
  void SetUp() override {
    component_ = load(windowsPath(PBXAPI_TLB), DIID__IPBX_APIEvents);
    page_ = load(phoneletDll(), DIID_ICALLEvents);
    ASSERT_TRUE(component_);
    ASSERT_TRUE(page_);
  }

  // The dispinterface declares `method`: its dispid, name, parameter names and types, each an
  // [in] parameter, and its result type.
  static void expectDeclared(ITypeInfo* events, const Method& method, VARTYPE result) {
    SCOPED_TRACE(method.name);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
    const WORD count = attr->cFuncs;
    events->ReleaseTypeAttr(attr);
    FUNCDESC* f = nullptr;
    for (UINT i = 0; i < count && !f; ++i) {
      ASSERT_EQ(events->GetFuncDesc(i, &f), S_OK);
      if (f->memid != method.id) {
        events->ReleaseFuncDesc(f);
        f = nullptr;
      }
    }
    ASSERT_TRUE(f) << "no method has the dispid " << method.id;
    std::vector<std::string> expectedNames{method.name};
    for (const Parameter& p : method.parameters) expectedNames.push_back(p.name);
    EXPECT_EQ(names(events, method.id), expectedNames);
    EXPECT_EQ(f->funckind, FUNC_DISPATCH);
    EXPECT_EQ(f->invkind, INVOKE_FUNC);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, result);
    EXPECT_EQ(f->cParamsOpt, 0);
    ASSERT_EQ(static_cast<size_t>(f->cParams), method.parameters.size());
    for (SHORT p = 0; p < f->cParams; ++p) {
      SCOPED_TRACE(method.parameters[p].name);
      EXPECT_EQ(f->lprgelemdescParam[p].tdesc.vt, method.parameters[p].type);
      EXPECT_EQ(f->lprgelemdescParam[p].paramdesc.wParamFlags & (PARAMFLAG_FIN | PARAMFLAG_FOUT),
                PARAMFLAG_FIN);
    }
    events->ReleaseFuncDesc(f);
  }

  // The interface's methods in declaration order, by dispid.
  static std::vector<MEMBERID> ids(ITypeInfo* events) {
    TYPEATTR* attr = nullptr;
    events->GetTypeAttr(&attr);
    std::vector<MEMBERID> result;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* f = nullptr;
      events->GetFuncDesc(i, &f);
      result.push_back(f->memid);
      events->ReleaseFuncDesc(f);
    }
    events->ReleaseTypeAttr(attr);
    return result;
  }

  ComPtr<ITypeInfo> component_;
  ComPtr<ITypeInfo> page_;
};

TEST_F(EventInterfacesTest, TheComponentDeclaresEveryEventOfTheTablesWithItsFields) {
  for (const Method& m : componentEvents()) expectDeclared(component_.get(), m, VT_VOID);
}

TEST_F(EventInterfacesTest, ThePageDeclaresEveryItemEventOfTheTablesWithItsFields) {
  for (const Method& m : pageItemEvents()) expectDeclared(page_.get(), m, VT_HRESULT);
}

// Both interfaces declare their methods in dispid order, the tables' among the hand-written.
TEST_F(EventInterfacesTest, MethodsAreInDispidOrder) {
  EXPECT_EQ(ids(component_.get()), (std::vector<MEMBERID>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(ids(page_.get()),
            (std::vector<MEMBERID>{201, 202, 203, 205, 207, 208, 212, 213, 214, 215, 216, 217, 218,
                                   219, 220, 221, 222, 223, 224}));
}

// The names sinks and page scripts bind to where they are not the fields' names, as they were
// published before the tables made them.
TEST_F(EventInterfacesTest, ParametersKeepTheirPublishedNames) {
  struct Expected {
    ITypeInfo* events;
    MEMBERID id;
    const char* published;
    const char* field;  // the name it is not
  };
  const std::vector<Expected> expected = {
      {component_.get(), 1, "result", "value"},
      {component_.get(), 2, "result", "value"},
      {page_.get(), 213, "callee_session", "callee_session_id"},
      {page_.get(), 215, "result", "value"},
      {page_.get(), 216, "Status", "status"},
      {page_.get(), 217, "Status", "status"},
      {page_.get(), 219, "Status", "status"},
  };
  for (const Expected& e : expected) {
    const std::vector<std::string> declared = names(e.events, e.id);
    EXPECT_EQ(std::count(declared.begin(), declared.end(), e.published), 1) << e.id;
    EXPECT_EQ(std::count(declared.begin(), declared.end(), e.field), 0) << e.id;
  }
}

// The events the tables do not hold stay as they were: the component's 9 to 11 and the page's
// session result with its text.
TEST_F(EventInterfacesTest, TheHandWrittenEventsStayAsTheyWere) {
  struct Expected {
    ITypeInfo* events;
    MEMBERID id;
    std::vector<std::string> names;
  };
  const std::vector<Expected> expected = {
      {component_.get(), 9, {"OnCallRecordFailed", "call_idx", "response"}},
      {component_.get(), 10, {"OnBLFNotified", "extension", "etc", "blf_event"}},
      {component_.get(), 11, {"OnMsgReceived", "from", "contents_type", "contents"}},
      {page_.get(), 214, {"OnSessionResult", "result", "result_msg"}},
  };
  for (const Expected& e : expected) EXPECT_EQ(names(e.events, e.id), e.names) << e.id;
}

}  // namespace
}  // namespace phonelet_test
