// The download sequence of the main dialog: for every ticked camera it reopens the camera, reads
// its identity and versions, decides which images it needs (asking before it replaces current
// code), downloads them, writes the identity back, returns the camera to its main code, reboots
// it and updates its calibration values. Also the lines of the camera list and the images the
// program carries.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "firmware_device.h"

class CAppFw;

// An image the program carries (empty when its resource is missing).
struct FirmwareImage {
  const char* data = nullptr;
  size_t size = 0;
  bool Empty() const { return size == 0; }
};

struct FirmwareImages {
  FirmwareImage main, boot, xilinx, camlist;
};

// The resources IDR_EKMV_MAIN, IDR_EKMV_BOOT, IDR_EKMV_XILINX and IDR_EKMV_CAMLST (type
// RT_BINFILE) in that order: 0, or kFwImageMissing at the first that is missing (the rest stay
// empty).
inline constexpr int kFwImageMissing = IDS_IMAGE_MISSING;
[[nodiscard]] int LoadFirmwareImages(FirmwareImages* images);

// The line of the camera list box for camera i of the device's list: model, revision, and the
// serial text read from the camera (or "Boot Code" for a camera running its boot code). The
// status of the serial read.
[[nodiscard]] int CameraListLine(CFirmwareDevice& device, size_t index, std::string* line);

// What the sequence asks of the main dialog.
class DownloadHost {
 public:
  virtual ~DownloadHost() = default;
  virtual void SelectItem(int index) = 0;
  // Creates the progress dialog (title IDS_PROGRESS_TITLE; status IDS_DOWNLOAD_IN_PROGRESS) when
  // there is none.
  virtual void CreateProgress() = 0;
  // Destroys it (its window, then the object).
  virtual void DestroyProgress() = 0;
  // The camera of list item `index` now runs other code: its line again (CameraListLine), so that
  // the list shows the version the camera reports after its download.
  virtual void ShowCamera(int index) = 0;
};

class CDownloadSequence {
 public:
  CDownloadSequence(CAppFw& app, DownloadHost& host) : app_(app), host_(host) {}

  void SetImages(const FirmwareImages& images) { images_ = images; }
  const FirmwareImages& Images() const { return images_; }

  // Download: every ticked camera (indices of the device's list) in turn; the progress dialog is
  // destroyed after the last.
  void Run(const std::vector<int>& ticked);
  // One camera (romload_2K's and romload_Jx's sequences).
  void DownloadCamera(int index);
  void DownloadCameraJx(int index);

  // The flags from the camera's versions: a step is needed when its code is older than the
  // shipped code. 0.
  int CompareVersions(const char* fpga, const char* boot, const char* main);
  bool NeedsBoot(const char* boot) const;

  int m_mainNeeded = 1;
  int m_bootNeeded = 0;
  int m_fpgaNeeded = 1;
  int m_updateNeeded = 1;

 private:
  // Reopens the camera of the list entry; false (after the error box) when it does not open.
  bool OpenCamera(int index, int closings);
  // The camera reopened, its flags and identity reset, the progress dialog there.
  bool BeginCamera(int index, int closings);
  // After the identity and version reads: false (camera skipped) on a failure; the information
  // kFwBootCodeModel is shown and the sequence goes on with the downloader check's status and step.
  bool VersionsRead(int status);
  // A failed step: the error box, the bar to 0, the wait cursor off; the camera is skipped.
  void Skip(int status);
  enum class CodePart { kMain, kXilinx, kBoot };
  // Downloads a part of the camera's code when it is needed (a missing image is kFwImageMissing
  // and nothing is sent); *done says whether it was. A part not needed shows its "not needed"
  // status text with the two waits and steps (and a step before them for the FPGA and main code).
  // False when the download failed: the camera is skipped (Skip).
  bool DownloadPart(CodePart part, bool needed, bool* done);
  bool FpgaCurrent(const char* fpga) const;
  void EndCamera(bool bootDone, bool fpgaDone);
  // After a camera's download: its list line again.
  void ShowNewCode(int index);

  CAppFw& app_;
  DownloadHost& host_;
  FirmwareImages images_;
};
