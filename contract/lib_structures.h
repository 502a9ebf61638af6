// The Lib library's two structures, described once: their fields with types, in declaration
// order. The classes TItem and TUser, their readers and writers, and the library description are
// made from these tables. On the wire the fields travel in name order, which the reader and the
// writer derive from the names (Lib_Intf.cpp).
//
//   X(type, field)
#pragma once

// One queued telephony event; its ID is the event kind.
#define LIB_TITEM_FIELDS(X)            \
  X(Integer, ID)                       \
  X(Integer, call_idx)                 \
  X(AnsiString, caller_session_id)     \
  X(AnsiString, callee_session_id)     \
  X(AnsiString, caller)                \
  X(AnsiString, callee)                \
  X(AnsiString, caller_channel)        \
  X(AnsiString, callee_channel)        \
  X(AnsiString, answer_time)           \
  X(AnsiString, start_time)            \
  X(AnsiString, end_time)              \
  X(Integer, call_duration)            \
  X(AnsiString, file_path)             \
  X(Integer, record_duration)          \
  X(Integer, callee_only_disconnected) \
  X(Integer, status)                   \
  X(AnsiString, service)               \
  X(Integer, value)                    \
  X(AnsiString, method)                \
  X(AnsiString, param)

// A user of the PBX; only UserON's result, which is always empty, carries it.
#define LIB_TUSER_FIELDS(X) \
  X(AnsiString, Name)       \
  X(AnsiString, CallID)     \
  X(Integer, Group)
