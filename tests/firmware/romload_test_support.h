// What the downloaders' tests share: simulated cameras with their state in a folder of the test,
// the test clock, the scripted message box, a progress dialog and main dialog that record what
// the download tells them, and counts of the download commands a camera received.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "download_sequence.h"
#include "kmvsim/bus.h"
#include "romload_app.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/sim_cameras.h"
#include "winplat/clock.h"

namespace romloadtest {

// What the progress dialog was told, in order: "status:<text>", "step", "pos:<n>".
class RecordingProgress : public IDownloadProgress {
 public:
  void SetStatus(const std::string& text) override { events.push_back("status:" + text); }
  void StepIt() override { events.push_back("step"); }
  void SetPos(int pos) override { events.push_back("pos:" + std::to_string(pos)); }
  int Steps() const;
  std::vector<std::string> Statuses() const;
  std::vector<std::string> events;
};

class RecordingHost : public DownloadHost {
 public:
  explicit RecordingHost(RecordingProgress* progress) : progress_(progress) {}
  void SelectItem(int index) override { selected.push_back(index); }
  void CreateProgress() override;
  void DestroyProgress() override;
  // Records the camera's list line as the dialog would show it.
  void ShowCamera(int index) override;
  std::vector<int> selected;
  std::vector<std::string> shownLines;
  int created = 0;
  int destroyed = 0;

 private:
  RecordingProgress* progress_;
};

// A camera configuration of the simulator with the versions the downloaders compare.
kmvsim::CameraConfig Camera(const std::string& model, int target, const std::string& serial,
                            const std::string& firmware, const std::string& bootFirmware = "",
                            const std::string& fpga = "");

// The download commands in a camera's log.
struct DownloadCounts {
  int modeSwitches = 0;       // DCh with mode 3
  int mainArms = 0;           // DCh with mode 0
  int bootArms = 0;           // DCh with mode 4
  int sRecordLines = 0;       // SEND 91h/0
  int hexLines = 0;           // SEND 91h/2
  int identityWrites = 0;     // SEND 97h/00-02
  int guardSends = 0;         // SEND 97h/03
  int reboots = 0;            // SEND 9Ah
  int calibrationOpens = 0;   // C2h
  int calibrationWrites = 0;  // C9h
  int diagnostics = 0;        // SEND DIAGNOSTIC
};
DownloadCounts CountDownloads(const std::vector<kmvsim::LogEntry>& log);

// The flash of one code of a camera (its state blob) against srec_cat's binary of an image with
// the erased bytes FFh; "" when they are equal, else what differs.
std::string CompareFlash(kmvsim::SimCamera& camera, const std::string& area, const FirmwareImage& image,
                         const std::string& scratchFolder);

// A message box text of the program's string table.
std::string Text(UINT id);

// Answers Yes to every question of the downloader, as a user who wants the code replaced.
class YesToEveryQuestion : public testsupport::ScriptedModalUi {
 public:
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
};

class RomloadTest : public ::testing::Test {
 protected:
  RomloadTest();
  ~RomloadTest() override;

  // ---- Repair after a fault (the downloaders' fault sweeps) ----
  // A camera of the program's family with older code in every part, so that a download sends
  // every image it can (romload_2K: KMV 2K V00.50, boot V00.38, KMV2k30r1; romload_Jx: EKMV
  // V02.50, boot V01.87, KMV1v8r1), at 0/2, its state in the subfolder `name`.
  kmvsim::CameraConfig OutdatedCamera(const std::string& name) const;
  // The clean download of such a camera: the commands it received during the download (INQUIRY
  // included) and the flash it ended with (checked against srec_cat's reading of the images).
  void RecordReference();
  // The download of a fresh outdated camera with the point's fault; the camera brought back
  // (testsupport::BringBack); the program started again and the download run again, answering
  // Yes to every question. "" when the camera ends repaired (Repaired), else what is wrong.
  std::string FaultAndRepair(const testsupport::FaultPoint& point);
  // "" when the camera at 0/2 is repaired: it opens in its main code, complete, with the versions
  // and flash of the images the program carries and its identity (serial text and number, an
  // FPGA name that is the shipped one or its own); its flash calibration is the reference's or
  // untouched. Else what is wrong.
  std::string Repaired();
  // The point of the reference run whose command is the nth of that name (counting from 0; a
  // negative nth counts from the end: -1 the last), e.g. ("C9h 00", 0).
  testsupport::FaultPoint PointAt(const std::string& command, int nth, testsupport::FaultKind kind) const;
  std::vector<kmvsim::LogEntry> referenceRun_;
  std::map<std::string, std::vector<uint8_t>> referenceFlash_;
  int repairRuns_ = 0;

  // Opens the first camera as the program does and lists the cameras of the family.
  int OpenAndList();
  // Runs the download for these items of the list (all when empty).
  void Download(std::vector<int> items = {});
  // The message box texts shown so far.
  std::vector<std::string> Boxes() const;
  DownloadCounts Counts(int target = 2) const { return CountDownloads(sim_.CommandsTo(0, target)); }
  kmvsim::SimCamera& Cam(int target = 2) { return sim_.At(0, target); }
  std::string Value(int target, const std::string& key) { return Cam(target).State().Value(key).value_or(""); }

  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scopedClock_{&clock_};
  testsupport::SimCameras sim_{{}, /*persistentState=*/true};
  testsupport::ScriptedModalUi ui_;
  testsupport::TempDir scratch_;
  RecordingProgress progress_;
  RecordingHost host_{&progress_};
  CDownloadSequence sequence_{theApp, host_};
  FirmwareImages images_;
};

}  // namespace romloadtest
