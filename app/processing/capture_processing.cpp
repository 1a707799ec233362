/*
 * Converts camera images to a requested pixel format through the image-processing library, and
 * supplies that library and the camera with exposure, tone and colour data. PrepareProcessing sets
 * the adjustments according to the capture type; for type 2 it converts an analysis image,
 * measures its white points and replaces the slider exposure with the measured one. ProcessImage
 * does the conversion on a reduced copy, so the caller's image is not written to. The methods
 * share app_.processing: setters fill it and the Send methods pass it on, so a change there has no
 * effect on the library until it is sent.
 */
#include "kmv2/capture_processing.h"

#include <cstring>
#include <vector>

#include "camera/color_pipeline.h"
#include "camera/result.h"
#include "camera/tables.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2/image_tools.h"
#include "kmv2/settings_store.h"
#include "kmv2_strings.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

namespace {

// Reported when the library lacks one of the three functions a conversion needs.
constexpr int kGeneralError = 10173;

// Bytes per pixel and line of a code as the image-processing library lays its lines out.
size_t CodeLineBytes(PixelFormatCode code, size_t width) {
  // The low seven bits give the significant bits of a pixel: 24 for 792, 42 for 554, 14 for 270
  // and 8 for 264. They take 3, 6, 2 and 1 bytes.
  const unsigned bits = code & 0x7F;
  const size_t bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 24 ? 3 : 6;
  const size_t line = bytes * width;
  // Only 792 has lines padded to four bytes: 5 pixels take 15 bytes, rounded up to 16. The other
  // formats are packed.
  return code == 792 ? (line + 3) & ~size_t{3} : line;
}

// Gives the storage size for the bitmap header, not the significant bits: 554 has 42 of them
// stored in 48, and 270 has 14 stored in 16.
unsigned CodeBitCount(PixelFormatCode code) {
  switch (code) {
    case 554:
      return 48;
    case 270:
      return 16;
    case 264:
      return 8;
    default:
      return 24;
  }
}

// 16- and 48-bit images hold the top row first, 8- and 24-bit ones the bottom row.
bool TopRowFirst(unsigned bitCount) {
  return bitCount == 16 || bitCount == 48;
}

}  // namespace

// The source format follows from the image's own bit count, and only the target format is the
// caller's choice. The source borrows the image's pixels, so the image must outlive its use.
void BuildIpRxtSource(const CameraImage* image, PixelFormatCode code, ipRxtSource* source, ipRxtTarget* target) {
  source->pixels = DibPixels(image);
  switch (image->biBitCount) {
    case 48:
      source->code = 554;
      break;
    case 8:
      source->code = 264;
      break;
    case 16:
      source->code = 270;
      break;
    default:
      source->code = 792;
      break;
  }
  source->width = static_cast<uint16_t>(image->biWidth);
  source->height = static_cast<uint16_t>(RXT_DibRows(image));
  source->msbAligned = 0;
  target->code = code;
  target->msbAlign = (code == 792 || code == 264) ? 0 : 1;
}

CCaptureProcessing::CCaptureProcessing(KmvAppContext& app, CSettingsStore& store, CImageTools& tools)
    : app_(app), store_(store), tools_(tools) {}

const ipRxtModule& CCaptureProcessing::Library() const {
  // An empty module stands in when no library is loaded, so callers need only test the function
  // pointer they are about to use.
  static const ipRxtModule none;
  return app_.ipRxt ? *app_.ipRxt : none;
}

bool CCaptureProcessing::GreyImageType() const {
  return app_.settings.Color == 2 || app_.settings.Color == 3;
}

void CCaptureProcessing::SendExposure() {
  const ProcessingState& p = app_.processing;
  float exposure[3];
  // Brightness and colour are kept apart in the state and added only here: 0.4 brightness and 0.1
  // red stops send 0.5 for red.
  for (int c = 0; c < 3; ++c) exposure[c] = p.brightnessStops[c] + p.colorStops[c];
  if (Library().SetParam) Library().SetParam(IPRXT_EXPOSURE, exposure);
}

// The curves combine the tone inputs with the display table, so both must be set before this call.
void CCaptureProcessing::SendToneCurves() {
  float curves[3][256];
  BuildToneCurves(curves, app_.processing.tone, app_.processing.displayToneLut);
  if (Library().SetParam) Library().SetParam(IPRXT_TONE_CURVES, curves);
}

