// The live viewfinders on the main window's tabs. CViewfinderWnd ("Viewfinder Display") shows the
// preview of the capture area, with a focus area to mark, zoom into and measure; CFrameViewfinderWnd
// ("Region of Interest Selection") shows the whole sensor with the capture-area frame to drag.
// Each reads a preview frame every 50 ms (timer 1 and timer 3), hands it to the auto exposure when
// that runs, and stops by itself ViewFinderTimeout seconds after its last start. Both paint only in
// their paint handler, from a bitmap the tick made.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include <functional>

#include "camera/image_buffer.h"
#include "kmv2/viewfinder_geometry.h"
#include "winplat/types.h"
#include "winplat_wx/tracker.h"
#include "winplat_wx/window_timers.h"

class CKMV2Dlg;
class wxImage;

// A preview frame as the viewfinder shows it: converted to an image and stretched to the size the
// window asks for the frame's size. False when there is no frame or it is not a picture.
bool PreviewPicture(const CameraImage* frame, const std::function<wxSize(int, int)>& size, wxImage* picture);

// A tracker as both viewfinders use it: solid line, hatched border, resize inside, a fixed size
// within bounds; in focus mode every adjustment clears the focus tool's peak.
class CRoiTracker : public winplat::BoundedTracker {
 public:
  CRoiTracker();
  // Bounds and fixed size at once.
  void SetBoundsAndSize(const RECT& bounds, int width, int height);

 protected:
  void AdjustRect(int handle, RECT* rect) override;
};

// What the viewfinders share: the picture bitmap made by a tick, the reference frame of an
// auto-exposure run, the timer, the quiet mark.
class CPreviewWnd : public wxWindow {
 public:
  CPreviewWnd(CKMV2Dlg* main, UINT timerId);
  ~CPreviewWnd() override;
  bool Create(wxWindow* parent, int id, const wxRect& rect);
  // Answers the mouse only: the Tab key passes the picture by.
  bool AcceptsFocusFromKeyboard() const override { return false; }

  // Starts, or quietly restarts, the window's live preview.
  virtual void StartPreview() = 0;
  // Stops it; stopCamera 1 also takes the camera out of preview.
  virtual void StopPreview(int stopCamera) = 0;

  // Set by callers that restart a running preview after a setting changed: the restart leaves the
  // main window's controls alone and the window does not erase; the next tick clears it.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }
  bool IsRunning() const { return timers_.Has(timerId_); }
  // One tick of the preview timer now (tests): false when it does not run.
  bool Tick() { return timers_.Fire(timerId_); }
  // The newest frame (the camera library's preview buffer; not owned), null when none.
  CameraImage* CurrentFrame() const { return current_; }
  // Where the picture is drawn in the client.
  RECT DisplayRect() const;
  // The picture as drawn (tests and the screenshots).
  const wxBitmap& Picture() const { return picture_; }
  DWORD StartTime() const { return startTime_; }

 protected:
  virtual void OnTick() = 0;
  virtual void PaintOverlay(wxDC&) {}
  // The picture: the reference frame during an auto-exposure run, else the current frame, into
  // the display rectangle (PictureSize of the frame's size).
  void MakePicture();
  virtual wxSize PictureSize(int width, int height) const;
  // A tick at the preview's end, ViewFinderTimeout seconds after its last start: the preview
  // stopped (clearQuiet: with the main window's controls put back after a quiet restart too) and
  // the remote trigger's poll armed again. False, and nothing done, before that time.
  bool EndAtTimeout(bool clearQuiet);
  // A read that failed with the camera's remote trigger (10132): the preview stopped and the
  // main window's remote shot taken. False, and nothing done, for any other result.
  bool TakeRemoteShot(int result);
  // A tick's read: the camera's next preview frame becomes the current frame (null when none
  // came; *result the read's code), with its brightness in *level when the auto exposure or its
  // target calibration wants it (else -1).
  void ReadFrame(int* level, int* result);
  // What a frame read is for besides the picture: the frame becomes the application's histogram
  // image, which an open Histogram window shows, and a waiting auto-exposure target calibration
  // stores the brightness as its target.
  void TakeFrameFigures(int level);
  // A tick of an auto-exposure run on the current frame: its picture shown, one step of the run
  // (the new exposure to the camera and the control panel), then the preview started again with
  // it (quietly: the main window's controls stay as they are). False when the run ended: the
  // preview stopped, the message shown.
  bool AutoExposureTick(int brightness, bool quietRestart);
  void FreeReference();
  // The current frame rotated by 180 degrees when RotateImage is on.
  void RotateFrame();
  void ForgetFrame() { current_ = nullptr; }
  // The cursor over a tracker's handle (the middle moves the frame, or marks the focus area).
  void SetCursorForHit(int hit, bool middleMoves);
  void Repaint(bool erase);

