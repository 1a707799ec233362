// CFirmwareDevice: the downloaders' camera object: the list of attached cameras of the family, the
// identity and version reads, the mode changes between boot code and main code, the line-by-line
// downloads of main code, boot code (Motorola S-records) and FPGA configuration (Intel HEX), the
// identity write-back, the reboot and the calibration update. It works on the program's one camera
// handle, which the download sequence opens for each camera in turn.
//
// CFirmwareDevice is romload_2K's; CFirmwareDeviceJx (the earlier model) changes what its camera
// does differently. Results are 16-bit status codes, 0 success: the downloaders' own codes below
// (message ids of the same names), scERR_CHECK_CONDITION (the sense data stay current) and the
// library's and component's codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/records.h"
#include "resource.h"
#include "rodez/optocamio.h"
#include "romload_model.h"
#include "winplat/types.h"

// Status codes of the device.
// 1122: romload_Jx's boot code gate (below 1.87); the boot check of a camera running its boot code
// (boot code newer than the shipped one, which is not replaced).
inline constexpr int kFwBootTooOld = IDS_BOOT_TOO_OLD;
inline constexpr int kFwBootNotRead = IDS_BOOT_NOT_READ;
inline constexpr int kFwMainNotRead = IDS_MAIN_NOT_READ;
inline constexpr int kFwXilinxNotRead = IDS_XILINX_NOT_READ;  // the FPGA name
inline constexpr int kFwSerialNotRead = IDS_SERIAL_NOT_READ;
inline constexpr int kFwSequenceNotRead = IDS_SEQUENCE_NOT_READ;
inline constexpr int kFwMainFormat = IDS_MAIN_FORMAT;  // a line of the image breaks its format
inline constexpr int kFwXilinxFormat = IDS_XILINX_FORMAT;
inline constexpr int kFwXilinxNameNotSent = IDS_XILINX_NAME_NOT_SENT;
inline constexpr int kFwSequenceNotSent = IDS_SEQUENCE_NOT_SENT;
inline constexpr int kFwSerialNotSent = IDS_SERIAL_NOT_SENT;
inline constexpr int kFwBootCodeModel = IDS_BOOT_CODE_MODEL;  // information: the camera runs its boot code
inline constexpr int kFwCalibrationNotRead = IDS_CALIBRATION_NOT_READ;
inline constexpr int kFwCalibrationNotWritten = IDS_CALIBRATION_NOT_WRITTEN;
inline constexpr int kFwBootFormat = IDS_BOOT_FORMAT;
inline constexpr int kFwWrongCode = IDS_MICROCODE_NOT_LOADED;  // the camera does not run the expected code

// What the device asks of the program while it works: the progress dialog's status text and bar,
// the wait cursor and the waits that keep the windows responsive (CAppFw).
class FirmwareDeviceHost {
 public:
  virtual ~FirmwareDeviceHost() = default;
  // The status text of that message id.
  virtual void ProgressStatus(UINT messageId) = 0;
  virtual void ProgressStep() = 0;
  virtual void SetWaitCursor(bool on) = 0;
  // Waits between n and n + 1 seconds of the calendar clock.
  virtual void WaitSeconds(int seconds) = 0;
};

// One camera of the downloader's list: a copy of the component's node, and its position among the
// camera products the component lists (the index of RXTIO_GetDeviceString).
struct FirmwareCamera {
  RodEzDeviceNode node;
  int productIndex;
  const char* DeviceName() const { return node.info.name; }
};

class CFirmwareDevice {
 public:
  CFirmwareDevice(FirmwareDeviceHost& host, const RomloadModel& model);
  virtual ~CFirmwareDevice() = default;
  CFirmwareDevice(const CFirmwareDevice&) = delete;
  CFirmwareDevice& operator=(const CFirmwareDevice&) = delete;

  // The list again from the component: the cameras of the family. The status of the list call.
  [[nodiscard]] virtual int RefreshList();
  // What the component lists for camera `index` of the list again (its name and revision change
  // with the code it runs). The status of the list call; scERR_NOT_FOUND when it is not listed.
  [[nodiscard]] int RefreshCamera(size_t index);
  virtual void FreeList();
  // Downloads of an image (text of `length` bytes).
  [[nodiscard]] virtual int DownloadMain(const char* image, size_t length);
  [[nodiscard]] virtual int DownloadXilinx(const char* image, size_t length);
  [[nodiscard]] virtual int DownloadBoot(const char* image, size_t length);
  // Restarts the camera (with the guard value) and checks that it answers as a camera of the family.
  [[nodiscard]] virtual int Reboot();
  // Writes the camera's values A and B of the camera list into its flash calibration block. Only
  // for a camera whose own serial number was read in this pass; 0 without any command when there
  // is none, when the list has no line of it, or when its A is 0. A failure after the block was
  // opened (C2h) closes it again by restarting the camera.
  [[nodiscard]] virtual int UpdateCalibration(const char* list, size_t length);
  // The text of a status: the component's (its range of codes) or the program's. 1 with a text,
  // else 0.
  virtual int ErrorText(int code, std::string* text);
  // The camera's FPGA name (cut after 8 characters), boot and main code versions (6 characters).
  // romload_2K leaves the camera running its boot code.
  [[nodiscard]] virtual int ReadVersions(char* fpga, char* boot, char* main);
  [[nodiscard]] virtual int ReadXilinxName(char* out);
  [[nodiscard]] virtual int SendDiagnostic();
  virtual int CheckDownloaderVersion() { return 0; }
  [[nodiscard]] virtual int Inquiry(uint8_t* data36);
  [[nodiscard]] virtual int TestUnitReady();
  [[nodiscard]] virtual int Read(uint8_t dataType, uint16_t qualifier, void* buffer, uint32_t length);
  [[nodiscard]] virtual int Send(uint8_t dataType, uint16_t qualifier, const void* buffer, uint32_t length);

