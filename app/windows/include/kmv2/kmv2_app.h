// CKMV2App: the camera application object with its windows. It builds on the application core
// (the camera, the settings, the image tools and the processing) and adds the program's start
// (translated resources, help file), the main window run as the program's main loop, the
// application's commands (help, calibrations), the focus mode and the camera's progress window.
// There is one object; App() reaches it.
#pragma once

#include <functional>
#include <string>

#include "kmv2/app_core.h"
#include "kmv2/capture_sequence.h"
#include "kmv2/data_source_link.h"
#include "kmv2/focus_tool.h"
#include "kmv2/gallery_buffer.h"
#include "kmv2/help_contexts.h"

class CCalibTipsDlg;
class CKMV2Dlg;
class CThumbGalleryDlg;
class CEnhanceDlg;
class CFullImageFrame;
class CHistogramDlg;
class wxWindow;

// Where a capture's picture goes at the end of the capture path.
enum class CaptureOutput {
  kSaveAs,        // the Save As dialog, then the external application (SaveAndLaunch)
  kNumberedFile,  // the next numbered name (SaveNumberedFile, which arms the remote poll again)
  kApplication,   // the data source's application (the transfer pattern)
};

class CKMV2App : public CKMV2AppCore {
 public:
  CKMV2App();
  ~CKMV2App() override;

  // The program's start: settings (with factory defaults the image adjustments are reset), the
  // resource library EKMVV10 when LocalizationSystemFont asks for it, the help file, the
  // image-processing library, then RunMainDialog. Always FALSE: the program ends when the main
  // window has closed.
  BOOL InitInstance();
  // Starts the camera; when that succeeds, builds the main window and runs it until it closes.
  BOOL RunMainDialog();
  // The core's camera start, with the progress callback of the windows; once the main window
  // exists its capture area goes to the camera again. 1 or 0 (the failure shown).
  int StartCamera();
  // Closes the camera, frees the resource library and forgets the help file. 0.
  int ExitInstance();
  // The framework's help file: the program file's path with the extension ".HLP" (the camera
  // application and the data source share it).
  void SetDefaultHelpFile();

  // Commands of the application's command map (F1, Help Contents, the four calibrations); true
  // when the command is one of them.
  bool OnAppCommand(UINT id);
  // Whether a command of the application can be used now.
  static bool IsAppCommandAvailable(UINT id);
  // A calibration command: the tips window of the mode (CCalibTipsDlg::Mode), or the open one
  // brought to the top.
  void OnCalibrate(int mode);
  // The image goes to a new Enhance window (which then owns it); an Enhance window still open
  // goes first. False when the window could not be made (the image is freed).
  bool OpenEnhanceWindow(CameraImage* image);
  // The end of a capture that is saved or handed on: the raw image (the caller's until now)
  // processed to `format` (ProcessCapture) and freed; the processed image becomes the last capture,
  // unless it goes to the application; `ready` runs (the caller's wait cursor ends, its button
  // comes back); then the image goes where `output` says (kSaveAs: with `parent` as the dialogs'
  // owner). True when it went: saved or handed over (the application then owns it and the poll
  // is armed again when the transfer ends); false when the processing failed (shown) or the
  // application did not take the image (freed).
  bool DeliverCapture(CameraImage* raw, PixelFormatCode format, CaptureOutput output, HWND parent,
                      const std::function<void()>& ready);
  // After a calibration or a window that used the camera: the main window arms the remote
  // trigger's poll again (RearmRemotePolling) when it is there and the camera was found.
  void RearmRemotePolling();
  // The focus tool shown with the main window's zoom and rotate buttons, and hidden again.
  void EnterFocusMode();
  void LeaveFocusMode();
  bool InFocusMode() const { return focusTool.active != 0; }

  // The window that owns the progress of long camera operations and exposure waits: the Enhance
  // window when one is open, else the gallery when it is a window, else none (the main window is
  // then the owner).
  wxWindow* ProgressParent() const;

  CKMV2Dlg* mainDlg = nullptr;  // the main window, null outside its life
  CEnhanceDlg* enhanceDlg = nullptr;          // the open Enhance window
  CHistogramDlg* histogramDlg = nullptr;      // the open Histogram window
  CFullImageFrame* fullImageFrame = nullptr;  // the open zoom viewer
  CFocusTool focusTool;
  int helpContext = kContentsHelpContext;  // help_contexts.h
  std::string helpFile;  // "" until InitInstance sets it
  HMODULE resourceLibrary = nullptr;
  std::string resourceLibraryName = "EKMVV10.dll";
  // The image whose histogram the Histogram window shows (not owned), and whether that window is
  // to be opened again with the main window.
  CameraImage* histogramImage = nullptr;
  bool histogramReopen = false;
  // The calibrations' tips window, null when none is open.
  CCalibTipsDlg* tipsDlg = nullptr;
  // The thumbnail gallery: its camera state outlives its window, which is null when closed.
  CGalleryBuffer gallery{*this};
  CThumbGalleryDlg* galleryDlg = nullptr;
  // Set while an auto-exposure target calibration measures the next preview frame.
  bool autoExposureTarget = false;
  // The camera's progress callback's window.
  CameraProgressDriver progress;
  // The data source the windows work for; null in the camera application.
  DataSourceLink* dataSource = nullptr;
};

// The one application object.
CKMV2App& App();

// The camera library's progress callback: the application's progress window.
void CameraProgressCallback(int percent);
