// An ASPI library without its command entry.
#include "winplat/module.h"
#include "winplat/types.h"

KMV_EXPORT DWORD GetASPI32SupportInfo() {
  return 0x0101;
}
