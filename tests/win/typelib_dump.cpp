// typelib_dump <file.tlb> [<out.txt>]: writes what a client that binds to a type library sees of
// it, as oleaut32 reads it (LoadTypeLibEx, not registered), one line per library, type, base or
// implemented interface, member and parameter, sorted so that the text is the same from run to
// run and from one compile of the same IDL to the next.
//
// Types are sorted by name (a dual interface twice: its dispinterface and, as "(vtable)", its
// vtable interface), members by member id and kind, parameters in their order. Declaration order
// itself is not written: where it matters (a vtable) it is the slot of each function.
//
// Figures that follow the pointer size are written in pointers, so that the 32-bit and the 64-bit
// type library of one IDL give one text: vtable offsets and sizes as slots, an interface's size
// and alignment and a class's size as "ptr", the library's system kind as "native" when it is
// this program's own. Byte figures that are not multiples of a pointer (a record's fields) stay
// bytes.
//
// A parameter's name is what GetNames answers for its member id, which is the id's first
// function: "-" where that function leaves the parameter unnamed, "?" on a later function of the
// same id (a property's put after its get), whose names no client can read.
#include <windows.h>
#include <oleauto.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/wide.h"

namespace typelib_dump {
namespace {

using com::ComPtr;

constexpr unsigned POINTER = sizeof(void*);

struct FlagName {
  unsigned bit;
  const char* name;
};

// The set bits by name, the unknown ones in hex; "-" for none.
template <size_t N>
std::string flagNames(unsigned value, const FlagName (&names)[N]) {
  std::string text;
  for (const FlagName& flag : names) {
    if (!(value & flag.bit)) continue;
    if (!text.empty()) text += '|';
    text += flag.name;
    value &= ~flag.bit;
  }
  if (value) {
    char rest[16];
    std::snprintf(rest, sizeof rest, "0x%x", value);
    if (!text.empty()) text += '|';
    text += rest;
  }
  return text.empty() ? "-" : text;
}

template <size_t N>
std::string enumName(unsigned value, const FlagName (&names)[N]) {
  for (const FlagName& entry : names) {
    if (entry.bit == value) return entry.name;
  }
  return "?" + std::to_string(value);
}

const FlagName LIB_FLAGS[] = {{LIBFLAG_FRESTRICTED, "restricted"},
                              {LIBFLAG_FCONTROL, "control"},
                              {LIBFLAG_FHIDDEN, "hidden"},
                              {LIBFLAG_FHASDISKIMAGE, "hasdiskimage"}};
const FlagName SYSKINDS[] = {
    {SYS_WIN16, "win16"}, {SYS_WIN32, "win32"}, {SYS_MAC, "mac"}, {SYS_WIN64, "win64"}};
const FlagName TYPEKINDS[] = {{TKIND_ENUM, "enum"},
                              {TKIND_RECORD, "record"},
                              {TKIND_MODULE, "module"},
                              {TKIND_INTERFACE, "interface"},
                              {TKIND_DISPATCH, "dispinterface"},
                              {TKIND_COCLASS, "coclass"},
                              {TKIND_ALIAS, "alias"},
                              {TKIND_UNION, "union"}};
const FlagName TYPE_FLAGS[] = {{TYPEFLAG_FAPPOBJECT, "appobject"},
                               {TYPEFLAG_FCANCREATE, "cancreate"},
                               {TYPEFLAG_FLICENSED, "licensed"},
                               {TYPEFLAG_FPREDECLID, "predeclid"},
                               {TYPEFLAG_FHIDDEN, "hidden"},
                               {TYPEFLAG_FCONTROL, "control"},
                               {TYPEFLAG_FDUAL, "dual"},
                               {TYPEFLAG_FNONEXTENSIBLE, "nonextensible"},
                               {TYPEFLAG_FOLEAUTOMATION, "oleautomation"},
                               {TYPEFLAG_FRESTRICTED, "restricted"},
                               {TYPEFLAG_FAGGREGATABLE, "aggregatable"},
                               {TYPEFLAG_FREPLACEABLE, "replaceable"},
                               {TYPEFLAG_FDISPATCHABLE, "dispatchable"},
                               {TYPEFLAG_FREVERSEBIND, "reversebind"},
                               {TYPEFLAG_FPROXY, "proxy"}};
const FlagName IMPL_FLAGS[] = {{IMPLTYPEFLAG_FDEFAULT, "default"},
                               {IMPLTYPEFLAG_FSOURCE, "source"},
                               {IMPLTYPEFLAG_FRESTRICTED, "restricted"},
                               {IMPLTYPEFLAG_FDEFAULTVTABLE, "defaultvtable"}};
const FlagName INVKINDS[] = {{INVOKE_FUNC, "func"},
                             {INVOKE_PROPERTYGET, "propget"},
                             {INVOKE_PROPERTYPUT, "propput"},
                             {INVOKE_PROPERTYPUTREF, "propputref"}};
const FlagName FUNCKINDS[] = {{FUNC_VIRTUAL, "virtual"},
                              {FUNC_PUREVIRTUAL, "purevirtual"},
                              {FUNC_NONVIRTUAL, "nonvirtual"},
                              {FUNC_STATIC, "static"},
                              {FUNC_DISPATCH, "dispatch"}};
const FlagName CALLCONVS[] = {
    {CC_FASTCALL, "fastcall"},   {CC_CDECL, "cdecl"},       {CC_PASCAL, "pascal"},
    {CC_MACPASCAL, "macpascal"}, {CC_STDCALL, "stdcall"},   {CC_FPFASTCALL, "fpfastcall"},
    {CC_SYSCALL, "syscall"},     {CC_MPWCDECL, "mpwcdecl"}, {CC_MPWPASCAL, "mpwpascal"}};
const FlagName FUNC_FLAGS[] = {{FUNCFLAG_FRESTRICTED, "restricted"},
                               {FUNCFLAG_FSOURCE, "source"},
                               {FUNCFLAG_FBINDABLE, "bindable"},
                               {FUNCFLAG_FREQUESTEDIT, "requestedit"},
                               {FUNCFLAG_FDISPLAYBIND, "displaybind"},
                               {FUNCFLAG_FDEFAULTBIND, "defaultbind"},
                               {FUNCFLAG_FHIDDEN, "hidden"},
                               {FUNCFLAG_FUSESGETLASTERROR, "usesgetlasterror"},
                               {FUNCFLAG_FDEFAULTCOLLELEM, "defaultcollelem"},
                               {FUNCFLAG_FUIDEFAULT, "uidefault"},
                               {FUNCFLAG_FNONBROWSABLE, "nonbrowsable"},
                               {FUNCFLAG_FREPLACEABLE, "replaceable"},
                               {FUNCFLAG_FIMMEDIATEBIND, "immediatebind"}};
const FlagName VAR_FLAGS[] = {{VARFLAG_FREADONLY, "readonly"},
                              {VARFLAG_FSOURCE, "source"},
                              {VARFLAG_FBINDABLE, "bindable"},
                              {VARFLAG_FREQUESTEDIT, "requestedit"},
                              {VARFLAG_FDISPLAYBIND, "displaybind"},
                              {VARFLAG_FDEFAULTBIND, "defaultbind"},
                              {VARFLAG_FHIDDEN, "hidden"},
                              {VARFLAG_FRESTRICTED, "restricted"},
                              {VARFLAG_FDEFAULTCOLLELEM, "defaultcollelem"},
                              {VARFLAG_FUIDEFAULT, "uidefault"},
                              {VARFLAG_FNONBROWSABLE, "nonbrowsable"},
                              {VARFLAG_FREPLACEABLE, "replaceable"},
                              {VARFLAG_FIMMEDIATEBIND, "immediatebind"}};
const FlagName VARKINDS[] = {{VAR_PERINSTANCE, "perinstance"},
                             {VAR_STATIC, "static"},
                             {VAR_CONST, "const"},
                             {VAR_DISPATCH, "dispatch"}};
const FlagName PARAM_FLAGS[] = {{PARAMFLAG_FIN, "in"},
                                {PARAMFLAG_FOUT, "out"},
                                {PARAMFLAG_FLCID, "lcid"},
                                {PARAMFLAG_FRETVAL, "retval"},
                                {PARAMFLAG_FOPT, "optional"},
                                {PARAMFLAG_FHASDEFAULT, "hasdefault"},
                                {PARAMFLAG_FHASCUSTDATA, "hascustdata"}};
const FlagName VARTYPES[] = {{VT_EMPTY, "VT_EMPTY"},
                             {VT_NULL, "VT_NULL"},
                             {VT_I2, "VT_I2"},
                             {VT_I4, "VT_I4"},
                             {VT_R4, "VT_R4"},
                             {VT_R8, "VT_R8"},
                             {VT_CY, "VT_CY"},
                             {VT_DATE, "VT_DATE"},
                             {VT_BSTR, "VT_BSTR"},
                             {VT_DISPATCH, "VT_DISPATCH"},
                             {VT_ERROR, "VT_ERROR"},
                             {VT_BOOL, "VT_BOOL"},
                             {VT_VARIANT, "VT_VARIANT"},
                             {VT_UNKNOWN, "VT_UNKNOWN"},
                             {VT_DECIMAL, "VT_DECIMAL"},
                             {VT_I1, "VT_I1"},
                             {VT_UI1, "VT_UI1"},
                             {VT_UI2, "VT_UI2"},
                             {VT_UI4, "VT_UI4"},
                             {VT_I8, "VT_I8"},
                             {VT_UI8, "VT_UI8"},
                             {VT_INT, "VT_INT"},
                             {VT_UINT, "VT_UINT"},
                             {VT_VOID, "VT_VOID"},
                             {VT_HRESULT, "VT_HRESULT"},
                             {VT_PTR, "VT_PTR"},
                             {VT_SAFEARRAY, "VT_SAFEARRAY"},
                             {VT_CARRAY, "VT_CARRAY"},
                             {VT_USERDEFINED, "VT_USERDEFINED"},
                             {VT_LPSTR, "VT_LPSTR"},
                             {VT_LPWSTR, "VT_LPWSTR"},
                             {VT_RECORD, "VT_RECORD"},
                             {VT_INT_PTR, "VT_INT_PTR"},
                             {VT_UINT_PTR, "VT_UINT_PTR"},
                             {VT_FILETIME, "VT_FILETIME"},
                             {VT_BLOB, "VT_BLOB"},
                             {VT_CLSID, "VT_CLSID"}};
const FlagName VARTYPE_MODIFIERS[] = {
    {VT_VECTOR, "VT_VECTOR"}, {VT_ARRAY, "VT_ARRAY"}, {VT_BYREF, "VT_BYREF"}};

std::string utf8(BSTR text) { return com::bstrToUtf8(text); }

// A string as a C literal: quoted, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string result = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      result += '\\';
      result += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      result += escape;
    } else {
      result += static_cast<char>(c);
    }
  }
  return result + '"';
}

