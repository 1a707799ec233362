/*
 * Carries out the camera side of a firmware update as sequences of SCSI commands on the shared
 * handle_. Methods that need one particular code running first call EnsureBootMode or
 * EnsureMainMode, which look at the INQUIRY product name and call SwitchMode when it is the wrong
 * one. Images go out line by line through SendLines. ForgetIdentity, ReadIdentity, WriteIdentity
 * and UpdateCalibration share the stored serial, so for one camera they have to run in that order.
 * Waits and progress steps go through host_, and failures come back as status codes.
 */
#include "firmware_device.h"

#include <algorithm>
#include <cstring>

#include "camera/protocol.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "camera/transport.h"
#include "kmvprotocol/firmware.h"
#include "romload_protocol.h"
#include "rxt_firmware.h"
#include "winplat/resources.h"

// host and model are kept by reference and have to outlive the device.
CFirmwareDevice::CFirmwareDevice(FirmwareDeviceHost& host, const RomloadModel& model) : host_(host), model_(model) {}

int CFirmwareDevice::MapSense(int status) {
  // The sense data belongs to the last command, so this must be applied to a command's result
  // before another command is sent.
  if (status == scERR_CHECK_CONDITION && RXTS_GetCurrentSenseError(nullptr) == RXTSENSEERR_NOSENSE) return 0;
  return status;
}

// ---- The list -------------------------------------------------------------------------------

bool CFirmwareDevice::KeepsDevice(const char* deviceName) const {
  return MatchCameraName(deviceName, kNameVendorProduct) || MatchCameraName(deviceName, kNameVendorBoot);
}

void CFirmwareDevice::FreeList() {
  list_.clear();
}

int CFirmwareDevice::RefreshList() {
  FreeList();
  RodEzDeviceNode* nodes = nullptr;
  int count = 0;
  const int status = RXTIO_GetDeviceList(&nodes, &count, 1);
  // Counts accepted camera products, also those KeepsDevice drops. With products A, B and C where
  // B is dropped, C is second in list_ but keeps productIndex 2, the position
  // RXTIO_GetDeviceString expects.
  int productIndex = 0;
  for (const RodEzDeviceNode* n = nodes; n; n = n->next) {
    // Serial texts are asked by the position among the camera products the component lists.
    const char* name = n->info.name;
    const char* product = RXT_ProductOfNode(n);
    const bool cameraProduct = product && RXT_IsAcceptedProduct(product);
    if (KeepsDevice(name) && cameraProduct) {
      FirmwareCamera camera{*n, productIndex};
      // The component's nodes are freed below, so the copy must not keep a link into them.
      camera.node.next = nullptr;
      list_.push_back(camera);
    }
    if (cameraProduct) ++productIndex;
  }
  if (nodes) RXTIO_FreeDeviceList(nodes);
  return status == scERR_NOT_FOUND && !nodes ? 0 : status;
}

int CFirmwareDevice::RefreshCamera(size_t index) {
  if (index >= list_.size()) return scERR_BAD_PARAM;
  RodEzDeviceNode* nodes = nullptr;
  int count = 0;
  int status = RXTIO_GetDeviceList(&nodes, &count, 1);
  // Success of the list call alone is not enough: the status becomes scERR_NOT_FOUND and stays so
  // until a node with the same record id turns up.
  if (status == 0) status = scERR_NOT_FOUND;
  for (const RodEzDeviceNode* n = nodes; n; n = n->next)
    if (n->record.id == list_[index].node.record.id) {
      // Only the info part is replaced; the record id that OpenCamera uses and productIndex stay
      // as they were.
      list_[index].node.info = n->info;
      status = 0;
    }
  if (nodes) RXTIO_FreeDeviceList(nodes);
  return status;
}

// ---- Plain commands -------------------------------------------------------------------------

int CFirmwareDevice::SendDiagnostic() {
  return RXTS_SendDiagnostic(&handle_);
}

int CFirmwareDevice::Inquiry(uint8_t* data36) {
  return RXTS_Inquiry(&handle_, data36);
}

int CFirmwareDevice::TestUnitReady() {
  return RXTS_TestUnitReady(&handle_);
}

int CFirmwareDevice::Read(uint8_t dataType, uint16_t qualifier, void* buffer, uint32_t length) {
  return RXTS_Read(&handle_, dataType, qualifier, buffer, length);
}

int CFirmwareDevice::Send(uint8_t dataType, uint16_t qualifier, const void* buffer, uint32_t length) {
  return RXTS_Send(&handle_, dataType, qualifier, buffer, length);
}

int CFirmwareDevice::InquiryProduct(std::string* product) {
  uint8_t data[36] = {};
  const int status = Inquiry(data);
  // Bytes 16 to 31 of the INQUIRY data are a fixed field without a terminator, hence the explicit
  // length. On failure *product is left as it was.
  if (status == 0) product->assign(reinterpret_cast<const char*>(data + 16), 16);
  return status;
}

