// The composite builder against ImageMagick's -combine of the same sources (each channel taken from
// its own source, scaled by picking the pixel at trunc(x * scale)), the output read back with
// tiffdump and tiffinfo; refused sources leave no file; read errors leave no partial file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "composite_builder.h"
#include "stacker_fixtures.h"
#include "testsupport/child.h"
#include "testsupport/small_fs.h"
#include "testsupport/temp_dir.h"
#include "tiff_test_tools.h"

namespace {

using stackertest::MakeSource;
using stackertest::SourceSpec;
using testsupport::FileExists;

// The high bytes of little-endian 16-bit samples.
std::string HighBytes(const std::string& le16) {
  std::string out(le16.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = le16[2 * i + 1];
  return out;
}

// The tests share no files: each has its own folder in dir_, and names such as "r.tif" can be used
// again from test to test.
class CompositeBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stackertest::HaveTools() || !tifftest::HaveTiffTools()) GTEST_SKIP() << "ImageMagick or libtiff tools missing";
  }
  std::string Make(const std::string& name, const SourceSpec& spec) {
    std::string path = dir_.File(name);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // failed set-up is recorded and the test goes on with the path.
    EXPECT_EQ(MakeSource(path, spec), "");
    return path;
  }
  // Builds and checks the output against ImageMagick; bits is the output depth expected.
  void BuildAndCompare(const std::string& r, const std::string& g, const std::string& b, uint32_t width,
                       uint32_t height, int bits) {
    std::string out = dir_.File("out.tif");
    CCompositeBuilder builder;
    // A failing ASSERT leaves this helper but not the test that called it. The tests call the
    // helper as their last step, so nothing runs on after a failure.
    ASSERT_EQ(builder.BuildComposite(r.c_str(), g.c_str(), b.c_str(), out.c_str()), 0);
    auto dirs = tifftest::DumpDirectories(out);
    ASSERT_EQ(dirs.size(), 1u);
    // The directory is indexed by TIFF tag number: 256 and 257 are width and height, 258 is
    // BitsPerSample, 262 the photometric interpretation (2 is RGB) and 277 SamplesPerPixel.
    EXPECT_EQ(dirs[0][256].values, std::to_string(width));
    EXPECT_EQ(dirs[0][257].values, std::to_string(height));
    EXPECT_EQ(dirs[0][258].values, bits == 8 ? "8 8 8" : "16 16 16");
    EXPECT_EQ(dirs[0][262].values, "2");
    EXPECT_EQ(dirs[0][277].values, "3");
    // A composite has no resolution of its own: no absolute unit, square pixels.
    EXPECT_EQ(dirs[0][296].values, "1");
    EXPECT_EQ(dirs[0][282].values, "1");
    EXPECT_EQ(dirs[0][283].values, "1");
    EXPECT_EQ(tifftest::Identify(out, "%x %y %U"), "1 1 Undefined");
    std::string info, err;
    EXPECT_TRUE(tifftest::TiffInfo(out, &info, &err));
    EXPECT_EQ(err, "");
    std::string expected = stackertest::MagickCombine(r, g, b, width, height, 16);
    ASSERT_FALSE(expected.empty());
    // ImageMagick is asked for 16 bits in either case, and an 8-bit output has to equal the high
    // bytes. A 16-bit sample is thus cut, not rounded: 0x12FF counts as 0x12. An 8-bit sample
    // survives unchanged, because 0x12 is widened to 0x1212.
    if (bits == 8) expected = HighBytes(expected);
    EXPECT_EQ(tifftest::MagickPixels(out, 0, "rgb", bits), expected);
  }
  testsupport::TempDir dir_;
};

// With depths mixed, the output has the smaller one, 8 bits. The green file also differs in byte
// order and has strips of 5 rows, so its rows must be put in host order before the high byte is
// taken.
TEST_F(CompositeBuilder, EightAndSixteenBitGreyWithoutBlue) {
  std::string red = Make("r.tif", {64, 48, 1, 8, 1});
  std::string green = Make("g.tif", {64, 48, 1, 16, 2, true, 5});
  BuildAndCompare(red, green, "", 64, 48, 8);
}

// The output has the size of the smaller source. Red is twice as wide and high, so output column
// 10 shows red's column 10 * 80 / 40 = 20, while green is copied pixel by pixel.
TEST_F(CompositeBuilder, LargerSourceIsSampledDown) {
  std::string red = Make("r.tif", {80, 60, 1, 8, 1});
  std::string green = Make("g.tif", {40, 30, 1, 8, 2});
  BuildAndCompare(red, green, "", 40, 30, 8);
}

// The three channels need different factors at once: for output column 10, red takes column 10 *
// 50 / 33 = 15 and blue 10 * 41 / 33 = 12, both cut down from a fraction. The sources also differ
// in byte order and strip layout.
TEST_F(CompositeBuilder, UnevenScales) {
  std::string red = Make("r.tif", {50, 40, 1, 16, 1, false, 3});
  std::string green = Make("g.tif", {33, 27, 1, 16, 2, true});
  std::string blue = Make("b.tif", {41, 29, 1, 16, 3, false, 0, true});
  BuildAndCompare(red, green, blue, 33, 27, 16);
}

