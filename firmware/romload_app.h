// CAppFw: the downloader's application object. It runs the program (a single instance, the camera
// check, the main dialog), owns the camera device and the two message boxes every part of the
// downloader uses (the error box and the question box), and passes status texts and steps to the
// progress dialog while one exists.
//
// Status codes of the downloader are message ids: the error box shows the text of a code and
// returns it with bit 15 set, which marks it as shown.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "firmware_device.h"
#include "romload_model.h"
#include "winplat/types.h"

namespace winplat {
class InstanceLock;
}

// What the download writes into the progress dialog (CDownloadProgressDlg).
class IDownloadProgress {
 public:
  virtual ~IDownloadProgress() = default;
  virtual void SetStatus(const std::string& text) = 0;
  virtual void StepIt() = 0;
  virtual void SetPos(int pos) = 0;
};

// The user interface the downloader's code calls while it works on the user-interface thread.
struct RomloadUiHooks {
  std::function<void()> pumpMessages;          // empties the message queue
  std::function<void(bool on)> setWaitCursor;  // the wait cursor on or off
  std::function<void()> runMainDialog;         // creates the main dialog and runs it modally
  // A later start asked this instance to come to the front. Called on another thread: the hook
  // hands the work to the user-interface thread.
  std::function<void()> bringToFront;
};

class CAppFw : public FirmwareDeviceHost {
 public:
  explicit CAppFw(const RomloadModel& model);
  ~CAppFw() override;

  // The program: ActivateOtherInstance, the camera open and check, the main dialog run modally.
  // FALSE always: the program ends after it.
  BOOL InitInstance();
  // Closes the camera. 0.
  int ExitInstance();
  // True when another instance runs: it was brought to the front and this one ends. Otherwise
  // this instance is the one, and others that start bring it to the front.
  bool ActivateOtherInstance();

  // The error box: 0, 1 and codes with bit 15 set come back unchanged without a box; else the
  // text of the code is shown (MB_TASKMODAL | MB_ICONWARNING, caption IDS_APP_TITLE) and the code
  // comes back with bit 15 set.
  int ShowError(int code);
  // The question box: the text of the message id (or "Unknown query: %u"), caption IDS_APP_TITLE,
  // style | MB_ICONQUESTION. The button pressed.
  int Ask(UINT messageId, UINT style);
  // The text of scERR_NOT_FOUND (no camera of the family), scERR_CHECK_CONDITION (the current
  // sense data decoded) and any other code (IDS_UNKNOWN_SENSE).
  void HandleEKMVError(std::string* text, int code);
  // Trace points of the program: nothing.
  static void Trace(const char* text);

  // Progress dialog of the download (null while none exists), its status line and its bar.
  void SetProgress(IDownloadProgress* progress) { m_pProgress = progress; }
  IDownloadProgress* Progress() const { return m_pProgress; }
  void ProgressStatus(UINT messageId) override;
  void ProgressStep() override;
  void ProgressPos(int pos);

  void SetUiHooks(RomloadUiHooks hooks) { m_hooks = std::move(hooks); }
  void PumpMessages();
  void SetWaitCursor(bool on) override;
  // Waits between n and n + 1 seconds of the calendar clock, emptying the message queue.
  void WaitSeconds(int seconds) override;

  const RomloadModel& Model() const { return m_model; }
  CFirmwareDevice& Device() { return *m_device; }
  CameraHandle& Camera() { return m_device->Handle(); }
  // The main window (owner of the boxes and of the progress dialog).
  HWND m_pMainWnd = nullptr;
  // The program's window title (the main dialog's caption): the single-instance name.
  std::string WindowTitle() const;

 private:
  const RomloadModel& m_model;
  std::unique_ptr<CFirmwareDevice> m_device;
  IDownloadProgress* m_pProgress = nullptr;
  std::string m_status;  // the progress dialog's status text
  RomloadUiHooks m_hooks;
  std::unique_ptr<winplat::InstanceLock> m_instance;
};

// The one application object of the program (defined by each program's main file, with its model).
extern CAppFw theApp;
