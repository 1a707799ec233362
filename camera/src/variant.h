// What tells the library's two builds apart: the programs' build, and the shutter tool's (which
// starts COM in the device client, tolerates no power-on reset at open, and takes the client's
// sense after a failed raw request). One definition per build, each in its own file.
#pragma once

namespace rxt {

struct LibraryVariant {
  bool toleratePowerOnReset;   // RXT_Init goes on after a power-on unit attention
  bool comInClient;            // COptocamIOClient starts and ends COM, RXTIO_Start/Stop do not
  bool rawFailureTakesClientSense;  // RXTS_ExecuteRaw copies the client's sense after a failure
};

extern const LibraryVariant kVariant;

}  // namespace rxt
