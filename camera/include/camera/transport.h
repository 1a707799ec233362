// The transport object: the one object (per process) through which the library reaches the
// device I/O component and in which the raw-image side keeps its state; and the plain RXTIO_
// functions over it, which all tolerate a missing object (scERR_STI_INIT, or nothing for the void
// ones). Every integer result of an RXTIO_ function passes through RXTIO_MapResult.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/image_buffer.h"
#include "camera/optocamio_client.h"
#include "camera/records.h"
#include "winplat/globalmem.h"

namespace rxt {
class FlatFieldRows;
}

class CCameraTransport {
 public:
  CCameraTransport();
  ~CCameraTransport();
  CCameraTransport(const CCameraTransport&) = delete;
  CCameraTransport& operator=(const CCameraTransport&) = delete;

  // Prepares the raw pipeline's state. S_OK.
  HRESULT Initialize();
  // Frees the pipeline's state and the client's interface.
  void Shutdown();
  RodEzStatus CreateComponent();
  // Attaches the device; then reads its serial text (kept when the read succeeds) and, once per
  // object, its sensor geometry. `modelType` (0: unknown) gives the sensor size when the camera
  // has no geometry block. The attach status.
  RodEzStatus SelectDevice(const RodEzDeviceRecord& record, int modelType = 0);
  // READ 80h/06 once per object (while sensor pixels are 0); a camera without it: black level from
  // the calibration block (field at 74 shifted left by 2) and the model's sensor size (1290 x 1608
  // for an unknown model). *pixels = sensor pixels; the status of the last READ.
  RodEzStatus ReadSensorGeometry(int16_t* pixels, int modelType = 0);
  // The serial text read again from the camera (at least RXT_SERIAL_TEXT_SIZE bytes; at most 19
  // characters; also on failure, empty then).
  RodEzStatus GetCameraSerial(char* text);
  void SetReportProgress(int on) { reportProgress_ = on; }

  // The client's operations.
  RodEzStatus Execute(RodEzScsiRequest* request) { return client_.ExecuteRaw(request); }
  RodEzStatus GetDeviceList(RodEzDeviceNode** list, int* count) { return client_.GetDeviceList(list, count); }
  void FreeDeviceList(RodEzDeviceNode* list) { client_.FreeDeviceList(list); }
  RodEzStatus GetDeviceCount(int* count) { return client_.GetDeviceCount(count); }
  RodEzStatus GetDeviceString(int index, int kind, char* text, size_t size) {
    return client_.GetDeviceString(index, kind, text, size);
  }
  RodEzStatus FindDeviceById(int16_t* position, int16_t id);
  void GetSenseData(uint8_t out[20]) const { client_.GetSense(out); }

  CCameraIOClient& Client() { return client_; }
  int16_t SensorLines() const { return sensorLines_; }
  int16_t SensorPixels() const { return sensorPixels_; }
  uint16_t BlackLevel() const { return blackLevel_; }
  const char* Serial() const { return serial_; }
  RxtProgressCallback ProgressCallback() const { return progressCallback_; }
  void SetProgressCallback(RxtProgressCallback callback) {
    progressCallback_ = callback;
    cancelRequest_ = 0;
  }
  int32_t CancelRequest() const { return cancelRequest_; }
  void SetCancelRequest(int32_t on) { cancelRequest_ = on; }
  int32_t ReportProgress() const { return reportProgress_; }
  // The largest sample value of the sensor geometry (16383 when unknown).
  uint16_t LargestSample() const { return geometryWords_[2] ? geometryWords_[2] : 16383; }

  // ---- Raw readout (raw_readout.cpp). Results are device statuses or HRESULTs. ----
  // Polls the buffer status every 100 ms until it reports a stored image: S_OK, the failing READ's
  // status, scERR_TIMEOUT_WAIT when none came within limitMs, ERROR_CANCELLED on a cancel request
  // (cleared). While the camera is not ready the progress callback gets the share of the limit
  // passed (0 first, 100 at the end).
  HRESULT WaitUntilReady(uint32_t limitMs);
  // The 16-bit image of the current window (steps not applied) in a new RawImageBlock; the block is
  // handed over also after a failed chunk. E_INVALIDARG for a window the sensor cannot have read,
  // E_OUTOFMEMORY.
  HRESULT ReadRawImage16(HGLOBAL* block);
  // The 8-bit frame of the current window (decimated by its steps); the locked block's address
  // (release: GlobalHandle, GlobalUnlock, GlobalFree) or NULL; *status the last status.
  uint8_t* ReadRawImage8(HRESULT* status);
  // A 16-bit block reduced by 2 or 4 in both directions into a new block of the same phase.
  // E_FAIL for another mode or block, E_OUTOFMEMORY.
  HRESULT BinRawImage(HGLOBAL source, int mode, HGLOBAL* binned);
  // Preview frames into a 24-bit image; flag 1: the first camera row to the last image row.
  HRESULT ReadColorPreview(CameraImage* image, int flag);
  HRESULT ReadGreyPreview(CameraImage* image, int flag);

  // ---- Colour pipeline (color_pipeline.cpp) ----
  // Full demosaic of a locked 16-bit block, flat field first when on; flag 1 = rotate by 180.
  HRESULT DemosaicDib(uint8_t* raw, CameraImage* image, int flag);
  // The same picture, but the block is left as it was read: the flat field is applied to each raw
  // row as the demosaic reads it (one pass over the block instead of two).
  HRESULT DemosaicDibLeavingRaw(const uint8_t* raw, CameraImage* image, int flag);
  HRESULT FastDemosaicDib(const uint8_t* raw, CameraImage* image, int flag);
  void SetProcessingTables(const uint8_t* tone65, const float* inputPoints, const float* matrix3x3,
                           const float* outputPoints);
  HRESULT SetColorMatrixMode(int mode);
  const double (&BayerMatrix() const)[3][4] { return bayerMatrix_; }
  const float (&CombinedMatrix() const)[3][4] { return combined_; }
  const float* InputCurve() const { return inputCurve_; }
  const uint8_t* OutputCurve() const { return outputCurve_; }

