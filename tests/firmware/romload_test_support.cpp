#include "romload_test_support.h"

#include <cstdio>

#include "camera/connection.h"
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
  for (const std::string& e : events)
    if (e.rfind("status:", 0) == 0) out.push_back(e.substr(7));
  return out;
}

void RecordingHost::CreateProgress() {
  ++created;
  theApp.SetProgress(progress_);
  theApp.ProgressStatus(1102);
}

void RecordingHost::DestroyProgress() {
  ++destroyed;
  theApp.SetProgress(nullptr);
}

kmvsim::CameraConfig Camera(const std::string& model, int target, const std::string& serial,
                            const std::string& firmware, const std::string& bootFirmware, const std::string& fpga) {
  kmvsim::CameraConfig c = testsupport::SimCamera(model, 0, target, serial);
  if (!firmware.empty()) c.firmware = firmware;
  c.bootFirmware = bootFirmware;
  c.fpga = fpga;
  return c;
}

DownloadCounts CountDownloads(const std::vector<kmvsim::LogEntry>& log) {
  DownloadCounts n;
  for (const kmvsim::LogEntry& e : log) {
    if (e.cdb.empty()) continue;
    const uint8_t op = e.cdb[0];
    if (op == 0xDC) {
      n.modeSwitches += e.cdb[2] == 3;
      n.mainArms += e.cdb[2] == 0;
      n.bootArms += e.cdb[2] == 4;
    }
    if (op == 0x2A && e.cdb.size() == 10) {
      const int type = e.cdb[2], qualifier = e.cdb[4] << 8 | e.cdb[5];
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
  if (binary.size() != flash->size())
    return "sizes differ: srec_cat " + std::to_string(binary.size()) + ", flash " + std::to_string(flash->size());
  for (size_t i = 0; i < binary.size(); ++i)
    if (static_cast<uint8_t>(binary[i]) != (*flash)[i]) return "first difference at offset " + std::to_string(i);
  return "";
}

std::string Text(UINT id) {
  return winplat::LoadResString(id);
}

RomloadTest::RomloadTest() {
  theApp.SetProgress(nullptr);
  theApp.SetUiHooks({});
  theApp.m_pMainWnd = nullptr;
  theApp.Device().FreeList();
  EXPECT_EQ(LoadFirmwareImages(&images_), 0);
  sequence_.SetImages(images_);
}

RomloadTest::~RomloadTest() {
  RXT_Deinit(nullptr, &theApp.Camera());
  theApp.SetProgress(nullptr);
  theApp.Device().FreeList();
}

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

std::vector<std::string> RomloadTest::Boxes() const {
  std::vector<std::string> out;
  for (const auto& c : ui_.Calls()) out.push_back(c.text);
  return out;
}

}  // namespace romloadtest
