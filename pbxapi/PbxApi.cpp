#include "pbxapi/PbxApi.h"

namespace pbxapi {
PbxApi::~PbxApi() = default;

}  // namespace pbxapi
