// CKMV2Dlg: the main window of the camera application (dialog 143, menu 165, accelerators 177),
// run as the program's main loop. It holds the two viewfinders on a tab control, the capture-area
// choice, the zoom and rotate buttons, the focus tool, the settings status line and, at its right
// edge, the capture control panel; it can be collapsed to the panel alone. Its methods carry the
// capture sequence of every capture path, the remote-capture poll and the capture that follows
// the camera's trigger.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kmv2/capture_sequence.h"
#include "winplat/types.h"
#include "winplat_wx/template_frame.h"

class CAboutDlg;
class CControlPanelDlg;
class CViewfinderWnd;
class CFrameViewfinderWnd;
class CFocusBarWnd;

class CKMV2Dlg : public winplat::TemplateFrame {
 public:
  CKMV2Dlg();
  ~CKMV2Dlg() override;

  // ---- The capture sequence ----
  // Everything up to the exposure's start (the capture area, the exposure). The camera library's
  // code, not shown (1 when the exposure could not be sent, whose failure was shown).
  int PrepareCapture();
  // Waits for the exposure at the control panel's slider with the progress window (none while
  // the gallery is open). 0 waited, 1 cancelled, 68 the window could not be made.
  int WaitForExposure();
  // Sensitivity, exposure and flash to the camera: 1 sent, 0 failed (shown).
  int SendExposure();
  // Arms the camera for its remote trigger and polls it every 600 ms.
  void StartRemotePolling();
  // Stops the poll (when it runs); leaveRemote 1 also takes the camera out of remote capture.
  void StopRemotePolling(int leaveRemote);
  // After a capture or whatever else used the camera: the poll armed again when remote capture
  // is on.
  void RearmRemotePolling();
  bool IsPolling() const { return pollTimer_ != -1; }
  // The capture after the camera's trigger fired, as RemoteType says.
  void OnRemoteShot();
  // Menu command "Capture and Save Image...".
  void OnCaptureAndSave();
  // The calibrations' camera steps (the tips window starts them): the objective's picture and
  // its Calibrate Objective dialog; the custom colour temperature; the flat field (0, or the
  // code, not shown).
  void CaptureObjectiveCalibration();
  void CalibrateColorTemperature();
  int CalibrateFlatField();
  // Exit, the close box and, in the data source, Escape: the program's main window ends; the
  // data source's asks the application to close the source.
  void OnAppExit();

  // ---- State and layout ----
  void UpdateSettingsStatus();
  void RecalcLayout();
  // Menu item Histogram: with the check mark it is also enabled; without, enabled as asked.
  // The Histogram window sets and clears the check mark as it opens and closes.
  void SetHistogramMenuState(bool checked, bool enabled);
  // The item enabled or greyed as the previews start and stop; its check mark, which says that
  // the Histogram window is open, stays (and keeps the item enabled).
  void EnableHistogramMenu(bool enabled);
  // Expand (viewfinders shown) or collapse (the control panel alone); the panel's ">>" button.
  void ToggleExpanded();
  bool Expanded() const;
  // Stops whichever preview runs, with the camera; 1 the viewfinder's ran, 2 the frame
  // viewfinder's, 0 none.
  int StopRunningPreview();
  // Before the camera is used for something else: the running preview stopped with the camera,
  // else the remote trigger's poll. leaveRemote 0: the camera stays in remote capture; 1: with
  // remote capture on, the camera leaves it too.
  void StopPreviewOrPolling(int leaveRemote);
  // Shows and starts the preview of the active tab.
  void StartActivePreview();
  // A change that concerns the running preview: the preview marked for a quiet restart, the
  // change made (when given), the preview started again. False, and nothing made, when no preview
  // runs.
  bool RestartRunningPreview(const std::function<void()>& change = nullptr);
  // A change that concerns the camera: made within a quiet restart of the running preview; else,
  // with remote capture on, with the poll stopped before it and armed again after it.
  void WithPreviewRestarted(const std::function<void()>& change);
  // The zoom-in, zoom-out and rotate buttons shown or hidden.
  void ShowFocusButtons(bool show);
  void ShowRotateButton(bool show);
  void ShowHint(bool show);
  // Status line text.
  void SetStatusText(const std::string& text);
  int ActiveTab() const { return activeTab_; }
  // Whether a command of the window's menu can be used now: the commands of windows not built
  // yet are disabled.
  static bool IsCommandAvailable(UINT id);
  // The Tools menu's flat-field item, present for the models that have the calibration.
  void UpdateFlatFieldMenu();

  CViewfinderWnd* Viewfinder() const { return viewfinder_; }
  CFrameViewfinderWnd* FrameViewfinder() const { return frameViewfinder_; }
  CControlPanelDlg* ControlPanel() const { return controlPanel_; }
  CFocusBarWnd* FocusBar() const { return focusBar_; }
  void SetFocusBar(CFocusBarWnd* bar) { focusBar_ = bar; }

  // Set and cleared by the viewfinders while their live preview runs.
  bool viewfinderRunning = false;
  bool frameViewfinderRunning = false;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(winplat::DataExchange* dx) override;
  // Enter does not close the main window, nor Escape the program's.
  void OnOK() override {}
  void OnCancel() override;
  bool OnCommand(int id, int code) override;
  void OnTimer(UINT id) override;
  void OnDestroy() override;
  void OnSysCommand(UINT command) override;
  void OnHelp() override;

 private:
  void CreateChildren();
  void AddTab(UINT stringId);
  void ComputeSizeLimits();
  void ApplySizeLimits();
  void LayoutClient();
  void LayoutViewfinders();
  void MeasureSavedRect();
  // WM_MOVE: expanded, the saved rectangle is measured; collapsed, it moves with the window.
  void OnMove();
  void DisableCommandsOfMissingWindows();
  void ShowTabControls();
  void OnTabChange();
  void OnCaptureAreaChange();
  void OnZoomIn();
  void OnZoomOut();
  void OnRotate();
  void OnRestoreDefaults();
  void OnSettings();
  void OnSetPreferences();
  void OnAbout();
  // Menu command Histogram: the Histogram window brought to the top, or opened.
  void OnHistogram();
  void OnHelpContents();
  void SetTitleText(const std::string& title);

  int savedHelpContext_;
  HACCEL accelerators_ = nullptr;
  int pollTimer_ = -1;
  std::string flatFieldMenuText_;
  UINT activeTab_ = 0;
  int captureAreaIndex_ = 0;
  wxSize lastClientSize_;
  bool laidOut_ = false;
  wxPoint collapsedPlace_;  // where the collapsed window stood when the saved rectangle last followed it
  int minWidth_ = 0, minHeight_ = 0, maxWidth_ = 0, maxHeight_ = 0;

  CViewfinderWnd* viewfinder_ = nullptr;
  CFrameViewfinderWnd* frameViewfinder_ = nullptr;
  CControlPanelDlg* controlPanel_ = nullptr;
  CFocusBarWnd* focusBar_ = nullptr;
  CAboutDlg* about_ = nullptr;  // the data source's modeless About box while it is open
};

// The window's progress parent's progress window for one exposure wait or camera operation.
std::unique_ptr<CaptureProgress> MakeProgressWindow();
