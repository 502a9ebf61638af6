#include "pbxapi/PbxApi.h"

namespace bridge {

PbxApiEvents::~PbxApiEvents() = default;
PbxApi::~PbxApi() = default;

}  // namespace bridge
