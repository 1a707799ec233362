// The line conversion kernels of the earlier models against straightforward references written
// here: stripe expansion and the 9-wide chroma median on random lines of both depths, the line
// between two lines, sharpening, and the sizes of each mode. Buffers are exactly as large as the
// kernels may use, so that the sanitizer build sees any step beyond them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "camera/rxt.h"

namespace {

template <typename T>
std::vector<T> RandomLine(size_t samples, int largest, std::mt19937& rng, bool extremes = false) {
  std::uniform_int_distribution<int> any(0, largest), pick(0, 3);
  std::vector<T> v(samples);
  for (T& s : v) {
    const int p = pick(rng);
    s = static_cast<T>(extremes && p == 0 ? 0 : extremes && p == 1 ? largest : any(rng));
  }
  return v;
}

// Expansion as written: the weights of the neighbouring stripes, a missing neighbour the sample.
template <typename T>
std::vector<T> ExpandReference(const std::vector<T>& in, size_t w) {
  auto div3 = [](int sum) {
    if constexpr (sizeof(T) == 1) return static_cast<T>(std::floor(sum / 3.0 + 0.5));
    return static_cast<T>(sum / 3);
  };
  auto at = [&](long k, int c) { return static_cast<int>(in[3 * std::clamp<long>(k, 0, long(w) - 1) + c]); };
  std::vector<T> out(3 * (3 * w + 1));
  for (size_t k = 0; k < w; ++k) {
    const long kk = static_cast<long>(k);
    const int pixel[3][3] = {{at(kk, 0), div3(at(kk - 1, 1) + 2 * at(kk, 1)), div3(2 * at(kk - 1, 2) + at(kk, 2))},
                             {div3(2 * at(kk, 0) + at(kk + 1, 0)), at(kk, 1), div3(at(kk - 1, 2) + 2 * at(kk, 2))},
                             {div3(at(kk, 0) + 2 * at(kk + 1, 0)), div3(2 * at(kk, 1) + at(kk + 1, 1)), at(kk, 2)}};
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c) out[3 * (3 * k + j) + c] = static_cast<T>(pixel[j][c]);
  }
  for (int c = 0; c < 3; ++c) out[3 * 3 * w + c] = out[3 * (3 * w - 1) + c];
  return out;
}

// The chroma median by sorting each window.
template <typename T>
std::vector<T> MedianReference(const std::vector<T>& px, size_t n, int largest) {
  std::vector<T> out = px;
  for (size_t i = 4; i + 4 < n; ++i) {
    std::vector<int> rg, gb;
    for (size_t j = i - 4; j <= i + 4; ++j) {
      rg.push_back(px[3 * j] - px[3 * j + 1]);
      gb.push_back(px[3 * j + 1] - px[3 * j + 2]);
    }
    std::sort(rg.begin(), rg.end());
    std::sort(gb.begin(), gb.end());
    const int a = rg[4], b = gb[4];
    const int r = px[3 * i], g = px[3 * i + 1], bl = px[3 * i + 2];
    int nr = r, ng = g, nb = bl;
    if (i % 3 == 0) {
      ng = r - a;
      nb = r - a - b;
    } else if (i % 3 == 1) {
      nr = g + a;
      nb = g - b;
    } else {
      ng = bl + b;
      nr = bl + b + a;
    }
    out[3 * i] = static_cast<T>(std::clamp(nr, 0, largest));
    out[3 * i + 1] = static_cast<T>(std::clamp(ng, 0, largest));
    out[3 * i + 2] = static_cast<T>(std::clamp(nb, 0, largest));
  }
  return out;
}

template <typename T>
void ExpansionMatches(int largest) {
  std::mt19937 rng(11 + largest);
  for (size_t w : {1, 2, 3, 7, 260, 533}) {
    for (int round = 0; round < 4; ++round) {
      const std::vector<T> in = RandomLine<T>(3 * w, largest, rng, round % 2 == 1);
      std::vector<T> out(3 * RXT_ExpandedPixels(w));
      RXT_ExpandStripeLine(in.data(), w, out.data());
      ASSERT_EQ(out, ExpandReference(in, w)) << "width " << w;
    }
  }
}

template <typename T>
void MedianMatches(int largest) {
  std::mt19937 rng(5 + largest);
  for (size_t n : {1, 8, 9, 10, 17, 100, 1600}) {
    for (int round = 0; round < 6; ++round) {
      // Lines of any values, lines at the ends of the range (clamping), lines of few values (ties).
      std::vector<T> px = RandomLine<T>(3 * n, round < 4 ? largest : 3, rng, round % 2 == 1);
      std::vector<int> work(2 * n);
      const std::vector<T> expected = MedianReference(px, n, largest);
      RXT_ChromaMedianLine(px.data(), n, work.data());
      ASSERT_EQ(px, expected) << "pixels " << n << " round " << round;
    }
  }
}

}  // namespace