void CCaptureProcessing::StopsFromSliders() {
  const KmvSettings& s = app_.settings;
  ProcessingState& p = app_.processing;
  const int colour[3] = {s.RedIdx, s.GreenIdx, s.BlueIdx};
  for (int c = 0; c < 3; ++c) {
    // The -1 leaves out one part of the sum, so each array gets only its own share. A brightness
    // index of 60 gives 0.4 stops, and a colour index of 50 gives none.
    SliderToStops(s.BrightnessIdx, p.brightnessStops, c, -1);
    SliderToStops(-1, p.colorStops, c, colour[c]);
  }
}

void CCaptureProcessing::ApplyImageAdjustments() {
  const KmvSettings& s = app_.settings;
  ProcessingState& p = app_.processing;
  StopsFromSliders();
  // The store keeps the three offsets and the three gammas equal.
  SetToneOffsets(s.RedOffset, s.RedOffset, s.RedOffset, &p.tone);
  SetToneGammas(s.RedGamma, s.RedGamma, s.RedGamma, &p.tone);
  SendExposure();
  SharpenIdxToLevel(s.SharpenIdx, &p.sharpen);
  // Comes last because the curves are built from the offsets and gammas set above.
  SendToneCurves();
}

// The settings are read after the reset, so the analysis uses what the reset left in them. The
// caller owns the returned image, which is null if the conversion failed.
CameraImage* CCaptureProcessing::ProcessForAnalysis(const CameraImage* image, int factor, PixelFormatCode code) {
  store_.ResetToDefaults(1);
  const KmvSettings& s = app_.settings;
  ProcessingState& p = app_.processing;
  StopsFromSliders();
  SetToneOffsets(s.RedOffset, s.GreenOffset, s.BlueOffset, &p.tone);
  SetToneGammas(s.RedGamma, s.GreenGamma, s.BlueGamma, &p.tone);
  SendExposure();
  SendToneCurves();
  return ProcessImage(image, factor, code);
}

void CCaptureProcessing::PrepareProcessing(const CameraImage* image, int factor) {
  KmvSettings& s = app_.settings;
  switch (s.CaptureType) {
    case 0:
      store_.ResetToDefaults(1);
      ApplyImageAdjustments();
      break;
    case 2: {
      // The analysis image is freed at the end of this case. If it is null, AutoColorBalance
      // returns at once and the zero stops set below are sent.
      OwnedImage analysis(ProcessForAnalysis(image, factor, GreyImageType() ? 270 : 792));
      // Index 50 is the middle of the sliders and means zero stops, so the settings agree with the
      // stops cleared below.
      s.BrightnessIdx = s.RedIdx = s.GreenIdx = s.BlueIdx = 50;
      ProcessingState& p = app_.processing;
      for (int c = 0; c < 3; ++c) p.brightnessStops[c] = p.colorStops[c] = 0;
      AutoColorBalance(analysis.get());
      // AutoColorBalance changes only the state, so the measured exposure still has to be sent.
      SendExposure();
      break;
    }
    default:
      ApplyImageAdjustments();
      break;
  }
}

void CCaptureProcessing::AutoColorBalance(const CameraImage* image) {
  if (!image) return;
  const bool grey = GreyImageType();
  ipRxtSource source;
  ipRxtTarget target;
  BuildIpRxtSource(image, grey ? 270 : 792, &source, &target);
  // Receives the offsets and gains of the analysis, which are not used here: only the white points
  // are.
  ToneInputs scratch;
  LevelsAnalysis analysis;
  bool remove;
  // Grey images and a CastRemoval of 0 take the other branch, which removes the cast without
  // asking. With 2 the user is asked if a cast was found; other values keep the colour.
  if (!grey && app_.settings.CastRemoval != 0) {
    const int cast = AnalyzeLevels(source, &scratch, kLevelsKeepColour, &analysis);
    remove = false;
    if (cast == 1 && app_.settings.CastRemoval == 2)
      remove = MessageBoxA(app_.mainWindow, winplat::LoadResString(IDS_REMOVE_COLOR_CAST).c_str(),
                           ProgramTitle().c_str(), MB_YESNO | MB_TASKMODAL) == IDYES;
  } else {
    AnalyzeLevels(source, &scratch, kLevelsRemoveCast, &analysis);
    remove = true;
  }
  SetExposureFromWhitePoints(analysis.whitePoint, remove);
}

void CCaptureProcessing::SetExposureFromWhitePoints(const int white[3], bool removeCast) {
  ProcessingState& p = app_.processing;
  if (removeCast) {
    // Green sets the brightness, and red and blue keep their difference from it. The later sum in
    // SendExposure gives red b + (red - b), its own measured value. The green colour stop is left
    // as it was.
    const float b = WhiteToStops(white, 1);
    for (float& s : p.brightnessStops) s = b;
    p.colorStops[0] = WhiteToStops(white, 0) - b;
    p.colorStops[2] = WhiteToStops(white, 2) - b;
  } else {
    // Index 3 asks for the mean of the three rows, so the channels move together and the colour
    // balance stays.
    const float b = WhiteToStops(white, 3);
    for (float& s : p.brightnessStops) s = b;
  }
}

