// The stacking tool's TIFF reader on files made by ImageMagick and libtiff (both byte orders, 8 and
// 16 bits, grey and RGB, several strip layouts, RowsPerStrip removed), on files it must refuse
// (planar, LZW, odd tag forms) and on truncated and crafted files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stacker_fixtures.h"
#include "testsupport/child.h"
#include "testsupport/temp_dir.h"
#include "tiff/tiff_writer.h"
#include "tiff_reader.h"
#include "tiff_test_tools.h"

namespace {

using stackertest::MakeSource;
using stackertest::Pattern;
using stackertest::SourceSpec;

// The skip in SetUp holds for each test of this fixture, also for those that craft their files
// byte by byte and run no tool.
class TiffReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stackertest::HaveTools()) GTEST_SKIP() << "ImageMagick or libtiff tools missing";
  }
  std::string Make(const std::string& name, const SourceSpec& spec) {
    std::string path = dir_.File(name);
    std::string err = MakeSource(path, spec);
    EXPECT_EQ(err, "");
    return path;
  }
  testsupport::TempDir dir_;
};

// Every row in chunks of `chunk` rows.
std::string ReadAll(CTiffReader& r, uint32_t chunk) {
  // The reader must be open and stand at row 0. The count n goes in as the rows wanted and comes
  // back as the rows read, so 23 rows in chunks of 5 arrive as 5, 5, 5, 5 and 3.
  const TiffImageInfo* info = r.GetInfo();
  std::string all;
  std::vector<uint8_t> buf(r.RowBytes() * chunk);
  for (uint32_t row = 0; row < info->height;) {
    uint32_t n = chunk;
    // A count of 0 without an error would keep the loop going for ever. The text returned here
    // cannot equal the expected pixels, so the caller's comparison fails and shows the row.
    if (r.ReadRows(buf.data(), &n) != 0 || n == 0) return "read failed at row " + std::to_string(row);
    all.append(reinterpret_cast<const char*>(buf.data()), n * r.RowBytes());
    row += n;
  }
  return all;
}

// Reads one small image in 32 combinations of samples, depth, byte order and strip size, then in
// three more without RowsPerStrip. With 23 rows, strips of 4 and 7 end in a short one (3 and 2
// rows), and 100 rows per strip is more than the image has.
TEST_F(TiffReaderTest, ReadsEveryLayoutInHostOrder) {
  struct Case {
    int samples, bits;
    bool bigEndian;
    uint32_t rowsPerStrip;
    bool noRowsPerStrip;
  };
  std::vector<Case> cases;
  for (int samples : {1, 3})
    for (int bits : {8, 16})
      for (bool big : {false, true})
        for (uint32_t rps : {1u, 4u, 7u, 100u}) cases.push_back({samples, bits, big, rps, false});
  // RowsPerStrip removed: the whole image is one strip, also where tiffcp wrote several
  // (contiguous) strips.
  cases.push_back({1, 16, true, 23, true});
  cases.push_back({1, 16, true, 4, true});
  cases.push_back({3, 8, false, 5, true});
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.samples << " samples, " << c.bits << " bits, " << (c.bigEndian ? "MM" : "II")
                                      << ", " << c.rowsPerStrip << " rows per strip"
                                      << (c.noRowsPerStrip ? ", tag removed" : ""));
    SourceSpec spec{13, 23, c.samples, c.bits, 3, c.bigEndian, c.rowsPerStrip, c.noRowsPerStrip};
    std::string path = Make("src.tif", spec);
    CTiffReader r;
    ASSERT_EQ(r.Open(path.c_str()), 0);
    const TiffImageInfo* info = r.GetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->width, 13u);
    EXPECT_EQ(info->height, 23u);
    EXPECT_EQ(info->samplesPerPixel, static_cast<uint32_t>(c.samples));
    EXPECT_EQ(info->bitsPerSample[0], static_cast<uint32_t>(c.bits));
    // Bytes for the whole pixel, not for one sample: three samples of 16 bits give 3 * 16 / 8 = 6.
    EXPECT_EQ(info->bytesPerPixel, c.samples * c.bits / 8);
    EXPECT_EQ(info->compression, 1);
    EXPECT_EQ(info->photometric, c.samples == 1 ? 1 : 2);
    // Without the tag the height takes its place. With the tag the value is given as it stands in
    // the file, so 100 stays 100 for 23 rows.
    EXPECT_EQ(r.RowsPerStrip(), c.noRowsPerStrip ? 23u : c.rowsPerStrip);
    const std::string expected = Pattern(13, 23, c.samples, c.bits, 3);
    for (uint32_t chunk : {1u, 5u, 23u}) {
      // ReadAll leaves the position behind the last row, so each chunk size needs a fresh start.
      // Chunks of 5 rows cross the borders of strips of 4 and 7 rows.
      r.Rewind();
      EXPECT_EQ(ReadAll(r, chunk), expected) << "chunk " << chunk;
    }
    // The last row, asked for with a count of 10, is one row; the sequential position stays.
    r.Rewind();
    std::vector<uint8_t> buf(r.RowBytes() * 10);
    uint32_t n = 10;
    // Rows count from 0, so 22 is the last of 23. The count is cut to what is left, and the buffer
    // has room for the 10 rows asked for.
    ASSERT_EQ(r.ReadRowsAt(buf.data(), 22, &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), r.RowBytes()), expected.substr(22 * r.RowBytes()));
    n = 1;
    // Row 23 is just past the end and gives an error code, not a read of 0 rows. The count is set
    // anew before each call because the reader writes to it.
    EXPECT_EQ(r.ReadRowsAt(buf.data(), 23, &n), 2);
    n = 1;
    ASSERT_EQ(r.ReadRows(buf.data(), &n), 0);
    // Had ReadRowsAt moved the sequential position, this would not be row 0.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), r.RowBytes()), expected.substr(0, r.RowBytes()));
  }
}