TEST(LineConversion, ThirdTableRoundsToTheNearest) {
  const uint8_t* t = RXT_ThirdTable();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[2], 1);  // 0.67
  EXPECT_EQ(t[4], 1);  // 1.33
  EXPECT_EQ(t[5], 2);  // 1.67
  EXPECT_EQ(t[765], 255);
}

TEST(LineConversion, StripeExpansionMatchesTheReferenceInBothDepths) {
  ExpansionMatches<uint8_t>(255);
  ExpansionMatches<uint16_t>(16383);
  ExpansionMatches<uint16_t>(65535);
}

TEST(LineConversion, ExpandedLineEndsWithACopyOfItsLastPixel) {
  const std::vector<uint8_t> in = {10, 20, 30, 40, 50, 60};
  std::vector<uint8_t> out(3 * RXT_ExpandedPixels(2));
  ASSERT_EQ(out.size(), 21u);
  RXT_ExpandStripeLine(in.data(), 2, out.data());
  // Column 0: R0, (G0 + 2 G0) / 3, (2 B0 + B0) / 3 at the left end.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{10, 20, 30}));
  // Column 4 (green of triplet 1): (2 R1 + R1) / 3, G1, (B0 + 2 B1) / 3 = 50.
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.begin() + 15), (std::vector<uint8_t>{40, 50, 50}));
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 18, out.end()),
            std::vector<uint8_t>(out.begin() + 15, out.begin() + 18));
}

TEST(LineConversion, ChromaMedianMatchesTheSortedWindowsInBothDepths) {
  MedianMatches<uint8_t>(255);
  MedianMatches<uint16_t>(16383);
}

TEST(LineConversion, ChromaMedianLeavesFourPixelsAtEachEnd) {
  std::mt19937 rng(3);
  std::vector<uint16_t> px = RandomLine<uint16_t>(3 * 30, 16383, rng);
  const std::vector<uint16_t> before = px;
  std::vector<int> work(60);
  RXT_ChromaMedianLine(px.data(), 30, work.data());
  for (size_t i : {0, 1, 2, 3, 26, 27, 28, 29})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(px[3 * i + c], before[3 * i + c]) << i;
}

// Sums R + G + B of grey pixels.
std::vector<int> GreySums(const std::vector<uint8_t>& line) {
  std::vector<int> sums(line.size() / 3);
  for (size_t i = 0; i < sums.size(); ++i) sums[i] = 3 * line[3 * i];
  return sums;
}

std::vector<uint8_t> Grey(std::initializer_list<uint8_t> values) {
  std::vector<uint8_t> line;
  for (uint8_t v : values) line.insert(line.end(), 3, v);
  return line;
}

TEST(LineConversion, LineBetweenFollowsTheFlatterDirection) {
  std::vector<uint8_t> out(12);
  auto between = [&](const std::vector<uint8_t>& p, const std::vector<uint8_t>& c) {
    RXT_MakeInBetweenLine(p.data(), GreySums(p).data(), c.data(), GreySums(c).data(), 4, out.data());
  };
  // An edge that runs from the current line's pixel 0 to the previous line's pixel 2: at pixel 1
  // V = 600, A = |300 - 300| + 600, L = |0 - 300| + 0 = 300, so the pixel follows C0 and P2.
  between(Grey({0, 0, 0, 200}), Grey({0, 200, 200, 200}));
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[6], 200);  // pixel 2 along the same edge: C1 and P3
  // Ties go to the vertical average; the end pixels are rounded vertical averages.
  between(Grey({0, 0, 200, 201}), Grey({0, 200, 200, 200}));
  EXPECT_EQ(out[3], 100);  // V = A = L = 600
  EXPECT_EQ(out[6], 200);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[9], 201);  // (201 + 200 + 1) >> 1
  // 16-bit lines: P 10 20 30 40, C one step further: V = 30 = L (C0 with P2), A = 90: vertical.
  const std::vector<uint16_t> p2 = {10, 10, 10, 20, 20, 20, 30, 30, 30, 40, 40, 40},
                              c2 = {20, 20, 20, 30, 30, 30, 40, 40, 40, 50, 50, 50};
  const std::vector<int> ps2 = {30, 60, 90, 120}, cs2 = {60, 90, 120, 150};
  std::vector<uint16_t> out2(12);
  RXT_MakeInBetweenLine(p2.data(), ps2.data(), c2.data(), cs2.data(), 4, out2.data());
  EXPECT_EQ(out2[3], 25);
}