std::string guidText(REFGUID guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return com::toUtf8(std::wstring_view(text));
}

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// A byte figure that grows with the pointer size, as pointers when it is a multiple of one.
std::string pointers(unsigned bytes, const char* unit) {
  if (bytes % POINTER) return std::to_string(bytes) + " bytes";
  return std::to_string(bytes / POINTER) + " " + unit;
}

std::string vartypeName(VARTYPE vt) {
  std::string text = enumName(vt & VT_TYPEMASK, VARTYPES);
  for (const FlagName& modifier : VARTYPE_MODIFIERS) {
    if (vt & modifier.bit) text = std::string(modifier.name) + "|" + text;
  }
  return text;
}

// A value as text: its VARTYPE and its value converted to a string without the user's locale.
std::string variantText(const VARIANT& value) {
  std::string text = vartypeName(value.vt);
  VARIANT converted;
  VariantInit(&converted);
  if (value.vt != VT_EMPTY && value.vt != VT_NULL &&
      SUCCEEDED(VariantChangeTypeEx(&converted, const_cast<VARIANT*>(&value), LOCALE_INVARIANT, 0,
                                    VT_BSTR))) {
    text += " " + quoted(utf8(converted.bstrVal));
  }
  VariantClear(&converted);
  return text;
}

// The name a client binds to: the type's own name, prefixed by its library's when it is not the
// library being written (stdole.IDispatch).
std::string typeName(ITypeInfo* info, ITypeLib* home) {
  com::Bstr name;
  info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
  ComPtr<ITypeLib> library;
  UINT index = 0;
  std::string prefix;
  if (SUCCEEDED(info->GetContainingTypeLib(library.put(), &index)) && library.get() != home) {
    com::Bstr libraryName;
    library->GetDocumentation(-1, libraryName.put(), nullptr, nullptr, nullptr);
    TLIBATTR* attr = nullptr;
    TLIBATTR* homeAttr = nullptr;
    bool same = false;
    if (SUCCEEDED(library->GetLibAttr(&attr)) && SUCCEEDED(home->GetLibAttr(&homeAttr))) {
      same = IsEqualGUID(attr->guid, homeAttr->guid);
    }
    if (attr) library->ReleaseTLibAttr(attr);
    if (homeAttr) home->ReleaseTLibAttr(homeAttr);
    if (!same) prefix = utf8(libraryName.get()) + ".";
  }
  return prefix + utf8(name.get());
}

