/*
 * Turns the ticked cameras into one update pass each, driven by the flags m_mainNeeded,
 * m_fpgaNeeded and m_bootNeeded. BeginCamera resets those flags, the version comparisons clear
 * them, the user's answers and NeedsBoot can set them again, and DownloadPart acts on them.
 * DownloadCamera sends FPGA, main and boot code in that order and writes the identity back in
 * between; DownloadCameraJx sends main code first and refuses cameras below a minimum version. A
 * failed step goes through Skip and returns, so the next ticked camera still gets its turn.
 */
#include "download_sequence.h"

#include <cstring>

#include "camera/connection.h"
#include "camera/optocamio_client.h"
#include "camera/transport.h"
#include "resource.h"
#include "romload_app.h"
#include "romload_protocol.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

namespace {

constexpr UINT kQuestionStyle = MB_YESNO | MB_DEFBUTTON2;
// romload_Jx refuses cameras whose code is older than these.
constexpr const char* kJxMinimumMain = "V01.89";
constexpr const char* kJxMinimumBoot = "V01.87";

FirmwareImage FindImage(const char* name) {
  HRSRC res = FindResourceA(nullptr, name, "RT_BINFILE");
  if (!res) return {};
  const void* data = LockResource(LoadResource(nullptr, res));
  return {static_cast<const char*>(data), data ? SizeofResource(nullptr, res) : 0};
}

}  // namespace

int LoadFirmwareImages(FirmwareImages* images) {
  *images = FirmwareImages{};
  // slots and names are matched by position: an image added to one needs its partner at the same
  // place in the other, and the loop count of 4 raised.
  FirmwareImage* slots[] = {&images->main, &images->boot, &images->xilinx, &images->camlist};
  const char* names[] = {"IDR_EKMV_MAIN", "IDR_EKMV_BOOT", "IDR_EKMV_XILINX", "IDR_EKMV_CAMLST"};
  for (int i = 0; i < 4; ++i) {
    *slots[i] = FindImage(names[i]);
    if (slots[i]->Empty()) return kFwImageMissing;
  }
  return 0;
}

int CameraListLine(CFirmwareDevice& device, size_t index, std::string* line) {
  const FirmwareCamera& camera = device.List()[index];
  const bool earlier = device.Model().earlierModel;
  const char* name = camera.DeviceName();
  const bool boot = earlier ? std::strstr(name, kJxDeviceBoot) != nullptr : MatchCameraName(name, kNameVendorBoot);
  std::string third = winplat::LoadResString(IDS_BOOT_CODE);
  if (!boot) {
    char serial[64] = {};
    // productIndex is used instead of index because the list can leave out products the component
    // still counts.
    const int status = RXTIO_GetDeviceString(camera.productIndex, RXT_DEVTEXT_SERIAL, serial, sizeof serial);
    if (status != 0) return status;
    third = serial;
  }
  // strnlen stops at four characters, so a revision that fills all four without a terminator does
  // not run on.
  const std::string revision(camera.node.info.revision, strnlen(camera.node.info.revision, 4));
  *line = FormatPrintfText(winplat::LoadResString(IDS_LIST_LINE), {ModelColumn(name, earlier), revision, third});
  return 0;
}

// Works by clearing: a part's flag goes to 0 when the camera's code is equal to or newer than the
// shipped code, and no part's flag is raised here. BeginCamera has to set the main and FPGA flags
// first.
int CDownloadSequence::CompareVersions(const char* fpga, const char* boot, const char* main) {
  const RomloadModel& model = app_.Model();
  if (ParseVersion(main) >= ParseVersion(model.shippedMain)) m_mainNeeded = 0;
  if (ParseVersion(boot) >= ParseVersion(model.shippedBoot)) m_bootNeeded = 0;
  if (FpgaCurrent(fpga)) m_fpgaNeeded = 0;
  m_updateNeeded = m_mainNeeded || m_bootNeeded || m_fpgaNeeded;
  return 0;
}

// FPGA names are compared as text over eight characters, not parsed as versions. With a shipped
// name of "ABC00012", a camera's "ABC00012" or "ABC00013" counts as current and "ABC00011" does
// not.
bool CDownloadSequence::FpgaCurrent(const char* fpga) const {
  return std::strncmp(app_.Model().shippedFpga, fpga, 8) <= 0;
}

bool CDownloadSequence::NeedsBoot(const char* boot) const {
  return ParseVersion(boot) < ParseVersion(app_.Model().shippedBoot);
}

void CDownloadSequence::Run(const std::vector<int>& ticked) {
  for (int index : ticked) {
    // OpenCamera indexes the list without a check of its own, so an index that does not fit is
    // dropped here.
    if (index < 0 || static_cast<size_t>(index) >= app_.Device().List().size()) continue;
    if (app_.Model().earlierModel)
      DownloadCameraJx(index);
    else
      DownloadCamera(index);
  }
  host_.DestroyProgress();
}

