// The ASPI replacement module: GetASPI32SupportInfo and SendASPI32Command over the backend that
// $KMV_ASPI_BACKEND names ("sim" or "sg"). Without it the simulated cameras serve when a
// simulated bus is configured ($KMV_SIM_CONFIG, or by a test in this process), else the Linux
// SCSI generic devices.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "backend.h"
#include "kmvsim/bus.h"
#include "sg_backend.h"
#include "winplat/module.h"

namespace {

class NoBackend : public aspi::Backend {
 public:
  int AdapterCount() override { return 0; }
  aspi::AdapterInfo Adapter(int) override { return {}; }
  void Execute(const aspi::ScsiCommand&, aspi::ScsiOutcome* out) override { out->aspiStatus = SS_INVALID_HA; }
};

std::mutex g_mutex;
std::unique_ptr<aspi::Backend> g_backend;

std::unique_ptr<aspi::Backend> SelectBackend() {
  const char* name = std::getenv("KMV_ASPI_BACKEND");
  if (name && *name) {
    if (std::strcmp(name, "sim") == 0) {
      kmvsim::Bus::Instance().EnsureConfigured();
      return aspi::MakeSimBackend();
    }
    if (std::strcmp(name, "sg") == 0) return aspi::MakeSgBackend(aspi::MakeLinuxSgSystem());
    std::fprintf(stderr, "wnaspi32: unknown KMV_ASPI_BACKEND \"%s\" (sim or sg): no host adapters\n", name);
    return std::make_unique<NoBackend>();
  }
  if (kmvsim::Bus::Instance().EnsureConfigured()) return aspi::MakeSimBackend();
  return aspi::MakeSgBackend(aspi::MakeLinuxSgSystem());
}

}  // namespace

// The adapters are found afresh on every call, as a caller opening ASPI expects.
KMV_EXPORT DWORD GetASPI32SupportInfo() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_backend.reset();
  g_backend = SelectBackend();
  return aspi::GetSupportInfo(*g_backend);
}

KMV_EXPORT DWORD SendASPI32Command(void* srb) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_backend) g_backend = SelectBackend();
  return aspi::SendCommand(*g_backend, srb);
}
