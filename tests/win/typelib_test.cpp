// The ROREV type library as phonelet.dll carries it (resource TYPELIB 1), read back through
// oleaut32 the way hosts and the control itself read it: what page scripts and container tools
// see of the library, the class, ICALL, ICALLEvents and the four enumerations.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ROREV_TLB.h"
#include "com/bstr.h"
#include "com/com_ptr.h"
#include "phonelet_support.h"

namespace phonelet_test {
namespace {

using com::ComPtr;

// A TYPEATTR that gives itself back.
class Attributes {
 public:
  explicit Attributes(ITypeInfo* info) : info_(info) { info_->GetTypeAttr(&attr_); }
  ~Attributes() {
    if (attr_) info_->ReleaseTypeAttr(attr_);
  }
  const TYPEATTR* operator->() const { return attr_; }

 private:
  ITypeInfo* info_;
  TYPEATTR* attr_ = nullptr;
};

std::string docString(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  com::Bstr doc;
  info->GetDocumentation(id, nullptr, doc.put(), nullptr, nullptr);
  return com::bstrToUtf8(doc.get());
}

std::vector<std::string> names(ITypeInfo* info, MEMBERID id) {
  BSTR raw[16] = {};
  UINT count = 0;
  info->GetNames(id, raw, 16, &count);
  std::vector<std::string> result;
  for (UINT i = 0; i < count; ++i) {
    result.push_back(com::bstrToUtf8(raw[i]));
    SysFreeString(raw[i]);
  }
  return result;
}

class TypeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadTypeLibEx(phoneletDll().c_str(), REGKIND_NONE, library_.put()), S_OK);
  }
  ComPtr<ITypeInfo> info(REFGUID guid) {
    ComPtr<ITypeInfo> result;
    library_->GetTypeInfoOfGuid(guid, result.put());
    return result;
  }
  ComPtr<ITypeLib> library_;
};

TEST_F(TypeLibraryTest, LibraryIsRorevVersionOneNeutralControlForThisBitness) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == LIBID_ROREV);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0u);
  EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  EXPECT_TRUE(attr->wLibFlags & LIBFLAG_FCONTROL);
  library_->ReleaseTLibAttr(attr);
  com::Bstr name;
  library_->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr);
  EXPECT_EQ(com::bstrToUtf8(name.get()), "ROREV");
  EXPECT_EQ(library_->GetTypeInfoCount(), 7u);
}

