// The KMV camera models the simulator knows, with what a camera of each model reports.
#pragma once

#include <string>

namespace kmvsim {

struct ModelInfo {
  int type;              // model type of the camera library's model table
  const char* product;   // INQUIRY product identification (padded with blanks on the wire)
  bool bootCode;         // the camera runs its boot code
  const char* serial;    // default serial number
  const char* firmware;  // default firmware version text
};

inline constexpr const char* kVendor = "VELDMARK";

// By type number ("8") or product name (without regard to case); nullptr when unknown.
const ModelInfo* FindModel(const std::string& nameOrType);
const ModelInfo* ModelByType(int type);

}  // namespace kmvsim
