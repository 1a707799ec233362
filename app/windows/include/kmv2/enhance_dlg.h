// CEnhanceDlg: the Enhance window (template 130 with menu 174 and its toolbar), where a captured
// image is corrected before it is saved or printed. It owns the raw capture, shows a reduced
// preview processed with its own adjustments (seven sliders, automatic colour balance, three eye
// droppers, undo, restore defaults, reset), draws the label and the micron marker into what it
// shows, saves and prints the full image, and opens the zoom viewer and the Histogram window.
// While it is open the main window is disabled. The arithmetic is CEnhanceAdjustments and the
// micron marker's functions; this class moves the controls and calls them.
//
// Also here: the picture window inside it (CEnhanceImageWnd), the arrows and colour swatches at
// the sliders' ends (CClickStaticWnd), the sunken frame they draw (Draw3dFrame) and the Close
// Enhance choice (CCloseEnhanceDlg), which the camera application carries but does not open.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/window.h>

#include <string>

#include "kmv2/enhance_adjustments.h"
#include "kmv2/image_buffer.h"
#include "winplat_wx/modeless.h"
#include "winplat_wx/template_dialog.h"
#include "winplat_wx/template_frame.h"

class CEnhanceDlg;
class wxDC;

// A one-pixel frame: top and left in c1, right and bottom in c2 (callers pass the dark shadow and
// the highlight, a sunken look).
void Draw3dFrame(wxDC& dc, const wxRect& r, const wxColour& c1, const wxColour& c2);
// The sunken frame of the picture windows.
void DrawSunkenFrame(wxDC& dc, const wxRect& r);

// The picture window: the preview with its overlay, fitted into the window at its proportions,
// and the eye droppers' pick.
class CEnhanceImageWnd : public wxWindow {
 public:
  explicit CEnhanceImageWnd(CEnhanceDlg* owner);
  bool Create(wxWindow* parent, int id, const wxRect& rect);
  // Answers the mouse only: the Tab key passes it by.
  bool AcceptsFocusFromKeyboard() const override { return false; }
  // The image changed: the picture is made again from it at the next paint.
  void ImageChanged();
  // The colour of the painted picture at a client point (0x00BBGGRR); false outside it.
  bool ColourAt(const wxPoint& point, COLORREF* colour);
  // Where the picture is drawn in the client (the part of the client at the image's proportions).
  wxRect PictureRect();
  // The mouse, as the window's own handlers get it (tests).
  void MouseDown(const wxPoint& p);
  void MouseMove(const wxPoint& p);
  void MouseUp(const wxPoint& p);

 private:
  void OnPaint(wxPaintEvent&);
  bool MakePicture();

  CEnhanceDlg* owner_;
  int dragging_ = 0;
  const CameraImage* painted_ = nullptr;  // the image the picture was made from
  wxImage picture_;                       // at the drawn size: what is painted and picked
  wxBitmap bitmap_;
  bool stale_ = true;
};

// An arrow (bitmap) or a colour swatch at a slider's end: a click moves the slider one step.
class CClickStaticWnd : public wxWindow {
 public:
  // Takes the place of the template's static id in host: mode 0 with the bitmap, 1 a swatch of
  // the colour; direction 1 one step up, 0 down, of trackbar trackbarId.
  static CClickStaticWnd* Replace(winplat::TemplateHost* host, int id, int mode, const wxBitmap& bitmap,
                                  const wxColour& colour, int direction, int trackbarId);
  // One step of the trackbar, then the finished move to the host (as the click does).
  void NudgeTrackbar();
  int Mode() const { return mode_; }
  // A static that answers clicks, not a tab stop.
  bool AcceptsFocusFromKeyboard() const override { return false; }
  wxColour Colour() const { return colour_; }

 private:
  CClickStaticWnd(winplat::TemplateHost* host, wxWindow* parent, int id, const wxRect& rect);
  void OnPaint(wxPaintEvent&);

  winplat::TemplateHost* host_;
  int mode_ = 0;
  int trackbarId_ = 0;
  int direction_ = 1;
  wxColour colour_;
  wxBitmap bitmap_;
};

class CEnhanceDlg : public winplat::TemplateFrame {
 public:
  // Takes the image (freed with the window).
  CEnhanceDlg(CameraImage* image, wxWindow* parent);
  ~CEnhanceDlg() override;

  // Disables the owner (the main window) and creates the window. FALSE (the owner enabled again)
  // when it cannot be created.
  BOOL Create(wxWindow* parent);