TEST_F(TypeLibraryTest, CoclassCallIsACreatableControlWithItsDefaultAndSourceInterfaces) {
  auto coclass = info(CLSID_CALL);
  ASSERT_TRUE(coclass);
  Attributes attr(coclass.get());
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL),
            TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  EXPECT_EQ(docString(coclass.get()), "CALL Control");
  ASSERT_EQ(attr->cImplTypes, 2);
  INT flags0 = 0, flags1 = 0;
  coclass->GetImplTypeFlags(0, &flags0);
  coclass->GetImplTypeFlags(1, &flags1);
  EXPECT_EQ(flags0, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(flags1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  HREFTYPE ref = 0;
  ComPtr<ITypeInfo> implemented;
  coclass->GetRefTypeOfImplType(1, &ref);
  coclass->GetRefTypeInfo(ref, implemented.put());
  EXPECT_TRUE(Attributes(implemented.get())->guid == DIID_ICALLEvents);
}

TEST_F(TypeLibraryTest, IcallIsDualWithItsMembersInVtableOrder) {
  auto dispatch = info(IID_ICALL);
  ASSERT_TRUE(dispatch);
  {
    Attributes attr(dispatch.get());
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE),
              TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
  }
  EXPECT_EQ(docString(dispatch.get()), "Dispatch interface for CALL Control");
  HREFTYPE ref = 0;
  ASSERT_EQ(dispatch->GetRefTypeOfImplType(-1, &ref), S_OK);
  ComPtr<ITypeInfo> vtable;
  ASSERT_EQ(dispatch->GetRefTypeInfo(ref, vtable.put()), S_OK);
  Attributes attr(vtable.get());
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
            TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
  HREFTYPE base = 0;
  ComPtr<ITypeInfo> parent;
  ASSERT_EQ(vtable->GetRefTypeOfImplType(0, &base), S_OK);
  ASSERT_EQ(vtable->GetRefTypeInfo(base, parent.put()), S_OK);
  EXPECT_TRUE(Attributes(parent.get())->guid == IID_IDispatch);

  enum Kind { GET, PUT, METHOD };
  struct Entry {
    const char* name;
    MEMBERID id;
    Kind kind;
    bool hidden;
    std::vector<std::string> params;  // as GetNames answers them, after the member's name
    VARTYPE valueType;                // of a reader's Value or a writer's parameter
  };
  const std::vector<Entry> entries = {
      {"Visible", 201, GET, true, {"Value"}, VT_BOOL},
      {"Visible", 201, PUT, true, {}, VT_BOOL},
      {"Color", -501, GET, false, {"Value"}, VT_USERDEFINED},
      {"Color", -501, PUT, false, {}, VT_USERDEFINED},
      {"Active", 210, GET, true, {"Value"}, VT_BOOL},
      {"DoubleBuffered", 217, GET, true, {"Value"}, VT_BOOL},
      {"DoubleBuffered", 217, PUT, true, {}, VT_BOOL},
      {"ParentDoubleBuffered", 221, GET, true, {"Value"}, VT_BOOL},
      {"ParentDoubleBuffered", 221, PUT, true, {}, VT_BOOL},
      {"Enabled", -514, GET, true, {"Value"}, VT_BOOL},
      {"Enabled", -514, PUT, true, {}, VT_BOOL},
      {"DoAnswer", 246, METHOD, false, {}, VT_EMPTY},
      {"DoHangup", 247, METHOD, false, {}, VT_EMPTY},
      {"DoDial", 248, METHOD, false, {}, VT_EMPTY},
      {"PBXServer", 250, GET, false, {"Value"}, VT_BSTR},
      {"PBXServer", 250, PUT, false, {}, VT_BSTR},
      {"DialNum", 249, GET, false, {"Value"}, VT_BSTR},
      {"DialNum", 249, PUT, false, {}, VT_BSTR},
      {"DoLogon", 251, METHOD, false, {"userid", "password"}, VT_EMPTY},
      {"DoLogout", 252, METHOD, false, {}, VT_EMPTY},
      {"IsConnected", 253, GET, false, {"Value"}, VT_BOOL},
      {"Group", 254, GET, false, {"Value"}, VT_BSTR},
      {"Group", 254, PUT, false, {}, VT_BSTR},
      {"AppServer", 255, GET, false, {"Value"}, VT_BSTR},
      {"AppServer", 255, PUT, false, {}, VT_BSTR},
      {"Status", 256, GET, false, {"Value"}, VT_BSTR},
      {"DoDone", 257, METHOD, false, {}, VT_EMPTY},
      {"DoObAfter", 258, METHOD, false, {}, VT_EMPTY},
      {"AutoCallAfter", 259, PUT, false, {}, VT_BOOL},
      {"DoRest", 260, METHOD, false, {}, VT_EMPTY},
      {"DoEdu", 261, METHOD, false, {}, VT_EMPTY},
      {"DoMeal", 262, METHOD, false, {}, VT_EMPTY},
      {"DoMeet", 263, METHOD, false, {}, VT_EMPTY},
      {"DoEtc", 264, METHOD, false, {}, VT_EMPTY},
      {"DoTransfer", 265, METHOD, false, {"Value"}, VT_EMPTY},
      {"ErrMsg", 202, GET, false, {"Value"}, VT_BSTR},
      {"Port", 203, GET, false, {"Value"}, VT_I4},
      {"Port", 203, PUT, false, {}, VT_I4},
      {"DoHold", 204, METHOD, false, {}, VT_EMPTY},
      {"Noti", 205, METHOD, false, {"CallID", "Msg"}, VT_EMPTY},
      {"DoPickup", 206, METHOD, false, {"Value"}, VT_EMPTY},
      {"DoAct", 208, METHOD, false, {}, VT_EMPTY},
      {"IsDebug", 207, GET, false, {"Value"}, VT_BOOL},
      {"IsDebug", 207, PUT, false, {}, VT_BOOL},
      {"DoNotAct", 209, METHOD, false, {"Value"}, VT_EMPTY},
      {"IsEvent", 211, PUT, false, {}, VT_BOOL},
  };
  ASSERT_EQ(attr->cFuncs, entries.size());
  for (UINT i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    FUNCDESC* f = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(i, &f), S_OK);
    SCOPED_TRACE(std::string(e.name) + " #" + std::to_string(i + 1));
    EXPECT_EQ(f->memid, e.id);
    EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << "after IDispatch's seven";
    EXPECT_EQ(f->invkind, e.kind == GET   ? INVOKE_PROPERTYGET
                          : e.kind == PUT ? INVOKE_PROPERTYPUT
                                          : INVOKE_FUNC);
    EXPECT_EQ((f->wFuncFlags & FUNCFLAG_FHIDDEN) != 0, e.hidden);
    EXPECT_EQ(f->callconv, CC_STDCALL);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    std::vector<std::string> expected{e.name};
    expected.insert(expected.end(), e.params.begin(), e.params.end());
    EXPECT_EQ(names(vtable.get(), f->memid).front(), e.name);
    if (e.kind == METHOD) {
      EXPECT_EQ(names(vtable.get(), f->memid), expected);
      for (SHORT p = 0; p < f->cParams; ++p) EXPECT_EQ(f->lprgelemdescParam[p].tdesc.vt, VT_BSTR);
    } else {
      ASSERT_EQ(f->cParams, 1);
      const ELEMDESC& value = f->lprgelemdescParam[0];
      const USHORT flags = value.paramdesc.wParamFlags;
      if (e.kind == GET) {
        EXPECT_EQ(flags & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
        ASSERT_EQ(value.tdesc.vt, VT_PTR);
        EXPECT_EQ(value.tdesc.lptdesc->vt, e.valueType);
        // the getter and the setter share a memid; GetNames answers for the first, the getter
        EXPECT_EQ(names(vtable.get(), f->memid), expected);
      } else {
        EXPECT_EQ(flags & PARAMFLAG_FIN, PARAMFLAG_FIN);
        EXPECT_EQ(value.tdesc.vt, e.valueType);
      }
      if (e.valueType == VT_USERDEFINED) {
        const TYPEDESC& t = e.kind == GET ? *value.tdesc.lptdesc : value.tdesc;
        ComPtr<ITypeInfo> colour;
        ASSERT_EQ(vtable->GetRefTypeInfo(t.hreftype, colour.put()), S_OK);
        com::Bstr name;
        colour->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
        EXPECT_EQ(com::bstrToUtf8(name.get()), "OLE_COLOR");
      }
    }
    vtable->ReleaseFuncDesc(f);
  }
}

