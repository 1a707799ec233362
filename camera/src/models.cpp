// The model table and the per-model constants.
#include "camera/models.h"

#include <cstring>

namespace {

// Maps numeric model types to product names and to fixed sensor and preview figures. A product
// string becomes a type by a search of the name table, and that type then selects a constants
// record; the getters answer -1 when there is none. A type is the index of its name, so the order
// of the names fixes the numbers which the family tests compare with.
constexpr const char* kModelTable[RXT_MODEL_COUNT] = {
    "UNSUPORTED", "RXT", "KMV", "VKC-3000", "EKMV", "EKMVBOOT CODE", "KMV 2K", "KMV 2K BOOT CODE", "KMV 3K",
    "KMV 3K BOOT CODE",
};

struct ModelConstants {
  int sensorWidth, sensorHeight, maxWidth, previewWidth, previewHeight, previewScale, previewFactor;
};

// Types 4, 6 and 8; nullptr for the others.
const ModelConstants* ConstantsOf(int type) {
  static constexpr ModelConstants kEkmv = {533, 600, 1600, 270, 201, 3, 2};
  static constexpr ModelConstants k2K = {1608, 1208, 1600, 320, 240, 5, 1};
  static constexpr ModelConstants k3K = {2008, 1608, 2000, 284, 224, 7, 1};
  switch (type) {
    case 4:
      return &kEkmv;
    case 6:
      return &k2K;
    case 8:
      return &k3K;
    default:
      return nullptr;
  }
}

}  // namespace

const char* RXT_ModelProductName(int type) {
  return type >= 0 && type < RXT_MODEL_COUNT ? kModelTable[type] : nullptr;
}

int RXT_ModelTypeFromProduct(const char* product) {
  // A null or unknown product gives 0, the index of the first table entry.
  if (!product) return 0;
  for (int type = 0; type < RXT_MODEL_COUNT; ++type)
    if (std::strcmp(kModelTable[type], product) == 0) return type;
  return 0;
}

int RXT_IdentifyModel(const char* deviceName, const char* product) {
  // At most eight characters decide; what follows them in the device name is ignored.
  if (!deviceName || std::strncmp(deviceName, RXT_VENDOR_ID, 8) != 0) return 0;
  return RXT_ModelTypeFromProduct(product);
}

int RXT_GetSensorWidth(int type) {
  const ModelConstants* c = ConstantsOf(type);
  return c ? c->sensorWidth : -1;
}
int RXT_GetSensorHeight(int type) {
  const ModelConstants* c = ConstantsOf(type);
  return c ? c->sensorHeight : -1;
}
int RXT_GetMaxImageWidth(int type, int mode) {
  const ModelConstants* c = ConstantsOf(type);
  if (!c) return -1;
  // Mode 0 halves the width, mode 2 quarters it and other modes keep it: type 8 gives 1000, 500 or
  // 2000.
  const double f = mode == 0 ? 0.5 : mode == 2 ? 0.25 : 1.0;
  return static_cast<int>(c->maxWidth * f);
}
int RXT_GetPreviewWidth(int type) {
  const ModelConstants* c = ConstantsOf(type);
  return c ? c->previewWidth : -1;
}
int RXT_GetPreviewHeight(int type) {
  const ModelConstants* c = ConstantsOf(type);
  return c ? c->previewHeight : -1;
}
int RXT_GetPreviewPixels(int type) {
  const ModelConstants* c = ConstantsOf(type);
  return c ? c->previewWidth * c->previewHeight : -1;
}
int RXT_GetPreviewScale(int type) {
  const ModelConstants* c = ConstantsOf(type);
  return c ? c->previewScale : -1;
}
int RXT_GetPreviewFactor(int type) {
  const ModelConstants* c = ConstantsOf(type);
  return c ? c->previewFactor : -1;
}
int RXT_GetPreviewBufferPixels() {
  // Equals 320 x 240, the largest preview in the constants (type 6).
  return 76800;
}

bool RXT_IsKMV2KFamily(int type) {
  return type == 6 || type == 8;
}
bool RXT_IsEKMVFamily(int type) {
  return type == 4 || type == 6 || type == 8;
}
bool RXT_IsEarliestModel(int type) {
  return type >= 1 && type <= 3;
}
bool RXT_IsUnsupportedModel(int type) {
  return type < 4 || type > 8;
}
