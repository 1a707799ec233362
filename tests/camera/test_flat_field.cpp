// Flat field: the grid computed from a reference, its registration, its application to raw
// images, and the calibration of the open camera with its errors.
#include <cmath>

#include <random>

#include "capture_test_util.h"
#include "kmv/bands.h"

using namespace camtest;

namespace {

// A 16-bit block in global memory, as the transport's reads make them.
HGLOBAL GlobalRaw(const std::vector<uint8_t>& raw) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, raw.size());
  std::memcpy(GlobalLock(h), raw.data(), raw.size());
  GlobalUnlock(h);
  return h;
}

std::vector<uint8_t> Reference(size_t lines, size_t pixels, const std::function<unsigned(size_t, size_t)>& level) {
  std::vector<uint8_t> raw = MakeRaw(lines, pixels, 2, level);
  RawImageHeader h;
  std::memcpy(&h, raw.data(), sizeof h);
  h.sensorLines = static_cast<int16_t>(lines);
  h.sensorPixels = static_cast<int16_t>(pixels);
  std::snprintf(h.serial, sizeof h.serial, "30012345");
  std::memcpy(raw.data(), &h, sizeof h);
  return raw;
}

// Largest deviation of the 64 x 64 block means (smaller than a grid cell) of each Bayer position
// from that position's mean, relative to its level above black.
double Unevenness(const uint16_t* samples, size_t lines, size_t pixels, double black) {
  constexpr size_t kBlock = 64;
  double worst = 0;
  for (int q = 0; q < 4; ++q) {
    std::vector<double> means;
    for (size_t by = 0; by + kBlock <= lines; by += kBlock)
      for (size_t bx = 0; bx + kBlock <= pixels; bx += kBlock) {
        double sum = 0;
        int n = 0;
        for (size_t y = by + q / 2; y < by + kBlock; y += 2)
          for (size_t x = bx + q % 2; x < bx + kBlock; x += 2, ++n) sum += samples[y * pixels + x] - black;
        means.push_back(sum / n);
      }
    double mean = 0;
    for (double m : means) mean += m;
    mean /= static_cast<double>(means.size());
    for (double m : means) worst = std::max(worst, std::fabs(m - mean) / mean);
  }
  return worst;
}

// Changes a block's header.
void Edit(std::vector<uint8_t>& raw, const std::function<void(RawImageHeader&)>& change) {
  RawImageHeader h;
  std::memcpy(&h, raw.data(), sizeof h);
  change(h);
  std::memcpy(raw.data(), &h, sizeof h);
}

// Gains from 0.3 to 2.5 (some samples go past 16383) on a grid of 7 x `columns` cells, registered
// in `t` for the camera of RandomWindow's blocks and switched on.
bool RegisterRandomGrid(CCameraTransport& t, int columns, std::mt19937& rng) {
  std::uniform_real_distribution<float> gain(0.3f, 2.5f);
  std::vector<float> grid(7 * size_t(columns) * 4);
  for (float& g : grid) g = gain(rng);
  t.Initialize();
  if (t.SetFlatFieldTable("30012345", grid.data(), 7, columns) != S_OK) return false;
  t.EnableFlatField(1);
  return true;
}

// A block of random 14-bit samples read through a window at (top, left) of a 400 x 600 sensor,
// black level 256.
std::vector<uint8_t> RandomWindow(size_t lines, size_t pixels, int phase, unsigned top, unsigned left,
                                  std::mt19937& rng) {
  std::vector<uint8_t> raw =
      MakeRaw(lines, pixels, phase, [&](size_t, size_t) { return static_cast<unsigned>(rng() % 16384); });
  Edit(raw, [&](RawImageHeader& h) {
    h.top = static_cast<uint16_t>(top);
    h.left = static_cast<uint16_t>(left);
    h.sensorLines = 400;
    h.sensorPixels = 600;
    h.blackLevel = 256;
    std::snprintf(h.serial, sizeof h.serial, "30012345");
  });
  return raw;
}

class FlatFieldTest : public ImageCameraTest {};

}  // namespace

TEST(FlatField, RoundHalfDown) {
  EXPECT_EQ(RoundHalfDown(2.5f), 2);
  EXPECT_EQ(RoundHalfDown(2.51f), 3);
  EXPECT_EQ(RoundHalfDown(2.49f), 2);
  EXPECT_EQ(RoundHalfDown(0.5f), 0);
  EXPECT_EQ(RoundHalfDown(3.0f), 3);
}