TEST(LineConversion, SharpeningKeepsFlatLinesAndStopsBeforeTheLastPixel) {
  std::vector<uint8_t> flat(3 * 5, 100);
  RXT_SharpenLines(flat.data(), 5, 1);
  EXPECT_EQ(flat, std::vector<uint8_t>(15, 100));
  // One bright pixel in the middle of a dark line; exactly one line of 5 pixels allocated.
  std::vector<uint8_t> spike = {10, 10, 10, 10, 10, 10, 100, 100, 100, 10, 10, 10, 10, 10, 10};
  RXT_SharpenLines(spike.data(), 5, 1);
  // 2.9999995 x 100 - 1.9999994 x (0.3 x 20 + 40) = 207.99; its neighbours 30 - 1.9999994 x (0.3 x 110
  // + 4) = -44 clamped to 0.
  EXPECT_EQ(spike[6], 207);
  EXPECT_EQ(spike[3], 0);
  EXPECT_EQ(spike[9], 0);
  EXPECT_EQ(spike[0], 10);
  EXPECT_EQ(spike[12], 10);
}

TEST(LineConversion, SizesOfEachMode) {
  struct Case {
    int mode;
    size_t outWidth;
    size_t inLines, outLines;
  } cases[] = {{RXT_LINES_BASE, 800, 36, 36},
               {RXT_LINES_DOUBLE, 1600, 36, 72},
               {RXT_LINES_HALF, 400, 36, 18},
               {RXT_LINES_QUARTER, 200, 36, 9}};
  std::mt19937 rng(9);
  const std::vector<uint8_t> in = RandomLine<uint8_t>(36 * 1599, 255, rng);
  for (const Case& c : cases) {
    ASSERT_EQ(RXT_SetupLineConversion(c.mode, 0, 533, 1, c.outWidth, 0), 0) << c.mode;
    ASSERT_EQ(RXT_ConvertedLineBytes(), c.outWidth * 3);
    std::vector<uint8_t> out(c.outLines * c.outWidth * 3);
    size_t written = 0;
    ASSERT_EQ(RXT_ConvertLines(out.data(), in.data(), 0, 36, &written), 0);
    EXPECT_EQ(written, c.outLines) << c.mode;
    if (c.mode == RXT_LINES_HALF) {
      // Every 4th pixel of every 2nd expanded line, no median.
      std::vector<uint8_t> e(3 * 1600);
      RXT_ExpandStripeLine(in.data() + 2 * 1599, 533, e.data());
      for (size_t i = 0; i < 400; ++i)
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(out[1200 + 3 * i + ch], e[12 * i + ch]) << i;
    }
  }
  // An output wider than the expanded line, 16-bit of another size, colour correction without tables.
  EXPECT_EQ(RXT_SetupLineConversion(RXT_LINES_BASE, 0, 533, 1, 801, 0), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXT_SetupLineConversion(RXT_LINES_BASE, 0, 533, 3, 800, 0), RXTERR_INVALIDPARAMETER);
  RXT_FreeColorProcessing();
  EXPECT_EQ(RXT_SetupLineConversion(RXT_LINES_BASE, RXT_LINEOPT_COLORCORRECT, 533, 1, 800, 0), RXTERR_NOCOLORFILE);
  size_t written = 1;
  EXPECT_EQ(RXT_ConvertLines(nullptr, in.data(), 0, 1, &written), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(written, 0u);
}

TEST(LineConversion, DoubleSizePutsALineBetweenEachPair) {
  std::mt19937 rng(21);
  const std::vector<uint16_t> in = RandomLine<uint16_t>(4 * 1599, 16383, rng);
  ASSERT_EQ(RXT_SetupLineConversion(RXT_LINES_DOUBLE, 0, 533, 2, 1600, 9), 0);
  std::vector<uint16_t> out(8 * 1600 * 3);
  size_t written = 0;
  ASSERT_EQ(RXT_ConvertLines(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(in.data()), 0, 4,
                             &written),
            0);
  ASSERT_EQ(written, 8u);
  // Each odd line is an expanded line after its median; line 0 copies line 1; line 2 lies between
  // lines 1 and 3.
  std::vector<uint16_t> e(3 * 1600), f(3 * 1600);
  std::vector<int> work(3200);
  RXT_ExpandStripeLine(in.data(), 533, e.data());
  RXT_ChromaMedianLine(e.data(), 1600, work.data());
  RXT_ExpandStripeLine(in.data() + 1599, 533, f.data());
  RXT_ChromaMedianLine(f.data(), 1600, work.data());
  EXPECT_TRUE(std::equal(e.begin(), e.end(), out.begin() + 4800));
  EXPECT_TRUE(std::equal(e.begin(), e.end(), out.begin()));
  EXPECT_TRUE(std::equal(f.begin(), f.end(), out.begin() + 3 * 4800));
  std::vector<int> es(1600), fs(1600);
  for (int i = 0; i < 1600; ++i) {
    es[i] = e[3 * i] + e[3 * i + 1] + e[3 * i + 2];
    fs[i] = f[3 * i] + f[3 * i + 1] + f[3 * i + 2];
  }
  std::vector<uint16_t> between(3 * 1600);
  RXT_MakeInBetweenLine(e.data(), es.data(), f.data(), fs.data(), 1600, between.data());
  EXPECT_TRUE(std::equal(between.begin(), between.end(), out.begin() + 2 * 4800));
  RXT_FreeLineConversion();
}