  // romload_2K's steps that the sequence calls itself.
  // The serial, sequence number and FPGA name of the camera, after CheckBootMode (whose non-zero
  // result, kFwBootCodeModel included, is returned).
  [[nodiscard]] int ReadIdentity(char* bootVersion);
  // The boot version of a camera running its boot code (kFwBootTooOld when it is newer than the
  // shipped boot code, else kFwBootCodeModel); 0 for a camera running its main code.
  [[nodiscard]] int CheckBootMode(char* version);
  // Writes serial, sequence number and the shipped FPGA name back (after a main or FPGA download).
  [[nodiscard]] int WriteIdentity();
  [[nodiscard]] int EnsureMainMode();
  [[nodiscard]] int EnsureBootMode();
  [[nodiscard]] int SwitchMode();

  // Forgets the identity read from the camera before (each camera starts without one).
  void ForgetIdentity();
  bool IdentityRead() const { return serialRead_; }
  const char* Serial() const { return serial_; }

  const std::vector<FirmwareCamera>& List() const { return list_; }
  CameraHandle& Handle() { return handle_; }
  const RomloadModel& Model() const { return model_; }

 protected:
  // A CHECK CONDITION whose sense decodes to NO SENSE is success.
  [[nodiscard]] static int MapSense(int status);
  [[nodiscard]] int ModeCommand(uint8_t mode);
  [[nodiscard]] int VendorCommand(uint8_t opcode, int direction);
  // Announces a main-code download (mode 0), waits for the camera, sends the lines.
  [[nodiscard]] int SendMainCode(const char* image, size_t length);
  // Sends the lines of an image (SEND 91h); a line that breaks the rules is `formatError`.
  [[nodiscard]] int SendLines(const char* image, size_t length, char first, uint16_t qualifier, int formatError);
  // The INQUIRY product identification (16 characters).
  [[nodiscard]] int InquiryProduct(std::string* product);
  // The list entries the program keeps: names of the family.
  virtual bool KeepsDevice(const char* deviceName) const;
  // An INQUIRY product of the family, in either code (after a reboot, before a calibration update).
  virtual bool FamilyProduct(const std::string& product) const;
  // The boot version of a camera running its boot code: kFwBootTooOld when it is newer than the
  // shipped boot code, else kFwBootCodeModel.
  [[nodiscard]] int BootVersionCheck(char* version);
  [[nodiscard]] int SendGuard(uint8_t dataType, uint16_t qualifier);
  // After a failure while the flash calibration block is open: closes it; returns the failure.
  [[nodiscard]] int CloseFlashCalibration(int failure);

  FirmwareDeviceHost& host_;
  const RomloadModel& model_;
  std::vector<FirmwareCamera> list_;
  char serial_[20] = {};
  uint8_t sequence_[4] = {};
  char fpgaName_[24] = {};
  bool serialRead_ = false;
  CameraHandle handle_{};
};

// romload_Jx's camera object (the EKMV and its boot code).
class CFirmwareDeviceJx : public CFirmwareDevice {
 public:
  CFirmwareDeviceJx(FirmwareDeviceHost& host, const RomloadModel& model) : CFirmwareDevice(host, model) {}

  [[nodiscard]] int DownloadMain(const char* image, size_t length) override;
  [[nodiscard]] int DownloadXilinx(const char* image, size_t length) override;
  [[nodiscard]] int DownloadBoot(const char* image, size_t length) override;
  [[nodiscard]] int ReadVersions(char* fpga, char* boot, char* main) override;
  [[nodiscard]] int ReadXilinxName(char* out) override;

 protected:
  bool KeepsDevice(const char* deviceName) const override;
  bool FamilyProduct(const std::string& product) const override;

 private:
  // Brings a camera running its boot code back to its main code (one switch).
  [[nodiscard]] int EnsureMainCodeJx();
  uint8_t fpgaSequence_[4] = {};
  char fpgaOldName_[24] = {};
};
