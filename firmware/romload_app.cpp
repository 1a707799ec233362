/*
 * Carries the program from its start to its end and serves the device as its host. InitInstance
 * takes the single-instance lock, opens the camera, checks its type and runs the main dialog;
 * ExitInstance undoes this. Errors from all steps meet in ShowError, which picks a text by the
 * kind of code and marks the code as shown. Progress calls go to the dialog set by SetProgress,
 * and window work goes through the hooks; both may be absent, and the calls then do nothing.
 */
#include "romload_app.h"

#include "camera/connection.h"
#include "camera/result.h"
#include "camera/transport.h"
#include "resource.h"
#include "romload_protocol.h"
#include "winplat/clock.h"
#include "winplat/device_access.h"
#include "winplat/instance.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"

namespace {

// Pairs a decoded sense code with the message into which HandleEKMVError puts the name of the
// code.
struct SenseMessage {
  int code;
  UINT message;
};
// Decoded sense codes the error box names (RXTS_SenseErrorName), with the message that names them.
constexpr SenseMessage kSenseMessages[] = {
    {RXTSENSEERR_NOSENSE, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_GENERALHWERROR, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_SCSIPARITY, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_SCSITOHOST_INTERFACEFAILURE, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_SELECT_RESELECT_FAILURE, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_ILLEGALRQST, IDS_SOFTWARE_ERROR},
    {RXTSENSEERR_LOGICALUNITNOTSUPPORTED, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_INVALIDBITSINIDENTIFYMESSAGE, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_INVALIDCOMMANDOPERATIONCODE, IDS_SOFTWARE_ERROR},
    {RXTSENSEERR_INVALIDFIELDINCDB, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_PARAMETERVALUEINVALID, IDS_SOFTWARE_ERROR},
    {RXTSENSEERR_PARAMETERLISTLENGTH, IDS_SOFTWARE_ERROR},
    {RXTSENSEERR_UNITATTN, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_POWERON_OR_BUSDEVICERESET, IDS_SOFTWARE_ERROR},
    {RXTSENSEERR_ABORTEDCMD, IDS_HARDWARE_ERROR},
    {RXTSENSEERR_MESSAGEERROR, IDS_HARDWARE_ERROR},
};

// Chooses the device class by the model, so the rest of the program works with one CFirmwareDevice
// interface.
std::unique_ptr<CFirmwareDevice> MakeDevice(FirmwareDeviceHost& host, const RomloadModel& model) {
  if (model.earlierModel) return std::make_unique<CFirmwareDeviceJx>(host, model);
  return std::make_unique<CFirmwareDevice>(host, model);
}

}  // namespace

// Keeps a reference to the model, which must outlive this object. The device gets *this while the
// members after m_device are not yet initialized, so its constructor may keep the host but not
// call it.
CAppFw::CAppFw(const RomloadModel& model) : m_model(model), m_device(MakeDevice(*this, model)) {}

// Defined here because the header only declares InstanceLock, and unique_ptr needs the complete
// type to delete it.
CAppFw::~CAppFw() = default;

void CAppFw::Trace(const char*) {}

std::string CAppFw::WindowTitle() const {
  const KmvDialogTemplate* t = winplat::FindDialogTemplate(nullptr, KmvResName{IDD_ROMLOAD_DIALOG, nullptr});
  return t && t->caption ? t->caption : m_model.programName;
}

// Any status but kOtherRunning lets this instance go on. The lock object is kept as long as the
// program runs, since it also receives the requests of later starts.
bool CAppFw::ActivateOtherInstance() {
  m_instance = std::make_unique<winplat::InstanceLock>(WindowTitle());
  // Later starts ask this one to come to the front (on the lock's thread: the hook passes it on).
  const winplat::InstanceStatus status = m_instance->Acquire([this] {
    if (m_hooks.bringToFront) m_hooks.bringToFront();
  });
  if (status != winplat::InstanceStatus::kOtherRunning) return false;
  m_instance.reset();
  return true;
}

