/*
 * Drives a firmware download from a test against simulated cameras and checks what was sent and
 * what ended in flash. Tests configure the simulated cameras, open them through the global theApp,
 * run the download sequence, and then read the command log, the recorded dialog events and the
 * flash blobs. Fault tests first record one clean run; its command list supplies the points at
 * which to inject faults and its flash is the yardstick for the repaired camera. RecordReference
 * must therefore come before PointAt and FaultAndRepair. Because theApp outlives each fixture, the
 * fixture resets it on the way in and out.
 */
#include "romload_test_support.h"

#include <cstdio>
#include <filesystem>

#include "camera/connection.h"
#include "firmware_device.h"
#include "resource.h"
#include "testsupport/temp_dir.h"
#include "winplat/resources.h"

namespace romloadtest {

int RecordingProgress::Steps() const {
  int n = 0;
  for (const std::string& e : events) n += e == "step" ? 1 : 0;
  return n;
}

std::vector<std::string> RecordingProgress::Statuses() const {
  std::vector<std::string> out;
  // rfind with position 0 can match only at the start, so it is a prefix test; 7 is the length of
  // "status:".
  for (const std::string& e : events)
    if (e.rfind("status:", 0) == 0) out.push_back(e.substr(7));
  return out;
}

void RecordingHost::CreateProgress() {
  ++created;
  // The progress is attached before the first status is sent, so that text is recorded too.
  theApp.SetProgress(progress_);
  theApp.ProgressStatus(IDS_DOWNLOAD_IN_PROGRESS);
}

void RecordingHost::ShowCamera(int index) {
  std::string line;
  const int status = CameraListLine(theApp.Device(), static_cast<size_t>(index), &line);
  // A failed read still leaves an entry, such as "status 5", so a comparison of shownLines shows
  // the failure.
  shownLines.push_back(status == 0 ? line : "status " + std::to_string(status));
}

void RecordingHost::DestroyProgress() {
  ++destroyed;
  theApp.SetProgress(nullptr);
}

kmvsim::CameraConfig Camera(const std::string& model, int target, const std::string& serial,
                            const std::string& firmware, const std::string& bootFirmware, const std::string& fpga) {
  kmvsim::CameraConfig c = testsupport::SimCamera(model, 0, target, serial);
  // An empty firmware keeps the version SimCamera chose, while the boot version and FPGA name
  // below are overwritten even when empty.
  if (!firmware.empty()) c.firmware = firmware;
  c.bootFirmware = bootFirmware;
  c.fpga = fpga;
  return c;
}

DownloadCounts CountDownloads(const std::vector<kmvsim::LogEntry>& log) {
  DownloadCounts n;
  for (const kmvsim::LogEntry& e : log) {
    // The opcode is read from byte 0, so an entry without command bytes must be skipped first.
    if (e.cdb.empty()) continue;
    const uint8_t op = e.cdb[0];
    if (op == 0xDC) {
      n.modeSwitches += e.cdb[2] == 3;
      n.mainArms += e.cdb[2] == 0;
      n.bootArms += e.cdb[2] == 4;
    }
    if (op == 0x2A && e.cdb.size() == 10) {
      // The qualifier is big-endian: bytes 00 03 give 3, which counts as a guard send and not as
      // an identity write.
      const int type = e.cdb[2], qualifier = e.cdb[4] << 8 | e.cdb[5];
      // Main and boot lines share this type and qualifier, so one count covers both: a full KMV 2K
      // download gives 3885 + 540.
      n.sRecordLines += type == 0x91 && qualifier == 0;
      n.hexLines += type == 0x91 && qualifier == 2;
      n.identityWrites += type == 0x97 && qualifier <= 2;
      n.guardSends += type == 0x97 && qualifier == 3;
      n.reboots += type == 0x9A;
    }
    n.calibrationOpens += op == 0xC2;
    n.calibrationWrites += op == 0xC9;
    n.diagnostics += op == 0x1D;
  }
  return n;
}

// Has srec_cat turn the image into a binary of exactly the flash's address range, then compares
// byte by byte. With a base of 0x10000 and 0x20000 bytes of flash, the gaps from 0x10000 up to but
// excluding 0x30000 are filled with FFh, and the offset -0x10000 moves the first byte to position
// 0. Without that offset the binary would begin with padding for the addresses below the base.
std::string CompareFlash(kmvsim::SimCamera& camera, const std::string& area, const FirmwareImage& image,
                         const std::string& scratchFolder) {
  const auto flash = camera.State().Blob("flash-" + area);
  const auto baseText = camera.State().Value("flash-" + area + "-base");
  if (!flash || !baseText) return "the camera has no " + area + " flash";
  const unsigned long base = std::stoul(*baseText, nullptr, 16);
  const std::string file = scratchFolder + "/" + area + ".image";
  testsupport::WriteFile(file, std::string(image.data, image.size));
  char from[16], to[16], offset[16];
  std::snprintf(from, sizeof from, "0x%lX", base);
  std::snprintf(to, sizeof to, "0x%lX", base + flash->size());
  std::snprintf(offset, sizeof offset, "-0x%lX", base);
  const char* format = area == "fpga" ? "-intel" : "-motorola";
  std::string binary, err;
  const int rc = testsupport::RunCommand(
      {"srec_cat", file, format, "-fill", "0xFF", from, to, "-offset", offset, "-o", "-", "-binary"}, &binary, &err);
  if (rc != 0) return "srec_cat failed: " + err;
  // Image data outside the flash's range makes the binary longer, so this is caught here; it also
  // keeps the loop's index within both buffers.
  if (binary.size() != flash->size())
    return "sizes differ: srec_cat " + std::to_string(binary.size()) + ", flash " + std::to_string(flash->size());
  for (size_t i = 0; i < binary.size(); ++i)
    if (static_cast<uint8_t>(binary[i]) != (*flash)[i]) return "first difference at offset " + std::to_string(i);
  return "";
}

std::string Text(UINT id) {
  return winplat::LoadResString(id);
}

// Clears what an earlier test may have left in theApp. The image check is an EXPECT because the
// fatal ASSERT macros cannot be used in a constructor.
RomloadTest::RomloadTest() {
  theApp.SetProgress(nullptr);
  theApp.SetUiHooks({});
  theApp.m_pMainWnd = nullptr;
  theApp.Device().FreeList();
  EXPECT_EQ(LoadFirmwareImages(&images_), 0);
  sequence_.SetImages(images_);
}

// The body runs before the members are destroyed, so the camera is closed and theApp drops its
// pointer to progress_ while the simulator and the dialog still exist.
RomloadTest::~RomloadTest() {
  RXT_Deinit(nullptr, &theApp.Camera());
  theApp.SetProgress(nullptr);
  theApp.Device().FreeList();
}

// Closing first lets a test call this again to stand for a restart of the program. Only the open's
// status is returned; a failing list refresh is reported as a test failure instead.
int RomloadTest::OpenAndList() {
  RXT_Deinit(nullptr, &theApp.Camera());
  const int status = RXT_Init(nullptr, &theApp.Camera(), nullptr, 1, nullptr, 0);
  if (status == 0) {
    EXPECT_EQ(theApp.Device().RefreshList(), 0);
  }
  return status;
}

void RomloadTest::Download(std::vector<int> items) {
  if (items.empty())
    for (size_t i = 0; i < theApp.Device().List().size(); ++i) items.push_back(static_cast<int>(i));
  sequence_.Run(items);
}

int YesToEveryQuestion::MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  const int answer = ScriptedModalUi::MessageBox(owner, text, caption, type);
  // The base class is called first so that the box is recorded in Calls(). The mask strips icon
  // and default-button flags, so MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION still counts as a
  // question; other boxes keep the scripted answer.
  return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : answer;
}