CameraImage* CCaptureProcessing::ProcessImage(const CameraImage* image, int factor, PixelFormatCode code) {
  if (code != 554 && code != 792 && code != 270 && code != 264) {
    ShowErrorMessage(RXTERR_INVALIDPARAMETER);
    return nullptr;
  }
  // The rest works on this copy, which may be overwritten in place below.
  OwnedImage copy(RXT_ReduceDib(image, factor, 0));
  if (!copy) {
    ShowErrorMessage(KMVERR_IMAGECOPY);
    return nullptr;
  }
  const ipRxtModule& lib = Library();
  if (!lib.Initialize || !lib.GetImageData || !lib.Done) {
    ShowErrorMessage(kGeneralError);
    return nullptr;
  }
  ipRxtSource source;
  ipRxtTarget target;
  BuildIpRxtSource(copy.get(), code, &source, &target);
  const size_t width = source.width, rows = source.height;
  const unsigned outBits = CodeBitCount(code);
  const size_t inLine = CodeLineBytes(source.code, width), outLine = CodeLineBytes(code, width);
  const size_t inStride = RXT_DibStride(copy.get()), outStride = RXT_DibStride(outBits, copy->biWidth);

  OwnedImage result;
  int rc;
  // Converting in place needs source rows without extra padding, output lines no longer than the
  // input lines, and no palette. Output rows must also match the bitmap's padding, except for 264,
  // whose packed lines go through MakeGrey8Dib. A 24-bit image 5 pixels wide qualifies for 792,
  // with 16 bytes on each side.
  if (inLine == inStride && outLine <= inLine && copy->biClrUsed == 0 && (code == 264 || outLine == outStride)) {
    // The library's lines fit the image's rows: the whole image in one call, into its own pixels.
    rc = lib.Initialize(&source, &target);
    if (rc == 0) rc = lib.GetImageData(DibPixels(copy.get()), static_cast<uint16_t>(rows));
    lib.Done();
    if (rc == 0) {
      // The header changes only after success, when the pixels really are in the new format.
      copy->biBitCount = static_cast<WORD>(outBits);
      copy->biSizeImage = static_cast<DWORD>((code == 264 ? outLine : outStride) * rows);
      if (code == 264) {
        app_.processing.greyRowsUnpadded = true;  // the library's 8-bit grey lines are not padded
        result.reset(tools_.MakeGrey8Dib(copy.get()));
      } else {
        result = std::move(copy);
      }
    }
  } else {
    // Rows padded differently from the library's lines (16-bit grey of odd width, 8-bit grey,
    // a wider output): the source goes in packed, and each line comes out into its padded row.
    std::vector<uint8_t> packed;
    if (inLine != inStride) {
      packed.resize(inLine * rows);
      for (size_t y = 0; y < rows; ++y) std::memcpy(&packed[y * inLine], DibPixels(copy.get()) + y * inStride, inLine);
      // Must be set before Initialize gets the source. The packed buffer lives until the end of
      // this branch, past the call to Done.
      source.pixels = packed.data();
    }
    const size_t total = sizeof(BITMAPINFOHEADER) + outStride * rows;
    OwnedImage out(static_cast<CameraImage*>(RXT_AllocBuffer(total)));
    if (!out) {
      ShowErrorMessage(KMVERR_OUTOFMEMORY);
      return nullptr;
    }
    // Clears the padding bytes too, which the library does not write when its line is shorter than
    // the row.
    std::memset(out.get(), 0, total);
    std::memcpy(out.get(), copy.get(), sizeof(BITMAPINFOHEADER));
    out->biSize = sizeof(BITMAPINFOHEADER);
    out->biBitCount = static_cast<WORD>(outBits);
    out->biClrUsed = 0;
    out->biSizeImage = static_cast<DWORD>(outStride * rows);
    rc = lib.Initialize(&source, &target);
    // Fetches one line per call so that each starts at its padded row, and stops at the first
    // failure. Done still follows.
    for (size_t y = 0; rc == 0 && y < rows; ++y) rc = lib.GetImageData(DibPixels(out.get()) + y * outStride, 1);
    lib.Done();
    if (rc == 0) {
      if (code == 264) {
        app_.processing.greyRowsUnpadded = false;
        result.reset(tools_.MakeGrey8Dib(out.get()));
      } else {
        result = std::move(out);
      }
    }
  }
  if (rc != 0) {
    // No half-converted image goes on to be shown or saved.
    ShowErrorMessage(rc);
    return nullptr;
  }
  // The flip fails only without memory for one row: dropped on purpose.
  if (result && TopRowFirst(image->biBitCount) != TopRowFirst(outBits)) (void)RXT_FlipDib(result.get());
  // Ownership passes to the caller. On the early returns above, the OwnedImage objects free their
  // buffers.
  return result.release();
}

