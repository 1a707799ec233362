// Device nodes that exist but refuse this process. The bus replacement notes, at each scan, the
// nodes a camera could be that it could not open for lack of permission; a program that finds no
// camera asks for them, so that it can say which node and what gives access rather than that there
// is no device. Result codes are not changed by it: a camera that cannot be opened is still no
// device to every layer above the bus.
#pragma once

#include <string>
#include <vector>

#include "winplat/types.h"

namespace winplat {

// Replaces the nodes of the previous scan (an empty list: every node opened, or none is there).
void SetDeniedDeviceNodes(std::vector<std::string> nodes);

// The nodes of the newest scan that refused this process, in the scan's order.
std::vector<std::string> DeniedDeviceNodes();

// The same for a message: the paths separated by ", "; "" when there are none.
std::string DeniedDeviceNodesText();

// The program's message of that string id with DeniedDeviceNodesText() in place of its %1; ""
// when no node refused this process.
std::string DeniedDeviceMessage(UINT stringId);

}  // namespace winplat