int CFirmwareDevice::VendorCommand(uint8_t opcode, int direction) {
  uint8_t cdb[6];
  RXTS_InitCdb(cdb, 6, opcode);
  return MapSense(RXTS_Execute(&handle_, cdb, 6, nullptr, 0, direction));
}

int CFirmwareDevice::ModeCommand(uint8_t mode) {
  uint8_t cdb[6];
  RXTS_InitCdb(cdb, 6, kmvprotocol::kOpDownloadMode);
  cdb[2] = mode;
  return MapSense(RXTS_Execute(&handle_, cdb, 6, nullptr, 0, RXTS_DIR_OUT));
}

int CFirmwareDevice::SendGuard(uint8_t dataType, uint16_t qualifier) {
  uint8_t guard[4];
  // Most significant byte first: the shifts are 24, 16, 8 and 0, so a value of 0x01020304 would go
  // out as 01 02 03 04.
  for (int i = 0; i < 4; ++i) guard[i] = static_cast<uint8_t>(kmvprotocol::kGuardValue >> (24 - 8 * i));
  return MapSense(Send(dataType, qualifier, guard, 4));
}

int CFirmwareDevice::ErrorText(int code, std::string* text) {
  text->clear();
  if (!RodEzIsComponentStatus(code)) return winplat::TryLoadResString(static_cast<UINT>(code), text) ? 1 : 0;
  char buffer[1000];
  // A camera that failed to open left no device layer behind: its texts are asked of a new one.
  const bool started = !RXTIO_Transport() && RXTIO_Start() == 0;
  const int result = RXTIO_GetErrorText(buffer, code, sizeof buffer);
  if (started) RXTIO_Stop();
  *text = result == 1 ? buffer : "";
  return result;
}

// ---- Modes ----------------------------------------------------------------------------------

int CFirmwareDevice::SwitchMode() {
  // The first TEST UNIT READY takes a pending unit attention: its answer is dropped on purpose.
  (void)TestUnitReady();
  int status = MapSense(TestUnitReady());
  if (status != 0) return status;
  // The same command serves both directions, so the caller has to know which code is running; a
  // needless call would leave the wanted one.
  status = ModeCommand(kmvprotocol::kModeSwitch);
  if (status != 0) return status;
  host_.WaitSeconds(10);
  // The camera restarted in its other code: the first two answers (its unit attention) are dropped
  // on purpose, the third counts.
  (void)TestUnitReady();
  (void)TestUnitReady();
  return MapSense(TestUnitReady());
}

int CFirmwareDevice::EnsureBootMode() {
  std::string product;
  int status = InquiryProduct(&product);
  if (status != 0) return status;
  if (MatchCameraName(product.c_str(), kNameProductBoot)) return 0;
  if ((status = SwitchMode()) != 0) return status;
  host_.ProgressStep();
  // SwitchMode's success says that the camera answers again, not which code it runs, so the
  // product is asked once more. There is no second attempt.
  if ((status = InquiryProduct(&product)) != 0) return status;
  return MatchCameraName(product.c_str(), kNameProductBoot) ? 0 : kFwWrongCode;
}

int CFirmwareDevice::EnsureMainMode() {
  std::string product;
  int status = InquiryProduct(&product);
  if (status != 0) return status;
  if (!MatchCameraName(product.c_str(), kNameProductBoot)) return 0;
  if ((status = SwitchMode()) != 0) return status;
  host_.ProgressStep();
  if ((status = InquiryProduct(&product)) != 0) return status;
  return MatchCameraName(product.c_str(), kNameProductBoot) ? kFwWrongCode : 0;
}

// ---- Lines ----------------------------------------------------------------------------------

int CFirmwareDevice::SendLines(const char* image, size_t length, char first, uint16_t qualifier, int formatError) {
  size_t pos = 0;
  int status = 0;
  std::string_view line;
  for (;;) {
    const ImageLine next = NextImageLine(image, length, &pos, first, &line);
    if (next == ImageLine::kEnd) return status;
    // The format is checked as the lines go out, so the camera may already have received the lines
    // before the bad one.
    if (next == ImageLine::kFormatError) return formatError;
    status = Send(kmvprotocol::kDtDownloadLine, qualifier, line.data(), static_cast<uint32_t>(line.size()));
    // S-record lines pass through the sense mapping, FPGA lines do not.
    if (first == 'S') status = MapSense(status);
    if (status != 0) return status;
  }
}

int CFirmwareDevice::DownloadMain(const char* image, size_t length) {
  // Main code is replaced while the boot code runs; DownloadBoot works the other way round.
  const int status = EnsureBootMode();
  if (status != 0) return status;
  return SendMainCode(image, length);
}

