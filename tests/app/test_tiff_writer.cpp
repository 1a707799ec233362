// The TIFF writer: file layout byte for byte, strips, several images per file, odd widths, texts,
// errors; every file is also read by libtiff's tools (no warnings) and by ImageMagick (pixels).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/child.h"
#include "testsupport/temp_dir.h"
#include "tiff/tiff_save.h"
#include "tiff/tiff_writer.h"
#include "tiff_test_tools.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

// The bytes go through uint8_t first because char may be signed and a byte from 0x80 up would
// smear ones over the higher bits. The last byte is widened to uint32_t before its shift by 24, so
// it can't run into the sign bit of an int. Nothing checks at + 3 against the size, so the string
// must be known to be long enough.
uint32_t U32(const std::string& f, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8 |
                               static_cast<uint8_t>(f[at + 2]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24);
}
uint16_t U16(const std::string& f, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8);
}

// Pixel bytes of a test image: every byte differs from its neighbours.
std::string Pattern(uint32_t width, uint32_t height, unsigned bytesPerPixel, unsigned seed = 0) {
  std::string s(size_t{width} * height * bytesPerPixel, '\0');
  // Neighbours differ by 7, or by 10 where i reaches a multiple of 251: byte 250 is 214 and byte
  // 251 is 224. Without the i / 251 term the pattern would repeat every 256 bytes, and data
  // displaced by that distance would still compare equal.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 251 * 3 + seed) & 0xFF);
  return s;
}

int WriteImage(CTiffFileWriter& w, uint32_t width, uint32_t height, const std::string& pixels, uint32_t maxStrip = 0,
               const char* name = nullptr, const char* description = nullptr) {
  // The two resolutions differ, 96 across and 72 down, so a writer that mixed up the axes would be
  // noticed.
  int rc = w.AddImage(width, height, 96, 72, name, description, nullptr, nullptr, 2, maxStrip);
  if (rc) return rc;
  return w.WriteData(pixels.data(), pixels.size());
}

// Success of the tool isn't enough: libtiff reports warnings on its error stream, so that stream
// has to be empty as well.
void ExpectCleanInfo(const std::string& path) {
  std::string out, err;
  EXPECT_TRUE(tifftest::TiffInfo(path, &out, &err)) << out;
  EXPECT_EQ(err, "") << path;
}

// A skip in SetUp keeps the test body from running, so without the tools even the tests that only
// look at return codes are skipped. GoogleTest builds a new fixture object for each test, which
// gives each one its own directory.
class TiffWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "libtiff tools or ImageMagick missing";
  }
  TempDir dir_;
};

struct StripCase {
  const char* name;
  int kind;
  uint32_t width, height;
  uint32_t rowsPerStrip;
  std::vector<uint32_t> counts;  // empty: every strip rowsPerStrip x row bytes except the last
  uint32_t strips;
};

