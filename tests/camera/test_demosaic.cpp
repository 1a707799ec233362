// The demosaic kernels against a straightforward reference written here from the description of
// the algorithm (estimates, differences, medians of explicit windows, the reconstruction table,
// the matrix in double precision), on small random mosaics in all four phases.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "image_test_util.h"
#include "kmv/bands.h"

using namespace camtest;

namespace {

using Matrix = double[3][4];
const Matrix kDefaultMatrix = {{1, 0, 0, 0}, {0, 0.5, 0.5, 0}, {0, 0, 0, 1}};
// A camera matrix (float values, as the camera sends them), with negative terms.
const Matrix kCameraMatrix = {
    {1.5f, -0.2f, -0.2f, -0.1f}, {-0.15f, 0.6f, 0.6f, -0.05f}, {-0.05f, -0.25f, -0.25f, 1.55f}};
// Zero, unit and negative-zero terms among inexact ones.
const Matrix kSparseMatrix = {{1, 0, -0.0, 0.1f}, {0, 0.3f, 0.7f, 0}, {-0.0, 0, 0.02f, 1}};
// Coefficients that are no float (and whose sums round) or large ones.
const Matrix kDoubleMatrix = {{0.1, 1.0 / 3, 0.7, -1e-9}, {0.55, 0.45, 1e-17, 0}, {-0.2, 0.3, 0.9, 0.000123456789}};
const Matrix kLargeMatrix = {{300, -299, 0, 0}, {0, 0.5, 0.5, 0}, {-1000, 0, 0, 1001}};
// Float coefficients of very different sizes (the integer form needs three parts).
const Matrix kWideRangeMatrix = {{2.5, 0.001f, -0.75f, 0.3f}, {0.25, 0.25, 0.25, 0.25}, {-1.5f, 0.001f, 0.5, 2.0f}};

int Median(std::array<int, 7> v) {
  std::sort(v.begin(), v.end());
  return v[3];
}

// Red, Gb, Gr, blue (columns of the matrix) of each output pixel, written straight from the
// description.
class Reference {
 public:
  Reference(const std::vector<uint8_t>& block, unsigned largest) {
    const auto* h = reinterpret_cast<const RawImageHeader*>(block.data());
    lines_ = h->lines;
    pixels_ = h->pixels;
    phase_ = h->phase;
    s_.resize(static_cast<size_t>(lines_) * pixels_);
    for (int y = 0; y < lines_; ++y)
      for (int x = 0; x < pixels_; ++x) {
        uint16_t v;
        std::memcpy(&v, &block[RXT_RAW_HEADER_SIZE + 2 * (static_cast<size_t>(y) * pixels_ + x)], 2);
        s_[static_cast<size_t>(y) * pixels_ + x] = std::min<int>(v, static_cast<int>(largest));
      }
  }

  int S(int y, int x) const { return s_[static_cast<size_t>(y) * pixels_ + x]; }
  int Kind(int y, int x) const { return phase_ ^ (2 * (y % 2) + x % 2); }