int CFirmwareDevice::SendMainCode(const char* image, size_t length) {
  host_.SetWaitCursor(true);
  host_.ProgressStatus(IDS_LOADING_MAIN);
  int status = ModeCommand(kmvprotocol::kModeMainDownload);
  if (status != 0) return status;
  // The camera gets this time after the mode command, before the first line is sent.
  host_.WaitSeconds(30);
  host_.ProgressStep();
  status = SendLines(image, length, 'S', 0, kFwMainFormat);
  host_.ProgressStep();
  return status;
}

int CFirmwareDevice::DownloadXilinx(const char* image, size_t length) {
  host_.SetWaitCursor(true);
  host_.ProgressStatus(IDS_LOADING_XILINX);
  // FPGA lines are sent without a mode command or a code switch before them. They start with ':'
  // and go out under qualifier 2, where S-records use 0.
  const int status = SendLines(image, length, ':', 2, kFwXilinxFormat);
  host_.ProgressStep();
  host_.WaitSeconds(10);
  return status;
}

int CFirmwareDevice::DownloadBoot(const char* image, size_t length) {
  int status = EnsureMainMode();
  if (status != 0) return status;
  host_.ProgressStatus(IDS_LOADING_BOOT);
  if ((status = ModeCommand(kmvprotocol::kModeBootDownload)) != 0) return status;
  host_.SetWaitCursor(true);
  host_.WaitSeconds(10);
  host_.ProgressStep();
  status = SendLines(image, length, 'S', 0, kFwBootFormat);
  host_.ProgressStep();
  return status;
}

// ---- Identity and versions ------------------------------------------------------------------

void CFirmwareDevice::ForgetIdentity() {
  std::memset(serial_, 0, sizeof serial_);
  std::memset(sequence_, 0, sizeof sequence_);
  std::memset(fpgaName_, 0, sizeof fpgaName_);
  serialRead_ = false;
}

int CFirmwareDevice::CheckBootMode(char* version) {
  std::string product;
  const int status = InquiryProduct(&product);
  if (status != 0) return status;
  host_.ProgressStatus(IDS_CHECKING_VERSIONS);
  if (!MatchCameraName(product.c_str(), kNameProductBoot)) return 0;
  return BootVersionCheck(version);
}

// version needs room for seven bytes. With shipped V01.87, a camera's V01.90 makes strncmp
// negative and gives kFwBootTooOld; V01.87 or V01.80 gives kFwBootCodeModel. There is no 0 result,
// so a caller sees a non-zero status even after a good read.
int CFirmwareDevice::BootVersionCheck(char* version) {
  if (Read(RXT_DT_FIRMWARE, 0, version, 6) != 0) return kFwBootNotRead;
  version[6] = '\0';
  // Boot code newer than the shipped one is not replaced (1122). Older or equal boot code is the
  // information 1135 and the download goes on: a camera left in its boot code by an interrupted
  // download is repaired by the next one.
  return std::strncmp(model_.shippedBoot, version, 6) < 0 ? kFwBootTooOld : kFwBootCodeModel;
}

int CFirmwareDevice::ReadIdentity(char* bootVersion) {
  const int status = CheckBootMode(bootVersion);
  if (status != 0) return status;
  if (Read(RXT_DT_SERIAL, 0, serial_, sizeof serial_) != 0) return kFwSerialNotRead;
  serialRead_ = true;
  if (Read(RXT_DT_SERIAL, 1, sequence_, sizeof sequence_) != 0) return kFwSequenceNotRead;
  if (Read(RXT_DT_SERIAL, 2, fpgaName_, sizeof fpgaName_) != 0) return kFwXilinxNotRead;
  return 0;
}

int CFirmwareDevice::ReadVersions(char* fpga, char* boot, char* main) {
  host_.ProgressStatus(IDS_CHECKING_VERSIONS);
  int status = CheckBootMode(boot);
  // A camera running its boot code leaves here with a non-zero status, so main and fpga stay as
  // the caller set them and at most boot is filled.
  if (status != 0) return status;
  if ((status = EnsureMainMode()) != 0) return status;
  if (Read(RXT_DT_FIRMWARE, 0, main, 6) != 0) return kFwMainNotRead;
  main[6] = '\0';
  if (Read(RXT_DT_SERIAL, 2, fpga, 20) != 0) return kFwXilinxNotRead;
  // The read asks for 20 bytes, so fpga must be at least that large, but only eight characters are
  // kept, the length FpgaCurrent compares.
  fpga[8] = '\0';
  // Comes last because the main version and FPGA name are read under main code. The camera stays
  // in its boot code, where DownloadMain needs it.
  if ((status = EnsureBootMode()) != 0) return status;
  if (Read(RXT_DT_FIRMWARE, 0, boot, 6) != 0) return kFwBootNotRead;
  boot[6] = '\0';
  return 0;
}

