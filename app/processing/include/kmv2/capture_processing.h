// The application's half of the image chain: the image-processing library's parameters set from
// the user's adjustments, the processing of a capture through it, the automatic colour balance,
// the colour-matrix (.mtx) and tone-curve (.lut) files, the dark-level curve and the 65-point
// tone tables the camera applies. The state lives in KmvAppContext::processing.
#pragma once

#include <cstdint>

#include "iprxt/iprxt.h"
#include "kmv2/app_context.h"
#include "kmv2/image_buffer.h"
#include "winplat/types.h"

class CSettingsStore;
class CImageTools;

using COLORREF = DWORD;  // 0x00BBGGRR

// Levels of an analysed image, channels R, G, B.
struct LevelsAnalysis {
  int blackPoint[3];
  int whitePoint[3];
  int histogram[3][256];  // in the source's sample order
  int colorCast;
};

// Flags of AnalyzeLevels: bit 1 keeps the colour balance (the channels are averaged).
inline constexpr int kLevelsRemoveCast = 513;
inline constexpr int kLevelsKeepColour = 514;

class CCaptureProcessing {
 public:
  CCaptureProcessing(KmvAppContext& app, CSettingsStore& store, CImageTools& tools);

  // Sets the image-processing parameters for the next ProcessImage as CaptureType says
  // (0 defaults, 1 the settings as they are, 2 automatic colour balance on this image).
  void PrepareProcessing(const CameraImage* image, int factor);
  // Sends exposure (brightness and colour sliders) and tone curves; sets the sharpening level.
  void ApplyImageAdjustments();
  // The image processed with the default adjustments and each channel's own offset and gamma, for
  // the colour balance. New image or null.
  CameraImage* ProcessForAnalysis(const CameraImage* image, int factor, PixelFormatCode code);
  // Brightness and colour stops from the analysis image's white points (null: nothing changes).
  void AutoColorBalance(const CameraImage* image);
  void SetExposureFromWhitePoints(const int white[3], bool removeCast);
  // The image reduced by factor (1..10) and converted by the image-processing library to code
  // (554, 792, 270 or 264; another code is refused with RXTERR_INVALIDPARAMETER). New image, or
  // null after an error (shown); the input is not changed. The result keeps the row order of its
  // depth: 16- and 48-bit images top row first, 8- and 24-bit ones bottom-up.
  CameraImage* ProcessImage(const CameraImage* image, int factor, PixelFormatCode code);

  // 0, or 1 at the first file that cannot be read.
  int LoadColorDisplayFiles();
  int LoadGreyDisplayFiles();
  // 0, 1 or -1 at the first failure, else SendToneTable's result.
  int LoadCameraToneFiles();
  // RXT_SetUserToneTable with the table of the image type, then RXT_SendToneTables.
  int SendToneTable();
  // Camera processing tables, then the dark-level curves and display matrix to the library.
  void ApplyColorMatrix();
  // 0, or the camera library's code (the curves stay as they were).
  int BuildDarkLevelLut(float lut[3][256]);

 private:
  bool GreyImageType() const;
  // Brightness and colour stops from the slider settings.
  void StopsFromSliders();
  void SendExposure();
  void SendToneCurves();
  const ipRxtModule& Library() const;

  KmvAppContext& app_;
  CSettingsStore& store_;
  CImageTools& tools_;
};

// ---- Pure parts, shared with the Enhance window and the zoom viewer ----

// ipRxt source and target of an image for a requested code.
void BuildIpRxtSource(const CameraImage* image, PixelFormatCode code, ipRxtSource* source, ipRxtTarget* target);
// Colour-cast flag of the analysis; values get the offsets and gains of the levels.
int AnalyzeLevels(const ipRxtSource& source, ToneInputs* values, int flags, LevelsAnalysis* analysis);
// Histograms, black and white points of a 792 (B, G, R) or grey (264, 270) source.
void ComputeLevelsAnalysis(LevelsAnalysis* analysis, const ipRxtSource& source);
int HasColorCast(const LevelsAnalysis& analysis);
void BlackPointsToOffsetGain(LevelsAnalysis* analysis, ToneInputs* values, int flags);
void WhitePointsToGain(LevelsAnalysis* analysis, ToneInputs* values, int flags);
// Curves of the tone inputs on top of a tone-scale curve (all 0..255 scale).
void BuildToneCurves(float curves[3][256], const ToneInputs& inputs, const float lut[3][256]);
// Exposure in stops that makes colour (R, G, B 0..255) white: by channel k 0..2, or overall (3).
float WhiteToStops(const int colour[3], int k);
// 0 read, 1 missing file, missing section or a short line (values read so far stay).
int ReadMatrixFile(const char* path, float matrix[9]);
int ReadLutFile(const char* path, float lut[3][256]);
// The camera's 65-point table from a tone curve (optionally through the dark-level curve).
// 0, or -1 for a null pointer.
int BuildToneTable65(const float lut[3][256], uint8_t table[65], bool throughDarkLevel, const float dark[3][256]);

// Slider mappings (indices 0..100; the inverse mappings are clamped to 0..100).
void SliderToStops(int brightness, float stops[3], int channel, int colour);
int StopsToBrightnessSlider(const float stops[3]);
int StopsToColorSlider(float stop);
void SliderToToneOffset(int index, ToneInputs* inputs);
int ToneOffsetToSlider(const float offsets[3]);
void SliderToToneGamma(int index, ToneInputs* inputs);
void SetToneOffsets(int red, int green, int blue, ToneInputs* inputs);
void SetToneGammas(int red, int green, int blue, ToneInputs* inputs);
void SharpenIdxToLevel(int index, SharpenBlock* block);
void ResetToneInputs(ToneInputs* inputs);
void ColorToOffsets(COLORREF colour, float out[3]);
void ColorToStops(COLORREF colour, float out[4]);
void ColorToStopsIfBright(COLORREF colour, float out[4]);
