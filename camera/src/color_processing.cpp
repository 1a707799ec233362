// The colour-processing tables' place in the library: whether they are loaded, and their release.
// The reader of colour-processing files builds them here; until a file can be read, loading one
// fails and nothing is held.
#include "camera/color_processing.h"

namespace {
bool g_loaded = false;
}  // namespace

int RXT_LoadColorProcessing(int, const char*, const float*) {
  return 1;
}

void RXT_FreeColorProcessing() {
  g_loaded = false;
}

bool RXT_IsColorProcessingLoaded() {
  return g_loaded;
}