BOOL CAppFw::InitInstance() {
  // Comes before RXT_Init, so a second start ends without touching the camera the first one uses.
  if (ActivateOtherInstance()) return FALSE;
  Trace("CAppFw::InitInstance() after check for FirstInstance");
  CameraHandle& camera = Camera();
  const int status = RXT_Init(nullptr, &camera, nullptr, 1, nullptr, 0);
  Trace("RXT_Init( ) returned %d\n");
  if (status != 0) {
    ShowError(status);
    return FALSE;
  }
  // A camera that opens well may still belong to the other downloader: type 6 is refused by
  // romload_Jx, which takes 4 and 5, and is reported as no camera found.
  if (!m_model.Accepts(camera.modelType)) {
    ShowError(scERR_NOT_FOUND);
    RXT_Deinit(nullptr, &camera);
    return FALSE;
  }
  if (m_hooks.runMainDialog) m_hooks.runMainDialog();
  return FALSE;
}

int CAppFw::ExitInstance() {
  RXT_Deinit(nullptr, &Camera());
  Trace("RXT_Deinit called\n");
  m_device->FreeList();
  // The lock goes last; until the camera is closed, a new start still finds this instance running.
  m_instance.reset();
  return 0;
}

// The text can come out empty, when the sense code is neither in the table nor the id of a string;
// ShowError then falls back to its own message.
void CAppFw::HandleEKMVError(std::string* text, int code) {
  text->clear();
  if (code == scERR_NOT_FOUND) {
    *text = winplat::LoadResString(IDS_NO_CAMERA);
    return;
  }
  if (code != scERR_CHECK_CONDITION) {
    Trace("HandleEKMVError() unknown error = %d\n");
    *text = winplat::LoadResString(IDS_UNKNOWN_SENSE);
    return;
  }
  const int decoded = RXTS_GetCurrentSenseError(nullptr);
  for (const SenseMessage& s : kSenseMessages)
    if (s.code == decoded) {
      *text = winplat::FormatResString(s.message, {RXTS_SenseErrorName(decoded)});
      return;
    }
  winplat::TryLoadResString(static_cast<UINT>(decoded), text);
}

// Works on the low 16 bits. Code 0x0123 is shown and comes back as 0x8123; given that value again,
// it returns it without a second box, so a status may pass through several callers that each show
// errors.
int CAppFw::ShowError(int code) {
  const int status = code & 0xFFFF;
  if (status == 0 || status == 1 || (status & 0x8000) != 0) return status;
  // No camera found while a node it may be refused this user: which node, and what gives access.
  std::string text = RodEzIsNoDeviceStatus(status) ? winplat::DeniedDeviceMessage(IDS_DEVICE_DENIED) : "";
  if (text.empty()) {
    if (status == scERR_CHECK_CONDITION || status == scERR_NOT_FOUND)
      HandleEKMVError(&text, status);
    else
      m_device->ErrorText(status, &text);  // the component's texts, or the program's
  }
  // Last resort, so that the box is not empty: the number of the code itself.
  if (text.empty()) text = FormatPrintfText(winplat::LoadResString(IDS_MISSING_STRING), {std::to_string(status)});
  MessageBoxA(m_pMainWnd, text.c_str(), winplat::LoadResString(IDS_APP_TITLE).c_str(), MB_TASKMODAL | MB_ICONWARNING);
  return status | 0x8000;
}

int CAppFw::Ask(UINT messageId, UINT style) {
  std::string text;
  if (!winplat::TryLoadResString(messageId, &text) || text.empty())
    text = "Unknown query: " + std::to_string(messageId);
  return MessageBoxA(m_pMainWnd, text.c_str(), winplat::LoadResString(IDS_APP_TITLE).c_str(), style | MB_ICONQUESTION);
}

// The text is kept even without a dialog, but SetProgress does not pass it on, so a dialog set
// later starts without it.
void CAppFw::ProgressStatus(UINT messageId) {
  m_status = winplat::LoadResString(messageId);
  if (m_pProgress) m_pProgress->SetStatus(m_status);
}

void CAppFw::ProgressStep() {
  if (m_pProgress) m_pProgress->StepIt();
}

void CAppFw::ProgressPos(int pos) {
  if (m_pProgress) m_pProgress->SetPos(pos);
}

void CAppFw::PumpMessages() {
  if (m_hooks.pumpMessages) m_hooks.pumpMessages();
}

void CAppFw::SetWaitCursor(bool on) {
  if (m_hooks.setWaitCursor) m_hooks.setWaitCursor(on);
}

void CAppFw::WaitSeconds(int seconds) {
  // Between n and n + 1 seconds of the calendar clock; the windows stay painted meanwhile.
  const time_t end = winplat::CalendarTime() + seconds;
  while (winplat::CalendarTime() <= end) {
    PumpMessages();
    winplat::CurrentClock().SleepMs(20);
  }
}
