/*
 * Keeps the Enhance adjustments in two forms: slider indexes in current, with initial and undo as
 * copies, and the numeric values in params that SendParams hands to the image library.
 * SetAdjustments mainly moves index sets about, so ApplySliderValues must follow before params
 * agree with a loaded or undone set. Slider releases, eye droppers and the colour balance update
 * both forms themselves. Undo is one level deep.
 */
#include "kmv2/enhance_adjustments.h"

#include <cstring>

namespace {

// The middle position, where both stop formulas below give 0: 0.0266 x 50 - 1.33 and 0.04 x 50 -
// 2.
constexpr int kNeutral = 50;

// The values are positional, so their order must agree with the kAdj indexes that ToSettings uses.
// ContrastIdx feeds the dark-levels entry, and red alone supplies the common offset and gamma.
AdjustmentIndexSet FromSettings(const KmvSettings& s) {
  return {{s.ContrastIdx, s.BrightnessIdx, s.SharpenIdx, s.GammaIdx, s.RedIdx, s.GreenIdx, s.BlueIdx, s.RedOffset,
           s.RedGamma}};
}

void ToSettings(const AdjustmentIndexSet& a, KmvSettings* s) {
  const int* i = a.index;
  s->ContrastIdx = i[kAdjDarkLevels];
  s->BrightnessIdx = i[kAdjBrightness];
  s->SharpenIdx = i[kAdjSharpness];
  s->GammaIdx = i[kAdjGamma];
  s->RedIdx = i[kAdjRed];
  s->GreenIdx = i[kAdjGreen];
  s->BlueIdx = i[kAdjBlue];
  // The three channels' keys hold one common value.
  s->RedOffset = s->GreenOffset = s->BlueOffset = i[kAdjToneOffset];
  s->RedGamma = s->GreenGamma = s->BlueGamma = i[kAdjToneGamma];
}

// Positions 0 to 100 span -1.33 to +1.33 stops; 75 gives 0.665.
float ColourStopOf(int index) {
  return 0.0266f * static_cast<float>(index) - 1.33f;
}
// Positions 0 to 100 span -2 to +2 stops; 75 gives 1.
float BrightnessStopOf(int index) {
  return 0.04f * static_cast<float>(index) - 2.0f;
}

}  // namespace

CEnhanceAdjustments::CEnhanceAdjustments(int sharpenDefault) : sharpenDefault_(sharpenDefault) {
  // Must come first, since it would wipe the tone and sharpen values set next.
  std::memset(&params, 0, sizeof params);
  ResetToneInputs(&params.tone);
  params.sharpen.method = 1;
  params.sharpen.windowSize = 5;
  // The last two entries are tone offset and gamma times 10000, so 0 and 10000 mean offset 0 and
  // gamma 1.
  const AdjustmentIndexSet defaults = {{kNeutral, kNeutral, sharpenDefault, kNeutral, kNeutral, kNeutral, kNeutral, 0,
                                        10000}};
  initial = current = undo = defaults;
}

// Only the two load operations and the store use settings; the others may be given nullptr. An
// unknown operation changes nothing.
void CEnhanceAdjustments::SetAdjustments(int operation, KmvSettings* settings) {
  switch (operation) {
    case kAdjRestoreDefaults:
      // This is the one operation that also resets numeric values, the stops and tone inputs; the
      // sharpen block follows with ApplySliderValues.
      for (int c = 0; c < 3; ++c) params.colorStops[c] = params.brightnessStops[c] = 0;
      ResetToneInputs(&params.tone);
      undo = current;
      current = {{kNeutral, kNeutral, sharpenDefault_, kNeutral, kNeutral, kNeutral, kNeutral, 0, 10000}};
      break;
    case kAdjResetInitial:
      undo = current;
      current = initial;
      break;
    case kAdjLoadSettings:
      undo = current;
      current = FromSettings(*settings);
      break;
    case kAdjLoadAsInitial:
      current = FromSettings(*settings);
      // Overwrites undo as well, so an undo cannot go back behind a freshly loaded starting set.
      initial = undo = current;
      break;
    case kAdjStoreSettings:
      ToSettings(current, settings);
      break;
    case kAdjSnapshot:
      undo = current;
      break;
    case kAdjUndo:
      // The undo set itself stays, so a second undo in a row has no further effect.
      current = undo;
      break;
    default:
      break;
  }
}