int CCaptureProcessing::BuildDarkLevelLut(float lut[3][256]) {
  uint8_t block[4] = {};
  const int rc = RXT_GetBlackLevel(&app_.camera, block);
  // On failure the table is left untouched.
  if (rc != 0) return rc;
  uint16_t level;  // bytes 2-3 of the block, in host order
  std::memcpy(&level, block + 2, sizeof level);
  // Levels up to 64 count as zero, and the rest is divided by 16: a level of 224 gives v = 160 and
  // c = 10.
  const int v = level > 64 ? level - 64 : 0;
  const int c = static_cast<int>(v * 0.0625);
  for (int i = 0; i < 256; ++i) {
    float entry = 0;
    // Entries up to c are 0, those above 248 are 255, and a straight line joins them. With c = 10,
    // entry 129 is 119 * 255 / 238 = 127.5. A c of 248 or more never reaches the division.
    if (i > 248)
      entry = 255.0f;
    else if (i > c)
      entry = static_cast<float>(i - c) * 255.0f / static_cast<float>(248 - c);
    lut[0][i] = lut[1][i] = lut[2][i] = entry;
  }
  return 0;
}

int CCaptureProcessing::LoadColorDisplayFiles() {
  ProcessingState& p = app_.processing;
  // If the table file then fails, the new matrix is already in place.
  if (ReadMatrixFile(store_.colorMatrixFilePath.c_str(), p.displayMatrix)) return 1;
  return ReadLutFile(store_.colorLutFilePath.c_str(), p.displayToneLut);
}

// Fills the same matrix and table as LoadColorDisplayFiles, so the last one called decides what is
// in use.
int CCaptureProcessing::LoadGreyDisplayFiles() {
  ProcessingState& p = app_.processing;
  if (ReadMatrixFile(store_.monoMatrixFilePath.c_str(), p.displayMatrix)) return 1;
  return ReadLutFile(store_.monoLutFilePath.c_str(), p.displayToneLut);
}

// darkLevelLut must be filled first, because both tone tables are built with it. Returns 1 if a
// file cannot be read, -1 if a table cannot be built, and otherwise the result of sending.
int CCaptureProcessing::LoadCameraToneFiles() {
  ProcessingState& p = app_.processing;
  if (ReadMatrixFile(store_.colorMatrixFilePath.c_str(), p.cameraMatrix)) return 1;
  if (ReadLutFile(store_.colorLutFilePath.c_str(), p.cameraColorLut)) return 1;
  if (BuildToneTable65(p.cameraColorLut, p.colorToneTable, false, p.darkLevelLut)) return -1;
  if (ReadLutFile(store_.monoLutFilePath.c_str(), p.cameraGreyLut)) return 1;
  if (BuildToneTable65(p.cameraGreyLut, p.greyToneTable, true, p.darkLevelLut)) return -1;
  return SendToneTable();
}

int CCaptureProcessing::SendToneTable() {
  const ProcessingState& p = app_.processing;
  // The choice between grey and colour is made at the time of sending, so a change of image type
  // needs another call.
  RXT_SetUserToneTable(GreyImageType() ? p.greyToneTable : p.colorToneTable);
  return RXT_SendToneTables(&app_.camera);
}

void CCaptureProcessing::ApplyColorMatrix() {
  const ProcessingState& p = app_.processing;
  // Dropped on purpose: it fails only without the transport object, when there is no camera.
  (void)RXT_SetProcessingTables(&p.darkLevelLut[0][0], p.cameraMatrix,
                                GreyImageType() ? &p.cameraGreyLut[0][0] : &p.cameraColorLut[0][0]);
  // Holds 768 floats of dark level table followed by the 9 of the matrix. This block takes the
  // display matrix, while the call above takes the camera matrix.
  float block[3 * 256 + 9];
  std::memcpy(block, p.darkLevelLut, sizeof p.darkLevelLut);
  std::memcpy(block + 768, p.displayMatrix, sizeof p.displayMatrix);
  if (Library().SetParam) Library().SetParam(IPRXT_CURVES_AND_MATRIX, block);
}
