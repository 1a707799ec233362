/*
 * Keeps one list of device node names behind a mutex and turns it into text for messages. Setting
 * replaces the whole list; readers take a copy, so the text is built without the lock.
 */
#include "winplat/device_access.h"

#include <mutex>

#include "winplat/resources.h"

namespace {
std::mutex g_mutex;
std::vector<std::string> g_denied;
}  // namespace

namespace winplat {

void SetDeniedDeviceNodes(std::vector<std::string> nodes) {
  std::lock_guard lock(g_mutex);
  g_denied = std::move(nodes);
}

std::vector<std::string> DeniedDeviceNodes() {
  std::lock_guard lock(g_mutex);
  return g_denied;
}

std::string DeniedDeviceNodesText() {
  std::string text;
  for (const std::string& node : DeniedDeviceNodes()) {
    if (!text.empty()) text += ", ";
    text += node;
  }
  return text;
}

std::string DeniedDeviceMessage(UINT stringId) {
  const std::string nodes = DeniedDeviceNodesText();
  // An empty list gives empty text without formatting the string.
  return nodes.empty() ? std::string() : FormatResString(stringId, {nodes});
}

}  // namespace winplat