TEST_F(TiffReaderTest, FiveRowsAcrossFourRowStrips) {
  std::string path = Make("rps4.tif", {9, 12, 1, 8, 1, false, 4});
  CTiffReader r;
  ASSERT_EQ(r.Open(path.c_str()), 0);
  // 12 rows in strips of 4 make 3 strips. The read below takes 4 rows from the first strip and 1
  // from the second in a single call: 5 * 9 = 45 bytes.
  EXPECT_EQ(r.StripCount(), 3u);
  std::vector<uint8_t> buf(9 * 5);
  uint32_t n = 5;
  ASSERT_EQ(r.ReadRows(buf.data(), &n), 0);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), buf.size()), Pattern(9, 12, 1, 8, 1).substr(0, 45));
}

TEST_F(TiffReaderTest, MoreRowsAndStripsThanSixteenBitsCount) {
  // 70000 rows of one row per strip: row and strip counters past 65535. (ImageMagick's policy
  // refuses images this tall: the application's writer makes it.)
  std::string path = dir_.File("tall.tif");
  {
    // The inner block ends the writer's life before tiffinfo and the reader open the file.
    CTiffFileWriter w(path.c_str(), CTiffFileWriter::kGrey8);
    const std::string pixels = Pattern(3, 70000, 1, 8, 6);
    ASSERT_EQ(w.AddImage(3, 70000, 0, 0, nullptr, nullptr, nullptr, nullptr, 2, 3), 0);
    ASSERT_EQ(w.WriteData(pixels.data(), pixels.size()), 0);
  }
  std::string info, err;
  ASSERT_EQ(testsupport::RunCommand({"tiffinfo", path}, &info, &err), 0);
  // tiffinfo reports problems it can live with on the error stream and may still return 0, so an
  // empty stream is checked as well.
  EXPECT_EQ(err, "");
  CTiffReader r;
  ASSERT_EQ(r.Open(path.c_str()), 0);
  // A 16-bit counter would have wrapped: 70000 - 65536 = 4464 strips.
  EXPECT_EQ(r.StripCount(), 70000u);
  const std::string expected = Pattern(3, 70000, 1, 8, 6);
  EXPECT_EQ(ReadAll(r, 1000), expected);
  uint8_t row[3];
  uint32_t n = 1;
  // The last row starts at byte 69999 * 3 = 209997. Reaching it directly, without the rows before
  // it, tests the strip index past 65535.
  ASSERT_EQ(r.ReadRowsAt(row, 69999, &n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(row), 3), expected.substr(69999 * 3));
}

// The options reach tiffcp through the spec, so libtiff itself writes the forms to be refused. "-f
// lsb2msb" leaves the files uncompressed but sets FillOrder to 2, which by itself is a reason to
// refuse.
TEST_F(TiffReaderTest, RefusesPlanarAndCompressedFiles) {
  struct Case {
    const char* name;
    SourceSpec spec;
  } const cases[] = {
      {"planar", {8, 8, 3, 8, 0, false, 0, false, "-p separate"}},
      {"lzw", {8, 8, 1, 8, 0, false, 0, false, "-c lzw"}},
      {"lzw big-endian 16", {8, 8, 3, 16, 0, true, 0, false, "-c lzw"}},
      {"zip", {8, 8, 1, 16, 0, false, 0, false, "-c zip"}},
      {"bits filled from the low end", {8, 8, 1, 8, 0, false, 0, false, "-f lsb2msb"}},
      {"bits filled from the low end, 16-bit RGB", {8, 8, 3, 16, 0, true, 0, false, "-f lsb2msb"}},
  };
  for (const auto& c : cases) {
    std::string path = Make("refused.tif", c.spec);
    CTiffReader r;
    EXPECT_EQ(r.Open(path.c_str()), CTiffReader::kUnsupported) << c.name;
    // After a refused Open there must be no image information, so a caller cannot go on with
    // half-read values.
    EXPECT_EQ(r.GetInfo(), nullptr);
  }
}