// 62 columns onto 14: output column 7 takes source column 7 x 62 / 14 = 31 exactly (a float scale
// gave 30).
TEST_F(CompositeBuilder, ScaledIndicesAreExact) {
  std::string red = Make("r.tif", {62, 31, 1, 8, 1});
  std::string green = Make("g.tif", {14, 14, 1, 8, 2});
  BuildAndCompare(red, green, "", 14, 14, 8);
}

// Each file holds three different samples per pixel, so taking sample 0 from the green or blue
// file instead of sample 1 or 2 would show in the comparison.
TEST_F(CompositeBuilder, ThreeSixteenBitRgbFilesGiveTheirOwnChannels) {
  std::string red = Make("r.tif", {21, 17, 3, 16, 1});
  std::string green = Make("g.tif", {21, 17, 3, 16, 2, true, 4});
  std::string blue = Make("b.tif", {21, 17, 3, 16, 3, false, 1});
  BuildAndCompare(red, green, blue, 21, 17, 16);
}

// Size and depth have to come from the one source given, although it is not the first; red and
// blue are expected black.
TEST_F(CompositeBuilder, ColourSourceForOneChannelOnly) {
  std::string green = Make("g.tif", {19, 11, 3, 8, 5, true, 2});
  BuildAndCompare("", green, "", 19, 11, 8);
}

