// The Enhance window's adjustments without the window: the index-set operations, the parameters
// of each slider release, the eye droppers and colour balance on known pixels (against the
// formulas computed here in double precision), and what goes to the image-processing library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app_test_support.h"
#include "kmv2/enhance_adjustments.h"

namespace {

using apptest::RecordingLibrary;

// Stops that make a colour white, straight from the definition: display values to linear light
// (power 1/2.2), the balance matrix, then -2.64 log2.
double ReferenceStops(int r, int g, int b, int k) {
  // Each row sums to 1 within rounding, so a neutral pixel gives the same stops on all three rows
  // and asks for no colour shift: 128, 128, 128 yields about 1.193 stops for k = 0, 1 and 2 alike.
  static const double m[3][3] = {
      {0.386328, 0.191475, 0.422197}, {-0.025798, 0.771445, 0.254353}, {-0.085139, 0.268203, 0.816937}};
  const double a[3] = {std::pow(r / 255.0, 1 / 2.2), std::pow(g / 255.0, 1 / 2.2), std::pow(b / 255.0, 1 / 2.2)};
  auto row = [&](int i) { return m[i][0] * a[0] + m[i][1] * a[1] + m[i][2] * a[2]; };
  // k = 0 to 2 selects one channel's row and 3 the mean of the rows, which the colour balance uses
  // when it leaves the cast in place.
  const double f = k < 3 ? row(k) : (row(0) + row(1) + row(2)) / 3;
  // f = 1 needs no correction; a darker colour has a negative logarithm, so its stops come out
  // positive and brighten it.
  return -2.64 * std::log2(f);
}

// Red sits in the low byte, as in a Windows COLORREF: 40, 20, 0 becomes 0x1428. Each component
// must be 0 to 255, because nothing is masked.
COLORREF Rgb(int r, int g, int b) {
  return static_cast<COLORREF>(r | (g << 8) | (b << 16));
}

// The values go in by position: dark levels (the ContrastIdx setting), brightness, sharpness,
// gamma, red, green, blue, tone offset, tone gamma. A shorter list leaves zeros at the end; a
// longer one than the index array must not be passed.
AdjustmentIndexSet Set(std::initializer_list<int> v) {
  AdjustmentIndexSet s{};
  int i = 0;
  for (int x : v) s.index[i++] = x;
  return s;
}

// The first seven are slider positions; the last two are a tone offset and a tone gamma times
// 10000, here 0.0 and 1.0.
const AdjustmentIndexSet kDefaults = Set({50, 50, 0, 50, 50, 50, 50, 0, 10000});

TEST(EnhanceAdjustments, StartAtTheNeutralParameters) {
  // The argument is the sharpness position of the default set: 0 here matches the third entry of
  // kDefaults, and the 10 passed in the next test turns up in that place.
  CEnhanceAdjustments a(0);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(a.params.colorStops[c], 0.0f);
    EXPECT_EQ(a.params.brightnessStops[c], 0.0f);
    EXPECT_EQ(a.params.tone.offset[c], 0.0f);
    EXPECT_EQ(a.params.tone.gain[c], 1.0f);
    EXPECT_EQ(a.params.tone.gamma[c], 1.0f);
  }
  EXPECT_EQ(a.params.sharpen.level, 0);
  EXPECT_EQ(a.params.sharpen.method, 1);
  EXPECT_EQ(a.params.sharpen.windowSize, 5);
  EXPECT_EQ(a.current, kDefaults);
}