std::string refName(ITypeInfo* info, HREFTYPE ref, ITypeLib* home) {
  ComPtr<ITypeInfo> target;
  if (FAILED(info->GetRefTypeInfo(ref, target.put()))) return "?unresolved";
  return typeName(target.get(), home);
}

// The full type: pointers, arrays with their bounds and user-defined types by name.
std::string typeText(ITypeInfo* info, const TYPEDESC& type, ITypeLib* home) {
  switch (type.vt) {
    case VT_PTR: return "VT_PTR<" + typeText(info, *type.lptdesc, home) + ">";
    case VT_SAFEARRAY: return "VT_SAFEARRAY<" + typeText(info, *type.lptdesc, home) + ">";
    case VT_CARRAY: {
      std::string text = "VT_CARRAY<" + typeText(info, type.lpadesc->tdescElem, home) + ">";
      for (USHORT i = 0; i < type.lpadesc->cDims; ++i) {
        const SAFEARRAYBOUND& bound = type.lpadesc->rgbounds[i];
        text += "[" + std::to_string(bound.lLbound) + ":" + std::to_string(bound.cElements) + "]";
      }
      return text;
    }
    case VT_USERDEFINED: return "VT_USERDEFINED<" + refName(info, type.hreftype, home) + ">";
    default: return vartypeName(type.vt);
  }
}

