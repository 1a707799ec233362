// SCSI generic nodes that the user of a test may not open, for what the programs say then: a
// folder that stands for the system's "/" in the SG_IO backend ($KMV_SG_ROOT), with that backend
// chosen ($KMV_ASPI_BACKEND=sg), for the object's lifetime. It holds
//   dev/sg0  a disk's node, mode 000 (sysfs type 0): no camera, never named
//   dev/sg1  a scanner's node, mode 000 (sysfs type 6): the camera's
//   dev/sg2  a FIFO anyone may open: a node that opens but is no SCSI device
//   home/    the unprivileged user's own folder, with a copy of the registry store the test had
//            ($KMV_REGISTRY names the copy: the build's stores are their maker's only)
// Root opens a mode-000 file: run the program under test in UnprivilegedChildOutput
// (testsupport/child.h).
#pragma once

#include <optional>
#include <string>

#include "testsupport/temp_dir.h"

namespace testsupport {

class DeniedScsiNodes {
 public:
  DeniedScsiNodes();
  DeniedScsiNodes(const DeniedScsiNodes&) = delete;
  DeniedScsiNodes& operator=(const DeniedScsiNodes&) = delete;

  // The camera's node and the disk's, as the programs name them.
  std::string CameraNode() const { return root_.File("dev/sg1"); }
  std::string DiskNode() const { return root_.File("dev/sg0"); }
  // A folder the unprivileged user owns: its home, documents and runtime folder.
  std::string UserFolder() const { return root_.File("home"); }

 private:
  TempDir root_;
  ScopedEnv backend_{"KMV_ASPI_BACKEND", "sg"};
  ScopedEnv rootEnv_{"KMV_SG_ROOT", root_.path()};
  std::optional<ScopedEnv> registry_;
};

}  // namespace testsupport
