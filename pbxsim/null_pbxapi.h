// A PBX API component that takes every request and raises nothing, for the programs that fill
// the bridge's event queue by calling its event handlers themselves (the soak, the benchmarks).
#pragma once

#include <cstdint>

#include "pbxapi/PbxApi.h"

namespace pbxsim {

class NullPbxApi : public bridge::PbxApi {
 public:
  void OpenSession(bridge::ApiText, bridge::ApiText, bridge::ApiText) override {}
  void CloseSession() override {}
  std::int32_t Dial(bridge::ApiText) override { return 0; }
  void Answer(std::int32_t) override {}
  void Hangup(std::int32_t) override {}
  void Hold(std::int32_t) override {}
  void Transfer(std::int32_t, bridge::ApiText) override {}
  std::int32_t Pickup(bridge::ApiText) override { return 0; }
  void AutoCallback(bridge::ApiText) override {}
  void setEventSink(bridge::PbxApiEvents*) override {}
};

}  // namespace pbxsim