TEST_F(TiffWriter, StripsFollowTheSizeRule) {
  // For vga a row is 640 x 3 = 1920 bytes, a strip of 4 rows 7680 bytes, and 480 / 4 gives 120
  // strips. For small a row is 60 bytes, so 10 rows split 4 + 4 + 2 into 240, 240 and 120 bytes:
  // the last strip is short, not padded.
  const StripCase cases[] = {
      {"vga", CTiffFileWriter::kRgb8, 640, 480, 4, {}, 120},
      {"small", CTiffFileWriter::kRgb8, 20, 10, 4, {240, 240, 120}, 3},
      {"one pixel", CTiffFileWriter::kGrey8, 1, 1, 1, {1}, 1},
      {"wide 16-bit", CTiffFileWriter::kRgb16, 4000, 3, 1, {24000, 24000, 24000}, 3},
      {"grey 16", CTiffFileWriter::kGrey16, 100, 100, 40, {8000, 8000, 4000}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one name, so each writer has to replace the file of the case before.
    std::string path = dir_.File("strips.tif");
    unsigned bpp = CTiffFileWriter::BytesPerPixel(c.kind);
    {
      CTiffFileWriter w(path.c_str(), c.kind);
      ASSERT_EQ(WriteImage(w, c.width, c.height, Pattern(c.width, c.height, bpp)), 0);
      // Close comes before the look at Error, so that a failure while finishing the file counts
      // too.
      w.Close();
      EXPECT_EQ(w.Error(), 0);
    }
    auto dirs = tifftest::DumpDirectories(path);
    ASSERT_EQ(dirs.size(), 1u);
    auto& tags = dirs[0];
    // In TIFF, tag 278 is RowsPerStrip, 273 StripOffsets and 279 StripByteCounts. The two arrays
    // must have one element for each strip.
    EXPECT_EQ(tags[278].values, std::to_string(c.rowsPerStrip));
    EXPECT_EQ(tags[273].count, c.strips);
    EXPECT_EQ(tags[279].count, c.strips);
    // With no counts listed, only the number of strips is checked, not their sizes.
    if (!c.counts.empty()) {
      std::string expected;
      for (uint32_t n : c.counts) expected += (expected.empty() ? "" : " ") + std::to_string(n);
      EXPECT_EQ(tags[279].values, expected);
    }
    ExpectCleanInfo(path);
  }
}

TEST_F(TiffWriter, FirstImageLayoutByteForByte) {
  std::string path = dir_.File("layout.tif");
  std::string pixels = Pattern(20, 10, 3);
  {
    // There is no Close here: the end of the scope destroys the writer, and the file must be
    // complete by then because it is read right after.
    CTiffFileWriter w(path.c_str(), CTiffFileWriter::kRgb8);
    ASSERT_EQ(WriteImage(w, 20, 10, pixels, 0, "Doc", "A longer description"), 0);
  }
  std::string f = ReadFile(path);
  ASSERT_GE(f.size(), 8u);
  // The length 4 is given explicitly because a string built from the literal alone would end
  // before the zero byte.
  EXPECT_EQ(f.substr(0, 4), std::string("II*\0", 4));
  // The header takes 8 bytes and the block starts there with 2 bytes of padding, which puts the
  // IFD at 10, its entry count at 10 and its first 12-byte entry at 12.
  EXPECT_EQ(U32(f, 4), 10u);
  EXPECT_EQ(U16(f, 8), 0);  // pad before the IFD
  EXPECT_EQ(U16(f, 10), 18);
  // TIFF wants the entries of an IFD in ascending tag order, so the order is checked along with
  // the set.
  const uint16_t tags[] = {255, 256, 257, 258, 259, 262, 269, 270, 271, 272, 273, 277, 278, 279, 282, 283, 284, 296};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(U16(f, 12 + 12 * i), tags[i]) << i;
  // Offsets written as 8 + n count from the start of the block. The 18 entries end at 12 + 216 =
  // 228 = 8 + 220, where the 4-byte next-IFD field stands. Three 16-bit sample sizes follow at 8 +
  // 224, then, after 2 bytes of padding, the two resolutions of 8 bytes each at 8 + 232 and 8 +
  // 240.
  EXPECT_EQ(U32(f, 8 + 220), 0u);  // no next IFD
  EXPECT_EQ(U16(f, 8 + 224), 8);
  EXPECT_EQ(U32(f, 8 + 232), 96u);
  EXPECT_EQ(U32(f, 8 + 240), 72u);
  // "Doc" (4 bytes with its zero) stands in its entry and in the block; the description follows it.
  EXPECT_EQ(f.substr(12 + 12 * 6 + 8, 4), std::string("Doc\0", 4));
  EXPECT_EQ(f.substr(8 + 248, 4), std::string("Doc\0", 4));
  // With its zero the description has 21 bytes, too many for the 4-byte value field, so the entry
  // holds the file offset 260 instead. The text is padded to 22 bytes in the block.
  EXPECT_EQ(U32(f, 12 + 12 * 7 + 8), 8u + 252);
  EXPECT_EQ(f.substr(8 + 252, 21), std::string("A longer description\0", 21));
  // Block: 248 + 4 + 22 + 2 + 2 + 3 strips x 8; the pixels follow it.
  const uint32_t dataStart = 8 + 248 + 4 + 22 + 2 + 2 + 24;
  // 310 bytes before the pixels and 20 x 10 x 3 = 600 bytes of pixels make 910: nothing may follow
  // the last pixel.
  EXPECT_EQ(f.size(), dataStart + pixels.size());
  EXPECT_EQ(f.substr(dataStart), pixels);
  auto dirs = tifftest::DumpDirectories(path);
  ASSERT_EQ(dirs.size(), 1u);
  // Strips of 240 bytes follow one another without gaps, at 310, 550 and 790.
  EXPECT_EQ(dirs[0][273].values,
            std::to_string(dataStart) + " " + std::to_string(dataStart + 240) + " " + std::to_string(dataStart + 480));
  EXPECT_EQ(dirs[0][269].values, "Doc\\0");  // tiffdump shows the terminating zero
  EXPECT_EQ(dirs[0][270].values, "A longer description\\0");
  EXPECT_EQ(dirs[0][271].count, 1u);  // absent texts are empty
  ExpectCleanInfo(path);
  EXPECT_EQ(tifftest::MagickPixels(path, 0, "rgb", 8), pixels);
}

TEST_F(TiffWriter, SingleStripValuesStandInTheirEntries) {
  std::string path = dir_.File("one.tif");
  {
    CTiffFileWriter w(path.c_str(), CTiffFileWriter::kGrey8);
    ASSERT_EQ(WriteImage(w, 1, 1, "\x7f"), 0);
  }
  std::string f = ReadFile(path);
  // StripOffsets and StripByteCounts (entries 10 and 13) hold the offset and the count themselves.
  EXPECT_EQ(U32(f, 12 + 12 * 10 + 4), 1u);
  // The single pixel byte is the last byte of the file, so its offset is the size less one. An
  // array of one 32-bit value fits the value field, and a reader would take an offset to an array
  // there for the strip position itself.
  EXPECT_EQ(U32(f, 12 + 12 * 10 + 8), f.size() - 1);
  EXPECT_EQ(U32(f, 12 + 12 * 13 + 8), 1u);
  EXPECT_EQ(U32(f, 12 + 12 * 3 + 8), 8u);  // grey BitsPerSample inline
  ExpectCleanInfo(path);
  EXPECT_EQ(tifftest::MagickPixels(path, 0, "gray", 8), "\x7f");
}

// The images take 9009, 105 and 6336 bytes, so the first two have an odd length and the writer
// must pad before the next IFD, which TIFF wants at an even offset.
TEST_F(TiffWriter, SeveralImagesPerFileWithOddWidths) {
  struct Image {
    uint32_t width, height;
  } const images[] = {{1001, 3}, {7, 5}, {33, 64}};
  std::string path = dir_.File("multi.tif");
  std::vector<std::string> pixels;
  {
    CTiffFileWriter w(path.c_str(), CTiffFileWriter::kRgb8);
    unsigned seed = 0;
    for (const auto& im : images) {
      // Seeds 11, 22 and 33 give each image its own bytes, so one image's data can't pass for
      // another's.
      pixels.push_back(Pattern(im.width, im.height, 3, seed += 11));
      ASSERT_EQ(WriteImage(w, im.width, im.height, pixels.back()), 0);
    }
  }
  std::string raw;
  auto dirs = tifftest::DumpDirectories(path, &raw);
  ASSERT_EQ(dirs.size(), 3u) << raw;
  std::string f = ReadFile(path);
  // Each next-IFD field points at the following image's even block position + 2.
  uint32_t ifd = U32(f, 4);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ifd % 2, 0u);
    EXPECT_EQ(dirs[i][256].values, std::to_string(images[i].width));
    EXPECT_EQ(dirs[i][257].values, std::to_string(images[i].height));
    EXPECT_EQ(tifftest::MagickPixels(path, static_cast<int>(i), "rgb", 8), pixels[i]) << i;
    // The next-IFD field stands after the 2-byte count and the 18 entries of 12 bytes, 218 bytes
    // into the IFD. After the third image it must be zero, which ends the chain.
    ifd = U32(f, ifd + 2 + 18 * 12);
  }
  EXPECT_EQ(ifd, 0u);
  ExpectCleanInfo(path);
}