TEST_F(TiffReaderTest, TruncatedFilesAreErrorsAtEveryLength) {
  std::string path = Make("whole.tif", {10, 10, 3, 16, 2, true, 3});
  const std::string whole = testsupport::ReadFile(path), expected = Pattern(10, 10, 3, 16, 2);
  std::string cut = dir_.File("cut.tif");
  int failed = 0;
  // Lengths 0 to 64 are tried one by one, as they end inside the header and the first structures;
  // after that, steps of 37 bytes keep the number of files small.
  for (size_t len = 0; len < whole.size(); len += (len < 64 ? 1 : 37)) {
    stackertest::TruncateCopy(path, cut, len);
    CTiffReader r;
    int rc = r.Open(cut.c_str());
    std::vector<uint8_t> buf(600);
    uint32_t n = 10;
    // Either step may notice the cut: Open when the directory is incomplete, ReadRows when pixels
    // are missing. The 600 bytes of the buffer are 10 rows of 10 pixels with 6 bytes each.
    if (rc == 0) rc = r.ReadRows(buf.data(), &n);
    // A cut that leaves directory and pixels whole (only trailing values are gone) still reads
    // right; every other cut is an error.
    if (rc == 0)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), buf.size()), expected) << "length " << len;
    else
      ++failed;
  }
  // The 65 lengths up to 64 cannot hold 600 bytes of pixels, so they alone pass this limit. It
  // guards against a loop that hardly met an error.
  EXPECT_GT(failed, 60);
}

TEST_F(TiffReaderTest, FailedReadAtKeepsTheSequentialPosition) {
  // One row per strip, the last row cut off: a read of it fails, the sequential reads go on.
  std::string path = dir_.File("rows.tif"), cut = dir_.File("cut.tif");
  const std::string pixels = Pattern(4, 10, 1, 8, 7);
  {
    CTiffFileWriter w(path.c_str(), CTiffFileWriter::kGrey8);
    ASSERT_EQ(w.AddImage(4, 10, 0, 0, nullptr, nullptr, nullptr, nullptr, 2, 4), 0);
    ASSERT_EQ(w.WriteData(pixels.data(), pixels.size()), 0);
  }
  // One row is 4 bytes, so this takes off just the last row; the test relies on the writer putting
  // the pixels at the end of the file.
  stackertest::TruncateCopy(path, cut, testsupport::ReadFile(path).size() - 4);
  CTiffReader r;
  ASSERT_EQ(r.Open(cut.c_str()), 0);
  uint8_t row[4];
  uint32_t n = 1;
  ASSERT_EQ(r.ReadRows(row, &n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(row), 4), pixels.substr(0, 4));
  n = 1;
  // Row 9 is the missing one. Open did not complain about it, so the error comes from the read
  // itself.
  EXPECT_EQ(r.ReadRowsAt(row, 9, &n), CTiffReader::kIoError);
  n = 1;
  ASSERT_EQ(r.ReadRows(row, &n), 0);
  // Bytes 4 to 7 are row 1, the row after the one read before the failure.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(row), 4), pixels.substr(4, 4));
}

TEST_F(TiffReaderTest, MissingFileAndBadMagic) {
  CTiffReader r;
  EXPECT_EQ(r.Open(dir_.File("none.tif").c_str()), CTiffReader::kIoError);
  // The number after "II" is 43 instead of the 42 of a classic TIFF file. The length 8 is given
  // because the text holds zero bytes, at which a plain C string would end.
  testsupport::WriteFile(dir_.File("magic.tif"), std::string("II\x2b\0\x08\0\0\0", 8) + std::string(64, '\0'));
  EXPECT_EQ(r.Open(dir_.File("magic.tif").c_str()), CTiffReader::kUnsupported);
  EXPECT_EQ(r.GetInfo(), nullptr);
}

// What is not a regular file is no image, and opening it never waits: a named pipe without a
// writer would otherwise hold the program (the child is stopped at the wait limit if it does).
TEST_F(TiffReaderTest, NamesThatAreNoRegularFileAreRefusedAtOnce) {
  const std::string fifo = dir_.File("pipe.tif"), folder = dir_.File("folder.tif");
  // A pipe, a folder and a device that never runs out of bytes: each could be opened or read in
  // some way, yet none can hold an image.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    const pid_t child = testsupport::StartChild([&path] {
      // Runs in a child because an Open that waits cannot be broken off from within the test. The
      // signal of alarm ends the child alone, and the parent then sees a failed child.
      alarm(testsupport::kWaitLimitSeconds);
      CTiffReader r;
      return r.Open(path.c_str()) == CTiffReader::kIoError && r.GetInfo() == nullptr;
    });
    EXPECT_TRUE(testsupport::ChildSucceeded(child));
  }
}

