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
#include "winplat/boundary.h"
#include "winplat/device_access.h"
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

// The nodes that refused this process are those of the newest scan of the SCSI generic devices;
// a simulated bus has none.
std::unique_ptr<aspi::Backend> SelectBackend() {
  winplat::SetDeniedDeviceNodes({});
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

// The adapters are found afresh on every call, as a caller opening ASPI expects. A failure inside
// (an allocation that fails) is a failed initialization.
KMV_EXPORT DWORD GetASPI32SupportInfo() {
  return winplat::Guarded(
      [] {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_backend.reset();
        g_backend = SelectBackend();
        return aspi::GetSupportInfo(*g_backend);
      },
      static_cast<DWORD>(SS_FAILED_INIT) << 8);
}

// A failure inside (an allocation that fails) completes the request with SS_ERR, so that a caller
// waiting on its status sees it end.
KMV_EXPORT DWORD SendASPI32Command(void* srb) {
  return winplat::Guarded(
      [&] {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_backend) g_backend = SelectBackend();
        return aspi::SendCommand(*g_backend, srb);
      },
      [&] {
        if (srb) static_cast<SRB_Header*>(srb)->SRB_Status = SS_ERR;
        return static_cast<DWORD>(SS_ERR);
      });
}