TEST_F(TiffWriter, BlockLargerThan64KiB) {
  // One row per strip and 9000 rows: the strip arrays alone take 72000 bytes.
  std::string path = dir_.File("tall.tif");
  std::string pixels = Pattern(1, 9000, 3);
  {
    CTiffFileWriter w(path.c_str(), CTiffFileWriter::kRgb8);
    // A limit of 3 bytes a strip holds exactly one row of one RGB pixel, hence 9000 strips with
    // two 4-byte values each.
    ASSERT_EQ(WriteImage(w, 1, 9000, pixels, 3), 0);
    ASSERT_EQ(WriteImage(w, 2, 2, Pattern(2, 2, 3)), 0);  // a second image after the large block
  }
  auto dirs = tifftest::DumpDirectories(path);
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_EQ(dirs[0][273].count, 9000u);
  ExpectCleanInfo(path);
  EXPECT_EQ(tifftest::MagickPixels(path, 0, "rgb", 8), pixels);
  EXPECT_EQ(tifftest::MagickPixels(path, 1, "rgb", 8), Pattern(2, 2, 3));
}

TEST_F(TiffWriter, SixteenBitKinds) {
  for (int kind : {CTiffFileWriter::kRgb16, CTiffFileWriter::kGrey16}) {
    std::string path = dir_.File("k" + std::to_string(kind) + ".tif");
    std::string pixels = Pattern(13, 9, CTiffFileWriter::BytesPerPixel(kind), 5);
    {
      CTiffFileWriter w(path.c_str(), kind);
      ASSERT_EQ(WriteImage(w, 13, 9, pixels), 0);
    }
    auto dirs = tifftest::DumpDirectories(path);
    ASSERT_EQ(dirs.size(), 1u);
    // Tag 258 has one sample size per channel. Tag 262 is the colour meaning: 2 for RGB, 1 for
    // grey where zero is black.
    EXPECT_EQ(dirs[0][258].values, kind == CTiffFileWriter::kRgb16 ? "16 16 16" : "16");
    EXPECT_EQ(dirs[0][262].values, kind == CTiffFileWriter::kRgb16 ? "2" : "1");
    ExpectCleanInfo(path);
    EXPECT_EQ(tifftest::MagickPixels(path, 0, kind == CTiffFileWriter::kRgb16 ? "rgb" : "gray", 16), pixels);
  }
}

