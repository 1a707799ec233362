// Identifiers of KMVShutterTool's resources, shared by its script and its code.
#pragma once

#define IDS_CANNOT_INIT_CAMERA 1
#define IDS_RESERVED_2 2
#define IDS_RESERVED_3 3
#define IDS_RESERVED_4 4
#define IDS_CONFIRM_OPEN_SHUTTER 5
#define IDS_DEVICE_DENIED 6  // no camera found, but a node it may be refuses this user (%1: the nodes)
