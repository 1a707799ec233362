// The library's client of the device I/O component (IOptocamIO): it creates the component,
// attaches its device lazily, retries busy commands, and lists the camera products among the
// component's devices. CCameraIOClient adds the camera's typed reads.
//
// Statuses are the component's 16-bit RodEzStatus values; scERR_STI_INIT whenever the
// interface does not exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/records.h"
#include "rodez/optocamio.h"

// Device text kinds of GetDeviceString.
inline constexpr int RXT_DEVTEXT_NAME = 0;      // vendor and product
inline constexpr int RXT_DEVTEXT_SERIAL = 1;    // serial text read from the camera
inline constexpr int RXT_DEVTEXT_REVISION = 2;  // product revision
inline constexpr int RXT_DEVTEXT_ADAPTER = 3;   // host adapter number, "%x" (4: the same)

// The product text of a listed device: its name after the vendor.
const char* RXT_ProductOfNode(const RodEzDeviceNode* node);
// A camera product ("EKMV", "KMV 2K", "KMV 3K" and their boot-code names, without regard to case).
bool RXT_IsAcceptedProduct(const char* product);

// Tries of an identity read that meets unit attentions (COptocamIOClient::ReadIdentity).
inline constexpr int RXT_IDENTITY_READ_TRIES = 3;

class COptocamIOClient {
 public:
  COptocamIOClient();
  virtual ~COptocamIOClient();
  COptocamIOClient(const COptocamIOClient&) = delete;
  COptocamIOClient& operator=(const COptocamIOClient&) = delete;

  // Creates and initialises the component: 0 (or the component's Initialize status), scERR_STI_INIT
  // when it cannot be created. An existing interface: 0.
  RodEzStatus CreateComponent();
  // Takes the record and attaches its device; the record held before goes to *previous (when
  // given). The attach status.
  RodEzStatus SelectDevice(const RodEzDeviceRecord& record, RodEzDeviceRecord* previous = nullptr);
  // Runs the request member: attach, then up to 100 tries while the device answers busy, one
  // calendar second apart. scERR_BUSY after 100 busy answers.
  RodEzStatus Execute();
  // READ(10) / SEND(10) of a typed block through Execute (the client's 64-byte sense buffer).
  RodEzStatus Read(uint8_t dataType, uint16_t qualifier, uint32_t length, void* buffer);
  RodEzStatus Send(uint8_t dataType, uint16_t qualifier, uint32_t length, const void* buffer);
  // The caller's request as it is: no attach, no retry.
  RodEzStatus ExecuteRaw(RodEzScsiRequest* request);
  // The component's device list (mask 1) and the number of its nodes; none: scERR_NOT_FOUND.
  RodEzStatus GetDeviceList(RodEzDeviceNode** list, int* count);
  void FreeDeviceList(RodEzDeviceNode* list);
  // Number of camera products listed.
  RodEzStatus GetDeviceCount(int* count);
  // A text of the index-th camera product (index among accepted devices), cut to fit textSize.
  // scERR_BAD_PARAM for a negative index, an index past the list or an unknown kind;
  // scERR_NOT_FOUND when there is no such camera. Kind 1 attaches the camera for the read and then
  // the device held before again.
  RodEzStatus GetDeviceString(int index, int kind, char* text, size_t textSize);
  // Forgets the device: record, attached flag and id cleared, CloseDevice.
  void ReleaseDevice();
  // The first 20 bytes of the sense buffer.
  void GetSense(uint8_t out[20]) const;
  // The component's text of a status (IOptocamIO::GetErrorText) into text of size bytes: 1 with a
  // text, 0 without; scERR_STI_INIT when there is no component.
  LONG GetErrorText(char* text, int16_t code, LONG size);

  const RodEzDeviceRecord& Device() const { return device_; }
  bool HasInterface() const { return io_ != nullptr; }

 protected:
  RodEzStatus Attach();
  // The serial text of the attached camera (CCameraIOClient::GetSerialNumber).
  RodEzStatus ReadSerialText(char* text);
  // READ 97h of the camera's identity. A unit attention (a camera just switched on, restarted or
  // switched between its codes reports one to its first command) is not the answer: the read is
  // asked again, RXT_IDENTITY_READ_TRIES times in all. Without this a device scan that reads the
  // serial texts lost a second camera on the first start after power-on.
  RodEzStatus ReadIdentity(uint16_t qualifier, uint32_t length, void* buffer);

  RodEzDeviceRecord device_;
  RodEzScsiRequest request_;
  uint8_t sense_[64];
  IOptocamIO* io_;
};

class CCameraIOClient : public COptocamIOClient {
 public:
  // The serial text (at least RXT_SERIAL_TEXT_SIZE bytes): READ 97h/00 cut after 8 characters;
  // unless it is 1-8 letters and digits, the number of READ 97h/01 printed with "%06dSQ" (the text
  // held another character) or "%ld" (it was empty). The number is printed as the signed 32-bit
  // value it is on the wire, as the cameras' 32-bit programs show it.
  RodEzStatus GetSerialNumber(char* text) { return ReadSerialText(text); }
  // Typed blocks in host order (converted whatever the status).
  RodEzStatus ReadScanWindow(ScanWindowRecord* window);
  RodEzStatus WriteScanWindow(const ScanWindowRecord& window);
  RodEzStatus ReadBufferStatusWord(uint16_t* word);
  RodEzStatus ReadSensorGeometry(SensorGeometryRecord* geometry);
  RodEzStatus ReadCalibrationBlock(uint8_t* block136);
};

// Process-wide attach state (shared by all clients): whether the component has a device
// attached, and which.
bool RXT_ClientAttached();
int16_t RXT_ClientAttachedId();