// A constructor can't return a code, so its refusal is kept in the writer: Error gives it, and the
// next AddImage returns the same 1 without starting an image.
TEST_F(TiffWriter, RefusedKindCreatesNoFile) {
  std::string path = dir_.File("kind.tif");
  CTiffFileWriter w(path.c_str(), 4);
  EXPECT_EQ(w.Error(), 1);
  EXPECT_EQ(w.AddImage(1, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, 2, 0), 1);
  w.Close();
  EXPECT_FALSE(testsupport::FileExists(path));
}

TEST_F(TiffWriter, UnopenablePath) {
  CTiffFileWriter w(dir_.File("no/such/folder.tif").c_str(), CTiffFileWriter::kRgb8);
  // Code 3 stands for a failing file, here at opening and in FailedWriteRemovesTheFile at writing,
  // while refused arguments give 1. Later calls repeat the first error.
  EXPECT_EQ(w.Error(), 3);
  EXPECT_EQ(w.AddImage(1, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, 2, 0), 3);
  EXPECT_EQ(w.WriteData("abc", 3), 3);
}

TEST_F(TiffWriter, ImagesBeyondThe32BitOffsetsOrEmptyAreRefused) {
  struct Case {
    uint32_t width, height;
  } const cases[] = {{100000, 100000}, {0xFFFFFFFFu, 2}, {0, 5}, {5, 0}};
  for (const auto& c : cases) {
    std::string path = dir_.File("big.tif");
    CTiffFileWriter w(path.c_str(), CTiffFileWriter::kRgb16);
    EXPECT_EQ(w.AddImage(c.width, c.height, 0, 0, nullptr, nullptr, nullptr, nullptr, 2, 0), 1) << c.width;
    EXPECT_EQ(w.WriteData("abcdef", 6), 1);  // sticky
    w.Close();
    EXPECT_FALSE(testsupport::FileExists(path));  // an error removes the file
  }
}