namespace {
constexpr const char* kFlashAreas[] = {"flash-main", "flash-boot", "flash-fpga", "flash-calibration"};
}  // namespace

kmvsim::CameraConfig RomloadTest::OutdatedCamera(const std::string& name) const {
  kmvsim::CameraConfig c = theApp.Model().earlierModel
                               ? Camera("EKMV", 2, "10400001", "V02.50", "V01.87", "KMV1v8r1")
                               : Camera("KMV 2K", 2, "10600001", "V00.50", "V00.38", "KMV2k30r1");
  c.name = name;
  return c;
}

void RomloadTest::RecordReference() {
  sim_.Configure({OutdatedCamera("reference")});
  ASSERT_EQ(OpenAndList(), 0);
  // Drops the commands of the open, so the reference run starts with the download, just as faults
  // are planted only after the open in FaultAndRepair.
  sim_.ClearLog();
  Download();
  ASSERT_TRUE(Boxes().empty()) << Boxes().front();
  referenceRun_ = sim_.CommandsTo(0, 2, /*withInquiry=*/true);
  kmvsim::SimCamera& cam = Cam();
  ASSERT_EQ(CompareFlash(cam, "main", images_.main, scratch_.path()), "");
  ASSERT_EQ(CompareFlash(cam, "fpga", images_.xilinx, scratch_.path()), "");
  for (const char* area : kFlashAreas)
    if (auto blob = cam.State().Blob(area)) referenceFlash_[area] = *blob;
  ASSERT_TRUE(referenceFlash_.count("flash-calibration"));
}

