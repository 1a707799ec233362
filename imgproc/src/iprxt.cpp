// The exported entries over the process-wide parameters and the one running conversion.
#include <cstring>

#include "iprxt_internal.h"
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

KMV_EXPORT int ipRxt_ResetToIdentity() {
  iprxt::ResetParameters(&g_parameters);
  return 256;
}

KMV_EXPORT void ipRxt_SetParam(uint16_t id, const void* data) {
  iprxt::SetParameter(&g_parameters, id, data);
}

KMV_EXPORT int ipRxt_Initialize(const ipRxtSource* source, const ipRxtTarget* target) {
  return g_conversion.Initialize(g_parameters, *source, *target);
}

KMV_EXPORT int ipRxt_GetImageData(void* buffer, uint16_t lines) {
  return g_conversion.GetImageData(static_cast<uint8_t*>(buffer), lines);
}

KMV_EXPORT void ipRxt_Done() {
  g_conversion.Free();
}

KMV_EXPORT int ipRxt_GetVersion(char* text) {
  std::memcpy(text, kVersion, sizeof(kVersion));
  return static_cast<int>(sizeof(kVersion));
}
