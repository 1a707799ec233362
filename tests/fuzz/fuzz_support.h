// Shared by the fuzz targets: a scratch folder of the process (in memory where the machine has
// one), quiet message boxes, and the check of a property beyond "no crash".
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

// A folder of this process's own, made on first use.
const std::string& ScratchFolder();

// Writes bytes to a file of the scratch folder and returns its path.
std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size);

// The bytes of a file; empty when it cannot be read.
std::string FileText(const std::string& path);

// Message boxes answer OK without a word (the programs' errors are part of what is fuzzed).
void QuietMessageBoxes();

// A property that does not hold is a finding, as a crash is.
#define FUZZ_CHECK(condition, what)                                                    \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

}  // namespace fuzzsupport