  // The estimate of kind k at (y, x).
  int Estimate(int y, int x, int k) const {
    const int bits = k ^ Kind(y, x);
    if (bits == 0) return S(y, x);
    if (bits == 1) return (S(y, x - 1) + S(y, x + 1)) / 2;
    if (bits == 2) return (S(y - 1, x) + S(y + 1, x)) / 2;
    return (S(y - 1, x - 1) + S(y - 1, x + 1) + S(y + 1, x - 1) + S(y + 1, x + 1)) / 4;
  }
  // Differences: 0 Gb-R, 1 Gb-B, 2 Gr-R, 3 Gr-B.
  int Difference(int y, int x, int n) const {
    const int green = n < 2 ? 0 : 3, other = n % 2 == 0 ? 2 : 1;
    return Estimate(y, x, green) - Estimate(y, x, other);
  }
  int Horizontal(int y, int x, int n) const {
    std::array<int, 7> v;
    for (int i = 0; i < 7; ++i) v[i] = Difference(y, x - 3 + i, n);
    return Median(v);
  }
  int Vertical(int y, int x, int n) const {
    std::array<int, 7> v;
    for (int i = 0; i < 7; ++i) v[i] = Horizontal(y - 3 + i, x, n);
    return Median(v);
  }
  bool VerticalFlatter(int y, int x) const {
    const int h = std::abs(S(y, x - 1) - S(y, x + 1)) + std::abs(S(y - 1, x - 1) - S(y - 1, x + 1)) +
                  std::abs(S(y + 1, x - 1) - S(y + 1, x + 1));
    const int v = std::abs(S(y - 1, x) - S(y + 1, x)) + std::abs(S(y - 1, x - 1) - S(y + 1, x - 1)) +
                  std::abs(S(y - 1, x + 1) - S(y + 1, x + 1));
    return v < h;
  }
  // Output pixel (r, c): red, Gb, Gr, blue.
  std::array<int, 4> Colours(int r, int c) const {
    const int y = r + 4, x = c + 4;
    const int a = Vertical(y, x, 0), b = Vertical(y, x, 1), g = Vertical(y, x, 2), d = Vertical(y, x, 3);
    const int e = S(y, x);
    const bool f = VerticalFlatter(y + 1, x);  // the flag of the sample below the centre
    std::array<int, 4> out;
    switch (Kind(y, x)) {
      case 2:
        out = {e, e + a, e + g, f ? e + a - b : e + g - d};
        break;
      case 0:
        out = {e - a, e, f ? e - a + g : e - b + d, e - b};
        break;
      case 3:
        out = {e - g, f ? e - d + b : e - g + a, e, e - d};
        break;
      default:
        out = {f ? e + d - g : e + b - a, e + b, e + d, e};
        break;
    }
    for (int& v : out) v = std::clamp(v, 0, 16383);
    return out;
  }

  int lines_, pixels_, phase_;
  std::vector<int> s_;
};

// The reference picture: per image pixel R, G, B as the library stores it (48-bit words or the
// 24-bit bytes), -1 where the demosaic writes nothing.
std::vector<int> ReferenceImage(const std::vector<uint8_t>& block, int width, int height, const Matrix m,
                                unsigned largest, bool wide, bool rotate) {
  const Reference ref(block, largest);
  const int rows = std::min(height, ref.lines_ - 8), cols = std::min(width, ref.pixels_ - 8);
  std::vector<int> out(3 * static_cast<size_t>(width) * height, -1);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const std::array<int, 4> k = ref.Colours(r, c);
      const int row = rotate ? rows - 1 - r : r, col = rotate ? width - 1 - c : c;
      for (int j = 0; j < 3; ++j) {
        const double v = m[j][0] * k[0] + m[j][1] * k[1] + m[j][2] * k[2] + m[j][3] * k[3];
        int level;
        if (wide)
          level = v < 0 ? 0 : static_cast<int>(std::min(v, 16383.0));
        else
          level = v / 4 > 4095 ? 255 : v < 0 ? 0 : static_cast<int>(v / 64);
        out[3 * (static_cast<size_t>(row) * width + col) + j] = level;
      }
    }
  return out;
}

// The image as R, G, B per pixel in rows counted in memory order.
std::vector<int> ImagePixels(const CameraImage* image) {
  const int width = image->biWidth, height = image->biHeight;
  std::vector<int> out(3 * static_cast<size_t>(width) * height);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      for (int j = 0; j < 3; ++j)
        out[3 * (static_cast<size_t>(r) * width + c) + j] =
            image->biBitCount == 48 ? Word(image, r, c, j) : Byte(image, r, c, 2 - j);
  return out;
}

// A fresh image with every byte set to `fill`.
Image Blank(int width, int height, int bits, uint8_t fill) {
  Image image(RXT_NewDib(width, height, bits));
  std::memset(RXT_GetDibBits(image.get()), fill, image->biSizeImage);
  return image;
}

std::vector<uint8_t> RandomRaw(size_t lines, size_t pixels, int phase, unsigned top, uint32_t seed) {
  std::mt19937 rng(seed);
  return MakeRaw(lines, pixels, phase, [&](size_t, size_t) { return static_cast<unsigned>(rng() % (top + 1)); });
}

class DemosaicPaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { was_ = rxt::UseVectorDemosaic(GetParam()); }
  void TearDown() override { rxt::UseVectorDemosaic(was_); }
  bool was_ = true;
};

}  // namespace