// Rebuilds the numeric values from the current indexes. Offset and gamma come from the stored tone
// entries, not from the dark-levels and gamma slider positions: 10000 x 0.0001 gives gamma 1.
void CEnhanceAdjustments::ApplySliderValues() {
  const int* i = current.index;
  for (int c = 0; c < 3; ++c) {
    params.brightnessStops[c] = BrightnessStopOf(i[kAdjBrightness]);
    params.colorStops[c] = ColourStopOf(i[kAdjRed + c]);
    params.tone.offset[c] = static_cast<float>(i[kAdjToneOffset]) * 0.0001f;
    params.tone.gamma[c] = static_cast<float>(i[kAdjToneGamma]) * 0.0001f;
  }
  SharpenIdxToLevel(i[kAdjSharpness], &params.sharpen);
}

// Takes the undo snapshot before storing the new position, so undo returns to the state before the
// release. Brightness, dark levels and gamma return false for an unchanged position and so keep
// the older undo set; colour and sharpness always count as a change.
bool CEnhanceAdjustments::ReleaseSlider(int slider, int p) {
  int* i = current.index;
  switch (slider) {
    case kSliderRed:
    case kSliderGreen:
    case kSliderBlue:
      SetAdjustments(kAdjSnapshot, nullptr);
      // The slider number serves as channel number too, so the red, green and blue sliders must
      // stay 0, 1 and 2 and their indexes consecutive.
      i[kAdjRed + slider] = p;
      params.colorStops[slider] = ColourStopOf(p);
      return true;
    case kSliderBrightness:
      if (p == i[kAdjBrightness]) return false;
      SetAdjustments(kAdjSnapshot, nullptr);
      i[kAdjBrightness] = p;
      for (float& s : params.brightnessStops) s = BrightnessStopOf(p);
      return true;
    case kSliderDarkLevels:
      if (p == i[kAdjDarkLevels]) return false;
      SetAdjustments(kAdjSnapshot, nullptr);
      i[kAdjDarkLevels] = p;
      SliderToToneOffset(p, &params.tone);
      // Stored beside the slider position because ApplySliderValues and the settings take the
      // offset from here; 0.05 is kept as 500.
      i[kAdjToneOffset] = static_cast<int>(params.tone.offset[0] * 10000.0f);
      return true;
    case kSliderGamma:
      if (p == i[kAdjGamma]) return false;
      SetAdjustments(kAdjSnapshot, nullptr);
      i[kAdjGamma] = p;
      SliderToToneGamma(p, &params.tone);
      i[kAdjToneGamma] = static_cast<int>(params.tone.gamma[0] * 10000.0f);
      return true;
    case kSliderSharpness:
      SetAdjustments(kAdjSnapshot, nullptr);
      i[kAdjSharpness] = p;
      SharpenIdxToLevel(p, &params.sharpen);
      return true;
    default:
      return false;
  }
}

// Corrects the present values by what the picked colour asks for, adding to earlier corrections
// instead of replacing them. White changes brightness and colour, grey only colour, black only the
// tone offset.
bool CEnhanceAdjustments::ApplyEyeDropper(int mode, COLORREF colour) {
  SetAdjustments(kAdjSnapshot, nullptr);
  int* i = current.index;
  float s[4] = {0, 0, 0, 0};
  switch (mode) {
    case kDropperWhite:
      ColorToStops(colour, s);
      // Green's stop moves the overall brightness, and the colour step below then adds only what
      // red and blue need beyond it. Stops of 0.3, 0.1 and -0.2 give brightness +0.1, red +0.2 and
      // blue -0.3.
      for (float& b : params.brightnessStops) b += s[1];
      i[kAdjBrightness] = StopsToBrightnessSlider(params.brightnessStops);
      break;
    case kDropperGrey:
      ColorToStopsIfBright(colour, s);  // s stays 0 for a dark pixel
      break;
    case kDropperBlack: {
      ToneInputs t;
      ResetToneInputs(&t);
      ColorToOffsets(colour, t.offset);
      const float mean = 0.33333334f * (t.offset[0] + t.offset[1] + t.offset[2]);
      // All channels drop by the same mean, so differences between them stay: offsets 0.03, 0.06
      // and 0.09 lower each by 0.06.
      for (float& o : params.tone.offset) o -= mean;
      i[kAdjDarkLevels] = ToneOffsetToSlider(params.tone.offset);
      i[kAdjToneOffset] = static_cast<int>(params.tone.offset[0] * 10000.0f);
      return true;
    }
    default:
      return false;
  }
  // The colour step: red and blue against green, whose stop stays.
  params.colorStops[0] += s[0] - s[1];
  i[kAdjRed] = StopsToColorSlider(params.colorStops[0]);
  params.colorStops[2] += s[2] - s[1];
  i[kAdjBlue] = StopsToColorSlider(params.colorStops[2]);
  return true;
}