  // ---- Adjustments and the preview ----
  void SetAdjustments(int operation);
  void ApplySliderValues();
  void RefreshSliders();
  // Sends the parameters to the image-processing library and processes the preview again.
  void Reprocess();
  // After Reprocess: repaint, and the Histogram window follows the display copy.
  void PictureUpdate();
  void SetModified(int flag) { modified_ = flag; }
  int Modified() const { return modified_; }
  // "%d %s" of value and suffix, or "%d" of 2 x value - 100 without a suffix.
  void SetValueText(int value, int textId, const char* suffix);
  // Status line: 73 "R = .., G = .., B = .." of the colour, another id its string, 0 empty.
  void SetStatusText(UINT id, COLORREF colour);
  void RunColorBalance(int atOpen);
  void ApplyBalance(const int white[3], int remove);
  void ApplyEyeDropper(int mode, COLORREF colour);
  // False when the user cancels closing, or when the save (in the data source: the transfer) the
  // user asked for did not happen.
  BOOL QuerySaveOnClose();

  // ---- Commands ----
  // 1 when the full image was written (label and marker drawn in), else 0.
  int SaveImage();
  void PrintImage();
  void RefreshOverlay();
  void FillMarkerCombo(int report);
  // The label and the bar of calibration k (none outside the list) drawn into image.
  void DrawMarkerAndLabel(CameraImage* image, const std::string& label, const std::string& unit, float pixelsPerUnit);
  // The data source's Transfer: the full image, processed into the image type's format with the
  // label and marker drawn in, goes to the TWAIN application; the window stays open. 1 when the
  // image was handed over (the modified flag cleared, the adjustments stored), else 0 (nothing
  // in the camera application).
  int OnTransfer();
  // The zoom viewer's Transfer: OnTransfer in the data source, nothing in the camera application.
  void TransferImage();
  // The window's Close: the closing question, then the destruction.
  void OnClose() override;
  // The zoom viewer and the Histogram window of this window.
  void OnViewFullImage();
  void OnHistogram();

  // ---- State for the other windows and tests ----
  int DropperMode() const { return dropperMode_; }
  void SetDropperMode(int mode) { dropperMode_ = mode; }
  const CameraImage* PreviewWithOverlay() const { return previewWithOverlay_; }
  const CameraImage* DisplayCopy() const { return displayCopy_; }
  const CameraImage* CapturedImage() const { return capturedImage_; }
  int PreviewFactor() const { return previewFactor_; }
  CEnhanceAdjustments& Adjustments() { return adj_; }
  CEnhanceImageWnd* PictureWindow() const { return picture_; }
  int MarkerOn() const { return markerOn_; }
  const std::string& Label() const { return label_; }
  // The calibration of the combo's selection: false (pixels per unit 0) outside the list.
  bool SelectedCalibration(std::string* unit, float* pixelsPerUnit);
  // The slider id of an EnhanceSlider and back (-1: none).
  static int SliderId(int slider);
  static int SliderOfId(int id);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(winplat::DataExchange* dx) override;
  bool OnCommand(int id, int code) override;
  // Enter moves the focus to Close; Escape closes as Close does.
  void OnOK() override;
  void OnCancel() override { OnClose(); }
  void OnSysCommand(UINT command) override;
  void OnDestroy() override;
  void OnHelp() override;

 private:
  void CreateToolbar();
  void InitColorSliders();
  void InitToneSliders();
  void ShowColorControls();
  void OnHScroll(int id, int code, int position);
  void ResetAdjustments(int operation);
  void OnUndo();
  void SetSliderPos(int id, int position);
  void ShowSliderValue(int slider);
  void OnLabelChange();
  void OnMarkerCheck();
  void OnMarkerSelect();
  void OnSaveSettings();
  void OnSaveSettingsAs();
  void OnHelpContents();
  void ReleaseOwner();
  bool GreyImageType() const;
  // The full image processed with the window's parameters, label and marker drawn in; null after
  // a failure, which has been shown.
  CameraImage* FullImageWithOverlay(PixelFormatCode code);

  winplat::OwnerDisable ownerHold_;
  int dropperMode_ = kDropperNone;
  int initialised_ = 0;
  int savedHelpContext_;
  CameraImage* previewWithOverlay_ = nullptr;
  CameraImage* displayCopy_ = nullptr;
  CameraImage* capturedImage_;
  CEnhanceImageWnd* picture_ = nullptr;
  int markerOn_ = 0;
  int labelPresent_ = 0;
  wxRect pictureRect_;
  int previewFactor_ = 1;
  CEnhanceAdjustments adj_;
  int modified_ = 0;
  int markerIndex_ = -1;
  std::string label_;
  bool pending_[kEnhanceSliders] = {};
  bool filling_ = false;  // FillMarkerCombo runs: a selection it makes opens no dialog
  HACCEL accelerators_ = nullptr;
};

// The Close Enhance choice (template 178): what to keep before the window closes. The camera
// application never opens it; the TWAIN data source does.
class CCloseEnhanceDlg : public winplat::TemplateDialog {
 public:
  explicit CCloseEnhanceDlg(wxWindow* parent = nullptr);
  // 0 image and settings, 1 image only, 2 settings only, 3 close without saving.
  int choice = 0;

 protected:
  bool OnInitDialog() override;
};
