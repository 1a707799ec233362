// The simulated cameras' configuration: any text is read or refused with a reason; what is read
// is cameras on addresses of the bus, no two on one.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "kmvsim/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  kmvsim::Config config;
  std::string error;
  if (!kmvsim::ParseConfig(std::string(reinterpret_cast<const char*>(data), size), &config, &error)) {
    FUZZ_CHECK(!error.empty(), "a refusal without its reason");
    return 0;
  }
  std::set<std::pair<int, int>> addresses;
  for (const kmvsim::CameraConfig& c : config.cameras) {
    FUZZ_CHECK(c.model != nullptr, "a camera without a model");
    FUZZ_CHECK(c.adapter >= 0 && c.adapter <= 15 && c.target >= 0 && c.target <= 15, "an address off the bus");
    FUZZ_CHECK(addresses.insert({c.adapter, c.target}).second, "two cameras on one address");
  }
  return 0;
}