  // ---- Flat field (flat_field.cpp) ----
  void EnableFlatField(int on) { flatFieldOn_ = on; }
  int32_t FlatFieldOn() const { return flatFieldOn_; }
  // Registers a grid under a name (at most 19 characters, compared without regard to case),
  // replacing one of that name. E_INVALIDARG (sizes outside 3..200, NULL), E_OUTOFMEMORY.
  HRESULT SetFlatFieldTable(const char* name, const float* table, int rows, int columns);
  // The grid of a registered name, NULL when none.
  const float* FlatFieldTable(const char* name, int* rows, int* columns) const;
  HRESULT ComputeFlatField(HGLOBAL block, int rows, int columns, float* table);
  // The flat field of a raw block, row by row: left inactive while correction is off, when no table
  // is registered for the block's camera (its serial text) or when the block has no place on the
  // sensor. S_OK; E_HANDLE (NULL block while on); E_OUTOFMEMORY.
  HRESULT FlatFieldRowsOf(const uint8_t* raw, rxt::FlatFieldRows* rows) const;
  // Applies the flat field to the block in place.
  HRESULT ApplyFlatField(uint8_t* raw);

 private:
  struct FlatFieldNode {
    char name[RXT_SERIAL_TEXT_SIZE];
    uint16_t rows;
    uint16_t columns;
    std::vector<float> table;
  };
  // One chunked read of `lines` rows of rowBytes into dst (16-bit samples swapped to host order).
  HRESULT ReadChunks(uint8_t* dst, size_t lines, size_t rowBytes, size_t chunkLines, bool swap16);
  // The current window, checked against the sensor: E_INVALIDARG for a window no sensor read
  // could fill (no lines, no pixels, a step of 0, beyond the sensor and its border).
  HRESULT ReadCheckedWindow(ScanWindowRecord* window, bool stepped);
  void FillRawHeader(uint8_t* block, size_t lines, size_t pixels, int bytesPerSample, const ScanWindowRecord& w);
  uint8_t* ReadFrame8(HRESULT* status, bool keepOnChunkFailure);
  // The two demosaics: the flat field applied to the block first (correctInPlace, the block's
  // writable address) or, without it, to each raw row as the demosaic reads it.
  HRESULT Demosaic(const uint8_t* raw, CameraImage* image, int flag, uint8_t* correctInPlace);

  RxtProgressCallback progressCallback_;
  int32_t cancelRequest_;
  int32_t reportProgress_;
  CCameraIOClient client_;
  double bayerMatrix_[3][4];
  float userMatrix_[3][3];
  uint16_t blackLevel_;
  int16_t sensorLines_;
  int16_t sensorPixels_;
  char serial_[RXT_SERIAL_TEXT_SIZE];
  uint16_t geometryWords_[3];  // the geometry words at 4 and 6 and the largest sample value
  float combined_[3][4];
  float inputCurve_[256];
  uint8_t outputCurve_[1024];
  int32_t flatFieldOn_;
  std::vector<FlatFieldNode> flatFields_;
};

// The transport object, nullptr outside RXTIO_Start ... RXTIO_Stop.
CCameraTransport* RXTIO_Transport();

// Starts COM and the transport object and creates the component. scERR_STI_INIT when COM or the
// component cannot be had, RXTERR_NOMEMORY without memory; else the component's Initialize status.
// An object that exists already is used again.
[[nodiscard]] int RXTIO_Start();
// Destroys the transport object and ends COM; nothing when there is no object.
void RXTIO_Stop();
// The client's last sense bytes (20). 0.
[[nodiscard]] int RXTIO_GetSenseData(uint8_t* out20);
// Attaches a device, reads its serial text and sensor geometry (CCameraTransport::SelectDevice).
[[nodiscard]] int RXTIO_SelectDevice(const RodEzDeviceRecord* record, int modelType = 0);
void RXTIO_ReleaseDevice();
// A raw request, straight to the component.
[[nodiscard]] int RXTIO_Execute(RodEzScsiRequest* request);
// The device list (mask ignored: always 1) and the number of all its nodes.
[[nodiscard]] int RXTIO_GetDeviceList(RodEzDeviceNode** list, int* count, int mask);
void RXTIO_FreeDeviceList(RodEzDeviceNode* list);
[[nodiscard]] int RXTIO_GetDeviceCount(int* count);
[[nodiscard]] int RXTIO_GetDeviceString(int index, int kind, char* text, size_t textSize);
// Position of the listed device with this id (among all nodes); scERR_NOT_FOUND when none,
// *position -1.
[[nodiscard]] int RXTIO_FindDeviceById(int16_t* position, int16_t id);
// Reads the scan window, resets it to the whole sensor (factors and steps 1, 8 at byte 21, 16
// bits, flags 0; exposure, white-balance mode and one-shot flag kept) and writes it back.
[[nodiscard]] int RXTIO_ResetScanWindow();
// Installs the progress callback and clears the cancel request (nothing without the object).
void RXTIO_SetProgressCallback(RxtProgressCallback callback);
// The serial text read again from the camera (at least RXT_SERIAL_TEXT_SIZE bytes).
[[nodiscard]] int RXTIO_GetCameraSerial(char* text);
// The same for the application: types 6 and 8 only (else RXTERR_NOTSUPPORTED); a power-on unit
// attention counts as success.
[[nodiscard]] int RXT_GetCameraSerial(CameraHandle* handle, char* text);
