// CControlPanelDlg: the capture control panel (dialog 189), a child of the main window at its
// right edge: live preview on or off, the exposure slider with its time and step squares,
// sensitivity, colour temperature, image type and size, colour preview, and the capture buttons.
// Every change goes at once into the application's settings and, where it concerns the camera, to
// the camera, with the running preview restarted; the panel keeps no state of its own beyond its
// controls.
#pragma once

#include "winplat_wx/template_frame.h"

class CKMV2Dlg;

class CControlPanelDlg : public winplat::TemplatePanel {
 public:
  explicit CControlPanelDlg(CKMV2Dlg* main);

  // Every control from the settings (after Restore Defaults and after a settings set was read);
  // the colour files follow the image type.
  void LoadFromSettings();
  // The time of an exposure index in 1069 and, while multi-frame capture is off, the camera's
  // multi-frame block for it.
  void ShowExposureTime(int index);
  // Refills the image-size list for the capture area (its scale) and shows or hides the resize
  // line; a selection with bit 15 set keeps the current one.
  void FillImageSizeCombo(float scale, uint16_t selection);
  // The exposure index of the slider (-1 before set-up).
  int SliderIndex() const { return sliderIndex_; }
  void SetSliderIndex(int index);

  // Expand or collapse the main window (the ">>" button).
  void OnExpand();
  void OnPreview();
  void OnCaptureAndSave();
  // Capture && Enhance: the raw capture goes to a new Enhance window.
  void OnCaptureAndEnhance();
  void OnAutoExposure();

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(winplat::DataExchange* dx) override;
  void OnOK() override {}
  void OnCancel() override {}

 private:
  void OnHScroll(int code, int position);
  void OnSensitivityChange();
  void OnImageTypeChange();
  void OnImageSizeChange();
  void OnColorTempChange();
  void OnColorPreview();
  void SelectFromSettings();
  // The capture button enabled again (and the push-like Capture && Save released).
  void ReleaseCaptureButton(int id);
  // The capture of both buttons: saved, or handed to a new Enhance window.
  void Capture(bool enhance);

  CKMV2Dlg* main_;
  int imageTypeIndex_ = 1;
  int imageSizeIndex_ = 0;
  int colorTempIndex_ = 0;
  int sensitivityIndex_ = 1;
  int colorPreview_ = 0;
  int sliderIndex_ = -1;
};
