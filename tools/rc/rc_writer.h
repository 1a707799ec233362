// Writes the compiled tables as C++ and the Make-style dependency file.
#pragma once

#include <string>
#include <vector>

#include "rc_model.h"

namespace kmvrc {

enum class OutputKind {
  Program,  // tables registered as the program's own before main()
  Module,   // tables exported as the module's resource directory, and nothing else
};

std::string GenerateCpp(const Script& script, OutputKind kind, const std::string& scriptPath,
                        const std::string& symbolTag);
std::string GenerateDepfile(const std::string& target, const std::vector<std::string>& deps);

}  // namespace kmvrc
