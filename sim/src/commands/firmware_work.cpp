/*
 * Decodes firmware download lines, builds flash images from them, and keeps those images and the
 * choice of running code in the camera's state. A parsed line yields an address and data,
 * FlashImage::Write places them, and SaveFlash stores the image as a blob with its base. Reboot
 * and code switch first save what is in progress and then discard the working data, so that order
 * must stay. The state value main-incomplete decides in both whether the main code may run.
 */
#include "commands/firmware_work.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/camera_data.h"

namespace kmvsim {

namespace {

constexpr uint64_t kFlashSpan = 16u << 20;

const char* AreaName(FlashArea area) {
  switch (area) {
    case FlashArea::kMain:
      return "flash-main";
    case FlashArea::kBoot:
      return "flash-boot";
    case FlashArea::kFpga:
      break;
  }
  return "flash-fpga";
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The hexadecimal pairs of text as bytes; false on any other character or an odd count.
bool HexBytes(std::span<const uint8_t> text, std::vector<uint8_t>* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// Address bytes of each S-record type (S4 is reserved).
int SRecordAddressBytes(int type) {
  // Indexed by record type. The -1 for type 4 makes the parser refuse such a line.
  static constexpr int kWidths[10] = {2, 2, 3, 4, -1, 2, 3, 4, 3, 2};
  return type >= 0 && type <= 9 ? kWidths[type] : -1;
}

std::string HexValue(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

}  // namespace

// The image grows to cover old and new bytes, with gaps filled with FFh. With 16 bytes at 1000h,
// writing 4 bytes at 0FF8h puts 8 bytes in front: the first 4 take the data, the other 4 stay FFh.
bool FlashImage::Write(uint64_t address, std::span<const uint8_t> data) {
  if (data.empty()) return true;
  if (bytes.empty()) {
    // Base holds 32 bits, so the first write must end within 4 GiB. Later writes can only lower
    // base.
    if (address + data.size() > 0x100000000ull) return false;
    base = static_cast<uint32_t>(address);
  }
  const uint64_t begin = std::min<uint64_t>(address, base);
  const uint64_t end = std::max<uint64_t>(address + data.size(), base + bytes.size());
  // Tested before the buffer is resized, so a refused write leaves the bytes as they were. The
  // limit is on the distance from lowest to highest address, not on the bytes written.
  if (end - begin > kFlashSpan) return false;
  // Needs the old base, so it comes before base is changed.
  if (begin < base) bytes.insert(bytes.begin(), base - begin, 0xFF);
  base = static_cast<uint32_t>(begin);
  if (bytes.size() < end - begin) bytes.resize(end - begin, 0xFF);
  std::copy(data.begin(), data.end(), bytes.begin() + (address - base));
  return true;
}

bool ParseSRecordLine(std::span<const uint8_t> line, SRecordLine* out) {
  if (line.size() < 4 || line[0] != 'S' || line[1] < '0' || line[1] > '9') return false;
  const int type = line[1] - '0';
  const int addressBytes = SRecordAddressBytes(type);
  std::vector<uint8_t> bytes;
  if (addressBytes < 0 || !HexBytes(line.subspan(2), &bytes) || bytes.empty()) return false;
  const size_t count = bytes[0];
  // The count covers address, data and checksum. In S1051000ABCD72 it is 5: two address bytes, two
  // data bytes and the checksum. A line ending left on the text is refused earlier as a
  // non-hexadecimal character.
  if (count != bytes.size() - 1 || count < static_cast<size_t>(addressBytes) + 1) return false;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  // The checksum is the complement of the low byte of the sum: 05+10+00+AB+CD ends in 8D, which
  // gives 72.
  if (static_cast<uint8_t>(~sum) != bytes.back()) return false;
  out->type = type;
  out->address = 0;
  for (int i = 0; i < addressBytes; ++i) out->address = out->address << 8 | bytes[1 + i];
  out->data.assign(bytes.begin() + 1 + addressBytes, bytes.end() - 1);
  // Counts and start addresses carry no data.
  return type <= 3 || out->data.empty();
}

bool ParseHexRecordLine(std::span<const uint8_t> line, HexRecordLine* out) {
  std::vector<uint8_t> bytes;
  if (line.size() < 11 || line[0] != ':' || !HexBytes(line.subspan(1), &bytes)) return false;
  // Eleven characters make at least five bytes, so the subtraction cannot wrap. The five are
  // count, two offset bytes, type and checksum.
  if (bytes[0] != bytes.size() - 5) return false;
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  // The checksum is part of the sum and brings it to zero, as in :020000041234B4. The type is not
  // checked here; HexLineSent refuses unknown ones.
  if (sum != 0) return false;
  out->type = bytes[3];
  out->offset = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
  out->data.assign(bytes.begin() + 4, bytes.end() - 1);
  return true;
}

void SaveFlash(SimCamera& camera, FlashArea area, const FlashImage& image) {
  const std::string name = AreaName(area);
  camera.State().SetBlob(name, image.bytes);
  camera.State().SetValue(name + "-base", HexValue(image.base));
}

// An S-record and a HEX download can be open together and share one line counter, so both are
// saved before it is cleared.
void SaveDownload(SimCamera& camera) {
  SimCamera::DownloadWork& w = camera.Download();
  if (w.armed && w.unsavedLines > 0) SaveFlash(camera, *w.armed, w.image);
  if (w.hexOpen && w.unsavedLines > 0) SaveFlash(camera, FlashArea::kFpga, w.hex);
  w.unsavedLines = 0;
}

void RebootCamera(SimCamera& camera) {
  SaveDownload(camera);
  // This also drops the armed area, the identity unlock and an open calibration block.
  camera.Download() = SimCamera::DownloadWork{};
  // The camera starts its main code, unless that was left half written.
  camera.SetRunningBootCode(camera.State().Value("main-incomplete").value_or("") == "1");
  camera.InjectUnitAttention(kAscPowerOnReset);
}

void SwitchCode(SimCamera& camera) {
  SaveDownload(camera);
  camera.Download() = SimCamera::DownloadWork{};
  const bool mainUsable = camera.State().Value("main-incomplete").value_or("") != "1";
  if (camera.RunningBootCode()) {
    // With an incomplete main code the camera stays in its boot code, yet the unit attention below
    // is still raised.
    if (mainUsable) camera.SetRunningBootCode(false);
  } else {
    camera.SetRunningBootCode(true);
  }
  camera.InjectUnitAttention(kAscPowerOnReset);
}

std::vector<uint8_t> FpgaNameBlock(SimCamera& camera) {
  std::string name = camera.State().Value("fpga-name").value_or(camera.Config().fpga);
  // An empty name, stored or configured, falls back to one chosen by model type.
  if (name.empty()) name = camera.Model().type <= 5 ? "KMV1v8r1" : "KMV2k30r1";
  std::vector<uint8_t> b(24, 0);
  // At most 23 characters are copied, so the block always ends in a NUL.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 23), b.begin());
  return b;
}

std::vector<uint8_t> FlashCalibration(SimCamera& camera) {
  // A stored block of any other size is ignored and the default is used.
  if (auto kept = camera.State().Blob("flash-calibration"); kept && kept->size() == 48) return *kept;
  // The EKMV's calibration block layout: the two sensitivities at 28 and 30.
  std::vector<uint8_t> b(48, 0);
  const bool ekmv = camera.Model().type <= 5;
  PutU16(b, 28, ekmv ? 1800 : 2400);
  PutU16(b, 30, ekmv ? 2100 : 2600);
  return b;
}

// The caller must supply at least four bytes; the size is not checked.
uint32_t GetU32(std::span<const uint8_t> b) {
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         b[3];
}

// The work is created on first use, so callers need no null check.
SimCamera::DownloadWork& SimCamera::Download() {
  if (!download_) download_ = std::make_shared<DownloadWork>();
  return *download_;
}

}  // namespace kmvsim