TEST_F(TiffReaderTest, TextsFromTheValueFieldAndTheOffset) {
  std::string path = Make("texts.tif", {4, 4, 1, 8, 0});
  // "abc" with its closing zero takes 4 bytes and fits into the entry itself. "Veldmark camera"
  // takes 16 and has to stand elsewhere in the file, with its offset in the entry.
  ASSERT_EQ(testsupport::RunCommand({"tiffset", "-s", "DocumentName", "abc", path}), 0);
  ASSERT_EQ(testsupport::RunCommand({"tiffset", "-s", "Make", "Veldmark camera", path}), 0);
  CTiffReader r;
  ASSERT_EQ(r.Open(path.c_str()), 0);
  // The texts come back with the closing zero, as the tag counts it. The explicit length keeps
  // that zero in the expected string.
  EXPECT_EQ(r.DocumentName(), std::string("abc\0", 4));
  EXPECT_EQ(r.Make(), std::string("Veldmark camera\0", 16));
  // tiffset has changed the directory, so the pixels are checked once more.
  EXPECT_EQ(ReadAll(r, 4), Pattern(4, 4, 1, 8, 0));
}

// ---- Crafted files --------------------------------------------------------------------------

struct CraftEntry {
  // type is the TIFF code: 1 BYTE, 3 SHORT, 4 LONG, 5 RATIONAL, 8 SSHORT. count is the number of
  // values and not of bytes, so two SHORT values have count 2 and fill the 4-byte field.
  uint16_t tag, type;
  uint32_t count;
  std::string value;  // the 4-byte value field as it stands in the file (or fewer bytes, zero-filled)
};

// A file: header, the IFD at 8, out-of-line data at 512, pixels at 1024.
class Crafted {
 public:
  // The byte order is fixed for the life of the object. Value fields have to be made by U16, U32
  // and Out of an object with the same order as the one that builds the file.
  explicit Crafted(bool big) : big_(big), file_(1024, '\0') {}
  std::string U16(uint16_t v) const {
    // 0x1234 becomes 12 34 in an MM file and 34 12 in an II file.
    return big_ ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
  }
  std::string U32(uint32_t v) const {
    // For MM the high half comes first and for II the low half; U16 then orders the bytes within
    // each half.
    return big_ ? U16(static_cast<uint16_t>(v >> 16)) + U16(static_cast<uint16_t>(v))
                : U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16));
  }
  // Puts bytes out of line and returns their offset as a value field.
  std::string Out(const std::string& bytes) {
    // The first block lands at 512, and after 8 bytes the next lands at 520. Out has to be called
    // before Build, and the blocks together may take at most 512 bytes, or they would reach into
    // the pixels.
    const uint32_t at = 512 + static_cast<uint32_t>(extra_.size());
    extra_ += bytes;
    return U32(at);
  }
  std::string Build(const std::vector<CraftEntry>& entries, const std::string& pixels) {
    std::string f = big_ ? "MM" : "II";
    f += U16(42) + U32(8) + U16(static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) {
      std::string v = e.value;
      // A value shorter than 4 bytes stands at the start of the field in both byte orders, so the
      // zeros go behind it.
      v.resize(4, '\0');
      f += U16(e.tag) + U16(e.type) + U32(e.count) + v;
    }
    // The offset of the next directory; 0 means that there is none.
    f += U32(0);
    // The padding makes the fixed offsets true. The header takes 8 bytes, the directory 2 + 12 per
    // entry + 4, so up to 41 entries end before 512; more would be cut off.
    f.resize(512, '\0');
    f += extra_;
    f.resize(1024, '\0');
    return f + pixels;
  }

 private:
  bool big_;
  std::string file_, extra_;
};

std::vector<CraftEntry> GreyEntries(const Crafted& c, uint32_t width, uint32_t height) {
  // Tests rely on this order: e[2] is BitsPerSample and the last entry is SamplesPerPixel. The
  // strip tags are left out, so each test adds the layout it needs.
  return {{256, 3, 1, c.U16(static_cast<uint16_t>(width))},
          {257, 4, 1, c.U32(height)},
          {258, 3, 1, c.U16(8)},
          {259, 3, 1, c.U16(1)},
          {262, 3, 1, c.U16(1)},
          {277, 3, 1, c.U16(1)}};
}