TEST_P(DemosaicPaths, RandomMosaicsMatchTheReferenceExactly) {
  struct Case {
    size_t lines, pixels;
    int width, height;  // image size
    const Matrix* matrix;
    unsigned top, largest;
  } cases[] = {
      {30, 41, 33, 22, &kDefaultMatrix, 16383, 16383},  // width not a multiple of the vector
      {24, 60, 52, 16, &kCameraMatrix, 16383, 16383},
      {27, 57, 30, 12, &kSparseMatrix, 16383, 16383},  // smaller than the raw block allows
      {21, 45, 40, 16, &kCameraMatrix, 65535, 16383},  // samples beyond the sensor's range
      {21, 45, 37, 13, &kDefaultMatrix, 16383, 4095},  // a 12-bit sensor
      {26, 50, 42, 18, &kDoubleMatrix, 16383, 16383},
      {26, 50, 42, 18, &kLargeMatrix, 16383, 16383},
      {26, 50, 42, 18, &kWideRangeMatrix, 16383, 16383},
      // Several runs of 32 columns with an odd rest, an odd number of rows.
      {35, 147, 139, 27, &kCameraMatrix, 16383, 16383},
      {30, 106, 98, 22, &kDefaultMatrix, 16383, 16383},  // width a whole number of runs of 32 + 2
  };
  uint32_t seed = 1;
  for (const Case& c : cases)
    for (int phase = 0; phase < 4; ++phase)
      for (int bits : {48, 24})
        for (bool rotate : {false, true}) {
          const std::vector<uint8_t> raw = RandomRaw(c.lines, c.pixels, phase, c.top, seed++);
          Image image = Blank(c.width, c.height, bits, 0xEE);
          const rxt::DemosaicProgress none;
          ASSERT_EQ(
              rxt::DemosaicFull(raw.data(), image.get(), *c.matrix, static_cast<uint16_t>(c.largest), rotate, none),
              S_OK);
          // Pixels the demosaic does not reach keep the fill.
          std::vector<int> expected = ReferenceImage(raw, c.width, c.height, *c.matrix, c.largest, bits == 48, rotate);
          for (int& v : expected)
            if (v < 0) v = bits == 48 ? 0xEEEE : 0xEE;
          ASSERT_EQ(ImagePixels(image.get()), expected)
              << c.pixels << "x" << c.lines << " phase " << phase << " bits " << bits << " rotate " << rotate;
        }
}

TEST_P(DemosaicPaths, PureColourPatchesShowThePhase) {
  for (int phase = 0; phase < 4; ++phase)
    for (int colour = 0; colour < 3; ++colour) {
      // Samples of one colour at 8000, the others 0: red (kind 2), green (kinds 0 and 3), blue (1).
      const std::vector<uint8_t> raw = MakeRaw(24, 40, phase, [&](size_t r, size_t c) {
        const int kind = RXT_BayerKind(phase, r, c);
        const bool lit = colour == 0   ? kind == RXT_KIND_RED
                         : colour == 2 ? kind == RXT_KIND_BLUE
                                       : kind == RXT_KIND_GB || kind == RXT_KIND_GR;
        return lit ? 8000u : 0u;
      });
      Image image = Blank(32, 16, 48, 0);
      ASSERT_EQ(rxt::DemosaicFull(raw.data(), image.get(), kDefaultMatrix, 16383, false, {}), S_OK);
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 32; ++c)
          for (int j = 0; j < 3; ++j)
            ASSERT_EQ(Word(image.get(), r, c, j), j == colour ? 8000 : 0)
                << "phase " << phase << " colour " << colour << " at " << r << "," << c;
    }
}

