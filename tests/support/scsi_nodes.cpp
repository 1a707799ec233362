/*
 * Builds a temporary root with SCSI generic nodes: sg0 and sg1 are files of mode 0 with a type
 * under sys, sg2 is a fifo open to all without one. It then lets other users into the folders and
 * prepares a home for the unprivileged user, with a copy of the registry store.
 */
#include "testsupport/scsi_nodes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "testsupport/child.h"

namespace testsupport {

namespace {

void Node(const std::string& root, const std::string& name, int type) {
  const std::string node = root + "/dev/" + name;
  WriteFile(node, "");
  const std::string device = root + "/sys/class/scsi_generic/" + name + "/device";
  std::filesystem::create_directories(device);
  WriteFile(device + "/type", std::to_string(type) + "\n");
  if (chmod(node.c_str(), 0) != 0) throw std::runtime_error("chmod " + node);
}

}  // namespace

DeniedScsiNodes::DeniedScsiNodes() {
  const std::string root = root_.path();
  std::filesystem::create_directories(root + "/dev");
  Node(root, "sg0", 0);
  Node(root, "sg1", 6);
  const std::string fifo = root + "/dev/sg2";
  // The umask cuts the mode given to mkfifo; chmod sets it in full.
  if (mkfifo(fifo.c_str(), 0666) != 0 || chmod(fifo.c_str(), 0666) != 0) throw std::runtime_error("mkfifo " + fifo);
  // Every folder on the way is open to the unprivileged user (a temporary folder is its maker's
  // only); its own folder is its alone.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_directory()) chmod(e.path().c_str(), 0755);
  // The iterator does not yield the root itself.
  chmod(root.c_str(), 0755);
  const std::string home = UserFolder();
  std::filesystem::create_directories(home);
  const UnprivilegedIds user = UnprivilegedUser();
  if (const char* store = std::getenv("KMV_REGISTRY"); store && *store) {
    const std::string copy = home + "/registry.reg";
    if (FileExists(store)) WriteFile(copy, ReadFile(store));
    if (FileExists(copy) && chown(copy.c_str(), user.uid, user.gid) != 0) throw std::runtime_error("chown " + copy);
    // Set even when the store does not exist yet and nothing was copied.
    registry_.emplace("KMV_REGISTRY", copy);
  }
  // Owning the folder does not give the user the files in it, hence the separate chown of the copy
  // above.
  if (chown(home.c_str(), user.uid, user.gid) != 0 || chmod(home.c_str(), 0700) != 0)
    throw std::runtime_error("chown " + home);
}

}  // namespace testsupport
