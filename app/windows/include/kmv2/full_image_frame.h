// CFullImageFrame: the zoom viewer ("Full Image"), the Enhance window's image at full resolution
// in a resizable window: fitted, at actual size, or zoomed in seven steps from a quarter to four
// times, with scroll bars, a pan mode that drags the image, and Print, Save and Transfer through
// the Enhance window. While it is open the Enhance window is disabled. The picture is drawn by a
// scrolling canvas that paints only what is visible.
#pragma once

#include <wx/frame.h>
#include <wx/image.h>

#include "kmv2/image_buffer.h"
#include "kmv2/viewer_geometry.h"
#include "winplat/types.h"
#include "winplat_wx/modeless.h"
#include "winplat_wx/scroll_canvas.h"

class CEnhanceDlg;

class CFullImageFrame : public wxFrame {
 public:
  // Opens the viewer on the Enhance window's image (processed at full size with its parameters).
  // Null when the window cannot be made (said to the user; the Enhance window is enabled again).
  static CFullImageFrame* Open(CEnhanceDlg* enhance);

  // Closes the viewer at once: the Enhance window is enabled again and the image freed.
  void DestroyWindow();
  bool IsDestroying() const { return destroyed_; }
  CEnhanceDlg* Enhance() const { return enhance_; }

  // The commands of the toolbar (32820 zoom, 32828 pan, 32833 fit, 32834 actual size, 32830
  // print, 32824 save, 32837 transfer).
  void OnCommand(UINT command);
  // The mouse on the picture (canvas client coordinates), alt: the Alt key is held.
  void MouseDown(const wxPoint& p);
  void MouseMove(const wxPoint& p, bool alt);
  void MouseUp(const wxPoint& p);
  // A scroll request of the scroll bars (SB_ codes).
  void Scroll(int orient, int code, int thumb);

  // State, for tests.
  bool HasImage() const { return image_ != nullptr; }
  int ZoomStep() const { return step_; }
  float ZoomFactor() const { return factor_; }
  bool FitMode() const { return fit_ != 0; }
  bool PanMode() const { return pan_ != 0; }
  bool ZoomMode() const { return zoom_ != 0; }
  wxSize DisplaySize() const { return canvas_->DisplaySize(); }
  int ScrollPos(int orient) const { return canvas_->ScrollPos(orient); }
  int ScrollMax(int orient) const { return canvas_->ScrollMax(orient); }
  winplat::ScrollCanvas* Canvas() const { return canvas_; }
  wxSize ImageSize() const { return picture_.IsOk() ? picture_.GetSize() : wxSize(); }

 private:
  explicit CFullImageFrame(CEnhanceDlg* enhance);
  ~CFullImageFrame() override;
  bool CreateWindow();
  void PrepareImage();
  void Fit();
  void SetDisplay(const wxSize& size);
  void ShowZoom();
  // The status bar's panes hold their texts whole: the second is as wide as its longest hint, the
  // first takes the rest; a window too narrow for both is widened.
  void SizeStatusPanes();
  void Paint(wxDC& dc, const wxRect& visible);
  void SetModeCursor(int cursorId);
  void ThroughEnhance(UINT command);

  CEnhanceDlg* enhance_;
  winplat::OwnerDisable enhanceHold_;
  CameraImage* image_ = nullptr;
  wxImage picture_;
  winplat::ScrollCanvas* canvas_ = nullptr;
  wxToolBar* toolbar_ = nullptr;
  int fit_ = 0, pan_ = 0, zoom_ = 0;
  int zoomIn_ = 1;
  int step_ = 0;
  float factor_ = 1.0f;
  int dragging_ = 0;
  wxPoint drag_;
  int cursorId_ = 0;
  bool destroyed_ = false;
};
