/*
 * Finds a camera model's fixed data in a constant table, by type number or by product name. The
 * pointers returned lead into that table, so they stay valid for the whole run and nobody frees
 * them.
 */
#include "kmvsim/models.h"

#include <cstdlib>

#include "kmv/ascii_case.h"

namespace kmvsim {

namespace {
// The ten rows of the camera library's model table, less row 0 (no known model).
constexpr ModelInfo kModels[] = {
    {1, "RXT", false, "10100001", "V02.05"},
    {2, "KMV", false, "10200001", "V02.03"},
    {3, "VKC-3000", false, "10300001", "V03.00"},
    {4, "EKMV", false, "10400001", "V01.40"},
    {5, "EKMVBOOT CODE", true, "10400001", "V01.87"},
    {6, "KMV 2K", false, "10600001", "V02.10"},
    {7, "KMV 2K BOOT CODE", true, "10600001", "V02.00"},
    {8, "KMV 3K", false, "10800001", "V03.10"},
    {9, "KMV 3K BOOT CODE", true, "10800001", "V03.00"},
};
}  // namespace

const ModelInfo* ModelByType(int type) {
  for (const ModelInfo& m : kModels)
    if (m.type == type) return &m;
  return nullptr;
}

const ModelInfo* FindModel(const std::string& nameOrType) {
  // Digits alone mean a type number: "4" and "04" both find the EKMV, while "0" and anything of
  // three or more digits find nothing.
  if (!nameOrType.empty() && nameOrType.find_first_not_of("0123456789") == std::string::npos)
    return nameOrType.size() <= 2 ? ModelByType(std::atoi(nameOrType.c_str())) : nullptr;
  for (const ModelInfo& m : kModels)
    if (kmv::EqualsNoCaseAscii(m.product, nameOrType)) return &m;
  return nullptr;
}

}  // namespace kmvsim