// The stamp the IDL compiler leaves on a library (its version, the time and a "Created by"
// text), which changes with every compile and which no client reads.
const GUID COMPILER_STAMPS[] = {
    {0xDE77BA63, 0x517C, 0x11D1, {0xA2, 0xDA, 0x00, 0x00, 0xF8, 0x77, 0x3C, 0xE9}},
    {0xDE77BA64, 0x517C, 0x11D1, {0xA2, 0xDA, 0x00, 0x00, 0xF8, 0x77, 0x3C, 0xE9}},
    {0xDE77BA65, 0x517C, 0x11D1, {0xA2, 0xDA, 0x00, 0x00, 0xF8, 0x77, 0x3C, 0xE9}}};

bool isCompilerStamp(REFGUID guid) {
  return std::any_of(std::begin(COMPILER_STAMPS), std::end(COMPILER_STAMPS),
                     [&](const GUID& stamp) { return IsEqualGUID(stamp, guid) != 0; });
}

// Custom data ([custom(guid, value)]) of one item, sorted by GUID; nothing when there is none.
std::string customText(const CUSTDATA& data) {
  std::vector<std::string> items;
  for (DWORD i = 0; i < data.cCustData; ++i) {
    if (isCompilerStamp(data.prgCustData[i].guid)) continue;
    items.push_back(guidText(data.prgCustData[i].guid) + "=" +
                    variantText(data.prgCustData[i].varValue));
  }
  std::sort(items.begin(), items.end());
  std::string text;
  for (const std::string& item : items) text += " custom " + item;
  return text;
}

template <typename Get>
std::string custom(Get get) {
  CUSTDATA data = {};
  if (FAILED(get(&data))) return "";
  std::string text = customText(data);
  ClearCustData(&data);
  return text;
}

struct Documentation {
  std::string name;
  std::string text;  // help string, help context and help file as one field list
};

Documentation documentation(ITypeInfo* info, MEMBERID id) {
  com::Bstr name, doc, file;
  DWORD context = 0;
  info->GetDocumentation(id, name.put(), doc.put(), &context, file.put());
  Documentation result;
  result.name = utf8(name.get());
  result.text = " help=" + quoted(utf8(doc.get()));
  if (context) result.text += " helpcontext=" + std::to_string(context);
  if (file.get()) result.text += " helpfile=" + quoted(utf8(file.get()));
  return result;
}

// The lines of one type, after its own: its bases or implemented interfaces, its members and
// their parameters.
class TypeWriter {
 public:
  TypeWriter(ITypeInfo* info, ITypeLib* home, std::string label)
      : info_(info),
        home_(home),
        info2_(ComPtr<ITypeInfo>(info).query<ITypeInfo2>(IID_ITypeInfo2)),
        label_(std::move(label)) {}

