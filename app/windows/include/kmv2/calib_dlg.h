// The calibration windows of the Tools menu: the modeless tips window CCalibTipsDlg (what to
// prepare, and the button that starts the calibration: objective, custom colour temperature,
// auto-exposure target or flat field), and Calibrate Objective (CCalibObjectiveDlg), where the
// user clicks two points a known distance apart on the picture of a stage micrometer
// (CCalibImageWnd) and saves the pixels per unit as an objective calibration.
#pragma once

#include <wx/image.h>

#include <string>

#include "kmv2/help_contexts.h"
#include "kmv2/image_buffer.h"
#include "kmv2/objective_measure.h"
#include "winplat_wx/scroll_canvas.h"
#include "winplat_wx/template_dialog.h"

class CCalibObjectiveDlg;

class CCalibTipsDlg : public winplat::TemplateDialog {
 public:
  enum Mode { kObjective = 0, kColorTemperature = 1, kAutoExposure = 2, kFlatField = 3 };
  explicit CCalibTipsDlg(int mode = kObjective, wxWindow* parent = nullptr);

  int GetMode() const { return mode_; }

 protected:
  bool OnInitDialog() override;
  // The action button.
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;

 private:
  int mode_;
};

// The picture of the stage micrometer: scrolls within the picture, marks the two points.
class CCalibImageWnd : public winplat::ScrollCanvas {
 public:
  // The picture is the application's last capture (not owned).
  CCalibImageWnd(CCalibObjectiveDlg* owner, wxWindow* parent, wxWindowID id, const wxRect& rect,
                 const CameraImage* image);
  // Clicked and scrolled with the mouse: the Tab key passes it by.
  bool AcceptsFocusFromKeyboard() const override { return false; }

  const CalibrationPoints& Points() const { return points_; }
  CalibrationPoints& Points() { return points_; }
  // A left click at a point of the window, as the mouse makes it.
  void ClickAt(const wxPoint& client);
  // A scroll bar's request.
  void Scroll(int orient, int code, int thumb);

 private:
  void Paint(wxDC& dc, const wxRect& visible);

  CCalibObjectiveDlg* owner_;
  wxImage picture_;
  CalibrationPoints points_;
};

class CCalibObjectiveDlg : public winplat::TemplateDialog {
 public:
  explicit CCalibObjectiveDlg(wxWindow* parent = nullptr);
  ~CCalibObjectiveDlg() override;

  float distance = 1.0f;
  std::string description;
  int useDefault = 0;
  std::string unit = "mm";
  float pixelsPerUnit = 0.0f;

  CCalibImageWnd* ImageWindow() const { return image_; }
  // From the picture window: a point was set (1 the first, 2 the second).
  void OnPointSet(int point);
  // The status line: string 90 with the pixels per unit and the unit, or another string.
  void ShowStatus(UINT text);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(winplat::DataExchange* dx) override;
  void OnOK() override;
  void OnHelp() override;
  void OnDestroy() override;

 private:
  void ComputePixelsPerUnit();
  void OnDistanceChange();
  void OnUnitChosen();
  void OnClear();

  int savedHelpContext_;
  CCalibImageWnd* image_ = nullptr;
  bool exchanging_ = false;
};