TEST(FlatField, EvenReferenceGivesUnitGains) {
  CCameraTransport t;
  t.Initialize();  // black level 0
  HGLOBAL block = GlobalRaw(Reference(100, 120, [](size_t, size_t) { return 5000u; }));
  std::vector<float> grid(5 * 6 * 4, -1);
  ASSERT_EQ(t.ComputeFlatField(block, 5, 6, grid.data()), S_OK);
  for (float g : grid) EXPECT_FLOAT_EQ(g, 1.0f);
  GlobalFree(block);
}

TEST(FlatField, TheBrightestCellGetsTheSmallestGain) {
  CCameraTransport t;
  t.Initialize();
  // The cell of grid point (1, 1) (sample rows and columns 26-75 of 100) is brighter.
  HGLOBAL block = GlobalRaw(
      Reference(100, 100, [](size_t r, size_t c) { return r >= 26 && r < 76 && c >= 26 && c < 76 ? 8000u : 4000u; }));
  std::vector<float> grid(3 * 3 * 4);
  ASSERT_EQ(t.ComputeFlatField(block, 3, 3, grid.data()), S_OK);
  for (int q = 0; q < 4; ++q) {
    EXPECT_FLOAT_EQ(grid[4 * 4 + q], 1.0f);  // cell (1, 1)
    EXPECT_NEAR(grid[q], 2.0f, 0.01f);       // cell (0, 0)
  }
  GlobalFree(block);
}

TEST(FlatField, ReferenceChecksLeaveTheTableAlone) {
  CCameraTransport t;
  t.Initialize();
  std::vector<float> grid(3 * 3 * 4, 7.0f);
  // One cell too bright wins over another too dark.
  HGLOBAL bright = GlobalRaw(Reference(60, 60, [](size_t r, size_t c) {
    return r < 16 && c < 16 ? 15851u : r > 45 && c > 45 ? 100u : 4000u;
  }));
  EXPECT_EQ(RXTIO_MapResult(t.ComputeFlatField(bright, 3, 3, grid.data())), RXTERR_TOOBRIGHT);
  HGLOBAL edge = GlobalRaw(Reference(60, 60, [](size_t, size_t) { return 15850u; }));
  EXPECT_EQ(t.ComputeFlatField(edge, 3, 3, grid.data()), S_OK);  // 15850 is not too bright
  std::fill(grid.begin(), grid.end(), 7.0f);
  HGLOBAL dark = GlobalRaw(Reference(60, 60, [](size_t, size_t) { return 399u; }));
  EXPECT_EQ(RXTIO_MapResult(t.ComputeFlatField(dark, 3, 3, grid.data())), RXTERR_TOODARK);
  for (float g : grid) EXPECT_EQ(g, 7.0f);
  // Grid sizes the transport cannot register, and what it cannot read.
  EXPECT_EQ(RXTIO_MapResult(t.ComputeFlatField(edge, 2, 3, grid.data())), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXTIO_MapResult(t.ComputeFlatField(edge, 3, 201, grid.data())), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXTIO_MapResult(t.ComputeFlatField(edge, 0, 3, grid.data())), RXTERR_UNKNOWNHRESULT);
  EXPECT_EQ(RXTIO_MapResult(t.ComputeFlatField(nullptr, 3, 3, grid.data())), RXTERR_UNKNOWNHRESULT);
  EXPECT_EQ(RXTIO_MapResult(t.ComputeFlatField(edge, 3, 3, nullptr)), RXTERR_UNKNOWNHRESULT);
  for (HGLOBAL h : {bright, edge, dark}) GlobalFree(h);
}

TEST(FlatField, ACoarseGridOnALargeSensor) {
  CCameraTransport t;
  t.Initialize();
  HGLOBAL block = GlobalRaw(Reference(1608, 2008, [](size_t r, size_t c) { return 3000u + (r + c) % 500; }));
  std::vector<float> grid(3 * 3 * 4);
  EXPECT_EQ(t.ComputeFlatField(block, 3, 3, grid.data()), S_OK);
  for (float g : grid) EXPECT_GE(g, 1.0f);
  GlobalFree(block);
}

