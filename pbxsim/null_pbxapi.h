// A PBX API component that takes every request and raises nothing, for the programs that fill
// the bridge's event queue by calling its event handlers themselves (the soak, the benchmarks).
#pragma once

#include <cstdint>

#include "pbxapi/PbxApi.h"

namespace pbxsim {

class NullPbxApi : public pbxapi::PbxApi {
 public:
  void OpenSession(pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText) override {}
  void CloseSession() override {}
  std::int32_t Dial(pbxapi::ApiText) override { return 0; }
  void Answer(std::int32_t) override {}
  void Hangup(std::int32_t) override {}
  void Hold(std::int32_t) override {}
  void Transfer(std::int32_t, pbxapi::ApiText) override {}
  std::int32_t Pickup(pbxapi::ApiText) override { return 0; }
  void AutoCallback(pbxapi::ApiText) override {}
  void setEventSink(pbxapi::PbxApiEvents*) override {}
};

}  // namespace pbxsim