TEST_F(CompositeBuilder, UnusableSourcesLeaveNoFile) {
  std::string good = Make("good.tif", {16, 16, 1, 8, 1});
  struct Case {
    const char* name;
    std::vector<std::string> convert;  // ImageMagick arguments after the good source, before the output
    std::vector<std::string> tiffset;  // applied afterwards
  } const cases[] = {
      {"palette", {"-type", "Palette", "-compress", "none"}, {}},
      {"lzw", {"-compress", "lzw"}, {}},
      {"two samples", {"-alpha", "on", "-compress", "none"}, {}},
      {"4 bits", {"-depth", "4", "-compress", "none"}, {}},
      {"1 bit", {"-monochrome", "-depth", "1", "-compress", "none"}, {}},
      {"32 bits", {"-depth", "32", "-compress", "none"}, {}},
      {"no compression tag", {"-compress", "none"}, {"-u", "259"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = dir_.File("bad.tif"), out = dir_.File("refused.tif");
    // The name is used again in each round, so a file left by an earlier case must not be mistaken
    // for output of this one.
    std::remove(out.c_str());
    std::vector<std::string> args{good};
    args.insert(args.end(), c.convert.begin(), c.convert.end());
    args.push_back(bad);
    ASSERT_TRUE(tifftest::Magick(args));
    // Tag 259 is Compression. ImageMagick writes it itself, so the case without it needs a second
    // step on the finished file.
    if (!c.tiffset.empty()) {
      std::vector<std::string> set{"tiffset"};
      set.insert(set.end(), c.tiffset.begin(), c.tiffset.end());
      set.push_back(bad);
      ASSERT_EQ(testsupport::RunCommand(set), 0);
    }
    CCompositeBuilder builder;
    // The good file comes first, so a source that can be used must not lead to an output while
    // another is refused.
    EXPECT_EQ(builder.BuildComposite(good.c_str(), bad.c_str(), nullptr, out.c_str()), 1);
    EXPECT_FALSE(FileExists(out));
  }
}

TEST_F(CompositeBuilder, NoSourceAtAll) {
  std::string out = dir_.File("none.tif");
  CCompositeBuilder builder;
  // A null pointer and an empty string both mean that the channel is missing. With no channel left
  // there is nothing to take a size from, and the build fails.
  EXPECT_EQ(builder.BuildComposite(nullptr, "", nullptr, out.c_str()), 1);
  EXPECT_EQ(builder.BuildComposite("", "", "", out.c_str()), 1);
  EXPECT_EQ(builder.BuildComposite(dir_.File("missing.tif").c_str(), nullptr, nullptr, out.c_str()), 1);
  EXPECT_FALSE(FileExists(out));
}

TEST_F(CompositeBuilder, ReadErrorRemovesThePartialOutput) {
  std::string whole = Make("whole.tif", {200, 100, 1, 16, 1, false, 10});
  std::string cut = dir_.File("cut.tif"), out = dir_.File("partial.tif");
  // The directory stands before the pixels in a tiffcp file: cut inside the pixels.
  stackertest::TruncateCopy(whole, cut, testsupport::ReadFile(whole).size() / 2);
  CCompositeBuilder builder;
  EXPECT_EQ(builder.BuildComposite(cut.c_str(), whole.c_str(), nullptr, out.c_str()), 1);
  // The failure names its cause and the channel counted from 0 in the order red, green, blue: the
  // cut file was given as red.
  EXPECT_EQ(builder.LastFailure(), CCompositeBuilder::Failure::kSource);
  EXPECT_EQ(builder.FailedChannel(), 0);
  EXPECT_FALSE(FileExists(out));
  // An earlier file of the output's name stays as it was, and nothing else is left.
  testsupport::WriteFile(out, "an earlier composite");
  EXPECT_EQ(builder.BuildComposite(cut.c_str(), whole.c_str(), nullptr, out.c_str()), 1);
  EXPECT_EQ(testsupport::ReadFile(out), "an earlier composite");
  std::vector<std::string> names = testsupport::FolderEntries(dir_.path());
  std::sort(names.begin(), names.end());
  // The exact list also proves that no temporary file is left. It relies on MakeSource having
  // removed its .raw and .base.tif files.
  EXPECT_EQ(names, (std::vector<std::string>{"cut.tif", "partial.tif", "whole.tif"}));
}

// On a full disk the build fails as a write failure and an earlier composite of that name stays.
TEST_F(CompositeBuilder, FullDiskKeepsAnEarlierComposite) {
  std::string red = Make("r.tif", {200, 150, 1, 8, 1});
  testsupport::TempDir small;
  std::string why;
  // The pixels of one composite take 200 * 150 * 3 = 90000 bytes, which fit into 128 KiB once but
  // not twice. The source stands in dir_, outside the small file system, so it takes no room
  // there.
  const testsupport::SmallFsRun run = testsupport::RunOnSmallFileSystem(
      small.path(), 128 * 1024,
      [&] {
        const std::string out = small.File("out.tif");
        CCompositeBuilder builder;
        if (builder.BuildComposite(red.c_str(), nullptr, nullptr, out.c_str()) != 0) return false;
        const std::string before = testsupport::ReadFile(out);
        testsupport::FillFileSystem(small.File("filler"));
        // The second build puts the source into green instead of red, so its pixels would differ
        // from the earlier file and a replacement could not go unnoticed. The two entries allowed
        // are out.tif and the filler.
        return builder.BuildComposite(nullptr, red.c_str(), nullptr, out.c_str()) == 1 &&
               builder.LastFailure() == CCompositeBuilder::Failure::kWrite && testsupport::ReadFile(out) == before &&
               testsupport::FolderEntries(small.path()).size() == 2;
      },
      &why);
  if (run == testsupport::SmallFsRun::kUnavailable) GTEST_SKIP() << why;
  EXPECT_EQ(run, testsupport::SmallFsRun::kPassed);
}

TEST_F(CompositeBuilder, OutputThatIsASourceIsRefused) {
  std::string red = Make("r.tif", {10, 10, 1, 8, 1});
  std::string before = testsupport::ReadFile(red);
  CCompositeBuilder builder;
  EXPECT_EQ(builder.BuildComposite(red.c_str(), nullptr, nullptr, red.c_str()), 1);
  std::string link = dir_.File("link.tif");
  // The link has another name but leads to the same file, so comparing the path strings would not
  // be enough to protect the source.
  ASSERT_EQ(symlink(red.c_str(), link.c_str()), 0);
  EXPECT_EQ(builder.BuildComposite(nullptr, nullptr, red.c_str(), link.c_str()), 1);
  EXPECT_EQ(testsupport::ReadFile(red), before);
}

// trunc(index x source / output) in whole numbers, also for images wider or taller than 2^24
// pixels, where a float scale is off by several pixels.
TEST(CompositeMerge, SourceIndexIsExactAtEverySize) {
  // The product needs 64 bits without a sign: in the last row it is just below 2^64. In the row
  // with index 16777220 the quotient is 16777220 + 71.99..., so 16777291 is right and rounding up
  // would give 16777292.
  const struct {
    uint32_t index, source, output, expected;
  } cases[] = {
      {0, 5, 5, 0},
      {4, 5, 5, 4},
      {7, 62, 14, 31},
      {11, 26, 22, 13},
      {16777220, 16777293, 16777221, 16777291},
      {16777219, 16777293, 16777221, 16777290},
      {123456789, 4000000001u, 3000000000u, 164609052},
      {2999999999u, 4000000001u, 3000000000u, 3999999999u},
      {0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CCompositeBuilder::SourceIndex(c.index, c.source, c.output), c.expected) << c.index << " " << c.source;
}

TEST(CompositeMerge, FillMissingInfoTakesTheFirstPresent) {
  // The test compares addresses and never reads the two structures, so they need no values. Gaps
  // are filled in the array itself, also when the one entry present is the last.
  TiffImageInfo a, b;
  const TiffImageInfo* info[3] = {nullptr, &a, &b};
  CCompositeBuilder::FillMissingInfo(info);
  EXPECT_EQ(info[0], &a);
  const TiffImageInfo* only[3] = {nullptr, nullptr, &b};
  CCompositeBuilder::FillMissingInfo(only);
  EXPECT_EQ(only[0], &b);
  EXPECT_EQ(only[1], &b);
}

TEST(CompositeMerge, NotSetUpRefusesToMerge) {
  // BuildComposite has not run, so the builder knows no sizes or depths yet; MergeRow has to
  // report 1 instead of working on the rows.
  CCompositeBuilder builder;
  uint8_t row[6] = {}, out[6];
  EXPECT_EQ(builder.MergeRow(row, row, row, out), 1);
}

}  // namespace
