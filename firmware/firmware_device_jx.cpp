// The earlier model's camera object: the EKMV answers "EKMV" in its main code and "EKMVBOOT CODE"
// in its boot code, and takes its downloads in its own order.
#include <cstring>

#include "camera/protocol.h"
#include "firmware_device.h"
#include "kmvprotocol/firmware.h"
#include "romload_protocol.h"

namespace {
// Also the beginning of the boot names below, so a match on it alone does not tell the two codes
// apart; ReadVersions therefore tests for the boot code first.
constexpr const char* kMainProduct = "EKMV";
constexpr const char* kMainProductPadded = "EKMV    ";         // after a main download, 8 characters
constexpr const char* kBootProduct = "EKMVBOOT";               // downloads of FPGA and boot code
constexpr const char* kBootProductCode = "EKMVBOOT CODE";      // version read
constexpr const char* kBootProductExact = "EKMVBOOT CODE   ";  // main download, 16 characters
}  // namespace

bool CFirmwareDeviceJx::KeepsDevice(const char* deviceName) const {
  return std::strcmp(deviceName, kJxDeviceMain) == 0 || std::strcmp(deviceName, kJxDeviceBoot) == 0;
}

// Gets the camera out of its boot code before an FPGA or boot download. One mode switch is tried,
// and the second inquiry checks that it worked: a product still starting with "EKMVBOOT" gives
// kFwWrongCode. A product with another beginning is accepted without a switch.
int CFirmwareDeviceJx::EnsureMainCodeJx() {
  std::string product;
  int status = InquiryProduct(&product);
  if (status != 0) return status;
  if (!StartsWith(product, kBootProduct)) return 0;
  if ((status = SwitchMode()) != 0) return status;
  if ((status = InquiryProduct(&product)) != 0) return status;
  return StartsWith(product, kBootProduct) ? kFwWrongCode : 0;
}

// Fills what the running code can tell. From the boot code it is the boot version alone, and fpga
// and main stay untouched; from the main code all three are read, with a mode switch before the
// boot version. That path leaves the camera in its boot code, the state DownloadMain asks for.
int CFirmwareDeviceJx::ReadVersions(char* fpga, char* boot, char* main) {
  std::string product;
  int status = InquiryProduct(&product);
  if (status != 0) return status;
  host_.ProgressStatus(IDS_CHECKING_VERSIONS);
  if (StartsWith(product, kBootProductCode)) return BootVersionCheck(boot);
  if (!StartsWith(product, kMainProduct) && (status = SwitchMode()) != 0) return status;
  // The main version and the FPGA name have to be read before the switch below, after which the
  // boot code answers the same firmware read with its own version. Six characters and the
  // terminator need 7 bytes in main and in boot.
  if (Read(RXT_DT_FIRMWARE, 0, main, 6) != 0) return kFwMainNotRead;
  main[6] = '\0';
  // The read asks for 20 bytes, so fpga must have room for all of them although the name is cut to
  // 8 characters.
  if (Read(RXT_DT_SERIAL, 2, fpga, 20) != 0) return kFwXilinxNotRead;
  fpga[8] = '\0';
  if ((status = SwitchMode()) != 0) return status;
  host_.ProgressStep();
  if ((status = InquiryProduct(&product)) != 0) return status;
  if (product != kBootProductExact) return kFwWrongCode;
  if (Read(RXT_DT_FIRMWARE, 0, boot, 6) != 0) return kFwBootNotRead;
  boot[6] = '\0';
  return 0;
}

int CFirmwareDeviceJx::ReadXilinxName(char* out) {
  std::string product;
  int status = InquiryProduct(&product);
  if (status != 0) return status;
  host_.ProgressStatus(IDS_CHECKING_VERSIONS);
  if (!StartsWith(product, kMainProduct)) {
    if ((status = SwitchMode()) != 0) return status;
    host_.ProgressStep();
  }
  if ((status = InquiryProduct(&product)) != 0) return status;
  if (!StartsWith(product, kMainProduct)) return kFwWrongCode;
  // As in ReadVersions, out needs 20 bytes for an 8-character name.
  if (Read(RXT_DT_SERIAL, 2, out, 20) != 0) return kFwXilinxNotRead;
  out[8] = '\0';
  return 0;
}

