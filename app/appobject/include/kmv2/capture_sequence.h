// The capture sequence without windows: the choices of the control panel as the camera and the
// processing take them, the exposure wait with its progress window behind an interface, and the
// pieces that every capture path shares (the main window's buttons and menu command, the remote
// shot, the TWAIN data source without its user interface).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "iprxt/iprxt.h"
#include "kmv2/settings.h"
#include "winplat/types.h"

// ---- Choices of the control panel ----

// Image type (Color 0..3) to the pixel format of the processing: 554, 792, 270, 264; another value
// gives 792 (24-bit colour, the type's default).
PixelFormatCode PixelFormatOfImageType(int color);
// Colour-temperature list (Tungsten, Daylight, Custom) <-> ColorTemp (1, 0, 2).
int ColorTempFromIndex(int index);
int IndexFromColorTemp(int colorTemp);
// Image-size list <-> Resolution, the capture mode: index 0 <-> 1, 1 <-> 0, 2 <-> 2.
int ResolutionFromIndex(int index);
int IndexFromResolution(int resolution);
// Capture-area list (Full, 3/4, 1/2, 1/4): index s <-> scale 1 - 0.25 s. The index of a scale is
// trunc((1 - scale) x 4) limited to 0..3.
float CaptureAreaScale(int index);
int CaptureAreaIndex(float scale);

// Exposure of a slider index in milliseconds (1000000 / table entry; the index is kept within the
// table).
double ExposureMs(int index);
// The index from which the camera takes a dark frame with every exposure although multi-frame
// capture is off: 1 s and longer.
inline constexpr int kFirstDarkFrameIndex = 17;
// The time display of the control panel: "20 ms" .. "800 ms", then "1.0 s" .. "8.0 s" (one
// decimal, whatever the locale).
std::string ExposureTimeText(int index);

// ---- The exposure wait ----

// How long the wait for one exposure takes: the per-frame time times the frames the camera takes,
// plus 2000 ms per light frame of the settings; a progress window in steps of a hundredth from
// more than 500 ms on.
struct ExposureWaitPlan {
  uint32_t frameMs;  // per-frame time, truncated
  int frames;        // frames the camera takes for the picture
  uint32_t totalMs;
  uint32_t stepMs;  // 0 when the wait is a plain sleep
  bool withProgress;
};
// frames: light + dark frames with UseMultiFrame on; with it off one frame, or two from index 17
// on, where the camera adds a dark frame of its own.
ExposureWaitPlan PlanExposureWait(int exposureIndex, const KmvSettings& settings);

// A progress window as the exposure wait and the camera's progress callback drive it (the
// windows' progress dialog; tests give their own). Every call but Create acts only on a created
// window.
class CaptureProgress {
 public:
  virtual ~CaptureProgress() = default;
  // Shows the window with the title of a string id; false when it cannot be created.
  virtual bool Create(UINT titleId) = 0;
  virtual void SetRange(int lower, int upper) = 0;
  // Lets the program's other windows run, then shows the position.
  virtual void SetPos(int position) = 0;
  // Lets the program's other windows run; whether the user cancelled since the last question.
  virtual bool CheckCancel() = 0;
  // Closes the window (its owner is enabled again).
  virtual void Destroy() = 0;
};

// Result codes of the wait besides 0 and RXT_CANCELLED: the progress window could not be made.
inline constexpr int kWaitNoProgressWindow = 68;

// Waits out the plan: a plain sleep up to 500 ms; otherwise a hundred steps, the progress window
// (title string 57690) created before the first, its position set and Cancel asked after each. 0
// waited; 1 (RXT_CANCELLED) the user cancelled; 68 the window could not be created. Without a
// progress window (nullptr) the steps are slept without one.
int WaitForExposure(const ExposureWaitPlan& plan, CaptureProgress* progress);

// The percent text of a progress window: (position - lower) x 100 / (upper - lower), shown as
// "100%" at 100 and modulo 100 otherwise; an empty range reads "0%".
std::string ProgressPercentText(int position, int lower, int upper);

// The camera library's progress callback through one progress window of its own: 0 opens it
// (unless one is open), 1..99 move it or, when the user cancelled, cancel the camera operation
// (RXT_Cancel), 100 closes it; other values do nothing.
class CameraProgressDriver {
 public:
  using Factory = std::function<std::unique_ptr<CaptureProgress>()>;
  void SetFactory(Factory factory) { factory_ = std::move(factory); }
  void OnProgress(int percent);
  bool IsOpen() const { return window_ != nullptr; }

 private:
  Factory factory_;
  std::unique_ptr<CaptureProgress> window_;
};