TEST(FlatField, ApplicationToRawSamples) {
  CCameraTransport t;
  t.Initialize();
  std::vector<float> grid(3 * 3 * 4, 2.0f);
  ASSERT_EQ(t.SetFlatFieldTable("30012345", grid.data(), 3, 3), S_OK);
  auto apply = [&](std::vector<uint8_t> raw) {
    t.ApplyFlatField(raw.data());
    return std::vector<uint16_t>(RXT_RawSamples16(raw.data()), RXT_RawSamples16(raw.data()) + 4);
  };
  std::vector<uint8_t> black = Reference(20, 20, [](size_t, size_t) { return 256u; });
  std::vector<uint8_t> lower = Reference(20, 20, [](size_t, size_t) { return 1256u; });
  Edit(black, [](RawImageHeader& h) { h.blackLevel = 256; });
  Edit(lower, [](RawImageHeader& h) { h.blackLevel = 256; });
  // Off: nothing changes.
  EXPECT_EQ(apply(lower)[0], 1256);
  t.EnableFlatField(1);
  // The black level stays whatever the gain; above it the gain applies.
  EXPECT_EQ(apply(black)[0], 256);
  EXPECT_EQ(apply(lower)[0], 2256);
  // Another camera's images, and images without a place on the sensor, stay as they are.
  std::vector<uint8_t> other = lower;
  Edit(other, [](RawImageHeader& h) { std::snprintf(h.serial, sizeof h.serial, "30099999"); });
  EXPECT_EQ(apply(other)[0], 1256);
  std::vector<uint8_t> nowhere = lower;
  Edit(nowhere, [](RawImageHeader& h) { h.sensorLines = 0; });
  EXPECT_EQ(apply(nowhere)[0], 1256);
  // The name is compared without regard to case; a window past the sensor keeps to the grid.
  std::vector<float> ramp(3 * 3 * 4);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 1.0f + static_cast<float>(i / 12);  // by grid row
  ASSERT_EQ(t.SetFlatFieldTable("30012345", ramp.data(), 3, 3), S_OK);
  std::vector<uint8_t> beyond = lower;
  Edit(beyond, [](RawImageHeader& h) { h.top = 30; });
  EXPECT_EQ(apply(beyond)[0], 256 + 3 * 1000);
  EXPECT_EQ(t.SetFlatFieldTable("30012345", ramp.data(), 2, 3), E_INVALIDARG);
  EXPECT_EQ(t.SetFlatFieldTable(nullptr, ramp.data(), 3, 3), E_INVALIDARG);
}

TEST(FlatField, VectorAndBandsGiveThePlainBytes) {
  // Gains from 0.3 to 2.5 (some samples go past 16383), a window at every parity of the sensor;
  // grid cells of 75 sensor columns, and of 5 (eight samples reach over two or three cells).
  std::mt19937 rng(11);
  for (int columns : {9, 121})
    for (unsigned top : {0u, 1u, 40u})
      for (unsigned left : {0u, 1u, 27u}) {
        CCameraTransport t;
        ASSERT_TRUE(RegisterRandomGrid(t, columns, rng));
        const std::vector<uint8_t> raw = RandomWindow(131, 301, 2, top, left, rng);
        auto apply = [&](bool vector, unsigned threads) {
          const bool was = rxt::UseVectorDemosaic(vector);
          const kmv::ScopedBandThreads pin(threads);
          std::vector<uint8_t> copy = raw;
          EXPECT_EQ(t.ApplyFlatField(copy.data()), S_OK);
          rxt::UseVectorDemosaic(was);
          return copy;
        };
        const std::vector<uint8_t> plain = apply(false, 1);
        EXPECT_NE(plain, raw);
        for (unsigned threads : {1u, 4u}) {
          EXPECT_EQ(apply(true, threads), plain)
              << "columns " << columns << " top " << top << " left " << left << " threads " << threads;
          EXPECT_EQ(apply(false, threads), plain)
              << "columns " << columns << " top " << top << " left " << left << " threads " << threads;
        }
      }
}

