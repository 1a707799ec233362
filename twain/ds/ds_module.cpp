// EKMV_T.ds: the data source's one export. The source manager loads the module into a TWAIN
// application's process and calls DS_Entry for every triplet; loading and the identity query start
// nothing (no thread, device or window): the application object is made at the first call and the
// camera opens at MSG_OPENDS, where windows (its message boxes) become possible.
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>

#include "source_app.h"
#include "source_ui.h"
#include "winplat/boundary.h"
#include "winplat/module.h"
#include "winplat/paths.h"
#include "winplat/resources.h"

static_assert(std::is_same_v<decltype(&DS_Entry), DSENTRYPROC>, "DS_Entry must keep the standard form");

namespace {

// The folder of the module holding `address`, "" when unknown.
std::string FolderOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Where the source's modules and data files are: its own folder, or, for a source installed by
// itself into the TWAIN folder, the program folder its platform library was loaded from.
std::string SourceFolder() {
  const std::string own = FolderOf(reinterpret_cast<const void*>(&DS_Entry));
  if (!winplat::ResolveModulePath((own + "/ipRxt.dll").c_str()).empty()) return own;
  const std::string platform = FolderOf(reinterpret_cast<const void*>(&winplat::ResolveModulePath));
  return platform.empty() ? own : platform;
}

CTwainSourceApp* g_app = nullptr;

// The end of the process, which the module (never unloaded before) goes with: the images the
// source still holds go, and with them their temporary files. It runs before the static objects
// of the module go (registered after they were made). A source busy on another thread at that
// moment is left as it is.
void UnloadSource() {
  std::unique_lock lock(SourceLock(), std::try_to_lock);
  if (lock.owns_lock()) twUnloadSource();
}

// The first call: the process becomes the source's (its folder, its texts) and the layer starts.
void Start() {
  if (g_app) return;
  const std::string folder = SourceFolder();
  winplat::SetProgramFolder(folder);
  HMODULE self = winplat::ModuleFromAddress(reinterpret_cast<const void*>(&DS_Entry));
  if (const KmvResourceDirectory* tables = winplat::ModuleResources(self)) {
    // A host without tables of its own falls back on ours for texts a resource library lacks.
    if (!winplat::ModuleResources(nullptr)) winplat::RegisterProgramResources(tables);
    winplat::SetResourceModule(self);
  }
  g_app = new CTwainSourceApp;  // lives as long as the process: the module stays loaded
  twResetSource(g_app);
  std::atexit(UnloadSource);
}

// The boundary of the component: an exception is answered TWRC_FAILURE with TWCC_BUMMER.
TW_UINT16 Call(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  std::lock_guard lock(SourceLock());
  return winplat::Guarded(
      [&] {
        Start();
        return twEntry(origin, dg, dat, msg, data);
      },
      twFailedByException);
}

// Opening may show a message box: why the camera did not start (not connected, switched off);
// from then on every failure of the camera is shown, not written where a user of an image program
// never looks. Enabling may show windows: the camera window, or a capture's progress when the
// application asks for indicators.
bool MayShowWindows(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if ((dg & DG_MASK) == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS) return true;
  if ((dg & DG_MASK) != DG_CONTROL || dat != DAT_USERINTERFACE || msg != MSG_ENABLEDS || !data) return false;
  if (static_cast<const TW_USERINTERFACE*>(data)->ShowUI) return true;
  std::lock_guard lock(SourceLock());
  return twIndicatorsOn();
}

}  // namespace

KMV_EXPORT TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  // Outside the source's lock: a thread of the source's own may start, and it takes the lock.
  if (MayShowWindows(DG, DAT, MSG, pData)) (void)twainui::Ensure();  // without windows, enabling says so
  if (twainui::CallsGoElsewhere())
    return twainui::RunOnWindowsThread([=] { return Call(pOrigin, DG, DAT, MSG, pData); });
  return Call(pOrigin, DG, DAT, MSG, pData);
}