TEST_F(TiffWriter, FailedWriteRemovesTheFile) {
  // A file-size limit makes the writes fail part way.
  std::string path = dir_.File("limited.tif");
  // The limit holds for a whole process, so it is set in a child and the test process stays
  // unrestricted. The child reports through its return value, which the parent collects below.
  pid_t child = testsupport::StartChild([&] {
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that the writer can handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    CTiffFileWriter w(path.c_str(), CTiffFileWriter::kRgb8);
    std::string pixels = Pattern(100, 100, 3);
    int rc = WriteImage(w, 100, 100, pixels);
    w.Close();
    // The 30000 pixel bytes exceed the limit of 20000. Either result is accepted, since the
    // failure may show in WriteData or only when Close writes out what is left.
    return (rc == 3 || w.Error() == 3) && !testsupport::FileExists(path);
  });
  ASSERT_GT(child, 0);
  EXPECT_TRUE(testsupport::ChildSucceeded(child));
  EXPECT_FALSE(testsupport::FileExists(path));
}

// ---- Saving DIB images ----------------------------------------------------------------------

// A packed DIB: header, colour table, rows as given (already padded as the format wants).
std::vector<uint8_t> MakeDib(int width, int height, int bitCount, uint32_t clrUsed, const std::string& rows,
                             int pelsPerMeter = 3780) {
  // Zeroed fields matter: a compression of 0 means plain uncompressed rows, and the image size may
  // stay 0 for such images.
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biXPelsPerMeter = pelsPerMeter;
  // The vertical resolution is twice the horizontal one, so the default 3780 gives 96 by 192 dots
  // per inch and swapped axes would show.
  h.biYPelsPerMeter = pelsPerMeter * 2;
  h.biClrUsed = clrUsed;
  std::vector<uint8_t> dib(sizeof h + 4 * clrUsed + rows.size());
  std::memcpy(dib.data(), &h, sizeof h);
  // Entry i becomes the grey (i, i, i), and its fourth, reserved byte stays zero.
  for (uint32_t i = 0; i < clrUsed; ++i) std::memset(&dib[sizeof h + 4 * i], static_cast<int>(i), 3);
  std::memcpy(dib.data() + sizeof h + 4 * clrUsed, rows.data(), rows.size());
  return dib;
}

const BITMAPINFOHEADER* Header(const std::vector<uint8_t>& dib) {
  // The pointer reaches into the vector and is valid only as long as that lives. A temporary from
  // MakeDib passed straight into a call lasts until the full expression ends.
  return reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
}

// Stored rows of stride bytes (padding filled with 0xEE) from top-to-bottom rows of rowBytes.
std::string Stored(const std::string& topDown, size_t rowBytes, size_t stride, bool bottomUp) {
  size_t rows = topDown.size() / rowBytes;
  std::string out;
  for (size_t i = 0; i < rows; ++i) {
    size_t r = bottomUp ? rows - 1 - i : i;
    // The stride must not be below rowBytes, or the unsigned difference would wrap to a huge
    // length. The 0xEE filling makes padding that leaks into the output show up in the pixel
    // comparison.
    out += topDown.substr(r * rowBytes, rowBytes) + std::string(stride - rowBytes, '\xEE');
  }
  return out;
}

