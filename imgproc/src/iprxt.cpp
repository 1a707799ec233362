// The exported entries over the process-wide parameters and the one running conversion.
#include <cstring>

#include "iprxt_internal.h"
#include "winplat/boundary.h"
#include "winplat/module.h"

KMV_EXPORT_ORDINALS({10, "ipRxt_ResetToIdentity"}, {11, "ipRxt_SetParam"}, {12, "ipRxt_Initialize"},
                    {13, "ipRxt_GetImageData"}, {14, "ipRxt_Done"}, {15, "ipRxt_GetVersion"});

namespace {

iprxt::Parameters MakeInitialParameters() {
  iprxt::Parameters p{};
  iprxt::ResetParameters(&p);
  return p;
}

iprxt::Parameters g_parameters = MakeInitialParameters();
iprxt::Conversion g_conversion;

constexpr char kVersion[] = "1.5";

}  // namespace

iprxt::Parameters& iprxt::ProcessParameters() {
  return g_parameters;
}
const iprxt::Conversion& iprxt::RunningConversion() {
  return g_conversion;
}

// The entries are called by ordinal from other modules: an exception inside one (an allocation
// that fails) ends the call with IPRXT_ERR_NOMEM, or as nothing done. The reset and the version
// only copy fixed values and cannot fail.
KMV_EXPORT int ipRxt_ResetToIdentity() {
  iprxt::ResetParameters(&g_parameters);
  return 256;
}

KMV_EXPORT void ipRxt_SetParam(uint16_t id, const void* data) {
  winplat::Guarded([&] { iprxt::SetParameter(&g_parameters, id, data); });
}

KMV_EXPORT int ipRxt_Initialize(const ipRxtSource* source, const ipRxtTarget* target) {
  return winplat::Guarded([&] { return g_conversion.Initialize(g_parameters, *source, *target); }, IPRXT_ERR_NOMEM);
}

KMV_EXPORT int ipRxt_GetImageData(void* buffer, uint16_t lines) {
  return winplat::Guarded([&] { return g_conversion.GetImageData(static_cast<uint8_t*>(buffer), lines); },
                          IPRXT_ERR_NOMEM);
}

KMV_EXPORT void ipRxt_Done() {
  winplat::Guarded([] { g_conversion.Free(); });
}

KMV_EXPORT int ipRxt_GetVersion(char* text) {
  std::memcpy(text, kVersion, sizeof(kVersion));
  return static_cast<int>(sizeof(kVersion));
}