bool CDownloadSequence::OpenCamera(int index, int closings) {
  host_.SelectItem(index);
  const int16_t id = app_.Device().List()[index].node.record.id;
  CameraHandle& camera = app_.Camera();
  // DownloadCamera asks for one closing and DownloadCameraJx for two. Their results are not looked
  // at; the RXT_Init that follows decides.
  for (int i = 0; i < closings; ++i) RXT_Deinit(nullptr, &camera);
  const int status = RXT_Init(nullptr, &camera, nullptr, 1, nullptr, static_cast<uint16_t>(id));
  if (status == 0) return true;
  if (camera.deviceFound) RXT_Deinit(nullptr, &camera);
  app_.ShowError(status);
  return false;
}

void CDownloadSequence::Skip(int status) {
  app_.ShowError(status);
  app_.ProgressPos(0);
  app_.SetWaitCursor(false);
}

bool CDownloadSequence::VersionsRead(int status) {
  // A camera running boot code newer than the shipped one is what a download of current or newer
  // main code (the user said Yes to it) leaves when it is cut off: its main code may be erased, and
  // only a main download brings it back. The user decides, as for newer main code; No refuses it.
  if (status == kFwBootTooOld && app_.Ask(IDS_ASK_REPLACE_MAIN, kQuestionStyle) == IDYES) status = kFwBootCodeModel;
  if (status == kFwBootCodeModel) {
    app_.ShowError(status);  // information: the sequence goes on
  } else if (status != 0) {
    Skip(status);
    return false;
  }
  app_.ProgressStatus(IDS_CHECKING_DOWNLOADER);
  app_.ProgressStep();
  return true;
}

bool CDownloadSequence::DownloadPart(CodePart part, bool needed, bool* done) {
  struct PartSteps {
    int (CFirmwareDevice::*download)(const char*, size_t);
    const FirmwareImage FirmwareImages::*image;
    UINT notNeededText;
    bool leadingStep;  // a step before the waits of a part not needed
  };
  // Rows are picked by the numeric value of CodePart, so their order must stay that of the enum:
  // main, FPGA, boot.
  static constexpr PartSteps kParts[] = {
      {&CFirmwareDevice::DownloadMain, &FirmwareImages::main, IDS_NO_MAIN_NEEDED, true},
      {&CFirmwareDevice::DownloadXilinx, &FirmwareImages::xilinx, IDS_NO_XILINX_NEEDED, true},
      {&CFirmwareDevice::DownloadBoot, &FirmwareImages::boot, IDS_NO_BOOT_NEEDED, false},
  };
  const PartSteps& steps = kParts[static_cast<int>(part)];
  *done = false;
  if (!needed) {
    if (steps.leadingStep) app_.ProgressStep();
    app_.ProgressStatus(steps.notNeededText);
    app_.WaitSeconds(2);
    app_.ProgressStep();
    app_.WaitSeconds(1);
    app_.ProgressStep();
    return true;
  }
  const FirmwareImage& image = images_.*steps.image;
  // Nothing is sent from an image the program does not have.
  const int status = image.Empty() ? kFwImageMissing : (app_.Device().*steps.download)(image.data, image.size);
  if (status != 0) {
    Skip(status);
    return false;
  }
  *done = true;
  return true;
}

bool CDownloadSequence::BeginCamera(int index, int closings) {
  if (!OpenCamera(index, closings)) return false;
  // Main and FPGA code count as needed until a version read proves otherwise, which covers a
  // camera opened in its boot code. Boot code starts as not needed and is decided by NeedsBoot
  // near the end.
  m_mainNeeded = 1;
  m_fpgaNeeded = 1;
  m_bootNeeded = 0;
  m_updateNeeded = 0;
  app_.SetWaitCursor(true);
  // This camera's identity is read afresh: nothing of an earlier camera is written back.
  app_.Device().ForgetIdentity();
  if (!app_.Progress()) host_.CreateProgress();
  return true;
}

void CDownloadSequence::DownloadCamera(int index) {
  CFirmwareDevice& device = app_.Device();
  if (!BeginCamera(index, 1)) return;

  char fpga[24] = {}, boot[8] = {}, main[8] = {};
  bool identityRead = false;
  // A camera running its boot code makes ReadIdentity return a non-zero status before any serial
  // is read. identityRead then stays false and ReadVersions is not called, but boot already holds
  // the version that NeedsBoot uses later.
  int status = device.ReadIdentity(boot);
  if (status == 0) {
    identityRead = true;
    status = device.ReadVersions(fpga, boot, main);
  }
  if (!VersionsRead(status)) return;

  if (app_.Model().IsBootType(app_.Camera().modelType)) {
    // Opened running its boot code: its main and FPGA versions were not read.
    m_mainNeeded = 1;
    m_fpgaNeeded = 1;
  } else {
    device.CheckDownloaderVersion();
    CompareVersions(fpga, boot, main);
  }

  bool fpgaDone = false, mainDone = false, bootDone = false;
  // The question comes up only for FPGA code that is already current; older code is replaced
  // without asking. Main code is treated the same way below.
  if (!m_fpgaNeeded && app_.Ask(IDS_ASK_REPLACE_XILINX, kQuestionStyle) == IDYES) m_fpgaNeeded = 1;
  if (!DownloadPart(CodePart::kXilinx, m_fpgaNeeded, &fpgaDone)) return;
  if (!m_mainNeeded && app_.Ask(IDS_ASK_REPLACE_MAIN, kQuestionStyle) == IDYES) m_mainNeeded = 1;
  if (!DownloadPart(CodePart::kMain, m_mainNeeded, &mainDone)) return;
  // Needs identityRead: without it the fields zeroed by ForgetIdentity would be sent to the camera
  // as its serial.
  if (identityRead && (mainDone || fpgaDone) && (status = device.WriteIdentity()) != 0) return Skip(status);
  m_bootNeeded = NeedsBoot(boot);
  if (!DownloadPart(CodePart::kBoot, m_bootNeeded, &bootDone)) return;

  app_.ProgressStatus(IDS_INITIAL_STATE);
  // ReadVersions ends with the camera in its boot code and a skipped part does not change that, so
  // the switch back is made here. Reboot and calibration follow only when it succeeds.
  status = device.EnsureMainMode();
  if (status != 0)
    app_.ShowError(status);
  else
    EndCamera(bootDone, fpgaDone);
  if (mainDone || fpgaDone || bootDone) ShowNewCode(index);
  app_.ProgressPos(0);
  app_.SetWaitCursor(false);
}