TEST_F(TypeLibraryTest, IcallEventsHasItsNineteenEventsWithTheirIds) {
  auto events = info(DIID_ICALLEvents);
  ASSERT_TRUE(events);
  Attributes attr(events.get());
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->wTypeFlags & TYPEFLAG_FDUAL, 0);
  EXPECT_EQ(docString(events.get()), "Events interface for CALL Control");
  struct Event {
    const char* name;
    MEMBERID id;
    short params;
  };
  const std::vector<Event> expected = {{"OnActivate", 201, 0},
                                       {"OnAfterMonitorDpiChanged", 202, 2},
                                       {"OnBeforeMonitorDpiChanged", 203, 2},
                                       {"OnCreate", 205, 0},
                                       {"OnDestroy", 207, 0},
                                       {"OnDeactivate", 208, 0},
                                       {"OnPaint", 212, 0},
                                       {"OnCallRinging", 213, 8},
                                       {"OnSessionResult", 214, 2},
                                       {"OnRequestResult", 215, 3},
                                       {"OnCallDialing", 216, 8},
                                       {"OnCallIncoming", 217, 9},
                                       {"OnCallAnswer", 218, 8},
                                       {"OnCallDisconnect", 219, 11},
                                       {"OnCallRecorded", 220, 11},
                                       {"OnCallRecordFailed", 221, 2},
                                       {"OnBLFNotified", 222, 3},
                                       {"OnNoti", 223, 3},
                                       {"OnCallStatus", 224, 2}};
  ASSERT_EQ(attr->cFuncs, expected.size());
  for (UINT i = 0; i < expected.size(); ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(events->GetFuncDesc(i, &f), S_OK);
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(f->memid, expected[i].id);
    EXPECT_EQ(names(events.get(), f->memid).front(), expected[i].name);
    EXPECT_EQ(f->cParams, expected[i].params);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, expected[i].id <= 212 ? VT_VOID : VT_HRESULT);
    for (SHORT p = 0; p < f->cParams; ++p)
      EXPECT_EQ(f->lprgelemdescParam[p].paramdesc.wParamFlags & (PARAMFLAG_FIN | PARAMFLAG_FOUT),
                PARAMFLAG_FIN);
    events->ReleaseFuncDesc(f);
  }
  // the one Boolean: OnCallStatus's Value
  FUNCDESC* status = nullptr;
  events->GetFuncDesc(static_cast<UINT>(expected.size() - 1), &status);
  EXPECT_EQ(status->lprgelemdescParam[1].tdesc.vt, VT_BOOL);
  events->ReleaseFuncDesc(status);
}

