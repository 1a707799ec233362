// A small TWAIN data source for the tests of the source manager. The test copies it into a folder
// under names that choose its behaviour:
//   good*.ds      an ordinary source named after its file
//   protocol3*    reports protocol 3.0 (the manager leaves it out)
//   control-only* reports only DG_CONTROL (left out)
//   failing*      refuses MSG_OPENDS with TWCC_OPERATIONERROR
//   nested*       sends MSG_XFERREADY from inside MSG_ENABLEDS, and again from inside a
//                 DAT_XFERGROUP call
// Every call, and the answer of every notification it sent, is appended to $KMV_TWAIN_FIXTURE_LOG.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "twain/twain.h"

namespace {

TW_IDENTITY g_own{};
TW_IDENTITY g_application{};
TW_ENTRYPOINT g_entry{};

std::string FileName() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&FileName), &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  return path.substr(path.find_last_of('/') + 1);
}

bool Is(const char* prefix) {
  return FileName().rfind(prefix, 0) == 0;
}

void Log(const std::string& line) {
  const char* path = std::getenv("KMV_TWAIN_FIXTURE_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %s\n", FileName().c_str(), line.c_str());
    std::fclose(f);
  }
}

void Identity(TW_IDENTITY* id) {
  *id = TW_IDENTITY{};
  id->Id = g_own.Id;
  id->ProtocolMajor = Is("protocol3") ? 3 : 2;
  id->ProtocolMinor = 0;
  id->SupportedGroups = Is("control-only") ? DG_CONTROL : DG_CONTROL | DG_IMAGE | DF_DS2;
  std::strcpy(id->Manufacturer, "Fixture");
  const std::string name = FileName().substr(0, FileName().find('.'));
  std::strncpy(id->ProductName, name.c_str(), sizeof id->ProductName - 1);
}

void Notify(TW_UINT16 msg) {
  if (!g_entry.DSM_Entry) return;
  const TW_UINT16 rc = g_entry.DSM_Entry(&g_own, &g_application, DG_CONTROL, DAT_NULL, msg, nullptr);
  Log("notified " + std::to_string(msg) + " rc " + std::to_string(rc));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                                                      TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  Log("call " + std::to_string(DAT) + " " + std::to_string(MSG) + (pOrigin ? "" : " no origin"));
  if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_GET) {
    Identity(static_cast<TW_IDENTITY*>(pData));
    return TWRC_SUCCESS;
  }
  if (DG == DG_CONTROL && DAT == DAT_ENTRYPOINT && MSG == MSG_SET) {
    g_entry = *static_cast<TW_ENTRYPOINT*>(pData);
    Log("entrypoint size " + std::to_string(g_entry.Size) + (g_entry.DSM_MemAllocate ? " memory" : ""));
    return TWRC_SUCCESS;
  }
  if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_OPENDS) {
    if (Is("failing")) return TWRC_FAILURE;
    Identity(&g_own);
    g_own.Id = static_cast<TW_IDENTITY*>(pData)->Id;
    g_application = *pOrigin;
    return TWRC_SUCCESS;
  }
  if (DG == DG_CONTROL && DAT == DAT_STATUS && MSG == MSG_GET) {
    static_cast<TW_STATUS*>(pData)->ConditionCode = Is("failing") ? TWCC_OPERATIONERROR : TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (DG == DG_CONTROL && ((DAT == DAT_USERINTERFACE && MSG == MSG_ENABLEDS) || DAT == DAT_XFERGROUP)) {
    if (Is("nested")) Notify(MSG_XFERREADY);
    return TWRC_SUCCESS;
  }
  if (DG == DG_CONTROL && DAT == DAT_EVENT && MSG == MSG_PROCESSEVENT) return TWRC_NOTDSEVENT;
  return TWRC_SUCCESS;
}

// The test sends notifications of this source from outside any call of the application.
extern "C" __attribute__((visibility("default"))) TW_UINT16 FixtureNotify(TW_UINT16 msg) {
  Notify(msg);
  return TWRC_SUCCESS;
}
