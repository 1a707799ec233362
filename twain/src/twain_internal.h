// The process-wide record of the TWAIN layer and the handlers its entry dispatches to.
#pragma once

#include <cstdint>
#include <vector>

#include "twain/twain_source.h"

// Custom capability message of the layer: bring ICAP_PIXELTYPE in line with the transfer frame.
inline constexpr TW_UINT16 MSG_SYNCPIXELTYPE = 0x8000;

struct MemoryLimits {
  TW_UINT32 min = 0, max = 0, preferred = 0;
  TW_UINT32 acceptedLength = 0;  // the buffer length last accepted
};

// Where a memory transfer stands.
struct StripPosition {
  uint32_t row = 0;   // next row to deliver
  bool done = false;  // the strip that reached the bottom was delivered
};

struct TwainSource {
  CTwainApplication* app = nullptr;
  TW_UINT16 state = 3;
  TW_UINT16 conditionCode = TWCC_SUCCESS;
  TW_IDENTITY application{};  // copy of the connected application's identity; Id 0: none
  TW_IDENTITY own{};
  char refusedName[34] = {};  // the last application turned away
  TW_ENTRYPOINT entry{};      // the source manager's entries (DAT_ENTRYPOINT); Size 0 until given
  bool cameraStarted = false;  // StartCamera succeeded and StopCamera has not run since

  int32_t pendingCount = 0;
  bool memoryTransferStarted = false;
  bool transferInProgress = false;  // a memory transfer's first strip or a gallery hand-over, until the end
  CameraImage* PendingTransferImage = nullptr;
  CameraImage* PreviousTransferImage = nullptr;
  bool pendingDelivered = false;  // the pending image reached the application whole
  TransferFrame frame;

  MemoryLimits limits;
  StripPosition strip;
  TW_SETUPFILEXFER fileSetup{};

  // An enable without the user interface posted its acquisition (twRunAfterCall).
  bool acquisitionPosted = false;
  // Notifications raised inside the current call, sent after it.
  std::vector<TW_UINT16> outbox;
  int callDepth = 0;
};

TwainSource& twSource();

// ---- State machine (ds_entry.cpp) ----
// Announces `count` transfers (state 6): MSG_XFERREADY to the application.
void twPostXferReady(int32_t count);
// Sends a notification now, or after the call in progress.
void twNotify(TW_UINT16 msg);
void twFreePendingImage();
// After the last transfer: the transfer-in-progress flag is cleared, the application re-arms.
void twEndTransfers();
// The message box of the layer for its own codes (9504-9506).
void twErrorBox(int code, const char* applicationName, const char* refusedName);
// The frame's pixel code from the image-type setting.
void twPixelCodeFromColorSetting();
// The frame refreshed from the pending image.
TransferFrame& twRefreshTransferFrame();

// ---- Memory of the source manager (memory.cpp) ----
TW_HANDLE twAlloc(TW_UINT32 size);
void twFree(TW_HANDLE handle);
void* twLock(TW_HANDLE handle);
void twUnlock(TW_HANDLE handle);
// Bytes of a block the application handed over, 0 when its size cannot be known.
size_t twKnownSize(TW_HANDLE handle);

// ---- Capabilities (capabilities.cpp) ----
TW_UINT16 twCapability(TW_UINT16 msg, TW_CAPABILITY* cap);
void twResetAllCapabilities();
void twSyncPixelTypeFromFrame();
// Manufacturer of the connected application (for the current-value rule of enumerations).
bool twApplicationIsOurs();
// Pixels in one unit of the negotiated ICAP_UNITS at the image's resolution (1 for pixels).
double twPixelsPerUnit();
// The image's frame, the whole image (which is what every transfer delivers), in the negotiated
// units.
TW_FRAME twImageFrame();
// A frame an application asks for, in the negotiated units: TWRC_SUCCESS when it is the image's
// frame (to the pixel), TWRC_CHECKSTATUS for another frame (the image's is used), TWRC_FAILURE
// when it is no frame (an edge below 0, or edges not ascending).
TW_UINT16 twMatchFrame(const TW_FRAME& frame);
// Whether a file format is among those ICAP_IMAGEFILEFORMAT offers.
bool twFileFormatOffered(TW_UINT16 format);

// ---- Transfers (transfers.cpp) ----
TW_UINT16 twImageInfo(TW_IMAGEINFO* info);
TW_UINT16 twImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout);
TW_UINT16 twImageNativeXfer(TW_HANDLE* handle);
TW_UINT16 twSetupMemXfer(TW_SETUPMEMXFER* setup);
TW_UINT16 twImageMemXfer(TW_IMAGEMEMXFER* xfer);
TW_UINT16 twSetupFileXfer(TW_UINT16 msg, TW_SETUPFILEXFER* setup);
TW_UINT16 twImageFileXfer();
TW_UINT16 twPalette8(TW_UINT16 msg, TW_PALETTE8* palette);
// The file setup a file transfer uses: the default is stored first when none is.
TW_SETUPFILEXFER& twStoredFileSetup();
// The layout the pending image is transferred in: 264, 270, 536 or 554 by its depth; 0 for none.
PixelFormatCode twImagePixelCode(const CameraImage* image);
// Padded bytes of one transferred row of `width` pixels in layout `code`.
uint32_t twPaddedRowBytes(PixelFormatCode code, uint32_t width);

// A failure with its condition code.
inline TW_UINT16 twFail(TW_UINT16 conditionCode) {
  twSource().conditionCode = conditionCode;
  return TWRC_FAILURE;
}
inline TW_UINT16 twSucceed(TW_UINT16 rc = TWRC_SUCCESS) {
  twSource().conditionCode = TWCC_SUCCESS;
  return rc;
}
