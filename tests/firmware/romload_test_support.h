// What the downloaders' tests share: simulated cameras with their state in a folder of the test,
// the test clock, the scripted message box, a progress dialog and main dialog that record what
// the download tells them, and counts of the download commands a camera received.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_sequence.h"
#include "kmvsim/bus.h"
#include "romload_app.h"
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
  std::vector<int> selected;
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

class RomloadTest : public ::testing::Test {
 protected:
  RomloadTest();
  ~RomloadTest() override;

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
