// The adjustments of the Enhance window without the window: the nine slider indices that mirror
// the settings fields (the current set, the set the window opened with, and one step of undo),
// the processing parameters computed from them, and what each slider release, eye dropper and
// colour balance does to both. The window moves its controls and reprocesses; this is the
// arithmetic, testable on its own.
#pragma once

#include <cstdint>

#include "iprxt/iprxt.h"
#include "iprxt/loader.h"
#include "kmv2/app_context.h"
#include "kmv2/capture_processing.h"
#include "kmv2/settings.h"

// Positions of AdjustmentIndexSet::index, each the counterpart of a settings field.
enum AdjustmentIndex {
  kAdjDarkLevels = 0,  // ContrastIdx, 0..100
  kAdjBrightness = 1,  // BrightnessIdx
  kAdjSharpness = 2,   // SharpenIdx
  kAdjGamma = 3,       // GammaIdx
  kAdjRed = 4,         // RedIdx: colour slider cyan..red
  kAdjGreen = 5,       // GreenIdx: magenta..green
  kAdjBlue = 6,        // BlueIdx: yellow..blue
  kAdjToneOffset = 7,  // RedOffset: tone offset x 10000
  kAdjToneGamma = 8,   // RedGamma: tone gamma x 10000
  kAdjustmentIndices = 9
};

struct AdjustmentIndexSet {
  int index[kAdjustmentIndices];
  bool operator==(const AdjustmentIndexSet&) const = default;
};

// The processing parameters of the window (channels R, G, B). The gains stay 1.0.
struct EnhanceParams {
  float colorStops[3];
  float brightnessStops[3];
  ToneInputs tone;
  SharpenBlock sharpen;
};

// Operations of SetAdjustments.
enum AdjustmentOperation {
  kAdjRestoreDefaults = 0,  // parameters and current to the defaults (undo keeps the current)
  kAdjResetInitial = 1,     // current = the set the window opened with
  kAdjLoadSettings = 2,     // current = the settings fields
  kAdjLoadAsInitial = 3,    // current = initial = undo = the settings fields
  kAdjStoreSettings = 4,    // the settings fields = current
  kAdjSnapshot = 5,         // undo = current
  kAdjUndo = 6              // current = undo
};

// The sliders, in the order in which a release is looked for (the first pending one is handled).
enum EnhanceSlider {
  kSliderRed = 0,
  kSliderGreen = 1,
  kSliderBlue = 2,
  kSliderBrightness = 3,
  kSliderDarkLevels = 4,
  kSliderGamma = 5,
  kSliderSharpness = 6,
  kEnhanceSliders = 7
};

// Eye-dropper modes.
inline constexpr int kDropperNone = 0;
inline constexpr int kDropperWhite = 11;
inline constexpr int kDropperGrey = 12;
inline constexpr int kDropperBlack = 13;

class CEnhanceAdjustments {
 public:
  // sharpenDefault: the sharpness index of Restore Defaults (10 on the 2K models, else 0).
  explicit CEnhanceAdjustments(int sharpenDefault);

  // Moves the index sets (and the settings fields for kAdjStoreSettings); other operations do
  // nothing. kAdjStoreSettings writes the offset and gamma into all three channels' fields, which
  // the settings keep as one common value.
  void SetAdjustments(int operation, KmvSettings* settings);
  // The parameters from the current set: brightness and colour stops, offsets, gammas, the
  // sharpening level. Gains are left as they are.
  void ApplySliderValues();
  // A finished move of a slider to position p: the undo snapshot and the parameter of that slider.
  // Brightness, dark levels and gamma released where they stood change nothing (false); the
  // colour and sharpness sliders always take a snapshot.
  bool ReleaseSlider(int slider, int position);
  // One eye-dropper pick (mode kDropperWhite/Grey/Black) of a colour (0x00BBGGRR): a snapshot,
  // then the brightness and colour stops (white), the colour stops (grey, bright pixels only) or
  // the offsets (black), with the indices that follow them. False for another mode (nothing changes
  // beyond the snapshot).
  bool ApplyEyeDropper(int mode, COLORREF colour);
  // The start of an automatic colour balance: the colour, brightness, dark-level and gamma indices
  // at 50 and their parameters at the neutral values (sharpness and the stored offset and gamma
  // indices stay).
  void ResetForColorBalance();
  // Brightness stops from white points, and with remove the red and blue colour stops too, with the
  // indices that follow them.
  void ApplyBalance(const int white[3], int remove);

  // Exposure of the library: brightness stops + colour stops, per channel.
  void ExposureStops(float out[3]) const;
  // Sends exposure, sharpening and tone curves (on top of the display tone curve) to the library.
  void SendParams(const ipRxtModule& library, const float displayToneLut[3][256]) const;

  // The slider of an index, and the index a slider shows.
  static int IndexOfSlider(int slider);

  EnhanceParams params;
  AdjustmentIndexSet initial, current, undo;

 private:
  int sharpenDefault_;
};

// The reduction factor of the Enhance window's preview: 1, 2 or 4 by the width the capture area
// gives the image (scale x image width) against the camera's quarter and half widths.
int PreviewFactorFor(float captureScale, int imageWidth, int quarterWidth, int halfWidth);
