/*
 * Builds the text lines for memory, disk space and firmware from live readings and resource
 * strings. The two KB readers return false on failure, and the memory and disk lines turn that
 * into the "unavailable" string. The firmware line passes failure on to its caller instead.
 */
#include "kmv2/about_figures.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>

#include "camera/tables.h"
#include "kmv2/error_message.h"
#include "kmv2_strings.h"
#include "winplat/resources.h"

bool PhysicalMemoryKB(uint64_t* kb) {
  struct sysinfo info {};
  // totalram counts units of mem_unit bytes, so the product is divided by 1024, and it is widened
  // to 64 bits before multiplying.
  if (sysinfo(&info) != 0) return false;
  *kb = static_cast<uint64_t>(info.totalram) * info.mem_unit / 1024;
  return true;
}

bool FreeDiskSpaceKB(const std::string& folder, uint64_t* kb) {
  struct statvfs fs {};
  if (folder.empty() || statvfs(folder.c_str(), &fs) != 0) return false;
  *kb = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize / 1024;
  return true;
}

std::string MemoryLine() {
  uint64_t kb = 0;
  if (!PhysicalMemoryKB(&kb)) return winplat::LoadResString(IDS_UNAVAILABLE);
  return ReplaceFirst(winplat::LoadResString(IDS_MEMORY_KB), "%lu", std::to_string(kb));
}

std::string DiskSpaceLine(const std::string& folder) {
  uint64_t kb = 0;
  if (!FreeDiskSpaceKB(folder, &kb)) return winplat::LoadResString(IDS_UNAVAILABLE);
  // A lone "/" is kept, so the root still has a name; "/pics//" becomes "/pics".
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // The folder goes in last, so its own text is never searched for a placeholder.
  return ReplaceFirst(ReplaceFirst(winplat::LoadResString(IDS_DISK_FREE), "%lu", std::to_string(kb)), "%s", name);
}

bool FirmwareLine(CameraHandle* camera, std::string* line) {
  line->clear();
  char version[8] = {};
  if (RXT_GetFirmwareVersion(camera, version) != 0) return false;
  *line = winplat::FormatResString(IDS_FIRMWARE_VERSION, {version});
  return true;
}