TEST_P(DemosaicPaths, OnePixelLinesLandWhereTheyBelong) {
  // A bright raw row 12 and a bright raw column 20 in a grey field: output row 8 and column 16.
  const std::vector<uint8_t> raw =
      MakeRaw(30, 44, 2, [](size_t r, size_t c) { return r == 12 || c == 20 ? 9000u : 1000u; });
  for (bool rotate : {false, true}) {
    Image image = Blank(36, 22, 48, 0);
    ASSERT_EQ(rxt::DemosaicFull(raw.data(), image.get(), kDefaultMatrix, 16383, rotate, {}), S_OK);
    const int lineRow = rotate ? 21 - 8 : 8, lineColumn = rotate ? 35 - 16 : 16;
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(Word(image.get(), lineRow, 2, j), 9000) << rotate;
      EXPECT_EQ(Word(image.get(), 2, lineColumn, j), 9000) << rotate;
      EXPECT_EQ(Word(image.get(), rotate ? 21 - 2 : 2, rotate ? 35 - 2 : 2, j), 1000) << rotate;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(VectorAndPlain, DemosaicPaths, ::testing::Values(true, false));

TEST(Demosaic, UniformFieldAndGeometry) {
  const std::vector<uint8_t> raw = MakeRaw(1208, 1608, 2, [](size_t, size_t) { return 1000u; });
  Image wide = Blank(1600, 1200, 48, 0);
  ASSERT_EQ(rxt::DemosaicFull(raw.data(), wide.get(), kDefaultMatrix, 16383, false, {}), S_OK);
  for (auto [r, c] : {std::pair{0, 0}, std::pair{1199, 1599}, std::pair{600, 800}})
    for (int j = 0; j < 3; ++j) EXPECT_EQ(Word(wide.get(), r, c, j), 1000);
  Image narrow = Blank(1600, 1200, 24, 0);
  ASSERT_EQ(rxt::DemosaicFull(raw.data(), narrow.get(), kDefaultMatrix, 16383, false, {}), S_OK);
  EXPECT_EQ(Byte(narrow.get(), 0, 0, 0), 15);
  EXPECT_EQ(Byte(narrow.get(), 1199, 1599, 2), 15);
  Image other = Blank(16, 16, 8, 0);
  EXPECT_EQ(rxt::DemosaicFull(raw.data(), other.get(), kDefaultMatrix, 16383, false, {}), E_INVALIDARG);
  EXPECT_EQ(rxt::DemosaicFull(nullptr, wide.get(), kDefaultMatrix, 16383, false, {}), E_HANDLE);
}

TEST(Demosaic, OutputPixelCentredOnRawSampleFourFour) {
  // Only raw sample (4, 4), a red one in phase 2, differs: output pixel (0, 0) shows it.
  const std::vector<uint8_t> raw = MakeRaw(20, 30, 2, [](size_t r, size_t c) { return r == 4 && c == 4 ? 5000u : 0u; });
  Image image = Blank(22, 12, 48, 0);
  ASSERT_EQ(rxt::DemosaicFull(raw.data(), image.get(), kDefaultMatrix, 16383, false, {}), S_OK);
  EXPECT_EQ(Word(image.get(), 0, 0, 0), 5000);
  EXPECT_EQ(Word(image.get(), 0, 1, 0), 0);
  EXPECT_EQ(Word(image.get(), 1, 0, 0), 0);
}

namespace {
std::vector<int> g_progress;
int32_t g_cancel = 0;
void Record(int percent) {
  g_progress.push_back(percent);
  if (percent >= 5 && percent < 100) g_cancel = 1;
}
void RecordOnly(int percent) {
  g_progress.push_back(percent);
}
}  // namespace

TEST_P(DemosaicPaths, SeveralThreadsGiveTheBytesOfOne) {
  // Rows enough for several bands; every phase, both depths, both placements.
  uint32_t seed = 100;
  for (int phase = 0; phase < 4; ++phase)
    for (int bits : {48, 24})
      for (bool rotate : {false, true}) {
        const std::vector<uint8_t> raw = RandomRaw(421, 75, phase, 16383, seed++);
        std::vector<std::vector<uint8_t>> results;
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
          kmv::ScopedBandThreads pin(threads);
          Image image = Blank(67, 413, bits, 0xEE);
          ASSERT_EQ(rxt::DemosaicFull(raw.data(), image.get(), kCameraMatrix, 16383, rotate, {}), S_OK);
          const uint8_t* bytes = RXT_GetDibBits(image.get());
          results.emplace_back(bytes, bytes + image->biSizeImage);
        }
        for (size_t i = 1; i < results.size(); ++i)
          ASSERT_EQ(results[i], results[0]) << "phase " << phase << " bits " << bits << " rotate " << rotate;
      }
}

TEST(Demosaic, ProgressEveryThirtyRowsAndCancel) {
  // One thread: the rows are made in order, so a cancel leaves exactly the rows before it.
  kmv::ScopedBandThreads one(1);
  const std::vector<uint8_t> raw = MakeRaw(1208, 24, 2, [](size_t r, size_t) { return 100u + r; });
  Image image = Blank(16, 1200, 48, 0);
  g_progress.clear();
  g_cancel = 0;
  rxt::DemosaicProgress progress{RecordOnly, &g_cancel, true};
  ASSERT_EQ(rxt::DemosaicFull(raw.data(), image.get(), kDefaultMatrix, 16383, false, progress), S_OK);
  ASSERT_EQ(g_progress.size(), 40u);
  EXPECT_EQ(std::vector<int>(g_progress.begin(), g_progress.begin() + 5), (std::vector<int>{0, 2, 5, 7, 10}));
  EXPECT_EQ(g_progress.back(), 97);

  g_progress.clear();
  Image cancelled = Blank(16, 1200, 48, 0);
  progress.callback = Record;
  EXPECT_EQ(rxt::DemosaicFull(raw.data(), cancelled.get(), kDefaultMatrix, 16383, false, progress),
            HRESULT(ERROR_CANCELLED));
  EXPECT_EQ(g_progress, (std::vector<int>{0, 2, 5}));
  // Rows 0-59 are written, the rest not.
  EXPECT_NE(Word(cancelled.get(), 59, 3, 1), 0);
  EXPECT_EQ(Word(cancelled.get(), 60, 3, 1), 0);
  // Progress not reported: no callback and no cancel.
  g_progress.clear();
  progress.report = false;
  EXPECT_EQ(rxt::DemosaicFull(raw.data(), cancelled.get(), kDefaultMatrix, 16383, false, progress), S_OK);
  EXPECT_TRUE(g_progress.empty());
}

TEST(Demosaic, ProgressAndCancelOnSeveralThreads) {
  // The same reports in the same order; a cancel stops the run with every row before it written.
  kmv::ScopedBandThreads four(4);
  const std::vector<uint8_t> raw = MakeRaw(1208, 24, 2, [](size_t r, size_t) { return 100u + r; });
  g_progress.clear();
  g_cancel = 0;
  rxt::DemosaicProgress progress{RecordOnly, &g_cancel, true};
  Image image = Blank(16, 1200, 48, 0);
  ASSERT_EQ(rxt::DemosaicFull(raw.data(), image.get(), kDefaultMatrix, 16383, false, progress), S_OK);
  std::vector<int> expected;
  for (int r = 0; r < 1200; r += 30) expected.push_back(r * 100 / 1200);
  EXPECT_EQ(g_progress, expected);

  g_progress.clear();
  progress.callback = Record;
  Image cancelled = Blank(16, 1200, 48, 0);
  EXPECT_EQ(rxt::DemosaicFull(raw.data(), cancelled.get(), kDefaultMatrix, 16383, false, progress),
            HRESULT(ERROR_CANCELLED));
  EXPECT_EQ(g_progress, (std::vector<int>{0, 2, 5}));
  for (int r = 0; r < 60; ++r) EXPECT_EQ(Word(cancelled.get(), r, 3, 1), Word(image.get(), r, 3, 1)) << r;
}

TEST(FastDemosaic, UniformFieldThroughTheCurves) {
  float input[256];
  for (int i = 0; i < 256; ++i) input[i] = static_cast<float>(i);
  const float matrix[3][4] = {{4, 0, 0, 0}, {0, 2, 2, 0}, {0, 0, 0, 4}};
  uint8_t output[1024];
  for (int i = 0; i < 1024; ++i) output[i] = static_cast<uint8_t>(i / 4);
  // Red samples 200, greens 100, blue 50 in every phase.
  for (int phase = 0; phase < 4; ++phase) {
    const std::vector<uint8_t> raw = MakeRaw(
        12, 14, phase,
        [&](size_t r, size_t c) {
          const int kind = RXT_BayerKind(phase, r, c);
          return kind == RXT_KIND_RED ? 200u : kind == RXT_KIND_BLUE ? 50u : 100u;
        },
        1);
    for (bool flip : {false, true}) {
      Image image = Blank(12, 10, 24, 0);
      ASSERT_EQ(rxt::DemosaicFast(raw.data(), image.get(), input, matrix, output, flip), S_OK);
      for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 12; ++c) {
          EXPECT_EQ(Byte(image.get(), r, c, 2), 200) << phase;
          EXPECT_EQ(Byte(image.get(), r, c, 1), 100) << phase;
          EXPECT_EQ(Byte(image.get(), r, c, 0), 50) << phase;
        }
    }
  }
}

