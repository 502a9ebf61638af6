// Service objects that accept every call and do nothing: the fuzz target drives the invokers
// with them, so only the reading of the bytes is under test.
#pragma once

#include <memory>

#include "contract/Lib_Intf.h"
#include "testkit/null_evn.h"
#include "testkit/recording_pbx.h"

namespace fuzz {

using Lib::AnsiString;
using Lib::Integer;

// A PBX service whose answers give the writers some of each kind of result to write (a list with
// an empty slot among them); it keeps no record of the calls, which would grow for the whole run.
inline std::unique_ptr<Lib::IPBX> nullPbx() {
  auto pbx = std::make_unique<testkit::RecordingPbx>();
  pbx->setRecording(false);
  pbx->answers.Sum = [](Integer A, Integer B) { return A ^ B; };
  pbx->answers.GetServerTime = [] { return 45351.5; };
  pbx->answers.IsConnected = [] { return true; };
  pbx->answers.GetStatus = [] { return AnsiString("REST"); };
  pbx->answers.UserON = [] { return nullptr; };
  pbx->answers.Events = [] {
    auto items = std::make_unique<Lib::TItems>();
    items->Add().set_caller("1001");
    items->Add(nullptr);
    return items;
  };
  return pbx;
}

// The Evn sink: takes every event and does nothing.
using NullEvn = testkit::NullEvn;

}  // namespace fuzz