int CFirmwareDeviceJx::DownloadMain(const char* image, size_t length) {
  std::string product;
  int status = InquiryProduct(&product);
  if (status != 0) return status;
  // The camera must already run its boot code: no switch here.
  if (product != kBootProductExact) return kFwWrongCode;
  // The diagnostic is left out for type 5, the type of an EKMV opened while running its boot code.
  if (handle_.modelType != 5 && (status = MapSense(SendDiagnostic())) != 0) return status;
  if ((status = SendMainCode(image, length)) != 0) return status;
  if ((status = SwitchMode()) != 0) return status;
  if ((status = InquiryProduct(&product)) != 0) return status;
  // If the camera does not yet answer with the main code's name, one more switch is made, and its
  // status becomes the result without another inquiry.
  if (product.compare(0, 8, kMainProductPadded) != 0) status = SwitchMode();
  return status;
}

// Replaces the FPGA configuration and then writes the camera's identity again. The serial number
// and the sequence are read into members first and sent back afterwards; a failed read returns
// before any image line goes out.
int CFirmwareDeviceJx::DownloadXilinx(const char* image, size_t length) {
  int status = EnsureMainCodeJx();
  if (status != 0) return status;
  host_.SetWaitCursor(true);
  host_.ProgressStatus(IDS_LOADING_XILINX);
  if (Read(RXT_DT_SERIAL, 0, serial_, sizeof serial_) != 0) return kFwSerialNotRead;
  serialRead_ = true;
  if (Read(RXT_DT_SERIAL, 1, fpgaSequence_, sizeof fpgaSequence_) != 0) return kFwSequenceNotRead;
  if (Read(RXT_DT_SERIAL, 2, fpgaOldName_, sizeof fpgaOldName_) != 0) return kFwXilinxNotRead;
  if ((status = SendLines(image, length, ':', 2, kFwXilinxFormat)) != 0) return status;
  host_.ProgressStep();
  // The guard has to precede the identity writes below; the camera then gets 10 seconds before the
  // first of them.
  if ((status = SendGuard(RXT_DT_SERIAL, 3)) != 0) return status;
  host_.WaitSeconds(10);
  host_.ProgressStep();
  if (Send(RXT_DT_SERIAL, 0, serial_, sizeof serial_) != 0) return kFwSerialNotSent;
  if (Send(RXT_DT_SERIAL, 1, fpgaSequence_, sizeof fpgaSequence_) != 0) return kFwSequenceNotSent;
  // The name sent is that of the new configuration, not the old one read above: "KMV1v9r1" fills
  // the 8 characters exactly.
  if (Send(RXT_DT_SERIAL, 2, model_.shippedFpga, 8) != 0) return kFwXilinxNameNotSent;
  host_.ProgressStep();
  return 0;
}

int CFirmwareDeviceJx::DownloadBoot(const char* image, size_t length) {
  int status = EnsureMainCodeJx();
  if (status != 0) return status;
  host_.ProgressStatus(IDS_LOADING_BOOT);
  // The mode command comes before the first 'S' line, with 10 seconds for the camera to follow it.
  if ((status = ModeCommand(kmvprotocol::kModeBootDownload)) != 0) return status;
  host_.WaitSeconds(10);
  host_.ProgressStep();
  status = SendLines(image, length, 'S', 0, kFwBootFormat);
  host_.ProgressStep();
  return status;
}

bool CFirmwareDeviceJx::FamilyProduct(const std::string& product) const {
  return StartsWith(product, kMainProduct);
}