// The sets share no value at the same position, so a copy from or to the wrong set fails the
// comparison.
TEST(EnhanceAdjustments, OperationsMoveTheIndexSets) {
  // These must stay equal to the settings filled in for each case below, since the two load
  // operations are expected to produce exactly this set.
  const AdjustmentIndexSet kSaved = Set({30, 60, 40, 70, 20, 80, 55, -120000, 13000});
  const AdjustmentIndexSet kInitial = Set({11, 12, 13, 14, 15, 16, 17, 18, 19});
  const AdjustmentIndexSet kCurrent = Set({21, 22, 23, 24, 25, 26, 27, 28, 29});
  const AdjustmentIndexSet kUndo = Set({31, 32, 33, 34, 35, 36, 37, 38, 39});
  struct Case {
    int op;
    int sharpenDefault;
    AdjustmentIndexSet initial, current, undo;
    // True when the operation writes the current set out to the settings instead of only moving
    // sets inside the object.
    bool settingsStored;
  } cases[] = {
      {kAdjRestoreDefaults, 0, kInitial, kDefaults, kCurrent, false},
      {kAdjRestoreDefaults, 10, kInitial, Set({50, 50, 10, 50, 50, 50, 50, 0, 10000}), kCurrent, false},
      {kAdjResetInitial, 0, kInitial, kInitial, kCurrent, false},
      {kAdjLoadSettings, 0, kInitial, kSaved, kCurrent, false},
      {kAdjLoadAsInitial, 0, kSaved, kSaved, kSaved, false},
      {kAdjStoreSettings, 0, kInitial, kCurrent, kUndo, true},
      {kAdjSnapshot, 0, kInitial, kCurrent, kCurrent, false},
      {kAdjUndo, 0, kInitial, kUndo, kUndo, false},
      {7, 0, kInitial, kCurrent, kUndo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // Fresh for each case, because the storing operation overwrites it.
    KmvSettings s;
    s.ContrastIdx = 30, s.BrightnessIdx = 60, s.SharpenIdx = 40, s.GammaIdx = 70;
    s.RedIdx = 20, s.GreenIdx = 80, s.BlueIdx = 55;
    s.RedOffset = s.GreenOffset = s.BlueOffset = -120000;
    s.RedGamma = s.GreenGamma = s.BlueGamma = 13000;
    CEnhanceAdjustments a(c.sharpenDefault);
    a.initial = kInitial, a.current = kCurrent, a.undo = kUndo;
    // Two non-neutral parameters act as markers: they show whether an operation touched the
    // parameters or only the index sets.
    a.params.colorStops[1] = 0.5f;
    a.params.tone.offset[2] = 7.0f;
    a.SetAdjustments(c.op, &s);
    EXPECT_EQ(a.initial, c.initial);
    EXPECT_EQ(a.current, c.current);
    EXPECT_EQ(a.undo, c.undo);
    if (c.settingsStored) {
      EXPECT_EQ(s.ContrastIdx, 21);
      EXPECT_EQ(s.BrightnessIdx, 22);
      EXPECT_EQ(s.SharpenIdx, 23);
      EXPECT_EQ(s.GammaIdx, 24);
      EXPECT_EQ(s.RedIdx, 25);
      EXPECT_EQ(s.GreenIdx, 26);
      EXPECT_EQ(s.BlueIdx, 27);
      // The three channels' keys keep one common value.
      EXPECT_EQ(s.RedOffset, 28);
      EXPECT_EQ(s.GreenOffset, 28);
      EXPECT_EQ(s.BlueOffset, 28);
      EXPECT_EQ(s.RedGamma, 29);
      EXPECT_EQ(s.BlueGamma, 29);
    } else {
      EXPECT_EQ(s.ContrastIdx, 30);
      EXPECT_EQ(s.RedOffset, -120000);
    }
    // Only Restore Defaults puts the parameters back.
    EXPECT_EQ(a.params.colorStops[1], c.op == kAdjRestoreDefaults ? 0.0f : 0.5f);
    // After the other operations the parameters still belong to the old set; it takes
    // ApplySliderValues to bring them in line with the current one.
    EXPECT_EQ(a.params.tone.offset[2], c.op == kAdjRestoreDefaults ? 0.0f : 7.0f);
  }
}

TEST(EnhanceAdjustments, SliderValuesGiveTheParameters) {
  CEnhanceAdjustments a(0);
  a.params.tone.gain[1] = 1.5f;  // gains are not the sliders'
  // The tone offset and gamma are read from the last two entries, not from the slider positions:
  // -120000 gives -12, while dark levels at 30 would give 2 * 30 - 100 = -40.
  a.current = Set({30, 75, 100, 70, 0, 50, 100, -120000, 13000});
  a.ApplySliderValues();
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(a.params.brightnessStops[c], 0.04f * 75 - 2);
    EXPECT_FLOAT_EQ(a.params.tone.offset[c], -12.0f);
    EXPECT_FLOAT_EQ(a.params.tone.gamma[c], 1.3f);
  }
  EXPECT_FLOAT_EQ(a.params.colorStops[0], -1.33f);
  // At position 50 the two terms cancel to about zero, where a relative float comparison is too
  // strict, so an absolute tolerance is used.
  EXPECT_NEAR(a.params.colorStops[1], 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(a.params.colorStops[2], 1.33f);
  EXPECT_EQ(a.params.sharpen.level, 16);
  EXPECT_EQ(a.params.tone.gain[1], 1.5f);
}

// Brightness, dark levels and gamma let go where they already stand report no change. The colour
// and sharpness sliders report one even then, and so replace the undo set.
TEST(EnhanceAdjustments, SliderReleases) {
  struct Case {
    const char* name;
    int slider;
    int position;
    bool changes;
    int index;     // the index that takes the position
  } cases[] = {
      {"red", kSliderRed, 80, true, kAdjRed},
      {"green at its place", kSliderGreen, 50, true, kAdjGreen},
      {"blue", kSliderBlue, 0, true, kAdjBlue},
      {"brightness", kSliderBrightness, 75, true, kAdjBrightness},
      {"brightness at its place", kSliderBrightness, 50, false, kAdjBrightness},
      {"dark levels", kSliderDarkLevels, 60, true, kAdjDarkLevels},
      {"dark levels at its place", kSliderDarkLevels, 50, false, kAdjDarkLevels},
      {"gamma", kSliderGamma, 51, true, kAdjGamma},
      {"gamma at its place", kSliderGamma, 50, false, kAdjGamma},
      {"sharpness at its place", kSliderSharpness, 0, true, kAdjSharpness},
      {"sharpness", kSliderSharpness, 63, true, kAdjSharpness},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEnhanceAdjustments a(0);
    // Ones differ from the current set in every place, so a snapshot taken by the release can't go
    // unnoticed.
    a.undo = Set({1, 1, 1, 1, 1, 1, 1, 1, 1});
    const EnhanceParams before = a.params;
    EXPECT_EQ(a.ReleaseSlider(c.slider, c.position), c.changes);
    if (!c.changes) {
      EXPECT_EQ(a.undo, Set({1, 1, 1, 1, 1, 1, 1, 1, 1}));  // no snapshot
      // Compared byte for byte: an ignored release must not even recompute a parameter to a
      // slightly different rounding.
      EXPECT_EQ(std::memcmp(&before, &a.params, sizeof before), 0);
      continue;
    }
    EXPECT_EQ(a.undo, kDefaults);  // the snapshot before the move
    EXPECT_EQ(a.current.index[c.index], c.position);
    const float p = static_cast<float>(c.position);
    switch (c.slider) {
      case kSliderRed:
      case kSliderGreen:
      case kSliderBlue:
        // The three colour slider codes double as channel indices. Red at 80 gives 2.128 - 1.33 =
        // 0.798 stops.
        EXPECT_FLOAT_EQ(a.params.colorStops[c.slider], 0.0266f * p - 1.33f);
        break;
      case kSliderBrightness:
        for (float s : a.params.brightnessStops) EXPECT_FLOAT_EQ(s, 0.04f * p - 2);
        break;
      case kSliderDarkLevels:
        for (float o : a.params.tone.offset) EXPECT_FLOAT_EQ(o, 2 * p - 100);
        // The release keeps two entries in step, the slider's position and the exact offset:
        // position 60 gives offset 20, stored as 200000.
        EXPECT_EQ(a.current.index[kAdjToneOffset], static_cast<int>((2 * p - 100) * 10000));
        break;
      case kSliderGamma:
        for (float g : a.params.tone.gamma) EXPECT_FLOAT_EQ(g, 1.03f);
        EXPECT_EQ(a.current.index[kAdjToneGamma], 10300);
        break;
      case kSliderSharpness:
        // The level is cut to a whole number: 63 gives 10.08, hence 10.
        EXPECT_EQ(a.params.sharpen.level, static_cast<int>(0.16 * c.position));
        break;
    }
  }
}

// There is one level of undo. The second release overwrites the first snapshot, so undoing returns
// red to 50 but leaves brightness at 80, and repeating it copies the same set again.
TEST(EnhanceAdjustments, UndoTwiceIsUndoOnce) {
  CEnhanceAdjustments a(0);
  ASSERT_TRUE(a.ReleaseSlider(kSliderBrightness, 80));
  ASSERT_TRUE(a.ReleaseSlider(kSliderRed, 10));
  // Undo works on the index sets alone, so it can be called without settings.
  a.SetAdjustments(kAdjUndo, nullptr);
  const AdjustmentIndexSet once = a.current;
  a.SetAdjustments(kAdjUndo, nullptr);
  EXPECT_EQ(a.current, once);
  EXPECT_EQ(once.index[kAdjBrightness], 80);
  EXPECT_EQ(once.index[kAdjRed], 50);
}

TEST(EnhanceAdjustments, EyeDroppersOnKnownPixels) {
  struct Case {
    const char* name;
    int mode;
    int r, g, b;
  } cases[] = {
      {"white on white", kDropperWhite, 255, 255, 255}, {"white on grey", kDropperWhite, 128, 128, 128},
      {"white on a reddish pixel", kDropperWhite, 240, 200, 180}, {"grey on a bright bluish pixel", kDropperGrey, 90, 100, 160},
      {"grey on a dark pixel", kDropperGrey, 60, 60, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEnhanceAdjustments a(0);
    // A green stop away from neutral shows that the droppers leave green alone; red and blue are
    // set relative to it.
    a.params.colorStops[1] = 0.25f;
    ASSERT_TRUE(a.ApplyEyeDropper(c.mode, Rgb(c.r, c.g, c.b)));
    EXPECT_EQ(a.undo, kDefaults);
    double s[4] = {0, 0, 0, 0};
    // A grey pick counts only when the mean of the bytes is above 64. 60, 60, 70 averages 63.3, so
    // its red and blue stops are expected to be zero.
    const bool bright = c.mode == kDropperWhite || (c.r + c.g + c.b) / 3.0 > 64;
    if (bright)
      for (int k = 0; k < 4; ++k) s[k] = ReferenceStops(c.r, c.g, c.b, k);
    // White takes its brightness from the green row, the reference for red and blue as well; grey
    // sets the brightness stops to zero.
    const double brightness = c.mode == kDropperWhite ? s[1] : 0;
    for (float v : a.params.brightnessStops) EXPECT_NEAR(v, brightness, 1e-4);
    EXPECT_NEAR(a.params.colorStops[0], s[0] - s[1], 1e-4);
    EXPECT_EQ(a.params.colorStops[1], 0.25f);  // green stays
    EXPECT_NEAR(a.params.colorStops[2], s[2] - s[1], 1e-4);
    // The indices truncate single-precision values: a value at a whole number may come out one lower.
    EXPECT_NEAR(a.current.index[kAdjBrightness], std::clamp((brightness + 2) * 25, 0.0, 100.0), 1);
    // 37.593983 is 1 / 0.0266, the inverse of the slider's formula, so zero stops land at about
    // 50. Picks beyond the slider's range are held at 0 or 100.
    EXPECT_NEAR(a.current.index[kAdjRed], std::clamp((s[0] - s[1] + 1.33) * 37.593983, 0.0, 100.0), 1);
    EXPECT_NEAR(a.current.index[kAdjBlue], std::clamp((s[2] - s[1] + 1.33) * 37.593983, 0.0, 100.0), 1);
    EXPECT_EQ(a.current.index[kAdjGreen], 50);
  }
}

TEST(EnhanceAdjustments, BlackDropperLowersTheOffsets) {
  CEnhanceAdjustments a(0);
  // Offsets of a quarter of each byte (at most 192): 10, 5, 0; their mean 5 comes off.
  ASSERT_TRUE(a.ApplyEyeDropper(kDropperBlack, Rgb(40, 20, 0)));
  for (float o : a.params.tone.offset) EXPECT_FLOAT_EQ(o, -5.0f);
  // 47.5 is cut to 47, so the position alone can't restore the offset; the tone offset entry keeps
  // the exact -5.
  EXPECT_EQ(a.current.index[kAdjDarkLevels], 47);  // (-5 + 100) / 2
  EXPECT_EQ(a.current.index[kAdjToneOffset], -50000);
  // Bytes above 192 count as 192.
  ASSERT_TRUE(a.ApplyEyeDropper(kDropperBlack, Rgb(255, 255, 255)));
  // Picks add up: 192 / 4 = 48 comes off the -5 left by the first pick.
  for (float o : a.params.tone.offset) EXPECT_FLOAT_EQ(o, -53.0f);
  EXPECT_EQ(a.undo.index[kAdjDarkLevels], 47);
  // The colour and brightness stops stay.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(a.params.colorStops[c] + a.params.brightnessStops[c], 0.0f);
  EXPECT_FALSE(a.ApplyEyeDropper(kDropperNone, Rgb(1, 2, 3)));
}

TEST(EnhanceAdjustments, ColourBalanceFromWhitePoints) {
  const int white[3] = {250, 200, 240};
  // With 0 the brightness comes from the mean of the rows and the colours stay neutral; with 1 it
  // comes from the green row, and red and blue take their differences from it.
  for (int remove : {0, 1}) {
    SCOPED_TRACE(remove);
    CEnhanceAdjustments a(0);
    a.current = Set({10, 20, 30, 40, 60, 70, 80, 90, 11000});
    a.params.tone.offset[0] = 12;
    a.params.colorStops[1] = 0.3f;
    a.ResetForColorBalance();
    // Sharpness and the two stored tone entries survive the reset, although the tone offset
    // parameter itself goes back to zero.
    EXPECT_EQ(a.current, Set({50, 50, 30, 50, 50, 50, 50, 90, 11000}));
    EXPECT_EQ(a.params.tone.offset[0], 0.0f);
    EXPECT_EQ(a.params.colorStops[1], 0.0f);
    a.ApplyBalance(white, remove);
    const double b = ReferenceStops(white[0], white[1], white[2], remove ? 1 : 3);
    for (float s : a.params.brightnessStops) EXPECT_NEAR(s, b, 1e-4);
    const double red = remove ? ReferenceStops(250, 200, 240, 0) - b : 0;
    const double blue = remove ? ReferenceStops(250, 200, 240, 2) - b : 0;
    EXPECT_NEAR(a.params.colorStops[0], red, 1e-4);
    EXPECT_NEAR(a.params.colorStops[2], blue, 1e-4);
    // For this white point b is about 0.22 without removal and 0.35 with it, giving positions 55
    // and 58.
    EXPECT_EQ(a.current.index[kAdjBrightness], static_cast<int>(std::clamp((b + 2) * 25, 0.0, 100.0)));
    EXPECT_EQ(a.current.index[kAdjRed], remove ? static_cast<int>((red + 1.33) * 37.593983) : 50);
  }
}

TEST(EnhanceAdjustments, ParametersGoToTheLibrary) {
  CEnhanceAdjustments a(0);
  // Dark levels 60 and gamma 100 agree with the stored offset 20 and gamma 2.5.
  a.current = Set({60, 75, 50, 100, 30, 50, 70, 200000, 25000});
  a.ApplySliderValues();
  float lut[3][256];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) lut[c][i] = static_cast<float>(i);
  // The recorder's lists are static and shared between tests, so earlier calls must be cleared
  // before anything is counted.
  RecordingLibrary::params.clear();
  RecordingLibrary::sharpen.clear();
  const ipRxtModule library = RecordingLibrary::Module();
  a.SendParams(library, lut);
  const std::vector<float> exposure = RecordingLibrary::Last(IPRXT_EXPOSURE);
  // One exposure per channel, brightness and colour stops added: red is 1 - 0.532 = 0.468.
  ASSERT_EQ(exposure.size(), 3u);
  for (int c = 0; c < 3; ++c)
    EXPECT_FLOAT_EQ(exposure[c], (0.04f * 75 - 2) + (0.0266f * (c == 0 ? 30 : c == 1 ? 50 : 70) - 1.33f));
  ASSERT_EQ(RecordingLibrary::sharpen.size(), 1u);
  EXPECT_EQ(RecordingLibrary::sharpen[0].level, 8);
  EXPECT_EQ(RecordingLibrary::sharpen[0].method, 1);
  EXPECT_EQ(RecordingLibrary::sharpen[0].windowSize, 5);
  // Tone curves of offset 20 and gamma 2.5 over an identity tone scale.
  const std::vector<float> curves = RecordingLibrary::Last(IPRXT_TONE_CURVES);
  // Three curves of 256 entries stand one after another, so 512 + i reads the third channel.
  ASSERT_EQ(curves.size(), 768u);
  for (int i : {0, 64, 128, 200}) {
    // Gamma is applied before the offset: entry 0 becomes 20, and 128 about 213.5.
    const double t = std::pow(i / 255.0, 1 / 2.5) * 255 + 20;
    EXPECT_NEAR(curves[i], std::min(t, 255.0), 1e-2) << i;
    EXPECT_NEAR(curves[512 + i], std::min(t, 255.0), 1e-2) << i;
  }
}

TEST(EnhanceAdjustments, PreviewFactorByCapturedWidth) {
  // Quarter width 500, half 1000.
  const struct {
    float scale;
    int width;
    int factor;
  } cases[] = {{1.0f, 502, 1}, {1.0f, 503, 2}, {1.0f, 1002, 2}, {1.0f, 1003, 4}, {0.5f, 2000, 2}, {0.25f, 2000, 1}};
  // The cases fit scale times width compared with the quarter and half widths, with two pixels to
  // spare: 502 still counts as a quarter and 503 doesn't, while 2000 at scale 0.5 counts as 1000
  // and gives 2.
  for (const auto& c : cases) EXPECT_EQ(PreviewFactorFor(c.scale, c.width, 500, 1000), c.factor) << c.width;
}

}  // namespace