TEST_F(TiffReaderTest, InlineStripArraysOfOneLongAndTwoShorts) {
  const std::string pixels = Pattern(6, 4, 1, 8, 7);
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    // One LONG strip: the value field is the offset.
    Crafted one(big);
    auto e = GreyEntries(one, 6, 4);
    // Tag 273 holds the strip offsets and 279 their byte counts. Here 273 goes in behind 277, so
    // the entries are not in rising order, and the reader has to accept that.
    e.push_back({273, 4, 1, one.U32(1024)});
    e.push_back({279, 4, 1, one.U32(24)});
    testsupport::WriteFile(dir_.File("one.tif"), one.Build(e, pixels));
    CTiffReader r;
    ASSERT_EQ(r.Open(dir_.File("one.tif").c_str()), 0);
    EXPECT_EQ(r.RowsPerStrip(), 4u);  // no RowsPerStrip: one strip
    EXPECT_EQ(ReadAll(r, 4), pixels);
    // Two SHORT strips of two rows: both offsets and both counts stand in the value fields.
    Crafted two(big);
    e = GreyEntries(two, 6, 4);
    // Two rows of 6 pixels are 12 bytes, so the second strip starts at 1024 + 12 = 1036. Taken as
    // one LONG, this field would give a wrong offset.
    e.push_back({273, 3, 2, two.U16(1024) + two.U16(1036)});
    e.push_back({278, 3, 1, two.U16(2)});
    e.push_back({279, 3, 2, two.U16(12) + two.U16(12)});
    testsupport::WriteFile(dir_.File("two.tif"), two.Build(e, pixels));
    // The same reader is opened again while it still holds the first file; nothing of that file's
    // layout may remain.
    ASSERT_EQ(r.Open(dir_.File("two.tif").c_str()), 0);
    EXPECT_EQ(r.StripCount(), 2u);
    EXPECT_EQ(r.LargestStripByteCount(), 12u);
    // Chunks of 3 rows make the first read cross from one strip into the other.
    EXPECT_EQ(ReadAll(r, 3), pixels);
  }
}

TEST_F(TiffReaderTest, BigEndianSixteenBitGreyInHostOrder) {
  Crafted c(true);
  auto e = GreyEntries(c, 2, 1);
  // Index 2 is BitsPerSample in the list of GreyEntries.
  e[2] = {258, 3, 1, c.U16(16)};
  e.push_back({273, 4, 1, c.U32(1024)});
  e.push_back({279, 4, 1, c.U32(4)});
  testsupport::WriteFile(dir_.File("mm16.tif"), c.Build(e, std::string("\x12\x34\xAB\xCD", 4)));
  CTiffReader r;
  ASSERT_EQ(r.Open(dir_.File("mm16.tif").c_str()), 0);
  uint16_t samples[2];
  uint32_t n = 1;
  ASSERT_EQ(r.ReadRows(samples, &n), 0);
  // The samples are compared as numbers, so the test holds whatever the byte order of the machine;
  // unswapped bytes would give 0x3412 on a little-endian one.
  EXPECT_EQ(samples[0], 0x1234);
  EXPECT_EQ(samples[1], 0xABCD);
}

TEST_F(TiffReaderTest, RefusedTagForms) {
  // c serves to encode the value fields of the table. It has the same byte order as the object f
  // that builds each file, so the bytes fit there.
  Crafted c(false);
  struct Case {
    const char* name;
    CraftEntry replace;  // replaces the entry of the same tag
  } const cases[] = {
      {"BitsPerSample count 2", {258, 3, 2, c.U16(8) + c.U16(8)}},
      {"BitsPerSample RATIONAL", {258, 5, 1, c.U32(8)}},
      {"width count 2", {256, 3, 2, c.U16(6) + c.U16(6)}},
      {"width RATIONAL", {256, 5, 1, c.U32(600)}},
      {"Compression SSHORT", {259, 8, 1, c.U16(1)}},
      {"Compression 5", {259, 3, 1, c.U16(5)}},
      {"width 0", {256, 3, 1, c.U16(0)}},
      {"height 0", {257, 4, 1, c.U32(0)}},
      {"width beyond any row buffer", {256, 4, 1, c.U32(0xFFFFFFFF)}},
      {"SamplesPerPixel count 2", {277, 3, 2, c.U16(1) + c.U16(1)}},
      {"FillOrder 2", {266, 3, 1, c.U16(2)}},
      {"FillOrder LONG 2", {266, 4, 1, c.U32(2)}},
      {"SampleFormat signed", {339, 3, 1, c.U16(2)}},
      {"SampleFormat floating point", {339, 3, 1, c.U16(3)}},
      {"SampleFormat undefined", {339, 3, 1, c.U16(4)}},
      {"PlanarConfiguration RATIONAL", {284, 5, 1, c.U32(1)}},
      {"PlanarConfiguration 0", {284, 3, 1, c.U16(0)}},
  };
  for (const auto& k : cases) {
    Crafted f(false);
    auto e = GreyEntries(f, 6, 4);
    bool replaced = false;
    for (auto& entry : e)
      if (entry.tag == k.replace.tag) {
        entry = k.replace;
        replaced = true;
      }
    // Tags such as FillOrder (266), PlanarConfiguration (284) and SampleFormat (339) are not among
    // the grey entries, so they are added and not replaced.
    if (!replaced) e.push_back(k.replace);
    e.push_back({273, 4, 1, f.U32(1024)});
    // Added entries go to the end of the list first; the sort restores the rising tag order that
    // TIFF asks for.
    std::sort(e.begin(), e.end(), [](const CraftEntry& a, const CraftEntry& b) { return a.tag < b.tag; });
    testsupport::WriteFile(dir_.File("refused.tif"), f.Build(e, std::string(24, 'x')));
    CTiffReader r;
    EXPECT_EQ(r.Open(dir_.File("refused.tif").c_str()), CTiffReader::kUnsupported) << k.name;
  }
  // No strips at all.
  Crafted f(false);
  testsupport::WriteFile(dir_.File("nostrips.tif"), f.Build(GreyEntries(f, 6, 4), std::string(24, 'x')));
  CTiffReader r;
  EXPECT_EQ(r.Open(dir_.File("nostrips.tif").c_str()), CTiffReader::kUnsupported);
}

