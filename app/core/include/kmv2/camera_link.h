// The calls of the camera control library that the application's core makes, behind one
// interface: the application installs the link to its open camera (which forwards to the
// library's RXT_ functions with its CameraHandle); without one the core runs as with no camera.
// Every call returns a camera-library result code (0 success).
#pragma once

#include <cstddef>
#include <cstdint>

class CameraLink {
 public:
  virtual ~CameraLink() = default;

  // Model type (0-9) of the camera handle; 0 when no camera is known.
  virtual int ModelType() = 0;

  // RXTS_GetCurrentSenseError: the library's current sense data decoded into an RXTSENSEERR_
  // code (or an unnamed sense key).
  virtual int GetCurrentSenseError() = 0;

  // RXT_GetCameraSerial: the camera's serial text (at most size-1 characters).
  virtual int GetCameraSerial(char* text, size_t size) = 0;
  // RXT_EnableFlatField and RXT_SetFlatFieldTable: the flat-field grid (rows x cols cells of
  // four floats) registered for the open camera, and the correction switched.
  virtual int EnableFlatField(int on) = 0;
  virtual int SetFlatFieldTable(const float* table, uint16_t rows, uint16_t cols) = 0;

  // RXT_SetColorMatrixMode: 1 when the identity matrix file is chosen, else 0.
  virtual int SetColorMatrixMode(int mode) = 0;

  // RXT_GetBlackLevel: the camera's 16-bit black level.
  virtual int GetBlackLevel(uint16_t* level) = 0;
  // RXT_SetUserToneTable (65 bytes) and RXT_SendToneTables.
  virtual int SetUserToneTable(const uint8_t table[65]) = 0;
  virtual int SendToneTables() = 0;
  // RXT_SetProcessingTables: input curves (3 x 256), matrix (9), output curves (3 x 256).
  virtual int SetProcessingTables(const float* inputCurves, const float* matrix, const float* outputCurves) = 0;

  // RXT_GetRoiImageSize: width and height that a capture of the area (percent) would give in the
  // resolution mode.
  virtual int GetRoiImageSize(int left, int top, int right, int bottom, int* width, int* height, int mode) = 0;
};

// No camera: model type 0 and every camera call answers RXTERR_NOTOPEN; the sense data are the
// library's (process-wide).
class NoCameraLink : public CameraLink {
 public:
  int ModelType() override { return 0; }
  int GetCurrentSenseError() override;
  int GetCameraSerial(char* text, size_t size) override;
  int EnableFlatField(int on) override;
  int SetFlatFieldTable(const float* table, uint16_t rows, uint16_t cols) override;
  int SetColorMatrixMode(int mode) override;
  int GetBlackLevel(uint16_t* level) override;
  int SetUserToneTable(const uint8_t table[65]) override;
  int SendToneTables() override;
  int SetProcessingTables(const float* inputCurves, const float* matrix, const float* outputCurves) override;
  int GetRoiImageSize(int left, int top, int right, int bottom, int* width, int* height, int mode) override;
};

namespace kmv2 {
// The camera link of the process (the application object's camera); a NoCameraLink until one is
// installed.
CameraLink& Camera();
// Installs link (nullptr: back to no camera); returns the previous one (nullptr for the default).
CameraLink* SetCamera(CameraLink* link);
}  // namespace kmv2

// Model types of the second and third generation (the "2K" family), which share the files of
// Matrix2K, the flat-field correction and the camera gains RedCameraGain .. BlueCameraGain.
inline bool IsModel2K(int modelType) {
  return modelType == 6 || modelType == 8;
}
