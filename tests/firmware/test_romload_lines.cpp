// The rules of the image lines the downloaders send (first character, at most 256 characters
// before CR, LF after CR, all inside the image), on romload_2K's device over a simulated camera.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "camera/result.h"
#include "romload_test_support.h"

namespace {

using romloadtest::Camera;

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

// An S-record of the type with a 4-byte (S3, S7) or 2-byte (S0, S5) address, checksum included.
std::string SRecord(int type, uint32_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes;
  const int addressBytes = type == 3 || type == 7 ? 4 : 2;
  bytes.push_back(static_cast<uint8_t>(addressBytes + data.size() + 1));
  for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  bytes.push_back(static_cast<uint8_t>(~sum));
  return "S" + std::to_string(type) + Hex(bytes);
}

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

const std::string kHeader = SRecord(0, 0, {'T', 'e', 's', 't'});
// 4 + 2 + 2 * (4 + 121 + 1) = 256 characters.
const std::string kLine256 = SRecord(3, 0x20000, Bytes(121, 1));
const std::string kCount = SRecord(5, 1, {});
const std::string kEnd = SRecord(7, 0x20000, {});

// The image exactly as long as its text: a look past its end is a read out of bounds.
struct Image {
  explicit Image(const std::string& text) : bytes(text.begin(), text.end()) {}
  const char* data() const { return bytes.data(); }
  size_t size() const { return bytes.size(); }
  std::vector<char> bytes;
};

class RomloadLines : public romloadtest::RomloadTest {
 protected:
  void OpenBootCodeCamera() {
    sim_.Configure({Camera("KMV 2K BOOT CODE", 2, "10600001", "V00.40")});
    ASSERT_EQ(OpenAndList(), 0);
    sim_.ClearLog();
  }
};

TEST_F(RomloadLines, Line256IsSentAndTheCameraTakesIt) {
  ASSERT_EQ(kLine256.size(), 256u);
  OpenBootCodeCamera();
  const Image image(kHeader + "\r\n" + kLine256 + "\r\n" + kCount + "\r\n" + kEnd + "\r\n");
  EXPECT_EQ(theApp.Device().DownloadMain(image.data(), image.size()), 0);
  EXPECT_EQ(Counts().mainArms, 1);
  EXPECT_EQ(Counts().sRecordLines, 4);
  const auto flash = Cam().State().Blob("flash-main");
  ASSERT_TRUE(flash.has_value());
  EXPECT_EQ(*flash, Bytes(121, 1));
}

TEST_F(RomloadLines, BrokenLinesAreFormatErrorsAndStopTheDownloadThere) {
  const struct {
    const char* what;
    std::string text;
    int sentBefore;
  } cases[] = {
      {"257 characters", kHeader + "\r\n" + kLine256 + "0\r\n" + kEnd + "\r\n", 1},
      {"CR without LF", kHeader + "\r\n" + kLine256 + "\r" + kEnd + "\r\n", 1},
      {"wrong first character", kHeader + "\r\n:020000020000FC\r\n", 1},
      {"truncated last line", kHeader + "\r\n" + kLine256 + "\r\n" + kEnd, 2},
      {"CR at the end of the image", kHeader + "\r\n" + kEnd + "\r", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenBootCodeCamera();
    const Image image(c.text);
    EXPECT_EQ(theApp.Device().DownloadMain(image.data(), image.size()), 1129);
    EXPECT_EQ(Counts().sRecordLines, c.sentBefore);
  }
}

TEST_F(RomloadLines, EachImageHasItsOwnFormatError) {
  OpenBootCodeCamera();
  const Image srecords(kHeader + "\r\n");
  EXPECT_EQ(theApp.Device().DownloadXilinx(srecords.data(), srecords.size()), 1130);
  EXPECT_EQ(Counts().hexLines, 0);

  sim_.Configure({Camera("KMV 2K", 2, "10600001", "V00.53")});
  ASSERT_EQ(OpenAndList(), 0);
  const Image hex(":020000020000FC\r\n");
  EXPECT_EQ(theApp.Device().DownloadBoot(hex.data(), hex.size()), 1140);
  EXPECT_EQ(Counts().bootArms, 1);
  EXPECT_EQ(Counts().sRecordLines, 0);
}

// A line the camera refuses (its checksum) ends the download with the CHECK CONDITION.
TEST_F(RomloadLines, LineTheCameraRefusesEndsTheDownload) {
  OpenBootCodeCamera();
  std::string bad = kLine256;
  bad[bad.size() - 1] = bad[bad.size() - 1] == '0' ? '1' : '0';
  const Image image(kHeader + "\r\n" + bad + "\r\n" + kEnd + "\r\n");
  EXPECT_EQ(theApp.Device().DownloadMain(image.data(), image.size()), 10024);
  EXPECT_EQ(Counts().sRecordLines, 2);
  EXPECT_EQ(RXTS_GetCurrentSenseError(nullptr), 10134);  // flash write
}

}  // namespace