TEST_F(TiffReaderTest, StripArraysThatDoNotCoverTheImage) {
  struct Case {
    const char* name;
    std::vector<uint32_t> offsets, counts;
  } const cases[] = {
      {"fewer offsets than strips", {1024}, {6, 6, 6, 6}},
      {"fewer counts than offsets", {1024, 1030, 1036, 1042}, {6, 6}},
      {"offset beyond the file", {1024, 1030, 1036, 900000}, {6, 6, 6, 6}},
  };
  for (const auto& k : cases) {
    Crafted f(false);
    auto e = GreyEntries(f, 6, 4);
    // Captures f by reference because Out stores the bytes in that object. One LONG fits into the
    // value field itself, while four take 16 bytes and go out of line.
    auto array = [&f](const std::vector<uint32_t>& v) {
      std::string s;
      for (uint32_t x : v) s += f.U32(x);
      return v.size() == 1 ? s : f.Out(s);
    };
    e.push_back({273, 4, static_cast<uint32_t>(k.offsets.size()), array(k.offsets)});
    // One row per strip makes 4 strips of 6 bytes, so the arrays need 4 values each.
    e.push_back({278, 3, 1, f.U16(1)});
    e.push_back({279, 4, static_cast<uint32_t>(k.counts.size()), array(k.counts)});
    testsupport::WriteFile(dir_.File("strips.tif"), f.Build(e, std::string(24, 'x')));
    CTiffReader r;
    // Open accepts these files; the fault is reported when the rows are read. So a successful Open
    // is no promise that the pixels are there.
    ASSERT_EQ(r.Open(dir_.File("strips.tif").c_str()), 0) << k.name;
    std::vector<uint8_t> buf(6 * 4);
    uint32_t n = 4;
    EXPECT_EQ(r.ReadRows(buf.data(), &n), CTiffReader::kIoError) << k.name;
    // After an error the count must not claim the full number of rows.
    EXPECT_LT(n, 4u);
  }
}

