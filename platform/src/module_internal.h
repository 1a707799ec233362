// Module handles as the platform's own pieces see them.
#pragma once

#include "winplat/types.h"

namespace winplat::detail {

// The native (dlopen) handle of a module; nullptr for the program itself and for unknown handles.
void* NativeHandle(HMODULE module);
// True for GetModuleHandleA(NULL).
bool IsProgram(HMODULE module);

}  // namespace winplat::detail
