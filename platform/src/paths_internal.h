// Places as the platform's own pieces and its tests see them.
#pragma once

#include <string>

namespace winplat::detail {

// Puts the installation folder elsewhere, for tests of the machine registry store ("": back to
// the folder above the platform library's own).
void SetInstallationFolder(const std::string& folder);

}  // namespace winplat::detail