// TIFF readers take BYTE, SHORT or LONG for every unsigned integer field: each tag the reader uses
// in each of the three types (where its value fits) gives the same image.
TEST_F(TiffReaderTest, UnsignedTagsInEveryIntegerType) {
  const std::string pixels = Pattern(6, 4, 1, 8, 2);
  // One value in a type: its bytes as they stand in the value field.
  const auto value = [](const Crafted& c, uint16_t type, uint32_t v) {
    // In an MM file the value 6 stands as 06 00 00 00 for BYTE, 00 06 00 00 for SHORT and 00 00 00
    // 06 for LONG, so reading the field without regard to the type would give different numbers.
    return type == 1 ? std::string(1, static_cast<char>(v)) : type == 3 ? c.U16(static_cast<uint16_t>(v)) : c.U32(v);
  };
  const struct {
    // Ten tags in three types and two byte orders make 60 files. Tag 273 is left out, as its
    // offsets of 1024 and more do not fit into a BYTE; it stays LONG.
    uint16_t tag;
    uint32_t v;
  } tags[] = {{256, 6}, {257, 4}, {258, 8}, {259, 1}, {262, 1}, {277, 1}, {278, 2}, {279, 12}, {284, 1}, {296, 3}};
  for (bool big : {false, true})
    for (const auto& t : tags)
      for (uint16_t type : {1, 3, 4}) {
        SCOPED_TRACE(::testing::Message() << (big ? "MM" : "II") << " tag " << t.tag << " type " << type);
        Crafted c(big);
        auto e = GreyEntries(c, 6, 4);
        // Two LONG offsets need 8 bytes, so they go out of line to 512. The byte counts follow at
        // 520 when they are LONG too.
        e.push_back({273, 4, 2, c.Out(c.U32(1024) + c.U32(1036))});
        e.push_back({278, 3, 1, c.U16(2)});
        e.push_back({279, 3, 2, c.U16(12) + c.U16(12)});
        e.push_back({284, 3, 1, c.U16(1)});
        e.push_back({296, 3, 1, c.U16(3)});
        for (auto& entry : e)
          if (entry.tag == t.tag)
            entry = t.tag == 279 ? CraftEntry{279, type, 2,
                                              type == 1   ? std::string("\x0C\x0C", 2)
                                              : type == 3 ? c.U16(12) + c.U16(12)
                                                          : c.Out(c.U32(12) + c.U32(12))}
                                 : CraftEntry{t.tag, type, 1, value(c, type, t.v)};
        std::sort(e.begin(), e.end(), [](const CraftEntry& a, const CraftEntry& b) { return a.tag < b.tag; });
        testsupport::WriteFile(dir_.File("types.tif"), c.Build(e, pixels));
        CTiffReader r;
        ASSERT_EQ(r.Open(dir_.File("types.tif").c_str()), 0);
        const TiffImageInfo* info = r.GetInfo();
        EXPECT_EQ(info->width, 6u);
        EXPECT_EQ(info->height, 4u);
        EXPECT_EQ(info->bitsPerSample[0], 8u);
        EXPECT_EQ(info->compression, 1);
        EXPECT_EQ(info->photometric, 1);
        EXPECT_EQ(info->samplesPerPixel, 1u);
        EXPECT_EQ(info->resolutionUnit, 3);
        // RowsPerStrip and the largest byte count come from tags 278 and 279. The pixels alone
        // might read right even with one of them misread, as the two strips lie next to each
        // other.
        EXPECT_EQ(r.RowsPerStrip(), 2u);
        EXPECT_EQ(r.LargestStripByteCount(), 12u);
        EXPECT_EQ(ReadAll(r, 4), pixels);
      }
}

// PlanarConfiguration 2 of an RGB file is refused in whatever integer type it stands (as LONG it
// once slipped past and the planes were read as interleaved pixels); 1 in any type is read.
TEST_F(TiffReaderTest, PlanarConfigurationInAnyIntegerType) {
  const std::string pixels = Pattern(4, 3, 3, 8, 5);
  for (uint16_t type : {1, 3, 4})
    for (uint32_t planar : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " planar " << planar);
      Crafted c(false);
      // Three SHORT values take 6 bytes, more than the value field holds.
      const std::string bits = c.Out(c.U16(8) + c.U16(8) + c.U16(8));
      std::string v = type == 1   ? std::string(1, static_cast<char>(planar))
                      : type == 3 ? c.U16(static_cast<uint16_t>(planar))
                                  : c.U32(planar);
      // 4 * 3 pixels of 3 bytes are 36 bytes in one strip. With PlanarConfiguration 2 the rest of
      // the file stays the same, so the refusal can come from that tag alone.
      std::vector<CraftEntry> e{{256, 3, 1, c.U16(4)}, {257, 3, 1, c.U16(3)},  {258, 3, 3, bits},
                                {259, 3, 1, c.U16(1)}, {262, 3, 1, c.U16(2)},  {273, 4, 1, c.U32(1024)},
                                {277, 3, 1, c.U16(3)}, {279, 4, 1, c.U32(36)}, {284, type, 1, v}};
      testsupport::WriteFile(dir_.File("planar.tif"), c.Build(e, pixels));
      CTiffReader r;
      if (planar == 2) {
        EXPECT_EQ(r.Open(dir_.File("planar.tif").c_str()), CTiffReader::kUnsupported);
        continue;
      }
      ASSERT_EQ(r.Open(dir_.File("planar.tif").c_str()), 0);
      EXPECT_EQ(r.GetInfo()->bytesPerPixel, 3);
      EXPECT_EQ(ReadAll(r, 3), pixels);
    }
}