TEST(FastDemosaic, RowsAndFlip) {
  float input[256];
  for (int i = 0; i < 256; ++i) input[i] = static_cast<float>(i);
  const float matrix[3][4] = {{0, 2, 2, 0}, {0, 2, 2, 0}, {0, 2, 2, 0}};
  uint8_t output[1024];
  for (int i = 0; i < 1024; ++i) output[i] = static_cast<uint8_t>(i / 4);
  // Each raw row its own level: raw row i lands in image row i - 1, or flipped in (rows - i).
  const std::vector<uint8_t> raw = MakeRaw(
      8, 10, 2, [](size_t r, size_t) { return 20u * r; }, 1);
  for (bool flip : {false, true}) {
    Image image = Blank(8, 6, 24, 0);
    ASSERT_EQ(rxt::DemosaicFast(raw.data(), image.get(), input, matrix, output, flip), S_OK);
    for (int i = 1; i <= 6; ++i) {
      const int row = flip ? 6 - i : i - 1;
      // Greens of a row are its own level or the mean of the rows above and below: the same.
      EXPECT_EQ(Byte(image.get(), row, 3, 1), 20 * i) << flip;
    }
  }
  Image wide = Blank(8, 6, 48, 0);
  EXPECT_EQ(rxt::DemosaicFast(raw.data(), wide.get(), input, matrix, output, false), E_INVALIDARG);
}

