// The library's arrays: an ordered list of structures that owns its elements, how a whole array
// travels as a value (present: 0x01, count, elements; or nil), and how one named value of each
// library type is read and written as a parameter or a result. A structure S used as an element
// has TYPE_NAME, ReadComplex and WriteComplex (the generated contract/lib_structures.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/lib_types.h"
#include "remoting/errors.h"
#include "remoting/message_codec.h"

namespace Lib {

inline remoting::RemotingError rangeError(std::string text) {
  return remoting::RemotingError(std::string(remoting::RANGE_ERROR_CLASS), std::move(text));
}

template <class T>
class TArray {
 public:
  // An ordered list that owns its elements. A slot may be empty (a nil element on the wire).
  int Count() const { return static_cast<int>(items_.size()); }

  // Raise "Array index out of bounds (%d)." for an index outside 0..Count-1; nothing changes.
  T* operator[](int index) const;                 // the element, or nullptr for an empty slot
  void set(int index, std::unique_ptr<T> value);  // replaces and frees the old element

  int Add(std::unique_ptr<T> value);  // appends, returns the index
  T& Add();                           // appends a new empty element
  void Delete(int index);             // "Invalid index %d" outside 0..Count-1
  void Clear();
  void Assign(const TArray& source);  // clears, then appends a copy of each element

  auto begin() const { return items_.begin(); }  // iterates std::unique_ptr<T>, in index order
  auto end() const { return items_.end(); }

  void ReadComplex(remoting::MessageReader& reader, std::int32_t count);
  void WriteComplex(remoting::MessageWriter& writer) const;

 private:
  std::vector<std::unique_ptr<T>> items_;
};

template <class T>
struct Passing<TArray<T>> {
  using Out = std::unique_ptr<TArray<T>>;
};

template <class T>
T* TArray<T>::operator[](int index) const {
  if (index < 0 || index >= Count()) {
    throw rangeError("Array index out of bounds (" + std::to_string(index) + ").");
  }
  return items_[static_cast<std::size_t>(index)].get();
}

template <class T>
void TArray<T>::set(int index, std::unique_ptr<T> value) {
  if (index < 0 || index >= Count()) {
    throw rangeError("Array index out of bounds (" + std::to_string(index) + ").");
  }
  items_[static_cast<std::size_t>(index)] = std::move(value);
}

template <class T>
int TArray<T>::Add(std::unique_ptr<T> value) {
  items_.push_back(std::move(value));
  return Count() - 1;
}

template <class T>
T& TArray<T>::Add() {
  items_.push_back(std::make_unique<T>());
  return *items_.back();
}

template <class T>
void TArray<T>::Delete(int index) {
  if (index < 0 || index >= Count()) throw rangeError("Invalid index " + std::to_string(index));
  items_.erase(items_.begin() + index);
}

template <class T>
void TArray<T>::Clear() {
  items_.clear();
}

template <class T>
void TArray<T>::Assign(const TArray& source) {
  if (&source == this) return;  // clearing first would lose the very elements to copy
  std::vector<std::unique_ptr<T>> copy;
  copy.reserve(source.items_.size());
  for (const auto& element : source.items_) {
    if (!element) {
      copy.push_back(nullptr);
      continue;
    }
    auto twin = std::make_unique<T>();
    twin->Assign(*element);
    copy.push_back(std::move(twin));
  }
  items_ = std::move(copy);
}

template <class T>
void TArray<T>::ReadComplex(remoting::MessageReader& reader, std::int32_t count) {
  // Filled aside and swapped in at the end: a message that fails half-way leaves the list as
  // it was. Each element takes at least one byte, which the caller's count check relies on.
  std::vector<std::unique_ptr<T>> read;
  for (std::int32_t i = 0; i < count; ++i) {
    if (reader.readStructBegin(T::TYPE_NAME, T::TYPE_NAME)) {
      auto element = std::make_unique<T>();
      element->ReadComplex(reader);
      read.push_back(std::move(element));
    } else {
      read.push_back(nullptr);
    }
  }
  items_ = std::move(read);
}

template <class T>
void TArray<T>::WriteComplex(remoting::MessageWriter& writer) const {
  for (const auto& element : items_) {
    if (!element) {
      writer.writeNil(T::TYPE_NAME);
      continue;
    }
    writer.writeStructBegin(T::TYPE_NAME, T::TYPE_NAME);
    element->WriteComplex(writer);
  }
}

// A whole array as a value: present (0x01, count, elements) or nil (nullptr).
template <class A>
void writeArray(remoting::MessageWriter& writer, std::string_view name, const A* array) {
  if (array == nullptr) {
    writer.writeNil(name);
    return;
  }
  writer.writeArrayBegin(name, array->Count());
  array->WriteComplex(writer);
}

template <class A>
std::unique_ptr<A> readArray(remoting::MessageReader& reader, std::string_view name) {
  // A nil structure element is a single byte, the least an element can take.
  const auto count = reader.readArrayBegin(name, 1);
  if (!count) return nullptr;
  auto array = std::make_unique<A>();
  array->ReadComplex(reader, *count);
  return array;
}

// Reading and writing one named value of each library type, as a parameter or a result. An
// array result is never sent as nil: a missing list goes out empty.
template <class T>
struct WireValue;
template <>
struct WireValue<Integer> {
  static Integer read(remoting::MessageReader& r, std::string_view n) { return r.readInteger(n); }
  static void write(remoting::MessageWriter& w, std::string_view n, Integer v) {
    w.writeInteger(n, v);
  }
};
template <>
struct WireValue<Boolean> {
  static Boolean read(remoting::MessageReader& r, std::string_view n) { return r.readBoolean(n); }
  static void write(remoting::MessageWriter& w, std::string_view n, Boolean v) {
    w.writeBoolean(n, v);
  }
};
template <>
struct WireValue<DateTime> {
  static DateTime read(remoting::MessageReader& r, std::string_view n) { return r.readDateTime(n); }
  static void write(remoting::MessageWriter& w, std::string_view n, DateTime v) {
    w.writeDateTime(n, v);
  }
};
template <>
struct WireValue<AnsiString> {
  static AnsiString read(remoting::MessageReader& r, std::string_view n) {
    return r.readAnsiString(n);
  }
  static void write(remoting::MessageWriter& w, std::string_view n, const AnsiString& v) {
    w.writeAnsiString(n, v);
  }
};
template <class T>
struct WireValue<TArray<T>> {
  static std::unique_ptr<TArray<T>> read(remoting::MessageReader& r, std::string_view n) {
    return readArray<TArray<T>>(r, n);
  }
  static void write(remoting::MessageWriter& w, std::string_view n,
                    const std::unique_ptr<TArray<T>>& v) {
    const TArray<T> none;
    writeArray(w, n, v ? v.get() : &none);
  }
};

}  // namespace Lib
