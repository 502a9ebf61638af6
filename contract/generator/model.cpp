#include "contract/generator/model.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace generator {

namespace {

[[noreturn]] void wrong(const std::string& what) { throw std::runtime_error(what); }

bool isLibraryType(const std::string& type) {
  return type == "Integer" || type == "Boolean" || type == "DateTime" || type == "AnsiString";
}

// What the rows of lib.def say, before the checks: the page's item events are only named where
// they stand in ICALLEvents.
struct Rows {
  Contract contract;
  std::vector<std::string> pageOrder;  // page event names; an item's page event marked by '*'
  std::vector<DispatchEvent> ownPageEvents;
};

Rows readRows() {
  Rows rows;
  Contract& c = rows.contract;
  Structure* structure = nullptr;
  Operation* operation = nullptr;
  Event* event = nullptr;
  std::vector<Typed>* arguments = nullptr;  // of the component, page event or method being read

// Each row of lib.def becomes one statement here.
#define LIBRARY(name, id) c.library = #name, c.libraryId = id;
#define SERVICE(name, id, interfaceId, documentation)                      \
  c.service = #name, c.serviceId = id, c.serviceInterfaceId = interfaceId, \
  c.serviceDocumentation = documentation;
#define SINK(name, id, interfaceId, documentation)                \
  c.sink = #name, c.sinkId = id, c.sinkInterfaceId = interfaceId, \
  c.sinkDocumentation = documentation;
#define STRUCTURE(name, id, documentation) \
  structure = &c.structures.emplace_back(Structure{#name, id, documentation, {}});
#define FIELD(type, name) structure->fields.push_back({#type, #name});
#define END_STRUCTURE() structure = nullptr;
#define ARRAY(name, element, id) c.arrays.push_back({#name, #element, id});
#define OPERATION(name, result, documentation) \
  operation = &c.operations.emplace_back(Operation{#name, #result, documentation, {}});
#define PARAMETER(type, name) operation->parameters.push_back({#type, #name});
#define END_OPERATION() operation = nullptr;
#define EVENT(kind, name, componentDispid, pageEvent, pageDispid) \
  event = &c.events.emplace_back(Event{kind, #name, componentDispid, #pageEvent, pageDispid, {}});
#define EVENT_FIELD(field) event->fields.push_back({#field, "", #field, #field});
#define EVENT_FIELD_AS(field, componentName, pageName) \
  event->fields.push_back({#field, "", #componentName, #pageName});
#define END_EVENT() event = nullptr;
#define COMPONENT_EVENT(name, dispid) \
  arguments =                         \
      &c.componentEvents.emplace_back(DispatchEvent{#name, dispid, false, {}, nullptr}).arguments;
#define ARGUMENT(type, name) arguments->push_back({#type, #name});
#define END_COMPONENT_EVENT() arguments = nullptr;
#define PAGE_EVENT(name, dispid, kind)                                                            \
  rows.pageOrder.push_back(#name);                                                                \
  arguments =                                                                                     \
      &rows.ownPageEvents                                                                         \
           .emplace_back(DispatchEvent{#name, dispid, std::string(#kind) != "form", {}, nullptr}) \
           .arguments;                                                                            \
  if (std::string(#kind) != "form" && std::string(#kind) != "control")                            \
    wrong("the page event " #name " is neither a form's nor the control's");
#define END_PAGE_EVENT() arguments = nullptr;
#define PAGE_ITEM_EVENT(pageEvent) rows.pageOrder.push_back("*" #pageEvent);
#define READER(name, dispid, type, visibility) \
  c.members.push_back(Member{Member::READER, #name, dispid, #type, #visibility[0] == 'h', {}});
#define WRITER(name, dispid, type, visibility) \
  c.members.push_back(Member{Member::WRITER, #name, dispid, #type, #visibility[0] == 'h', {}});
#define METHOD(name, dispid) \
  arguments =                \
      &c.members.emplace_back(Member{Member::METHOD, #name, dispid, "", false, {}}).arguments;
#define END_METHOD() arguments = nullptr;
#define CODE(group, name, value, text) c.codes.push_back({#group, #name, value, text});
#define FEATURE_CODE(name, text) c.featureCodes.push_back({#name, text});
#define PORT(number) c.port = number;
#include "contract/lib.def"
#undef LIBRARY
#undef SERVICE
#undef SINK
#undef STRUCTURE
#undef FIELD
#undef END_STRUCTURE
#undef ARRAY
#undef OPERATION
#undef PARAMETER
#undef END_OPERATION
#undef EVENT
#undef EVENT_FIELD
#undef EVENT_FIELD_AS
#undef END_EVENT
#undef COMPONENT_EVENT
#undef ARGUMENT
#undef END_COMPONENT_EVENT
#undef PAGE_EVENT
#undef END_PAGE_EVENT
#undef PAGE_ITEM_EVENT
#undef READER
#undef WRITER
#undef METHOD
#undef END_METHOD
#undef CODE
#undef FEATURE_CODE
#undef PORT
  (void)structure, (void)operation, (void)event, (void)arguments;
  return rows;
}

void checkUnique(const std::vector<std::string>& names, const std::string& what) {
  std::set<std::string> seen;
  for (const auto& n : names) {
    if (!seen.insert(n).second) wrong("two " + what + " are named " + n);
  }
}

template <class T, class Name>
std::vector<std::string> namesOf(const std::vector<T>& list, Name name) {
  std::vector<std::string> names;
  for (const auto& x : list) names.push_back(name(x));
  return names;
}

void checkTypes(const Contract& c) {
  auto known = [&](const std::string& type, bool orVoidOrArray) {
    if (isLibraryType(type)) return true;
    if (!orVoidOrArray) return false;
    if (type == "void") return true;
    for (const auto& a : c.arrays) {
      if (a.name == type) return true;
    }
    return false;
  };
  for (const auto& s : c.structures) {
    if (s.fields.empty()) wrong("the structure " + s.name + " has no field");
    checkUnique(namesOf(s.fields, [](const Typed& f) { return f.name; }), "fields of " + s.name);
    for (const auto& f : s.fields) {
      if (!known(f.type, false)) wrong(s.name + "." + f.name + " has the unknown type " + f.type);
    }
  }
  for (const auto& a : c.arrays) c.structure(a.element);
  checkUnique(namesOf(c.operations, [](const Operation& o) { return o.name; }), "operations");
  for (const auto& o : c.operations) {
    if (!known(o.result, true)) wrong(o.name + " has the unknown result type " + o.result);
    checkUnique(namesOf(o.parameters, [](const Typed& p) { return p.name; }),
                "parameters of " + o.name);
    for (const auto& p : o.parameters) {
      if (!isLibraryType(p.type)) wrong(o.name + "." + p.name + " has the unknown type " + p.type);
    }
  }
}

void completeEvents(Contract& c) {
  checkUnique(namesOf(c.events, [](const Event& e) { return e.name; }), "events");
  std::sort(c.events.begin(), c.events.end(),
            [](const Event& a, const Event& b) { return a.kind < b.kind; });
  for (auto& e : c.events) {
    checkUnique(namesOf(e.fields, [](const EventField& f) { return f.field; }),
                "fields of the event " + e.name);
    for (auto& f : e.fields) {
      f.type = c.itemField(f.field).type;
      if (f.type == "DateTime")
        wrong(e.name + "." + f.field + ": no event interface carries a DateTime");
    }
  }
}

// The component's events: those items carry, then its own, in dispid order.
void placeComponentEvents(Contract& c) {
  std::vector<DispatchEvent> all;
  for (const auto& e : c.events) {
    DispatchEvent d{"On" + e.name, e.componentDispid, false, {}, &e};
    for (const auto& f : e.fields) d.arguments.push_back({f.type, f.componentName});
    all.push_back(d);
  }
  for (auto& own : c.componentEvents) all.push_back(own);
  std::sort(all.begin(), all.end(),
            [](const DispatchEvent& a, const DispatchEvent& b) { return a.dispid < b.dispid; });
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (all[i].dispid == all[i - 1].dispid) {
      wrong(all[i].name + " and " + all[i - 1].name + " share the component dispid " +
            std::to_string(all[i].dispid));
    }
  }
  c.componentEvents = all;
}

// The page events in ICALLEvents' order: every event's page event is either an item's
// (placed by PAGE_ITEM_EVENT) or the control's own with the same dispid.
void placePageEvents(Contract& c, const Rows& rows) {
  std::vector<DispatchEvent> page;
  std::size_t own = 0;
  for (const auto& entry : rows.pageOrder) {
    if (entry[0] != '*') {
      page.push_back(rows.ownPageEvents.at(own++));
      continue;
    }
    const std::string name = entry.substr(1);
    const Event* item = nullptr;
    for (const auto& e : c.events) {
      if (e.pageEvent == name) item = &e;
    }
    if (!item) wrong("ICALLEvents places " + name + ", which no event names as its page event");
    DispatchEvent d{name, item->pageDispid, true, {}, item};
    for (const auto& f : item->fields) d.arguments.push_back({f.type, f.pageName});
    page.push_back(d);
  }
  checkUnique(namesOf(page, [](const DispatchEvent& d) { return d.name; }), "page events");
  checkUnique(namesOf(page, [](const DispatchEvent& d) { return std::to_string(d.dispid); }),
              "page event dispids");
  for (const auto& e : c.events) {
    const DispatchEvent* placed = nullptr;
    for (const auto& d : page) {
      if (d.name == e.pageEvent) placed = &d;
    }
    if (!placed)
      wrong("the page event " + e.pageEvent + " of " + e.name + " is not in ICALLEvents");
    if (placed->dispid != e.pageDispid) {
      wrong(e.pageEvent + " has the dispid " + std::to_string(placed->dispid) +
            " in ICALLEvents and " + std::to_string(e.pageDispid) + " in the event " + e.name);
    }
  }
  for (const auto& d : page) {
    for (const auto& a : d.arguments) {
      if (!isLibraryType(a.type)) wrong(d.name + "." + a.name + " has the unknown type " + a.type);
    }
  }
  c.pageEvents = page;
}

}  // namespace

const Structure& Contract::structure(const std::string& name) const {
  for (const auto& s : structures) {
    if (s.name == name) return s;
  }
  wrong("no structure is named " + name);
}

const Typed& Contract::itemField(const std::string& name) const {
  for (const auto& f : structure("TItem").fields) {
    if (f.name == name) return f;
  }
  wrong("TItem has no field " + name);
}

std::vector<const Code*> Contract::codesOf(const std::string& group) const {
  std::vector<const Code*> list;
  for (const auto& code : codes) {
    if (code.group == group) list.push_back(&code);
  }
  return list;
}

Contract loadContract() {
  Rows rows = readRows();
  Contract& c = rows.contract;
  checkTypes(c);
  completeEvents(c);
  placeComponentEvents(c);
  placePageEvents(c, rows);
  checkUnique(namesOf(c.codes, [](const Code& code) { return code.name; }), "codes");
  return std::move(rows.contract);
}

}  // namespace generator