// BitsPerSample holds one value per sample, or one value that stands for all of them.
TEST_F(TiffReaderTest, OneBitsPerSampleValueStandsForEverySample) {
  const std::string pixels = Pattern(4, 3, 3, 16, 1);
  Crafted c(false);
  // One strip of 4 * 3 pixels with 6 bytes each gives 72 bytes. The pattern is stored low byte
  // first, which suits the II file.
  std::vector<CraftEntry> e{{256, 3, 1, c.U16(4)}, {257, 3, 1, c.U16(3)}, {258, 3, 1, c.U16(16)},
                            {259, 3, 1, c.U16(1)}, {262, 3, 1, c.U16(2)}, {273, 4, 1, c.U32(1024)},
                            {277, 3, 1, c.U16(3)}, {279, 4, 1, c.U32(72)}};
  testsupport::WriteFile(dir_.File("bps1.tif"), c.Build(e, pixels));
  CTiffReader r;
  ASSERT_EQ(r.Open(dir_.File("bps1.tif").c_str()), 0);
  const TiffImageInfo* info = r.GetInfo();
  // The single value has to be copied to the other samples, as bytesPerPixel and later users rely
  // on the whole array.
  EXPECT_EQ(info->bitsPerSample[1], 16u);
  EXPECT_EQ(info->bitsPerSample[2], 16u);
  EXPECT_EQ(info->bytesPerPixel, 6);
  EXPECT_EQ(ReadAll(r, 3), pixels);
  // Three values for one sample are not the file's samples.
  e[2] = {258, 3, 3, c.Out(c.U16(8) + c.U16(8) + c.U16(8))};
  // Index 6 is SamplesPerPixel and index 2, changed above, is BitsPerSample; a change in the order
  // of the list has to be followed here.
  e[6] = {277, 3, 1, c.U16(1)};
  testsupport::WriteFile(dir_.File("bps3.tif"), c.Build(e, pixels));
  EXPECT_EQ(r.Open(dir_.File("bps3.tif").c_str()), CTiffReader::kUnsupported);
}

// Without SamplesPerPixel a file has one sample per pixel: Pillow writes its grey files so.
TEST_F(TiffReaderTest, MissingSamplesPerPixelMeansOne) {
  const std::string pixels = Pattern(6, 4, 1, 8, 4);
  Crafted c(true);
  auto e = GreyEntries(c, 6, 4);
  e.pop_back();  // SamplesPerPixel
  e.push_back({273, 4, 1, c.U32(1024)});
  e.push_back({279, 4, 1, c.U32(24)});
  testsupport::WriteFile(dir_.File("nospp.tif"), c.Build(e, pixels));
  CTiffReader r;
  ASSERT_EQ(r.Open(dir_.File("nospp.tif").c_str()), 0);
  EXPECT_EQ(r.GetInfo()->samplesPerPixel, 1u);
  EXPECT_EQ(ReadAll(r, 4), pixels);

  // The crafted file has been checked by this point, so without Pillow just the second half is
  // left out.
  if (!tifftest::HavePil()) GTEST_SKIP() << "Pillow (python3-pil) missing: its grey files not checked";
  const struct {
    const char* mode;
    int bits;
  } modes[] = {{"L", 8}, {"I;16", 16}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    // Both names share the stem "pil", which is passed to the script as its argument; the script
    // adds the two endings itself.
    const std::string raw = dir_.File("pil.raw"), path = dir_.File("pil.tif");
    // "I;16" is Pillow's mode for 16-bit samples with the low byte first, the order in which
    // Pattern stores them.
    const std::string expected = Pattern(13, 7, 1, m.bits, 9);
    testsupport::WriteFile(raw, expected);
    ASSERT_EQ(tifftest::Pil(std::string("Image.frombytes('") + m.mode +
                                "', (13, 7), open(sys.argv[1] + '.raw', 'rb').read()).save(sys.argv[1] + '.tif')",
                            dir_.File("pil")),
              "");
    auto dump = std::string();
    ASSERT_EQ(testsupport::RunCommand({"tiffdump", path}, &dump), 0);
    // Makes sure that the file really lacks the tag. If Pillow began to write it, the rest would
    // pass without testing the case.
    EXPECT_EQ(dump.find("SamplesPerPixel"), std::string::npos) << dump;
    ASSERT_EQ(r.Open(path.c_str()), 0);
    EXPECT_EQ(r.GetInfo()->bitsPerSample[0], static_cast<uint32_t>(m.bits));
    EXPECT_EQ(ReadAll(r, 7), expected);
  }
}

// Samples other than unsigned integers, written by ImageMagick, are refused rather than read as
// wrong pixels.
TEST_F(TiffReaderTest, SignedSamplesAreRefused) {
  std::string path = dir_.File("signed.tif");
  ASSERT_TRUE(tifftest::Magick(
      {"-size", "8x8", "gradient:", "-depth", "16", "-define", "quantum:format=signed", "-compress", "none", path}));
  std::string dump;
  ASSERT_EQ(testsupport::RunCommand({"tiffdump", path}, &dump), 0);
  // SampleFormat 2 means signed integers. Without this check, an ImageMagick that ignored the
  // setting would make the refusal below look like a fault of the reader.
  ASSERT_NE(dump.find("SampleFormat (339) SHORT (3) 1<2>"), std::string::npos) << dump;
  CTiffReader r;
  EXPECT_EQ(r.Open(path.c_str()), CTiffReader::kUnsupported);
}

}  // namespace
