// CImageTools: how the camera application saves its images (writer chosen by the file name's
// extension: TIFF, BMP, JPEG through the ZrJpg module; numbered names of remote captures; the
// external application started with a saved file), the image utilities and histogram shared by
// several windows, and the auto-exposure controller. One object, owned by the application.
//
// Images are CameraImage buffers (kmv2/image_buffer.h); new ones belong to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kmv2/app_context.h"
#include "kmv2/image_buffer.h"
#include "winplat/types.h"

class CSettingsStore;

// Figures of an image for the Histogram window; channel 0 luminosity, 1 R, 2 G, 3 B.
struct HistogramRecord {
  double mean[4];
  double standardDeviation[4];
  int lowest[4];   // lowest level with a count (255 when none below 255)
  int highest[4];  // highest level with a count (0 when none above 0)
  int median[4];   // first level at which the running count reaches half the pixels
  unsigned int pixelCount;
  unsigned int bins[4][256];
  float percentAtOrBelow[4];  // share (0..100) of pixels at or below the caller's level
};

// Image-file kinds of ClassifyExtension.
enum ImageFileKind { kFileTiff = 0, kFileBmp = 1, kFileJpeg = 2, kFileNoExtension = 3, kFileOther = 4 };

class CImageTools {
 public:
  CImageTools(KmvAppContext& app, CSettingsStore& store);
  virtual ~CImageTools();
  CImageTools(const CImageTools&) = delete;
  CImageTools& operator=(const CImageTools&) = delete;

  // ---- Image files ----
  // Writes by the extension (TIFF by the image type Color for TIF, none or another extension).
  // 1 written; 0 failed, after error KMVERR_WRITEFILE was shown.
  int WriteImageFile(const std::string& path, CameraImage* image);
  static int ClassifyExtension(const std::string& fileName);
  // BMP file of the image; 16- and 48-bit images are first reduced in place to 8 bits per sample
  // (the caller's image changes), 16-bit grey ones then written through a grey copy. 1 or 0.
  int WriteBmp(const std::string& path, CameraImage* image);
  // JPEG through the ZrJpg module (same reduction as WriteBmp). The module's result, or 0.
  int WriteJpeg(const std::string& path, CameraImage* image, int quality);
  // 8-bit grey copy with a 256-entry grey colour table; the source pixels start right after its
  // header (unpadded rows when the processing said so). Null when it cannot be allocated.
  CameraImage* MakeGrey8Dib(const CameraImage* image);
  // Save dialog (through the modal seam) starting in DefaultFilePath with DefaultFileExtension.
  // 1 with *path chosen, 0 cancelled.
  int AskSaveFileName(std::string* path, HWND parent);
  // Saves (asking for a name when path is empty), remembers folder and extension, then starts the
  // external application with the file when the settings say so. 1 saved, 0 cancelled or failed.
  // When the file of a name the user chose here cannot be written (a full disk, a folder that
  // cannot be written, a name too long for the system: IDS_NAME_TOO_LONG), the message comes and
  // then the Save dialog again, so that the picture can go elsewhere: it is given up only when the
  // user cancels.
  int SaveAndLaunch(CameraImage* image, HWND parent, std::string path);
  // Saves the last capture under the next free numbered name
  // (DefaultFilePath BaseFileName <n> . RemoteFileExtension). The write's result; 0 after
  // IDS_NAME_TOO_LONG when that name is too long for the system.
  int SaveNumberedFile();
  // Starts ExternalAppPath with the file as its one argument (no shell). 0 started; 2 not found,
  // 3 path not found, 11 not a program (string 176 shown for these); another errno otherwise.
  int LaunchExternalApp(const std::string& file);

  // ---- Image utilities ----
  // Statistics of a 24-bit image (8-bit and 16-bit grey and 48-bit images are read one sample,
  // or three samples, per pixel); level below 0 gives all percentages 0. Nothing for null.
  void ComputeHistogram(const CameraImage* image, HistogramRecord* record, int level);
  static void GetDibLayout(const CameraImage* image, size_t* stride, long* width, long* height, uint8_t** pixels);
  // 24-bit image in place: B, G and R become their integer mean.
  void ConvertToGrey(CameraImage* image);
  CameraImage* DuplicateImage(const CameraImage* image);
  // Crops a 16-, 24- or 48-bit image to the rectangle (percent). With storedOrder 0 y counts from
  // the top of the picture, else in stored row order. 1 done or nothing to do, 0 refused/failed.
  int CropToPercent(CameraImage** image, int x, int y, int width, int height, int storedOrder);
  // "<width> x <height>" of a capture of the capture area in the image-size choice's mode.
  void FormatImageSize(int code, std::string* text);
  static int RoundToInt(float value);

  // ---- Auto exposure ----
  void ResetAutoExposure();
  // Records a frame (brightness 0..255, exposure index it was taken with) and returns the index
  // for the next frame; clears the running flag when the search ends. The result afterwards: 0
  // found; +1 gave up towards longer exposures, made no progress, or ten frames stayed short of a
  // too dark target; -1 gave up at the shortest exposure, or the tenth frame was too bright.
  int AutoExposureStep(int brightness, int index);
  int NextExposureIndex(int target);
  int FindUntried(int start);
  int IsTried(int index);
  int AutoExposureResult() const { return autoExposureResult_; }
  // Process-wide: set by the Auto command, cleared by the controller when it stops.
  static bool AutoExposureRunning();
  static void SetAutoExposureRunning(bool running);

  static constexpr int kAutoExposureTolerance = 14;
  static constexpr int kLongestIndex = 26;
  static constexpr int kShortestIndex = 0;
  static constexpr int kMaxFrames = 10;

  // The last captured (or processed) image, whose numbered saving SaveNumberedFile does; not owned.
  CameraImage* lastCapture = nullptr;
  // Re-arms the main window's remote-trigger polling after a numbered save (set by the window).
  std::function<void()> restartRemotePolling;

 private:
  CameraImage* ReduceForEightBitWriter(CameraImage* image, OwnedImage* copy);
  using ZrSaveJpgProc = int (*)(const void* dib, const char* path, int quality);

  KmvAppContext& app_;
  CSettingsStore& store_;
  HMODULE jpegModule_ = nullptr;
  ZrSaveJpgProc saveJpg_ = nullptr;

  int autoExposureResult_ = 0;
  int sampleCount_ = 0;  // frames counted by the search
  int recorded_ = 0;     // frames whose index and brightness are held (the newest one too)
  int indexHistory_[kMaxFrames] = {};
  int brightnessHistory_[kMaxFrames] = {};
};