TEST(ToneCurve, ExpansionAndInverse) {
  uint8_t t[65];
  for (int k = 0; k < 64; ++k) t[k] = static_cast<uint8_t>(4 * k);
  t[64] = 255;
  uint16_t a[1024], n[256];
  uint8_t expanded[1024];
  ExpandToneCurve(t, a, n, expanded);
  for (int i = 0; i <= 1008; ++i) ASSERT_EQ(a[i], i);
  EXPECT_EQ(a[1023], 1020);
  EXPECT_EQ(a[1009], 1008 + 12 / 15);
  EXPECT_EQ(a[1015], 1008 + 12 * 7 / 15);
  for (int k = 0; k <= 252; ++k) ASSERT_EQ(n[k], 4 * k);
  EXPECT_EQ(n[253], 1013);  // the first A >= 1012 in the last segment
  EXPECT_EQ(n[255], 1023);
  EXPECT_EQ(expanded[1023], 255);
  EXPECT_EQ(expanded[400], 100);
  // A curve that never reaches a level: the inverse is 1024 there.
  uint8_t low[65] = {};
  ExpandToneCurve(low, a, n, expanded);
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[1], 1024);
}

TEST(ProcessingTables, OutputCurveAndInputCurve) {
  CCameraTransport t;
  t.Initialize();
  uint8_t tone[65];
  for (int k = 0; k < 64; ++k) tone[k] = static_cast<uint8_t>(4 * k);
  tone[64] = 255;
  float input[256], output[256];
  for (int k = 0; k < 256; ++k) {
    input[k] = static_cast<float>(k);
    output[k] = static_cast<float>(k);
  }
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  t.SetProcessingTables(tone, input, identity, output);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(t.OutputCurve()[i], i / 4) << i;
  // The tone curve is undone: the inverse index of level i is 4i, so input point i.
  for (int i = 0; i <= 252; ++i) ASSERT_FLOAT_EQ(t.InputCurve()[i], static_cast<float>(i));
  EXPECT_LE(t.InputCurve()[255], 255.0f);
  // C = 4 x Q x M with the default Bayer matrix.
  EXPECT_FLOAT_EQ(t.CombinedMatrix()[0][0], 4);
  EXPECT_FLOAT_EQ(t.CombinedMatrix()[1][1], 2);
  EXPECT_FLOAT_EQ(t.CombinedMatrix()[1][2], 2);
  EXPECT_FLOAT_EQ(t.CombinedMatrix()[2][3], 4);
  // Points outside 0..255 are kept inside the byte range.
  for (int k = 0; k < 256; ++k) output[k] = 400.0f - 3 * k;
  t.SetProcessingTables(tone, input, identity, output);
  EXPECT_EQ(t.OutputCurve()[0], 255);
  EXPECT_EQ(t.OutputCurve()[1023], 0);
}
