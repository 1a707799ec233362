// The figures of the About box: the camera's firmware version, the computer's physical memory and
// the free space of the file system that holds the images folder.
#pragma once

#include <cstdint>
#include <string>

#include "camera/records.h"

// Total physical memory in KB (sysinfo); false when the system does not say.
bool PhysicalMemoryKB(uint64_t* kb);
// Space available to the user on the file system holding folder, in KB (statvfs); false when it
// cannot be read.
bool FreeDiskSpaceKB(const std::string& folder, uint64_t* kb);

// Line of the memory figure: string 79 ("%lu KB"), or string 85 when it cannot be read.
std::string MemoryLine();
// Line of the disk figure: string 80 ("%lu KB Free on %s") with the folder (without its
// trailing '/'), or string 85 when it cannot be read.
std::string DiskSpaceLine(const std::string& folder);
// Line of the firmware version: string 99 with the camera's version text; false (and "") when
// the camera does not answer.
bool FirmwareLine(CameraHandle* camera, std::string* line);
