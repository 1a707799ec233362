// CKMV2AppCore: the camera application object without its windows. It owns what outlives every
// window (the state with the camera handle, the settings store, the image tools, the capture
// processing, the image-processing library) and carries the start of the program before its main
// window, the opening and preparing of the camera, its closing, and the camera steps of the
// captures and calibrations that the main window runs. The application object with windows builds
// on it; the windows only call these pieces.
#pragma once

#include "camera/records.h"
#include "iprxt/loader.h"
#include "kmv2/capture_sequence.h"
#include "kmv2/app_context.h"
#include "kmv2/capture_processing.h"
#include "kmv2/image_tools.h"
#include "kmv2/settings_store.h"

// Exposure table: entry e means an exposure of 1000 / e seconds (index 0 is 20 ms, 17 is 1 s, 26 is
// 8 s); indexed by ShutterSpeedIdx and the exposure slider.
inline constexpr int kExposureIndices = 27;
inline constexpr int ExposureTable[kExposureIndices] = {50000, 40000, 31250, 25000, 20000, 15625, 12500, 10000, 8000,
                                                        6250,  5000,  4000,  3125,  2500,  2000,  1562,  1250,  1000,
                                                        800,   625,   500,   400,   312,   250,   200,   156,   125};

class CKMV2AppCore {
 public:
  CKMV2AppCore();
  // Closes the camera when it is open, frees the preview buffer, the last capture and the
  // image-processing library.
  virtual ~CKMV2AppCore();
  CKMV2AppCore(const CKMV2AppCore&) = delete;
  CKMV2AppCore& operator=(const CKMV2AppCore&) = delete;

  // Loads the image-processing library ("ipRxt.dll") and makes it the one the processing uses.
  // 0, or the loader's error (the module or one of its entries missing); nothing is shown.
  int LoadImageProcessing();
  // The settings of the start: the current set read in full; with CaptureType 0 the image
  // adjustments go back to their defaults.
  void ReadStartupSettings();
  // Opens the camera chosen by the SerialNumber setting (the first one when it is empty, whose
  // serial text then becomes the setting) and prepares it: preview buffer, flat-field table,
  // image-processing library reset, dark-level curve, colour-processing files and tables, control mode, camera
  // gains, progress callback, multi-frame block, sharpening default. 1 when the camera is open and
  // prepared; 0 after a failure, which has been shown (ShowErrorMessage). A failure to open, or a
  // model the application does not drive, leaves the camera closed; a later failure leaves it open
  // for StopCamera.
  int StartCamera();
  // Leaves live preview (a failure is shown) and closes the camera when a device was found; frees
  // the preview buffer.
  void StopCamera();

  // ---- Camera steps of captures and calibrations. The caller has stopped what uses the camera
  // (the live preview, else the remote-trigger poll) and re-arms it afterwards. ----

  // Sensitivity (FilmSpeed), exposure (ShutterSpeedIdx), white-balance mode (ColorTemp) and flash
  // (Flash) to the camera. 1 sent; 0 failed (shown).
  int SendExposure();
  // Everything up to the start of an exposure: SendExposure, the capture area as the camera's
  // region, full-frame capture mode, remote capture off, exposure start. 0, or the first failing
  // call's code (not shown; 1 when SendExposure failed, whose message is shown already).
  int PrepareCapture();
  // Flat-field calibration of model types 6 and 8 on an evenly lit field: the camera computes a
  // NumberDataPointsRows x NumberDataPointsCols table, which the store takes, writes into the
  // camera's file and switches on; the camera's region goes back to the capture area. 0, or the
  // camera library's code (not shown): RXTERR_NOTSUPPORTED for other models, RXTERR_TOOBRIGHT /
  // RXTERR_TOODARK for a reference too bright / too dark.
  int CalibrateFlatField();
  // Custom colour temperature from a neutral reference: the camera's white balance measured twice
  // (the second relative to the first), the gains stored as camera-gain settings (x 10000) and
  // written into the master INI, UseCustomWhiteBalance set. 0 done; otherwise the code shown (a
  // camera failure, KMVERR_CALIBRATIONTOOBRIGHT too bright, KMVERR_CALIBRATIONTOODARK too dark).
  int CalibrateColorTemperature();

  // ---- The capture sequence. The caller has stopped what uses the camera and re-arms it. ----

  // The exposure wait of one capture taken at an exposure index (the control panel's slider),
  // with the progress window when one is given (WaitForExposure of capture_sequence.h). 0 waited,
  // 1 cancelled, 68 no progress window.
  int WaitForExposure(int exposureIndex, CaptureProgress* progress);
  // The camera's picture of the exposure that ran: RXT_CaptureDib48 in capture mode `mode`,
  // turned by 180 degrees when RotateImage is on. The image (the caller's), or null with *result
  // the code (0 also when nothing was captured).
  CameraImage* CaptureDib(int mode, int* result);
  // A capture's picture made what every capture path keeps, saves or hands on: the raw image
  // processed at full size to `format` (PrepareProcessing, ProcessImage). The processed image
  // (the caller's), or null when the processing failed, which it has shown; the raw image stays
  // the caller's.
  CameraImage* ProcessCapture(const CameraImage* raw, PixelFormatCode format);
  // The whole sequence with the current settings, for callers without windows (the TWAIN data
  // source without its user interface): PrepareCapture, the wait at ShutterSpeedIdx, the capture in
  // the Resolution mode and its processing to the image type's format. The last capture is freed
  // first and left empty. 0 with *image the processed image (the caller's); otherwise *image is
  // null and the result is the code, not shown: of the preparation (1 when SendExposure failed,
  // whose message is shown), 1 cancelled, 68, the capture's, or RXTERR_OTHER when the processing
  // failed (its failure is shown by the processing).
  int CaptureProcessedImage(CaptureProgress* progress, CameraImage** image);
  // A remote capture cut to the capture area: nothing when the camera's region is the capture
  // area or the region tab is not active; otherwise the capture area (mirrored with RotateImage)
  // cropped out of the image in its stored row order. 1 done or nothing to do, 0 refused.
  int CropToCaptureArea(CameraImage** image, bool regionTabActive);
  // While multi-frame capture is off, the camera's multi-frame block for an exposure index: a dark
  // frame with exposures of a second and more, none below. 0, or the code (not shown).
  int SendExposureMultiFrame(int exposureIndex);
  // The picture of an objective calibration, 8 bits per sample (24-bit colour, or 8-bit grey for
  // the grey image types), sharpened at level 100: the camera's region set to the capture area,
  // the exposure started, the wait (types 6 and 8), the capture and its processing. Nothing is
  // captured when the wait did not end normally. The image (the caller's), or null with *result
  // the code, not shown (0 when nothing came).
  CameraImage* CaptureObjectiveImage(CaptureProgress* progress, int* result);

  KmvAppContext app;
  CSettingsStore store{app};
  CImageTools tools{app, store};
  CCaptureProcessing processing{app, store, tools};
  ipRxtModule imageProcessing;
  // The camera's control-mode flag as read at start; written back when the main window closes.
  int savedControlMode = 1;
  // The camera library's progress callback that StartCamera installs (the windows' progress
  // window); none until they set it.
  RxtProgressCallback progressCallback = nullptr;
};