void CDownloadSequence::ShowNewCode(int index) {
  // The list line of a camera whose code was replaced shows what the camera reports now.
  if (app_.Device().RefreshCamera(static_cast<size_t>(index)) == 0) host_.ShowCamera(index);
}

void CDownloadSequence::EndCamera(bool bootDone, bool fpgaDone) {
  CFirmwareDevice& device = app_.Device();
  if (bootDone || fpgaDone) {
    app_.ShowError(device.Reboot());
  } else {
    app_.WaitSeconds(1);
    app_.ProgressStep();
  }
  // Tried even after a failed reboot: UpdateCalibration asks for the product itself and stops if
  // the wrong one answers.
  app_.ShowError(device.UpdateCalibration(images_.camlist.data, images_.camlist.size));
}

void CDownloadSequence::DownloadCameraJx(int index) {
  CFirmwareDevice& device = app_.Device();
  if (!BeginCamera(index, 2)) return;

  char fpga[24] = {}, boot[8] = {}, main[8] = {};
  int status = device.ReadVersions(fpga, boot, main);
  if (!VersionsRead(status)) return;

  const RomloadModel& model = app_.Model();
  const bool openedInBoot = model.IsBootType(app_.Camera().modelType);
  // A camera opened in its boot code skips these checks; its boot and FPGA comparisons come after
  // the main download.
  if (!openedInBoot) {
    device.CheckDownloaderVersion();
    if (ParseVersion(main) < ParseVersion(kJxMinimumMain)) return Skip(IDS_MAIN_TOO_OLD);
    if (ParseVersion(main) >= ParseVersion(model.shippedMain)) m_mainNeeded = 0;
    if (ParseVersion(boot) < ParseVersion(kJxMinimumBoot)) return Skip(kFwBootTooOld);
    if (ParseVersion(boot) >= ParseVersion(model.shippedBoot)) m_bootNeeded = 0;
    if (FpgaCurrent(fpga)) m_fpgaNeeded = 0;
    if (!m_mainNeeded) {
      if (app_.Ask(IDS_ASK_REPLACE_MAIN, kQuestionStyle) == IDYES) {
        m_mainNeeded = 1;
      } else {
        // The version read left the camera in its boot code.
        app_.ProgressStatus(IDS_INITIAL_STATE);
        app_.SetWaitCursor(true);
        // SwitchMode toggles between the two codes, so a second call on this path would take the
        // camera back to its boot code.
        if ((status = device.SwitchMode()) != 0) return Skip(status);
      }
    }
  }

  bool fpgaDone = false, bootDone = false;
  bool mainDone = false;
  if (!DownloadPart(CodePart::kMain, m_mainNeeded, &mainDone)) return;
  if (openedInBoot) {
    if ((status = device.ReadXilinxName(fpga)) != 0) return Skip(status);
    if (ParseVersion(boot) < ParseVersion(kJxMinimumBoot)) return Skip(kFwBootTooOld);
    if (ParseVersion(boot) >= ParseVersion(model.shippedBoot)) m_bootNeeded = 0;
    if (FpgaCurrent(fpga)) m_fpgaNeeded = 0;
  }
  if (!m_fpgaNeeded && app_.Ask(IDS_ASK_REPLACE_XILINX, kQuestionStyle) == IDYES) m_fpgaNeeded = 1;
  if (!DownloadPart(CodePart::kXilinx, m_fpgaNeeded, &fpgaDone)) return;
  m_bootNeeded = NeedsBoot(boot);
  if (!DownloadPart(CodePart::kBoot, m_bootNeeded, &bootDone)) return;
  EndCamera(bootDone, fpgaDone);
  if (mainDone || fpgaDone || bootDone) ShowNewCode(index);
  app_.ProgressPos(0);
  app_.SetWaitCursor(false);
}
