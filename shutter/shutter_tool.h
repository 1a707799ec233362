// KMVShutterTool: opens the camera, asks the user, sends the shutter command three times and
// closes the camera. No window of its own: its two questions are message boxes.
#pragma once

#include <cstdint>

#include "camera/records.h"
#include "winplat/types.h"

// The camera's shutter command (E8h, 12-byte CDB: the parameters at bytes 2 and 3, no data).
// RXTERR_NOTOPEN unless the handle is open; else the executor's result.
int RXTS_ShutterCommand(CameraHandle* handle, uint8_t first, uint8_t second);

class CKMVShutterToolApp {
 public:
  // The whole run; FALSE, so that the program ends without a message loop.
  BOOL InitInstance();
};

extern CKMVShutterToolApp theApp;
