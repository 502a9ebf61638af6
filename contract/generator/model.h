// The contract as the generator holds it: what contract/lib.def describes, read into plain
// structures and checked (every type known, every field an item's, every page event placed once
// with one dispid), so that each writer only writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace generator {

struct Typed {
  std::string type;  // a library type (Integer, AnsiString...), or a type library's (BSTR...)
  std::string name;
};

struct Structure {
  std::string name;
  std::string id;
  std::string documentation;
  std::vector<Typed> fields;  // in declaration order
};

struct Array {
  std::string name;
  std::string element;
  std::string id;
};

struct Operation {
  std::string name;
  std::string result;  // "void": no result
  std::string documentation;
  std::vector<Typed> parameters;
};

struct EventField {
  std::string field;          // TItem's field that carries it
  std::string type;           // the field's type
  std::string componentName;  // the parameter's name in the component's event interface
  std::string pageName;       // and in the page's
};

struct Event {
  int kind = 0;
  std::string name;  // the Evn event; the component raises On<name>, the bridge handles API<name>
  int componentDispid = 0;
  std::string pageEvent;
  int pageDispid = 0;
  std::vector<EventField> fields;
};

struct DispatchEvent {  // a method of an event dispinterface
  std::string name;
  std::int64_t dispid = 0;
  bool returnsHresult = false;   // else void
  std::vector<Typed> arguments;  // library types
  const Event* item = nullptr;   // the event whose fields these are, for an item's page event
};

struct Member {  // a member of ICALL
  enum Kind { READER, WRITER, METHOD } kind = METHOD;
  std::string name;
  std::uint32_t dispid = 0;
  std::string type;  // a reader's or writer's type library type
  bool hidden = false;
  std::vector<Typed> arguments;  // a method's, type library types
};

struct Code {
  std::string group;  // ITEM, SESSION, REQUEST, CALL
  std::string name;
  std::int32_t value = 0;
  std::string text;
};

struct Constant {
  std::string name;
  std::string text;
};

struct Contract {
  std::string library, libraryId;
  std::string service, serviceId, serviceInterfaceId, serviceDocumentation;
  std::string sink, sinkId, sinkInterfaceId, sinkDocumentation;
  std::vector<Structure> structures;
  std::vector<Array> arrays;
  std::vector<Operation> operations;
  std::vector<Event> events;                   // by kind
  std::vector<DispatchEvent> componentEvents;  // _IPBX_APIEvents, by dispid
  std::vector<DispatchEvent> pageEvents;       // ICALLEvents, in declaration order
  std::vector<Member> members;                 // ICALL, in vtable order
  std::vector<Code> codes;
  std::vector<Constant> featureCodes;
  int port = 0;

  const Structure& structure(const std::string& name) const;
  const Typed& itemField(const std::string& name) const;  // raises for an unknown field
  std::vector<const Code*> codesOf(const std::string& group) const;
};

// Reads contract/lib.def (compiled in) and checks it; raises std::runtime_error with what is
// wrong.
Contract loadContract();

}  // namespace generator