  void write(std::vector<std::string>& out) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info_->GetTypeAttr(&attr))) {
      out.push_back("type " + label_ + " ?unreadable");
      return;
    }
    kind_ = attr->typekind;
    Documentation doc = documentation(info_, MEMBERID_NIL);
    std::string line =
        "type " + label_ + " kind=" + enumName(attr->typekind, TYPEKINDS) +
        " guid=" + guidText(attr->guid) + " version=" + std::to_string(attr->wMajorVerNum) + "." +
        std::to_string(attr->wMinorVerNum) + " lcid=" + std::to_string(attr->lcid) +
        " flags=" + flagNames(attr->wTypeFlags, TYPE_FLAGS) +
        " funcs=" + std::to_string(attr->cFuncs) + " vars=" + std::to_string(attr->cVars) +
        " impls=" + std::to_string(attr->cImplTypes) + " size=" + sizeText(attr->cbSizeInstance) +
        " align=" + alignmentText(attr->cbAlignment) +
        " vft=" + pointers(attr->cbSizeVft, "slots") + doc.text;
    if (attr->typekind == TKIND_ALIAS) line += " alias=" + typeText(info_, attr->tdescAlias, home_);
    if (info2_) line += custom([&](CUSTDATA* d) { return info2_->GetAllCustData(d); });
    out.push_back(line);

    for (UINT i = 0; i < attr->cImplTypes; ++i) writeImpl(i, out);
    std::vector<std::pair<std::tuple<MEMBERID, int, int>, std::vector<std::string>>> members;
    for (UINT i = 0; i < attr->cFuncs; ++i) members.push_back(func(i));
    for (UINT i = 0; i < attr->cVars; ++i) members.push_back(var(i));
    std::sort(members.begin(), members.end());
    for (auto& member : members) out.insert(out.end(), member.second.begin(), member.second.end());
    info_->ReleaseTypeAttr(attr);
  }

 private:
  // An interface or a class is as large as a pointer, whatever the bitness; an interface is
  // aligned as a pointer too, a class (as the IDL compilers write it) on 4 bytes in both.
  std::string sizeText(unsigned bytes) const {
    bool pointerSized =
        kind_ == TKIND_INTERFACE || kind_ == TKIND_DISPATCH || kind_ == TKIND_COCLASS;
    if (pointerSized && bytes == POINTER) return "ptr";
    return std::to_string(bytes);
  }
  std::string alignmentText(unsigned bytes) const {
    bool pointerAligned = kind_ == TKIND_INTERFACE || kind_ == TKIND_DISPATCH;
    if (pointerAligned && bytes == POINTER) return "ptr";
    return std::to_string(bytes);
  }

  void writeImpl(UINT index, std::vector<std::string>& out) {
    HREFTYPE ref = 0;
    INT flags = 0;
    info_->GetRefTypeOfImplType(index, &ref);
    info_->GetImplTypeFlags(index, &flags);
    std::string line = "  impl " + label_ + " #" + std::to_string(index) + " " +
                       refName(info_, ref, home_) + " flags=" + flagNames(flags, IMPL_FLAGS);
    ComPtr<ITypeInfo> target;
    if (SUCCEEDED(info_->GetRefTypeInfo(ref, target.put()))) {
      TYPEATTR* attr = nullptr;
      if (SUCCEEDED(target->GetTypeAttr(&attr))) {
        line += " guid=" + guidText(attr->guid);
        target->ReleaseTypeAttr(attr);
      }
    }
    // No custom data of an implemented interface: Wine's oleaut32 faults on reading it.
    out.push_back(line);
  }

  // GetNames answers for a member id with the names of its first function; the functions after
  // it with the same id (a property's put after its get) have parameter names no client reads.
  std::vector<std::string> names(MEMBERID id) {
    BSTR raw[64] = {};
    UINT count = 0;
    info_->GetNames(id, raw, 64, &count);
    std::vector<std::string> result;
    for (UINT i = 0; i < count; ++i) {
      result.push_back(utf8(raw[i]));
      SysFreeString(raw[i]);
    }
    return result;
  }

  std::string paramFlags(const PARAMDESC& param) {
    std::string text = flagNames(param.wParamFlags, PARAM_FLAGS);
    if ((param.wParamFlags & PARAMFLAG_FHASDEFAULT) && param.pparamdescex) {
      text += " default=" + variantText(param.pparamdescex->varDefaultValue);
    }
    return text;
  }

  std::pair<std::tuple<MEMBERID, int, int>, std::vector<std::string>> func(UINT index) {
    FUNCDESC* desc = nullptr;
    std::vector<std::string> lines;
    if (FAILED(info_->GetFuncDesc(index, &desc))) {
      lines.push_back("  func " + label_ + " #" + std::to_string(index) + " ?unreadable");
      return {{MEMBERID_NIL, 0, static_cast<int>(index)}, lines};
    }
    Documentation doc = documentation(info_, desc->memid);
    bool firstOfId = std::find(seenIds_.begin(), seenIds_.end(), desc->memid) == seenIds_.end();
    seenIds_.push_back(desc->memid);
    std::vector<std::string> allNames = names(desc->memid);
    std::string member = label_ + "." + doc.name + "[" + enumName(desc->invkind, INVKINDS) + "]";
    std::string line = "  func " + member + " memid=" + std::to_string(desc->memid) + " (" +
                       hex(desc->memid) + ") funckind=" + enumName(desc->funckind, FUNCKINDS) +
                       " callconv=" + enumName(desc->callconv, CALLCONVS) +
                       " flags=" + flagNames(desc->wFuncFlags, FUNC_FLAGS) +
                       " params=" + std::to_string(desc->cParams) +
                       " optional=" + std::to_string(desc->cParamsOpt) +
                       " vft=" + pointers(desc->oVft, "slot") +
                       " returns=" + typeText(info_, desc->elemdescFunc.tdesc, home_) +
                       " returnflags=" + paramFlags(desc->elemdescFunc.paramdesc) + doc.text;
    if (desc->cScodes > 0) {
      line += " scodes=";
      for (SHORT i = 0; i < desc->cScodes; ++i) line += (i ? "," : "") + hex(desc->lprgscode[i]);
    }
    if (info2_) line += custom([&](CUSTDATA* d) { return info2_->GetAllFuncCustData(index, d); });
    lines.push_back(line);
    for (SHORT i = 0; i < desc->cParams; ++i) {
      std::string name = "?";  // not readable: the names of this id are another function's
      if (firstOfId) name = static_cast<size_t>(i) + 1 < allNames.size() ? allNames[i + 1] : "-";
      std::string paramLine = "    param " + member + " #" + std::to_string(i) + " " + name +
                              " type=" + typeText(info_, desc->lprgelemdescParam[i].tdesc, home_) +
                              " flags=" + paramFlags(desc->lprgelemdescParam[i].paramdesc);
      if (info2_) {
        paramLine += custom([&](CUSTDATA* d) { return info2_->GetAllParamCustData(index, i, d); });
      }
      lines.push_back(paramLine);
    }
    std::tuple<MEMBERID, int, int> key{desc->memid, desc->invkind, 0};
    info_->ReleaseFuncDesc(desc);
    return {key, lines};
  }

  std::pair<std::tuple<MEMBERID, int, int>, std::vector<std::string>> var(UINT index) {
    VARDESC* desc = nullptr;
    std::vector<std::string> lines;
    if (FAILED(info_->GetVarDesc(index, &desc))) {
      lines.push_back("  var " + label_ + " #" + std::to_string(index) + " ?unreadable");
      return {{MEMBERID_NIL, 1, static_cast<int>(index)}, lines};
    }
    Documentation doc = documentation(info_, desc->memid);
    std::string line = "  var " + label_ + "." + doc.name +
                       " memid=" + std::to_string(desc->memid) + " (" + hex(desc->memid) +
                       ") varkind=" + enumName(desc->varkind, VARKINDS) +
                       " flags=" + flagNames(desc->wVarFlags, VAR_FLAGS) +
                       " type=" + typeText(info_, desc->elemdescVar.tdesc, home_);
    if (desc->varkind == VAR_CONST && desc->lpvarValue) {
      line += " value=" + variantText(*desc->lpvarValue);
    } else if (desc->varkind == VAR_PERINSTANCE) {
      line += " offset=" + std::to_string(desc->oInst);
    }
    line += doc.text;
    if (info2_) line += custom([&](CUSTDATA* d) { return info2_->GetAllVarCustData(index, d); });
    lines.push_back(line);
    std::tuple<MEMBERID, int, int> key{desc->memid, 1, 0};
    info_->ReleaseVarDesc(desc);
    return {key, lines};
  }

  ITypeInfo* info_;
  ITypeLib* home_;
  ComPtr<ITypeInfo2> info2_;
  std::string label_;
  TYPEKIND kind_ = TKIND_MAX;
  std::vector<MEMBERID> seenIds_;
};