testsupport::FaultPoint RomloadTest::PointAt(const std::string& command, int nth, testsupport::FaultKind kind) const {
  if (nth < 0) {  // counted from the end
    // Adding the number of matches turns a negative nth into a forward index: with three matches,
    // -1 becomes 2, the last. If nth stays negative, as with -4, the search below finds nothing
    // and the failure is reported.
    for (const kmvsim::LogEntry& e : referenceRun_) nth += testsupport::CommandName(e) == command ? 1 : 0;
  }
  for (size_t i = 0; i < referenceRun_.size(); ++i)
    if (testsupport::CommandName(referenceRun_[i]) == command && nth-- == 0)
      return testsupport::PointOfCommand(referenceRun_, i, kind);
  ADD_FAILURE() << "the reference run has too few of " << command;
  return {};
}

std::string RomloadTest::FaultAndRepair(const testsupport::FaultPoint& point) {
  // A fresh camera each time: its state in a folder of its own, removed afterwards.
  const std::string name = "repair" + std::to_string(++repairRuns_);
  // A local destructor removes the folder on every return path; the error_code overload keeps a
  // failed removal from throwing.
  struct RemoveState {
    std::string folder;
    ~RemoveState() {
      std::error_code ec;
      if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
  } removeState{sim_.StateFolder() + "/" + name};
  sim_.Configure({OutdatedCamera(name)});
  if (OpenAndList() != 0) return "the outdated camera did not open";
  testsupport::PlantFault(Cam(), point);
  // Clears earlier boxes so that firstRun holds only those of the faulted download.
  ui_.Clear();
  Download();
  const std::vector<std::string> firstRun = Boxes();
  testsupport::BringBack(Cam(), point.kind);

  // The program started again; the user answers Yes to replace what is current.
  YesToEveryQuestion yes;
  std::string problem;
  if (int status = OpenAndList(); status != 0) {
    problem = "the camera does not open again: " + std::to_string(status);
  } else if (theApp.Device().List().size() != 1) {
    problem = "the camera is not listed again";
  } else {
    Download();
    // Questions are expected here, and so is the notice that main code follows boot code; another
    // box means the repair did not go through.
    for (const auto& c : yes.Calls())
      if ((c.type & MB_TYPEMASK) != MB_YESNO && c.text != Text(kFwBootCodeModel))
        problem = "the repairing download showed \"" + c.text + "\"";
  }
  if (problem.empty()) problem = Repaired();
  if (problem.empty()) return "";
  std::string shown;
  // Only the first line of each box is quoted; without a line break, find returns npos and substr
  // keeps the whole text.
  for (const std::string& box : firstRun) shown += " [" + box.substr(0, box.find('\n')) + "]";
  return point.name + ": " + problem + " (the faulted run showed" + (shown.empty() ? " nothing" : shown) + ")";
}

std::string RomloadTest::Repaired() {
  kmvsim::SimCamera& cam = Cam();
  const RomloadModel& model = theApp.Model();
  // Supplies only the expected serial and original FPGA name, so the folder name can be empty.
  const kmvsim::CameraConfig camera = OutdatedCamera("");
  if (OpenAndList() != 0) return "it does not open";
  if (!model.Accepts(theApp.Camera().modelType) || model.IsBootType(theApp.Camera().modelType) || cam.RunningBootCode())
    return "it runs its boot code";
  if (cam.State().Value("main-incomplete")) return "its main code is incomplete";
  if (cam.CodeVersion(false) != model.shippedMain) return "main code " + cam.CodeVersion(false);
  if (cam.CodeVersion(true) != model.shippedBoot) return "boot code " + cam.CodeVersion(true);
  for (const char* area : {"flash-main", "flash-boot", "flash-fpga"}) {
    const auto reference = referenceFlash_.find(area);
    const auto blob = cam.State().Blob(area);
    // With no reference the blob must be absent; otherwise an absent blob compares unequal to the
    // reference and is reported as well.
    if (reference == referenceFlash_.end() ? blob.has_value() : blob != reference->second)
      return std::string(area) + " differs from the images";
  }
  if (cam.Serial() != camera.serial) return "serial text " + cam.Serial();
  // A camera without a stored serial number passes, since the serial text was already checked.
  if (auto number = cam.State().Value("serial-number"); number && *number != camera.serial)
    return "serial number " + *number;
  const std::string fpga = cam.State().Value("fpga-name").value_or(camera.fpga);
  // The shipped name is cut to 8 characters, but the camera's own must match in full: a KMV 2K may
  // show KMV2k33r or its starting KMV2k30r1.
  if (fpga != std::string(model.shippedFpga, 8) && fpga != camera.fpga) return "FPGA name " + fpga;
  if (auto calibration = cam.State().Blob("flash-calibration");
      calibration && *calibration != referenceFlash_["flash-calibration"])
    return "flash calibration differs";
  return "";
}

// Reads ui_ only; boxes answered by a YesToEveryQuestion are taken from that object's own Calls().
std::vector<std::string> RomloadTest::Boxes() const {
  std::vector<std::string> out;
  for (const auto& c : ui_.Calls()) out.push_back(c.text);
  return out;
}

}  // namespace romloadtest
