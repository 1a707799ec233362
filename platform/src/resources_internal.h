// Resource tables as the platform's own pieces reach them.
#pragma once

#include "winplat/resources.h"

namespace winplat::detail {

// The tables the program registered, nullptr when none.
const KmvResourceDirectory* ProgramResources();
// The tables a loaded shared library (a dlopen handle) exports itself, nullptr when none.
const KmvResourceDirectory* NativeModuleResources(void* native);

}  // namespace winplat::detail