TEST(FlatField, AppliedAsTheDemosaicReadsGivesTheBytesOfTheSeparatePass) {
  // The straightforward way is the reference: the block corrected in place by the plain code on one
  // thread, then demosaicked. Odd sizes: raw rows and columns, grid cells of 75 sensor columns and
  // of 5 (eight samples then reach over two or three cells), windows at odd places on the sensor;
  // rows enough for several bands.
  std::mt19937 rng(23);
  for (int phase = 0; phase < 4; ++phase)
    for (int columns : {9, 121}) {
      CCameraTransport t;
      ASSERT_TRUE(RegisterRandomGrid(t, columns, rng));
      const std::vector<uint8_t> raw = RandomWindow(301, 87, phase, phase, 27 + 2 * phase + columns % 2, rng);
      for (int bits : {48, 24})
        for (int rotate : {0, 1}) {
          // The pixels of every row (a new image's row padding is not written).
          auto bytesOf = [](const Image& image) {
            std::vector<uint8_t> bytes;
            const size_t used = RXT_DibWidth(image.get()) * image->biBitCount / 8;
            for (size_t r = 0; r < RXT_DibRows(image.get()); ++r) {
              const uint8_t* row = RXT_GetDibBits(image.get()) + r * RXT_DibStride(image.get());
              bytes.insert(bytes.end(), row, row + used);
            }
            return bytes;
          };
          std::vector<uint8_t> corrected = raw;
          Image reference(RXT_NewDib(79, 293, bits));
          {
            const bool was = rxt::UseVectorDemosaic(false);
            const kmv::ScopedBandThreads one(1);
            ASSERT_EQ(t.DemosaicDib(corrected.data(), reference.get(), rotate), S_OK);
            rxt::UseVectorDemosaic(was);
          }
          ASSERT_NE(corrected, raw);
          // Without the flat field the picture is another one.
          t.EnableFlatField(0);
          Image uncorrected(RXT_NewDib(79, 293, bits));
          ASSERT_EQ(t.DemosaicDibLeavingRaw(raw.data(), uncorrected.get(), rotate), S_OK);
          EXPECT_NE(bytesOf(uncorrected), bytesOf(reference));
          t.EnableFlatField(1);
          for (bool vector : {false, true})
            for (unsigned threads : {1u, 3u, 8u}) {
              const bool was = rxt::UseVectorDemosaic(vector);
              const kmv::ScopedBandThreads pin(threads);
              const std::vector<uint8_t> block = raw;
              Image image(RXT_NewDib(79, 293, bits));
              ASSERT_EQ(t.DemosaicDibLeavingRaw(block.data(), image.get(), rotate), S_OK);
              rxt::UseVectorDemosaic(was);
              const std::string where = "phase " + std::to_string(phase) + " columns " + std::to_string(columns) +
                                        " bits " + std::to_string(bits) + " rotate " + std::to_string(rotate) +
                                        " vector " + std::to_string(vector) + " threads " + std::to_string(threads);
              EXPECT_EQ(bytesOf(image), bytesOf(reference)) << where;
              EXPECT_EQ(block, raw) << where;
              // The in-place path still leaves the corrected block behind.
              std::vector<uint8_t> inPlace = raw;
              Image again(RXT_NewDib(79, 293, bits));
              ASSERT_EQ(t.DemosaicDib(inPlace.data(), again.get(), rotate), S_OK);
              EXPECT_EQ(inPlace, corrected) << where;
              EXPECT_EQ(bytesOf(again), bytesOf(reference)) << where;
            }
        }
    }
}

TEST_F(FlatFieldTest, RegistrationSizes) {
  OpenWith("KMV 2K", kGrey);
  std::vector<float> grid(200 * 200 * 4, 1.0f);
  EXPECT_EQ(RXTIO_SetFlatFieldTable("a", grid.data(), 2, 3), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXTIO_SetFlatFieldTable("a", grid.data(), 3, 201), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXTIO_SetFlatFieldTable("a", nullptr, 3, 3), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXTIO_SetFlatFieldTable("a", grid.data(), 3, 3), 0);
  EXPECT_EQ(RXTIO_SetFlatFieldTable("a", grid.data(), 200, 200), 0);
  // Registered under the serial text the camera's raw images carry (the handle was opened
  // without a serial filter, so its own text is empty).
  EXPECT_STREQ(handle_.serial, "");
  EXPECT_EQ(RXT_SetFlatFieldTable(&handle_, grid.data(), 3, 4), 0);
  int rows = 0, columns = 0;
  EXPECT_NE(RXTIO_Transport()->FlatFieldTable("10600001", &rows, &columns), nullptr);
  EXPECT_EQ(columns, 4);
}

