// The TWAIN layer of the data source EKMV_T: its one entry (every triplet the source manager
// passes), the TWAIN state machine, capability negotiation, the image transfers, and the bridge
// through which the camera application hands an image to the TWAIN application.
//
// The layer is plain functions over one process-wide record (TwainSource). It calls the camera
// application around it through CTwainApplication, which the data source's application object
// implements. Every call of the layer comes from one thread at a time: the source's entry holds
// a lock for its whole call.
#pragma once

#include <string>
#include <vector>

#include "iprxt/iprxt.h"
#include "kmv2/image_buffer.h"
#include "twain/twain.h"

// Geometry and pixel layout of the image to transfer.
struct TransferFrame {
  int32_t left = 0, top = 0, right = 800, bottom = 600;  // pixels
  int32_t layoutUnit = 0;                                // divisor of layout frames; 0: pixels
  int32_t resolution = 300;                              // dots per inch reported for the image
  PixelFormatCode pixelCode = 0;
};

// What creating the camera window came to.
enum class CameraWindowResult { kCreated, kNoDisplay, kFailed };

// The camera application around the TWAIN layer: its application object in the data-source build.
class CTwainApplication {
 public:
  virtual ~CTwainApplication() = default;

  // MSG_OPENDS: reads the settings and opens and prepares the camera. 1 when it is ready; 0 after
  // a failure, which has been shown to the user.
  virtual int StartCamera() = 0;
  // MSG_CLOSEDS: closes what StartCamera opened.
  virtual void StopCamera() = 0;
  // The image-type setting ("Color": 0 48-bit colour, 1 24-bit colour, 2 16-bit grey, 3 8-bit grey).
  virtual int ColorSetting() = 0;
  // The folder images are saved to (with its trailing '/'): the default folder of a file transfer.
  virtual std::string ImagesFolder() = 0;
  // Whether the camera answers now (asked of the device, not remembered from an earlier call).
  virtual bool CameraOnline() = 0;
  // The size in pixels of the image the next capture makes with the current settings; false
  // when it cannot be known (no camera open).
  virtual bool NextImageSize(int* width, int* height) = 0;

  // The camera window, from MSG_ENABLEDS with the user interface to MSG_DISABLEDS or a close request.
  virtual bool CameraWindowExists() = 0;
  virtual void ShowCameraWindow() = 0;  // shown and focused
  // The window starts with the kind of image negotiated (pixelCode: 264 grey, 536 colour), at the
  // depth of the image-type setting.
  virtual CameraWindowResult CreateCameraWindow(PixelFormatCode pixelCode) = 0;
  // Closes an open Enhance window and destroys the camera window.
  virtual void HideCameraWindow() = 0;
  // MSG_PROCESSEVENT: true when the event was the source's (its keyboard input).
  virtual bool ProcessEvent(TW_MEMREF event) = 0;
  // After the last transfer ended: the remote-trigger poll is armed again where the settings ask.
  virtual void TransfersEnded() = 0;
  // The source was disabled or closed: the images the application object keeps for its windows
  // go, and the files kept for the next large image buffers, so that nothing of the source stays
  // in the temporary folder.
  virtual void ReleaseImages() = 0;

  // MSG_ENABLEDS without user interface: one capture with the current settings through the capture
  // sequence, processed into pixelCode (264, 270, 536/792 or 554); progress is shown only when
  // indicators is true and a display is there. The image, or NULL with *result the camera
  // library's code (1: cancelled).
  virtual CameraImage* CaptureWithoutWindow(PixelFormatCode pixelCode, bool indicators, int* result) = 0;

  // Writes the image as the file transfer asks (TWFF_TIFF or TWFF_BMP). 0 written, 1 cancelled,
  // other values failed.
  virtual int WriteTransferFile(const std::string& path, TW_UINT16 format, CameraImage* image) = 0;