TEST_F(TiffWriter, SaveColorTiffTurnsRowsAndChannelsAndLeavesTheImage) {
  const int w = 5, h = 3;  // 15 bytes a row, padded to 16
  std::string rgb = Pattern(w, h, 3, 9);
  std::string bgr = rgb;
  for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  // A positive height means rows stored bottom up, a negative one top down. Both must give the
  // same picture.
  for (int height : {h, -h}) {
    auto dib = MakeDib(w, height, 24, 0, Stored(bgr, 15, 16, height > 0));
    auto before = dib;
    std::string path = dir_.File("colour.tif");
    EXPECT_EQ(SaveColorTiff(path.c_str(), Header(dib), true), 1);
    // The DIB stores B, G, R and the file needs R, G, B, so the exchange must not happen in the
    // caller's image.
    EXPECT_EQ(dib, before);
    EXPECT_EQ(tifftest::MagickPixels(path, 0, "rgb", 8), rgb) << height;
    auto dirs = tifftest::DumpDirectories(path);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0][282].values, "96");
    EXPECT_EQ(dirs[0][283].values, "192");
    ExpectCleanInfo(path);
  }
  EXPECT_EQ(SaveColorTiff(nullptr, Header(MakeDib(1, 1, 24, 0, std::string(4, '\0'))), true), 0);
  EXPECT_EQ(SaveColorTiff(dir_.File("wrong.tif").c_str(), Header(MakeDib(1, 1, 8, 0, std::string(4, '\0'))), true), 0);
  EXPECT_FALSE(testsupport::FileExists(dir_.File("wrong.tif")));
}

TEST_F(TiffWriter, SaveGreyTiffSkipsTheColourTable) {
  const int w = 7, h = 4;
  std::string grey = Pattern(w, h, 1, 3);
  // The 256 entries take 1024 bytes, so the pixels start 40 + 1024 = 1064 bytes into the DIB. Each
  // row of 7 bytes is padded to 8.
  auto dib = MakeDib(w, h, 8, 256, Stored(grey, 7, 8, true));
  std::string path = dir_.File("grey.tif");
  EXPECT_EQ(SaveGreyTiff(path.c_str(), Header(dib), true), 1);
  EXPECT_EQ(tifftest::MagickPixels(path, 0, "gray", 8), grey);
  ExpectCleanInfo(path);
}

TEST_F(TiffWriter, WriteTiff16RowConventions) {
  // 16-bit grey rows are padded to four bytes (odd width: 6 bytes + 2), 48-bit rows are not.
  const int w = 3, h = 5;
  std::string grey = Pattern(w, h, 2, 1), rgb = Pattern(w, h, 6, 2);
  struct Case {
    int bits;
    std::string rows, expected;
    const char* map;
  } const cases[] = {{16, Stored(grey, 6, 8, false), grey, "gray"}, {48, rgb, rgb, "rgb"}};
  for (const auto& c : cases) {
    // The height is positive, yet the rows are given top down: WriteTiff16 takes them in stored
    // order, unlike SaveColorTiff, which would turn them.
    auto dib = MakeDib(w, h, c.bits, 0, c.rows);
    std::string path = dir_.File("w16.tif");
    EXPECT_EQ(WriteTiff16(path.c_str(), Header(dib)), 1);
    EXPECT_EQ(tifftest::MagickPixels(path, 0, c.map, 16), c.expected) << c.bits;
    auto dirs = tifftest::DumpDirectories(path);
    ASSERT_EQ(dirs.size(), 1u);
    // The header says 3780 pixels per metre, which would be 96, but WriteTiff16 writes 75 and
    // doesn't take the resolution from the image.
    EXPECT_EQ(dirs[0][282].values, "75");
    ExpectCleanInfo(path);
  }
  EXPECT_EQ(WriteTiff16(dir_.File("w24.tif").c_str(), Header(MakeDib(1, 1, 24, 0, std::string(4, '\0')))), 0);
  EXPECT_FALSE(testsupport::FileExists(dir_.File("w24.tif")));
}