TEST_F(FlatFieldTest, CalibratedVignettedReferenceComesOutFlat) {
  OpenWith("KMV 3K", {kmvsim::SceneKind::kWhiteReference, 9000, 4});
  std::vector<float> grid(20 * 20 * 4);
  ASSERT_EQ(RXT_CalibrateFlatField(&handle_, 20, 20, grid.data()), 0);
  EXPECT_EQ(RXTIO_Transport()->FlatFieldOn(), 1);
  // The record is put back: the channel gains of the next exposure are its own again.
  Expose();
  RawBlock raw;
  ASSERT_EQ(RXTIO_ReadImage(&raw.handle, 1), 0);
  auto* base = static_cast<uint8_t*>(GlobalLock(raw.handle));
  const RawImageHeader& h = *reinterpret_cast<const RawImageHeader*>(base);
  const double before = Unevenness(RXT_RawSamples16(base), h.lines, h.pixels, kBlack);
  EXPECT_GT(before, 0.12);  // the reference falls off by 20 % towards the corners
  ASSERT_EQ(RXTIO_Transport()->ApplyFlatField(base), S_OK);
  const double after = Unevenness(RXT_RawSamples16(base), h.lines, h.pixels, kBlack);
  EXPECT_LT(after, 0.01) << "before " << before;
  GlobalUnlock(raw.handle);
}

TEST_F(FlatFieldTest, CalibrationErrorsLeaveTheRegisteredGridAndSwitch) {
  OpenWith("KMV 2K", {kmvsim::SceneKind::kTooBright, 0, 0});
  std::vector<float> old(3 * 3 * 4, 1.5f), grid(3 * 3 * 4, 9.0f);
  ASSERT_EQ(RXT_SetFlatFieldTable(&handle_, old.data(), 3, 3), 0);
  Record().captureWindow.bitsPerSample = 8;
  Record().channelGains[0] = 3;
  EXPECT_EQ(RXT_CalibrateFlatField(&handle_, 3, 3, grid.data()), RXTERR_TOOBRIGHT);
  EXPECT_EQ(RXTIO_Transport()->FlatFieldOn(), 0);
  int rows, columns;
  EXPECT_EQ(RXTIO_Transport()->FlatFieldTable("10600001", &rows, &columns)[0], 1.5f);
  for (float g : grid) EXPECT_EQ(g, 9.0f);
  // The record keeps the 16-bit full frame and unity gains of the calibration.
  EXPECT_EQ(Record().captureWindow.bitsPerSample, 16);
  EXPECT_EQ(Record().channelGains[0], 1.0f);

  kmvsim::SetScene(Camera(), {kmvsim::SceneKind::kTooDark, 0, 0});
  EXPECT_EQ(RXT_CalibrateFlatField(&handle_, 3, 3, grid.data()), RXTERR_TOODARK);
  // Grid sizes outside 3..200 are refused before anything is sent.
  sim_.ClearLog();
  EXPECT_EQ(RXT_CalibrateFlatField(&handle_, 2, 20, grid.data()), RXTERR_INVALIDPARAMETER);
  EXPECT_EQ(RXT_CalibrateFlatField(&handle_, 20, 201, grid.data()), RXTERR_INVALIDPARAMETER);
  EXPECT_TRUE(Log().empty());
}

TEST_F(FlatFieldTest, CalibrationReadsTheWholeSensorWhateverTheRegion) {
  OpenWith("KMV 2K", {kmvsim::SceneKind::kWhiteReference, 8000, 0});
  ASSERT_EQ(RXT_SetRoi(&handle_, 10, 20, 60, 70), 0);
  std::vector<float> grid(5 * 5 * 4);
  sim_.ClearLog();
  ASSERT_EQ(RXT_CalibrateFlatField(&handle_, 5, 5, grid.data()), 0);
  const auto sent = With({0x2A, 0, 0x80, 0, 0, 1});
  ASSERT_FALSE(sent.empty());
  const std::vector<uint8_t>& w = sent.back().dataOut;
  EXPECT_EQ(RXT_GetU16BE(&w[0]), 0);
  EXPECT_EQ(RXT_GetU16BE(&w[2]), 0);
  EXPECT_EQ(RXT_GetU16BE(&w[4]), 1208);
  EXPECT_EQ(RXT_GetU16BE(&w[6]), 1608);
  const RxtRegion& region = RXT_CurrentRegion();
  EXPECT_TRUE(region.set);
  EXPECT_EQ(region.left, 10);
  EXPECT_EQ(region.bottom, 70);
  // A failed read is no reference.
  Camera().InjectSenseFor({0x28, 0, 0x00, 0, 0, 0}, 1, 4, 0x44);
  EXPECT_EQ(RXT_CalibrateFlatField(&handle_, 5, 5, grid.data()), scERR_CHECK_CONDITION);
}

TEST_F(FlatFieldTest, OnlyTheRawReadoutModels) {
  OpenOne("EKMV");
  std::vector<float> grid(36);
  EXPECT_EQ(RXT_CalibrateFlatField(&handle_, 3, 3, grid.data()), RXTERR_NOTSUPPORTED);
}