  CKMV2Dlg* main_;
  UINT timerId_;
  winplat::WindowTimers timers_;
  DWORD startTime_ = 0;
  bool quiet_ = false;
  CameraImage* current_ = nullptr;
  CameraImage* reference_ = nullptr;
  wxBitmap picture_;
  bool eraseNext_ = true;

 private:
  void OnPaint(wxPaintEvent& event);
};

class CViewfinderWnd : public CPreviewWnd {
 public:
  explicit CViewfinderWnd(CKMV2Dlg* main);
  ~CViewfinderWnd() override;

  // The live preview of the capture area.
  void StartPreview() override;
  void StopPreview(int stopCamera) override;
  // Bounds and size of the focus area from the client size.
  void FitTrackerToClient();
  // Ends zoom and restores the main window's title and status line.
  void ResetFocusSelection();

  int ZoomFactor() const { return zoomFactor_; }
  void SetZoomFactor(int factor) { zoomFactor_ = factor; }
  bool Zoomed() const { return zoomed_; }
  void SetZoomed(bool zoomed) { zoomed_ = zoomed; }
  bool Measuring() const { return measuring_; }
  void SetMeasuring(bool measuring) { measuring_ = measuring; }
  const RECT& FocusArea() const;
  void SetFocusArea(const RECT& area);
  // The right click: the focus selection cancelled.
  void CancelFocusSelection();
  // The mouse as the user uses it (tests send the same).
  void LeftDown(const wxPoint& point);
  void LeftUp();
  void RightDown();

 protected:
  void OnTick() override;
  void PaintOverlay(wxDC& dc) override;
  wxSize PictureSize(int width, int height) const override;

 private:
  void OnSize(wxSizeEvent& event);

  bool measuring_ = false;
  PreviewWindow zoomWindow_{};
  CRoiTracker tracker_;
  int zoomFactor_ = 1;
  bool zoomed_ = false;
  // The remembered zoom state and factor of the previous tick.
  bool lastZoomed_ = false;
  int lastFactor_ = 1;
};

class CFrameViewfinderWnd : public CPreviewWnd {
 public:
  explicit CFrameViewfinderWnd(CKMV2Dlg* main);
  ~CFrameViewfinderWnd() override;

  // The live preview of the whole sensor.
  void StartPreview() override;
  void StopPreview(int stopCamera) override;
  // A new capture-area size (1, 0.75, 0.5, 0.25): the frame keeps its place, takes the size.
  void SetZoomFactor(float scale);
  float Scale() const { return scale_; }
  // The frame placed from the capture-area percentages, and the percentages from the frame.
  void FrameFromCaptureArea();
  void CaptureAreaFromFrame();
  const RECT& Frame() const;
  // The mouse as the user uses it: the frame dragged to a new place.
  void LeftDown(const wxPoint& point);
  // The picture rectangle: the client less the border.
  RECT PictureRect() const;

 protected:
  void OnTick() override;
  void PaintOverlay(wxDC& dc) override;

 private:
  void OnSize(wxSizeEvent& event);
  void SetTrackerSize();

  CRoiTracker tracker_;
  int border_ = 0;
  float scale_ = 1.0f;
};
