// The camera library functions that only the downloaders' copy of the library has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/records.h"

// INQUIRY (12h, 36 bytes of standard data) through RXTS_Execute. RXTERR_NOTOPEN when the camera
// is not open.
[[nodiscard]] int RXTS_Inquiry(CameraHandle* handle, uint8_t* data36);
// SEND DIAGNOSTIC with the self-test bit (1Dh 04h), no data. RXTERR_NOTOPEN when the camera is
// not open.
[[nodiscard]] int RXTS_SendDiagnostic(CameraHandle* handle);
// The device I/O component's text of a status: 1 with a text, 0 without; scERR_STI_INIT when
// there is no transport object or no component.
[[nodiscard]] int RXTIO_GetErrorText(char* text, int code, size_t size);
