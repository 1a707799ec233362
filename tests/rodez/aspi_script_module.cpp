// The scripted ASPI library (see aspi_script.h).
#include "aspi_script.h"
#include "winplat/module.h"

namespace {
// Holds one script per loaded module, so a test and the ASPI layer that load the same library
// share it. Requests are copied before a callback can change them; without callbacks, adapter
// inquiries answer SS_INVALID_HA and commands complete.
AspiScript g_script;
}

KMV_EXPORT AspiScript* AspiScript_Get() {
  return &g_script;
}

KMV_EXPORT DWORD GetASPI32SupportInfo() {
  return g_script.supportInfo;
}

KMV_EXPORT DWORD SendASPI32Command(void* srb) {
  auto* header = static_cast<SRB_Header*>(srb);
  if (header->SRB_Cmd == SC_HA_INQUIRY) {
    auto* ha = static_cast<SRB_HAInquiry*>(srb);
    g_script.haInquiries.push_back(*ha);
    return g_script.haInquiry ? g_script.haInquiry(ha) : SS_INVALID_HA;
  }
  auto* exec = static_cast<SRB_ExecSCSICmd*>(srb);
  g_script.sent.push_back(*exec);
  if (!g_script.exec) return exec->SRB_Status = SS_COMP;
  return g_script.exec(exec);
}
