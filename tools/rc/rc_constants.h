// The Windows constants a resource script may use without including the platform headers:
// window, dialog and control styles, virtual keys, menu and version values (public values).
#pragma once

#include <cstdint>
#include <string>

namespace kmvrc {

bool LookupConstant(const std::string& name, int64_t* value);

// Header names that stand for the platform's headers: their constants are built in.
bool IsSystemHeader(const std::string& name);

}  // namespace kmvrc