// Images larger than the writer's buffer, whose rows go out in one piece (48-bit) or row by row
// (padded, bottom-up, B, G, R): the file holds the bytes of a writer given one row at a time.
TEST_F(TiffWriter, LargeImagesAreTheBytesOfRowByRowWriting) {
  // These sizes give 2229180 bytes of pixels at 48 bits. The odd width makes the other rows need
  // padding: 1402 to 1404 bytes at 16 bits and 2103 to 2104 at 24.
  const uint32_t w = 701, h = 530;
  struct Case {
    int bits, kind;
    unsigned bytes;
    size_t stride;
    bool bottomUp, swap;
    uint32_t dpi;
  } const cases[] = {{48, CTiffFileWriter::kRgb16, 6, w * 6, false, false, 75},
                     {16, CTiffFileWriter::kGrey16, 2, (w * 2 + 3) / 4 * 4, false, false, 75},
                     {24, CTiffFileWriter::kRgb8, 3, (w * 3 + 3) / 4 * 4, true, true, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::string topDown = Pattern(w, h, c.bytes, 9);
    std::string rgb = topDown;
    if (c.swap)
      for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
    const auto dib = MakeDib(w, h, c.bits, 0, Stored(rgb, w * c.bytes, c.stride, c.bottomUp));
    const std::string path = dir_.File("large.tif"), reference = dir_.File("reference.tif");
    ASSERT_EQ(c.bits == 24 ? SaveColorTiff(path.c_str(), Header(dib)) : WriteTiff16(path.c_str(), Header(dib)), 1);
    {
      CTiffFileWriter ref(reference.c_str(), c.kind);
      // Whole files are compared, so the reference needs the resolution the saving function
      // writes: 75 both ways from WriteTiff16, 96 by 192 from SaveColorTiff.
      ASSERT_EQ(ref.AddImage(w, h, c.dpi, c.bits == 24 ? 192 : c.dpi, nullptr, nullptr, nullptr, nullptr, 2, 0), 0);
      for (uint32_t y = 0; y < h; ++y) ASSERT_EQ(ref.WriteData(topDown.data() + y * w * c.bytes, w * c.bytes), 0);
    }
    EXPECT_EQ(ReadFile(path), ReadFile(reference));
  }
}

TEST_F(TiffWriter, EveryDepthWrittenIntoMemoryAsItsFileIs) {
  const int w = 5, h = 3;
  std::string grey8 = Pattern(w, h, 1, 4), rgb8 = Pattern(w, h, 3, 5), grey16 = Pattern(w, h, 2, 6),
              rgb16 = Pattern(w, h, 6, 7);
  std::string bgr8 = rgb8;
  for (size_t i = 0; i < bgr8.size(); i += 3) std::swap(bgr8[i], bgr8[i + 2]);
  struct Case {
    int bits;
    uint32_t colours;
    std::string rows, expected;
    const char* map;
    int depth;
  } const cases[] = {{8, 256, Stored(grey8, 5, 8, true), grey8, "gray", 8},
                     {24, 0, Stored(bgr8, 15, 16, true), rgb8, "rgb", 8},
                     {16, 0, Stored(grey16, 10, 12, false), grey16, "gray", 16},
                     {48, 0, rgb16, rgb16, "rgb", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    for (int pels : {0, 3780}) {
      const auto dib = MakeDib(w, h, c.bits, c.colours, c.rows, pels);
      std::vector<uint8_t> memory;
      ASSERT_EQ(WriteTiffToMemory(&memory, Header(dib), 300), 1);
      const std::string path = dir_.File("memory.tif");
      // The outside tools read files, so the bytes in memory are stored unchanged as one first.
      testsupport::WriteFile(path, std::string(memory.begin(), memory.end()));
      EXPECT_EQ(tifftest::MagickPixels(path, 0, c.map, c.depth), c.expected);
      auto dirs = tifftest::DumpDirectories(path);
      ASSERT_EQ(dirs.size(), 1u);
      // The image's resolution, or the one asked for where the image has none.
      EXPECT_EQ(dirs[0][282].values, pels ? "96" : "300");
      EXPECT_EQ(dirs[0][283].values, pels ? "192" : "300");
      ExpectCleanInfo(path);
    }
  }
  // The vector starts with content to show that a refused depth empties it instead of leaving old
  // bytes behind.
  std::vector<uint8_t> memory{1, 2, 3};
  EXPECT_EQ(WriteTiffToMemory(&memory, Header(MakeDib(1, 1, 32, 0, std::string(4, '\0'))), 300), 0);
  EXPECT_TRUE(memory.empty());
}

// Dots per inch are ppm x 0.0254, rounded: 11811 gives 299.9994 and must become 300, not 299. The
// edge lies between 19 (0.4826, so 0) and 20 (0.508, so 1). Negative values give 0, and the
// largest LONG tests that no 32-bit product overflows on the way.
TEST(TiffDotsPerInch, FromPelsPerMeterRoundedWithoutWrapping) {
  const struct {
    LONG ppm;
    uint32_t dpi;
  } cases[] = {{3780, 96},   {0, 0},      {-5, 0},     {2835, 72}, {100000, 2540}, {1000000, 25400},
               {11811, 300}, {7874, 200}, {5905, 150}, {19, 0},    {20, 1},        {0x7FFFFFFF, 54546085}};
  for (const auto& c : cases) EXPECT_EQ(DotsPerInch(c.ppm), c.dpi) << c.ppm;
}

// The resolution a saved image carries, as libtiff, ImageMagick and Pillow read it: the nearest
// dots per inch, or no resolution the TIFF way (no absolute unit, 1/1) when the image has none.
TEST_F(TiffWriter, SavedResolutionAsOutsideReadersSeeIt) {
  // Pillow is optional: without it the test still runs with the other readers instead of being
  // skipped.
  const bool pil = tifftest::HavePil();
  if (!pil) std::printf("Pillow (python3-pil) missing: resolutions checked without it\n");
  const struct {
    LONG xppm, yppm;
    const char *x, *y, *unit, *identify, *pilInfo;
  } cases[] = {
      {11811, 7874, "300", "200", "2", "300 200 PixelsPerInch", "dpi (300.0, 200.0)"},
      {3780, 3780, "96", "96", "2", "96 96 PixelsPerInch", "dpi (96.0, 96.0)"},
      {0, 0, "1", "1", "1", "1 1 Undefined", "dpi None"},
      {3780, 0, "1", "1", "1", "1 1 Undefined", "dpi None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identify);
    auto dib = MakeDib(1, 1, 24, 0, std::string(4, '\x40'));
    // The header is changed afterwards because MakeDib can only make the vertical value twice the
    // horizontal one.
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    h->biXPelsPerMeter = c.xppm;
    h->biYPelsPerMeter = c.yppm;
    std::string path = dir_.File("res.tif");
    ASSERT_EQ(SaveColorTiff(path.c_str(), Header(dib), true), 1);
    auto dirs = tifftest::DumpDirectories(path);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0][282].values, c.x);
    EXPECT_EQ(dirs[0][283].values, c.y);
    // Tag 296 is the unit: 2 for inches, 1 for no absolute unit, where the two values only state
    // the pixel's aspect ratio.
    EXPECT_EQ(dirs[0][296].values, c.unit);
    EXPECT_EQ(tifftest::Identify(path, "%x %y %U"), c.identify);
    ExpectCleanInfo(path);
    if (pil) {
      EXPECT_EQ(tifftest::Pil("d = Image.open(sys.argv[1]).info.get('dpi')\n"
                              "print('dpi', None if d is None else tuple(float(v) for v in d), end='')",
                              path),
                c.pilInfo);
    }
  }
}

}  // namespace
