// The transport object: the one object (per process) through which the library reaches the
// device I/O component and in which the raw-image side keeps its state; and the plain RXTIO_
// functions over it, which all tolerate a missing object (10002, or nothing for the void ones).
// Every integer result of an RXTIO_ function passes through RXTIO_MapResult.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/optocamio_client.h"
#include "camera/records.h"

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

 private:
  RxtProgressCallback progressCallback_;
  int32_t cancelRequest_;
  int32_t reportProgress_;
  CCameraIOClient client_;
  // The raw pipeline's colour state (matrices, curves, flat-field tables) joins here.
  uint16_t blackLevel_;
  int16_t sensorLines_;
  int16_t sensorPixels_;
  char serial_[RXT_SERIAL_TEXT_SIZE];
  uint16_t geometryWords_[3];  // the geometry words at 4 and 6 and the largest sample value
};

// The transport object, nullptr outside RXTIO_Start ... RXTIO_Stop.
CCameraTransport* RXTIO_Transport();

// Starts COM and the transport object and creates the component. 10002 when COM or the component
// cannot be had, 10137 without memory; else the component's Initialize status. An object that
// exists already is used again.
int RXTIO_Start();
// Destroys the transport object and ends COM; nothing when there is no object.
void RXTIO_Stop();
// The client's last sense bytes (20). 0.
int RXTIO_GetSenseData(uint8_t* out20);
// Attaches a device, reads its serial text and sensor geometry (CCameraTransport::SelectDevice).
int RXTIO_SelectDevice(const RodEzDeviceRecord* record, int modelType = 0);
void RXTIO_ReleaseDevice();
// A raw request, straight to the component.
int RXTIO_Execute(RodEzScsiRequest* request);
// The device list (mask ignored: always 1) and the number of all its nodes.
int RXTIO_GetDeviceList(RodEzDeviceNode** list, int* count, int mask);
void RXTIO_FreeDeviceList(RodEzDeviceNode* list);
int RXTIO_GetDeviceCount(int* count);
int RXTIO_GetDeviceString(int index, int kind, char* text, size_t textSize);
// Position of the listed device with this id (among all nodes); 10009 when none, *position -1.
int RXTIO_FindDeviceById(int16_t* position, int16_t id);
// Reads the scan window, resets it to the whole sensor (factors and steps 1, 8 at byte 21, 16
// bits, flags 0; exposure, white-balance mode and one-shot flag kept) and writes it back.
int RXTIO_ResetScanWindow();
// Installs the progress callback and clears the cancel request (nothing without the object).
void RXTIO_SetProgressCallback(RxtProgressCallback callback);
// The serial text read again from the camera (at least RXT_SERIAL_TEXT_SIZE bytes).
int RXTIO_GetCameraSerial(char* text);
// The same for the application: types 6 and 8 only (else 10140); a power-on unit attention
// counts as success.
int RXT_GetCameraSerial(CameraHandle* handle, char* text);