std::string libraryLine(ITypeLib* library) {
  TLIBATTR* attr = nullptr;
  if (FAILED(library->GetLibAttr(&attr))) return "library ?unreadable";
  com::Bstr name, doc, file;
  DWORD context = 0;
  library->GetDocumentation(-1, name.put(), doc.put(), &context, file.put());
  SYSKIND native = POINTER == 8 ? SYS_WIN64 : SYS_WIN32;
  std::string line =
      "library " + utf8(name.get()) + " guid=" + guidText(attr->guid) +
      " version=" + std::to_string(attr->wMajorVerNum) + "." + std::to_string(attr->wMinorVerNum) +
      " lcid=" + std::to_string(attr->lcid) +
      " syskind=" + (attr->syskind == native ? "native" : enumName(attr->syskind, SYSKINDS)) +
      " flags=" + flagNames(attr->wLibFlags, LIB_FLAGS) +
      " types=" + std::to_string(library->GetTypeInfoCount()) + " help=" + quoted(utf8(doc.get()));
  if (context) line += " helpcontext=" + std::to_string(context);
  if (file.get()) line += " helpfile=" + quoted(utf8(file.get()));
  library->ReleaseTLibAttr(attr);
  ComPtr<ITypeLib2> library2 = ComPtr<ITypeLib>(library).query<ITypeLib2>(IID_ITypeLib2);
  if (library2) line += custom([&](CUSTDATA* d) { return library2->GetAllCustData(d); });
  return line;
}