// Puts colour, brightness and tone back to neutral while sharpness keeps its setting. It leaves
// undo alone, as ApplyBalance does.
void CEnhanceAdjustments::ResetForColorBalance() {
  int* i = current.index;
  for (int k : {kAdjRed, kAdjGreen, kAdjBlue, kAdjBrightness, kAdjDarkLevels, kAdjGamma}) i[k] = kNeutral;
  for (int c = 0; c < 3; ++c) {
    params.colorStops[c] = params.brightnessStops[c] = 0;
    params.tone.offset[c] = 0;
    params.tone.gamma[c] = 1.0f;
  }
}

// Replaces the stops instead of adding to them. Without remove, one common brightness is set and
// the colour stops stay as they are. With it, green sets the brightness and red and blue get their
// difference from green: stops of 0.5, 0.2 and 0.1 give brightness 0.2, red 0.3 and blue -0.1.
// Green's own colour stop is not written, so it should be 0 beforehand.
void CEnhanceAdjustments::ApplyBalance(const int white[3], int remove) {
  int* i = current.index;
  const float b3 = WhiteToStops(white, 3);
  for (float& s : params.brightnessStops) s = b3;
  if (remove) {
    const float b = WhiteToStops(white, 1);
    for (float& s : params.brightnessStops) s = b;
    params.colorStops[0] = WhiteToStops(white, 0) - b;
    i[kAdjRed] = StopsToColorSlider(params.colorStops[0]);
    params.colorStops[2] = WhiteToStops(white, 2) - b;
    i[kAdjBlue] = StopsToColorSlider(params.colorStops[2]);
  }
  i[kAdjBrightness] = StopsToBrightnessSlider(params.brightnessStops);
}

// Brightness and colour are both in stops, so adding them combines the two exposure changes into
// one per channel.
void CEnhanceAdjustments::ExposureStops(float out[3]) const {
  for (int c = 0; c < 3; ++c) out[c] = params.brightnessStops[c] + params.colorStops[c];
}

// Sends what params holds, not the slider indexes. The exposure and curve arrays are local, so
// their pointers are valid only until this method returns.
void CEnhanceAdjustments::SendParams(const ipRxtModule& library, const float displayToneLut[3][256]) const {
  if (!library.SetParam) return;
  float exposure[3];
  ExposureStops(exposure);
  library.SetParam(IPRXT_EXPOSURE, exposure);
  library.SetParam(IPRXT_SHARPEN, &params.sharpen);
  float curves[3][256];
  BuildToneCurves(curves, params.tone, displayToneLut);
  library.SetParam(IPRXT_TONE_CURVES, curves);
}

int CEnhanceAdjustments::IndexOfSlider(int slider) {
  // Listed in slider-number order, which differs from the order of the indexes; other numbers give
  // -1.
  static constexpr int kIndex[kEnhanceSliders] = {kAdjRed,        kAdjGreen, kAdjBlue,     kAdjBrightness,
                                                  kAdjDarkLevels, kAdjGamma, kAdjSharpness};
  return slider >= 0 && slider < kEnhanceSliders ? kIndex[slider] : -1;
}

// Picks the preview reduction from the scaled width, with a few pixels of tolerance at each limit.
// For limits 320 and 640, a width of 1000 at scale 0.5 gives 500, which is not below 323 but is
// below 643, so the factor is 2.
int PreviewFactorFor(float captureScale, int imageWidth, int quarterWidth, int halfWidth) {
  const int w = static_cast<int>(captureScale * static_cast<float>(imageWidth));
  if (w < quarterWidth + 3) return 1;
  if (w < halfWidth + 3) return 2;
  return 4;
}