  // The call of the source's entry in progress raised notifications or posted an acquisition:
  // once that call has returned to the source manager, twRunAfterCall and twTakeNotifications
  // (under the source's lock) and then twSendNotifications (without it) are to run. The
  // acquisition may show progress windows: it runs where the windows live.
  virtual void RunAfterCall() = 0;
  // A message box of the source (caption: the program title); shown only where a user can see it.
  virtual void ShowMessage(const std::string& text) = 0;
};

// ---- The entry and the application's bridge ----

// Forgets every connection, image and negotiated value: the record as the library starts with it
// (state 3), attached to the application object. The identity is filled from the string table.
void twResetSource(CTwainApplication* app);

// The module goes, with the end of the process: the images the source still holds go, and with
// them their temporary files.
void twUnloadSource();

// The body of DS_Entry. The caller (the module's export) turns exceptions into TWRC_FAILURE.
TW_UINT16 twEntry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
// DS_Entry's answer to an exception that escaped the layer: TWRC_FAILURE with TWCC_BUMMER.
TW_UINT16 twFailedByException();

// A finished image for the TWAIN application; the data source owns it from here on. It becomes the
// pending transfer and MSG_XFERREADY announces it. While a transfer is running (state 7) the image
// is refused: the result is 0 and the caller keeps it. 1 taken. An earlier image the caller did not
// forget with twFreePreviousTransferImage is freed.
int TransferToApplication(CameraImage* image);
// The image handed over before the last one, kept until the next hand-over: freed unless it is
// `keep` (the image an Enhance window was opened on).
void twFreePreviousTransferImage(const CameraImage* keep);
// The user closed the camera window: the window goes and the application is asked to close the
// source (MSG_CLOSEDSREQ).
void twRequestClose();
// The user cancelled a capture: no transfer is pending any more.
void twClearPendingXfers();
// A transfer is in progress: a memory transfer delivered its first strip, or the thumbnail gallery
// handed over an image; cleared once the application has ended the transfers.
bool twTransferInProgress();
void twSetTransferInProgress(bool on);
// What a call posted to run once it has returned: the acquisition of an enable without the user
// interface (an image held and not transferred is announced, else one is captured and announced;
// a capture without image asks the application to close the source). Its notifications are
// raised for twTakeNotifications. Nothing when the source was disabled or closed meanwhile.
void twRunAfterCall();
// Whether a call posted an acquisition that has not run yet.
bool twAcquisitionPosted();
// The notifications raised inside the last call, with what sending them needs.
struct TwainNotifications {
  TW_ENTRYPOINT entry{};
  TW_IDENTITY own{}, application{};
  std::vector<TW_UINT16> messages;
};
TwainNotifications twTakeNotifications();
// Sends them through the source manager's entry (the application's callback may call the source).
void twSendNotifications(const TwainNotifications& notifications);

// ---- State the tests and the application object read ----

// MajorNum and MinorNum of an identity's version from the first number of its text ("Software
// Version: V2.1" gives 2 and 1); 0 and 0 without digits.
void twParseVersion(TW_VERSION* version);

TW_UINT16 twState();
TW_UINT16 twConditionCode();
const TW_IDENTITY& twOwnIdentity();
const TW_IDENTITY& twApplicationIdentity();
const CameraImage* twPendingImage();
int twPendingCount();
// The frame as the transfer would report it now (refreshed from the pending image).
TransferFrame twGetTransferFrame();

// ---- Capabilities (the negotiated values the application and transfers use) ----

// The negotiated ICAP_PIXELTYPE at the negotiated ICAP_BITDEPTH as a PixelFormatCode: grey 264
// (8 bits) or 270 (16), colour 536 (24) or 554 (48).
PixelFormatCode twPixelTypeCode();
// Makes the pixel type and bit depth of a PixelFormatCode (264, 270, 536/792 or 554) the
// negotiated ones, as the camera window does with the user's choice. False, and nothing changed,
// when the application's negotiation left that pixel type out or the code is none of these.
bool twSetPixelTypeCode(PixelFormatCode code);
// The current CAP_INDICATORS.
bool twIndicatorsOn();