TEST_F(TypeLibraryTest, TheFourEnumerationsOfAnActiveForm) {
  struct Enumeration {
    GUID guid;
    const char* name;
    std::vector<std::pair<std::string, int>> values;
  };
  const std::vector<Enumeration> expected = {
      {{0xa16840bb, 0x67eb, 0x401e, {0x9a, 0xe6, 0x18, 0x63, 0x70, 0x67, 0xa0, 0xf3}},
       "TxActiveFormBorderStyle",
       {{"afbNone", 0}, {"afbSingle", 1}, {"afbSunken", 2}, {"afbRaised", 3}}},
      {{0x3b55de46, 0x0354, 0x4917, {0xb8, 0xbe, 0xec, 0x85, 0x22, 0xec, 0xe2, 0xab}},
       "TxPrintScale",
       {{"poNone", 0}, {"poProportional", 1}, {"poPrintToFit", 2}}},
      {{0xde575c01, 0x1c3a, 0x4caf, {0x96, 0xec, 0x87, 0xed, 0x41, 0xa0, 0x88, 0x42}},
       "TxMouseButton",
       {{"mbLeft", 0}, {"mbRight", 1}, {"mbMiddle", 2}}},
      {{0x00bc22d7, 0x4e27, 0x4e3a, {0x82, 0x7a, 0x89, 0x6f, 0xc8, 0x07, 0xb6, 0x2c}},
       "TxPopupMode",
       {{"pmNone", 0}, {"pmAuto", 1}, {"pmExplicit", 2}}}};
  for (const Enumeration& e : expected) {
    SCOPED_TRACE(e.name);
    auto enumeration = info(e.guid);
    ASSERT_TRUE(enumeration);
    Attributes attr(enumeration.get());
    EXPECT_EQ(attr->typekind, TKIND_ENUM);
    com::Bstr name;
    enumeration->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
    EXPECT_EQ(com::bstrToUtf8(name.get()), e.name);
    ASSERT_EQ(attr->cVars, e.values.size());
    for (UINT i = 0; i < e.values.size(); ++i) {
      VARDESC* v = nullptr;
      ASSERT_EQ(enumeration->GetVarDesc(i, &v), S_OK);
      EXPECT_EQ(names(enumeration.get(), v->memid).front(), e.values[i].first);
      EXPECT_EQ(V_I4(v->lpvarValue), e.values[i].second);
      enumeration->ReleaseVarDesc(v);
    }
  }
}

}  // namespace
}  // namespace phonelet_test