// Every type of the library, a dual interface twice: as the dispinterface IDispatch callers see
// and as the vtable interface that early-bound callers call.
std::vector<std::string> dump(ITypeLib* library) {
  std::vector<std::pair<std::string, std::vector<std::string>>> types;
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> info;
    if (FAILED(library->GetTypeInfo(i, info.put()))) {
      types.push_back({"?" + std::to_string(i), {"type #" + std::to_string(i) + " ?unreadable"}});
      continue;
    }
    std::string name = typeName(info.get(), library);
    std::vector<std::string> lines;
    TypeWriter(info.get(), library, name).write(lines);
    types.push_back({name, lines});

    TYPEATTR* attr = nullptr;
    bool dual = SUCCEEDED(info->GetTypeAttr(&attr)) && attr->typekind == TKIND_DISPATCH &&
                (attr->wTypeFlags & TYPEFLAG_FDUAL);
    if (attr) info->ReleaseTypeAttr(attr);
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> vtable;
    if (dual && SUCCEEDED(info->GetRefTypeOfImplType(-1, &ref)) &&
        SUCCEEDED(info->GetRefTypeInfo(ref, vtable.put()))) {
      std::vector<std::string> vtableLines;
      TypeWriter(vtable.get(), library, name + "(vtable)").write(vtableLines);
      types.push_back({name + "(vtable)", vtableLines});
    }
  }
  std::stable_sort(types.begin(), types.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines{libraryLine(library)};
  for (const auto& type : types) lines.insert(lines.end(), type.second.begin(), type.second.end());
  return lines;
}

int run(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: typelib_dump <file.tlb> [<out.txt>]\n");
    return 2;
  }
  ComPtr<ITypeLib> library;
  HRESULT loaded = LoadTypeLibEx(argv[1], REGKIND_NONE, library.put());
  if (FAILED(loaded)) {
    std::fprintf(stderr, "typelib_dump: cannot load %s: 0x%08lx\n",
                 com::toUtf8(std::wstring_view(argv[1])).c_str(),
                 static_cast<unsigned long>(loaded));
    return 1;
  }
  std::string text;
  for (const std::string& line : dump(library.get())) text += line + "\n";

  FILE* out = stdout;
  if (argc == 3) {
    out = _wfopen(argv[2], L"wb");
    if (!out) {
      std::fprintf(stderr, "typelib_dump: cannot write %s\n",
                   com::toUtf8(std::wstring_view(argv[2])).c_str());
      return 1;
    }
  } else {
    _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n": the text is compared byte for byte
  }
  bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  written = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0 && written;
  return written ? 0 : 1;
}

}  // namespace
}  // namespace typelib_dump

int wmain(int argc, wchar_t** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = typelib_dump::run(argc, argv);
  CoUninitialize();
  return status;
}