int CFirmwareDevice::ReadXilinxName(char* out) {
  host_.ProgressStatus(IDS_CHECKING_VERSIONS);
  const int status = EnsureMainMode();
  if (status != 0) return status;
  if (Read(RXT_DT_SERIAL, 2, out, 20) != 0) return kFwXilinxNotRead;
  out[8] = '\0';
  return 0;
}

int CFirmwareDevice::WriteIdentity() {
  int status = EnsureMainMode();
  if (status != 0) return status;
  // The guard goes out before the three writes. A failure between them returns at once and leaves
  // the earlier writes in place.
  if ((status = SendGuard(RXT_DT_SERIAL, 3)) != 0) return status;
  host_.WaitSeconds(10);
  if (Send(RXT_DT_SERIAL, 0, serial_, sizeof serial_) != 0) return kFwSerialNotSent;
  host_.WaitSeconds(1);
  if (Send(RXT_DT_SERIAL, 1, sequence_, sizeof sequence_) != 0) return kFwSequenceNotSent;
  host_.WaitSeconds(1);
  if (Send(RXT_DT_SERIAL, 2, model_.shippedFpga, 8) != 0) return kFwXilinxNameNotSent;
  host_.WaitSeconds(1);
  return 0;
}

// ---- Reboot and calibration -----------------------------------------------------------------

int CFirmwareDevice::Reboot() {
  host_.SetWaitCursor(true);
  host_.ProgressStatus(IDS_REBOOTING);
  int status = SendGuard(kmvprotocol::kDtReboot, 0);
  if (status != 0) return status;
  host_.WaitSeconds(15);
  host_.ProgressStep();
  // The rebooted camera's unit attention: dropped on purpose, the INQUIRY that follows counts.
  (void)TestUnitReady();
  (void)MapSense(TestUnitReady());
  std::string product;
  if ((status = InquiryProduct(&product)) != 0) return status;
  return FamilyProduct(product) ? 0 : kFwWrongCode;
}

bool CFirmwareDevice::FamilyProduct(const std::string& product) const {
  return MatchCameraName(product.c_str(), kNameProduct);
}

int CFirmwareDevice::UpdateCalibration(const char* list, size_t length) {
  std::string product;
  int status = InquiryProduct(&product);
  if (status != 0) return status;
  if (!FamilyProduct(product)) return kFwWrongCode;
  int16_t a = 0, b = 0;
  // Only this camera's own serial number, read in this pass, names its line.
  if (!serialRead_ || !FindCameraValues(list, length, std::string_view(serial_, 8), &a, &b) || a == 0) return 0;
  host_.ProgressStatus(IDS_UPDATING_CALIBRATION);
  host_.SetWaitCursor(true);
  // A failure here returns directly, since no block has been opened that needs closing.
  if ((status = VendorCommand(kmvprotocol::kOpOpenFlashCalibration, RXTS_DIR_IN)) != 0) return status;
  // From here until C9h writes and closes it, the camera answers every calibration read with this
  // block: left open, it would make every later open of the camera fail. A failure closes it.
  uint8_t block[48] = {};
  // Read, change, write back: 44 of the 48 bytes return as the camera sent them, and just bytes 28
  // to 31 are new.
  if (Read(RXT_DT_CONSTANTS, 4, block, sizeof block) != 0) return CloseFlashCalibration(kFwCalibrationNotRead);
  // High byte first; the cast to uint16_t turns a negative value into its bit pattern before the
  // shift. A value of 300 is 0x012C and gives 0x01, 0x2C; -2 is 0xFFFE and gives 0xFF, 0xFE.
  block[28] = static_cast<uint8_t>(static_cast<uint16_t>(a) >> 8);
  block[29] = static_cast<uint8_t>(a);
  block[30] = static_cast<uint8_t>(static_cast<uint16_t>(b) >> 8);
  block[31] = static_cast<uint8_t>(b);
  if (MapSense(Send(RXT_DT_CONSTANTS, 4, block, sizeof block)) != 0)
    return CloseFlashCalibration(kFwCalibrationNotWritten);
  // This command writes the block to flash and closes it, so success needs no restart.
  status = VendorCommand(kmvprotocol::kOpWriteFlashCalibration, RXTS_DIR_OUT);
  return status != 0 ? CloseFlashCalibration(status) : 0;
}

int CFirmwareDevice::CloseFlashCalibration(int failure) {
  // Restarting the camera drops the block without writing anything into its flash (C9h would
  // write whatever a failed send left in it). The restart's own result is not reported: the
  // failure that needed it is.
  static_cast<void>(Reboot());
  return failure;
}
