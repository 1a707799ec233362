// The source's entry: admission of one application at a time, the TWAIN state machine, the
// identity, the user interface, pending transfers and status, and the notifications the source
// sends back through the source manager.
#include <cstring>

#include "camera/result.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "tiff/tiff_save.h"
#include "twain/twain_strings.h"
#include "twain_internal.h"
#include "winplat/boundary.h"
#include "winplat/resources.h"

namespace {

// Codes of the layer's own message box.
constexpr int kTwainTwoApplications = KMVERR_TWAINTWOAPPLICATIONS;
constexpr int kTwainAppBuffer = KMVERR_TWAINAPPBUFFER;
constexpr int kTwainNoSourceManager = KMVERR_TWAINNOSOURCEMANAGER;

constexpr const char kFrontEndAlias[] = "TWAIN Interface Driver";
constexpr const char kFrontEndName[] = "Image-In";

TwainSource g_source;

// A text of the string table into a TW_STR32 (cut to 33 characters).
void LoadStr32(char (&out)[34], UINT id) {
  std::memset(out, 0, sizeof out);
  std::strncpy(out, winplat::LoadResString(id).c_str(), sizeof out - 1);
}

void CopyStr32(char (&out)[34], const char (&in)[34]) {
  std::memcpy(out, in, sizeof out);
  out[sizeof out - 1] = '\0';
}

// "TWAIN Interface Driver" is shown as "Image-In".
void RenameFrontEnd(char (&name)[34]) {
  if (std::strcmp(name, kFrontEndAlias) == 0) {
    std::memset(name, 0, sizeof name);
    std::strncpy(name, kFrontEndName, sizeof name - 1);
  }
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

void twParseVersion(TW_VERSION* version) {
  const char* p = version->Info;
  const char* end = version->Info + sizeof version->Info;
  while (p < end && *p != '\0' && !IsDigit(*p)) ++p;
  unsigned major = 0, minor = 0;
  while (p < end && IsDigit(*p)) major = major * 10 + static_cast<unsigned>(*p++ - '0');
  if (p < end && *p == '.') {
    ++p;
    while (p < end && IsDigit(*p)) minor = minor * 10 + static_cast<unsigned>(*p++ - '0');
  }
  version->MajorNum = static_cast<TW_UINT16>(major);
  version->MinorNum = static_cast<TW_UINT16>(minor);
}

namespace {

void InitIdentity(TW_IDENTITY* id) {
  *id = TW_IDENTITY{};
  LoadStr32(id->Version.Info, IDS_TW_VERSION_INFO);
  twParseVersion(&id->Version);
  id->Version.Language = TWLG_USA;
  id->Version.Country = TWCY_USA;
  // Protocol 2: the source takes the source manager's entries (DAT_ENTRYPOINT) and hands the
  // application only memory of the manager's allocator.
  id->ProtocolMajor = 2;
  id->ProtocolMinor = 1;
  id->SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
  LoadStr32(id->Manufacturer, IDS_TW_MANUFACTURER);
  LoadStr32(id->ProductFamily, IDS_TW_PRODUCT_FAMILY);
  LoadStr32(id->ProductName, IDS_TW_PRODUCT_NAME);
}

bool Connected() {
  return g_source.application.Id != 0;
}

// The condition code of the sequence check: 0 admits the triplet.
TW_UINT16 CheckSequence(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) {
  const TW_UINT16 s = g_source.state;
  if (s == 3) {
    if (dg != DG_CONTROL || dat != DAT_IDENTITY) return TWCC_SEQERROR;
    return msg == MSG_OPENDS || msg == MSG_CLOSEDS ? 0 : TWCC_BADPROTOCOL;
  }
  auto in = [s](TW_UINT16 lo, TW_UINT16 hi) -> TW_UINT16 { return s >= lo && s <= hi ? 0 : TWCC_SEQERROR; };
  if (dg == DG_CONTROL) {
    switch (dat) {
      case DAT_CAPABILITY:
        return msg == MSG_RESET || msg == MSG_RESETALL ? in(4, 4) : in(4, 7);
      case DAT_IDENTITY:
        if (msg == MSG_OPENDS) return TWCC_SEQERROR;  // only in state 3
        return msg == MSG_CLOSEDS ? 0 : TWCC_BADPROTOCOL;
      case DAT_PENDINGXFERS:
        if (msg == MSG_GET) return 0;
        return msg == MSG_RESET || msg == MSG_ENDXFER ? in(6, 7) : TWCC_BADPROTOCOL;
      case DAT_SETUPMEMXFER:
        return msg == MSG_GET ? in(4, 6) : TWCC_BADPROTOCOL;
      case DAT_SETUPFILEXFER:
        if (msg == MSG_GET || msg == MSG_GETDEFAULT) return 0;
        if (msg == MSG_SET) return in(4, 6);
        return msg == MSG_RESET ? in(4, 4) : TWCC_BADPROTOCOL;
      case DAT_STATUS:
        return msg == MSG_GET ? 0 : TWCC_BADPROTOCOL;
      case DAT_USERINTERFACE:
        if (msg == MSG_DISABLEDS) return 0;
        return msg == MSG_ENABLEDS ? in(4, 5) : TWCC_BADPROTOCOL;
      case DAT_XFERGROUP:
        return msg == MSG_GET ? in(4, 6) : TWCC_BADPROTOCOL;
      default:
        return TWCC_BADPROTOCOL;
    }
  }
  if (dg == DG_IMAGE) {
    switch (dat) {
      case DAT_IMAGEINFO:
      case DAT_IMAGEMEMXFER:
        return msg == MSG_GET ? in(6, 7) : TWCC_BADPROTOCOL;
      case DAT_IMAGELAYOUT:
      case DAT_JPEGCOMPRESSION:
        if (msg == MSG_GET || msg == MSG_GETDEFAULT) return in(4, 6);
        return msg == MSG_SET || msg == MSG_RESET ? in(4, 4) : TWCC_BADPROTOCOL;
      case DAT_IMAGENATIVEXFER:
      case DAT_IMAGEFILEXFER:
        return msg == MSG_GET ? in(6, 6) : TWCC_BADPROTOCOL;
      case DAT_CIECOLOR:
        return msg == MSG_GET ? in(4, 4) : TWCC_BADPROTOCOL;
      case DAT_GRAYRESPONSE:
      case DAT_RGBRESPONSE:
        return msg == MSG_SET || msg == MSG_RESET ? in(4, 4) : TWCC_BADPROTOCOL;
      case DAT_PALETTE8:
        if (msg == MSG_GET || msg == MSG_GETDEFAULT) return 0;
        return msg == MSG_SET || msg == MSG_RESET ? in(4, 4) : TWCC_BADPROTOCOL;
      default:
        return TWCC_BADPROTOCOL;
    }
  }
  return TWCC_BADPROTOCOL;
}

void HideCameraDialog() {
  if (g_source.app && g_source.app->CameraWindowExists()) g_source.app->HideCameraWindow();
}

TW_UINT16 ResetPendingTransfers() {
  if (g_source.pendingCount != 0) twFreePendingImage();
  g_source.pendingCount = 0;
  g_source.memoryTransferStarted = false;
  g_source.state = 5;
  twEndTransfers();
  return TWRC_SUCCESS;
}

// The images the source holds go, and with them their temporary files: the pending image (also
// one transferred whole or not transferred at all), the one handed over before it, and what the
// application object keeps for its windows.
void ReleaseImages() {
  twFreePendingImage();
  twFreePreviousTransferImage(nullptr);
  if (g_source.app) g_source.app->ReleaseImages();
}

TW_UINT16 DisableSource() {
  g_source.acquisitionPosted = false;  // an acquisition not yet begun is dropped
  if (g_source.state >= 6) ResetPendingTransfers();
  if (g_source.state >= 5) HideCameraDialog();
  g_source.state = 4;
  ReleaseImages();
  return twSucceed();
}

TW_UINT16 CloseSource() {
  DisableSource();
  if (g_source.cameraStarted && g_source.app) g_source.app->StopCamera();
  g_source.cameraStarted = false;
  g_source.state = 3;
  g_source.application.Id = 0;
  return twSucceed();
}

TW_UINT16 OpenSource(const TW_IDENTITY* origin, TW_IDENTITY* identity) {
  // Only the Id of the identity the manager passes is kept: the record itself is the manager's.
  g_source.own.Id = identity->Id;
  g_source.application = *origin;
  RenameFrontEnd(g_source.application.ProductName);
  if (!g_source.cameraStarted) {
    if (!g_source.app || !g_source.app->StartCamera()) {
      // The start has shown its message; the application is not kept, so that the next one (or
      // this one again) may try.
      g_source.application.Id = 0;
      return twFail(TWCC_OPERATIONERROR);
    }
    g_source.cameraStarted = true;
  }
  twResetAllCapabilities();
  // The settings are read at every open: the pixel layout follows their image type.
  twPixelCodeFromColorSetting();
  twSyncPixelTypeFromFrame();
  g_source.state = 4;
  return twSucceed();
}

TW_UINT16 Identity(const TW_IDENTITY* origin, TW_UINT16 msg, TW_MEMREF data) {
  if (msg == MSG_OPENDS) {
    if (!data) return twFail(TWCC_BADVALUE);
    return OpenSource(origin, static_cast<TW_IDENTITY*>(data));
  }
  return CloseSource();  // MSG_CLOSEDS: the sequence check admitted nothing else
}

// Whether an image handed over is held that the application has not received yet.
bool HoldsUndeliveredImage() {
  return g_source.PendingTransferImage && !g_source.pendingDelivered;
}

// Without the user interface the application is told of an image only once the enable has returned
// to it: the acquisition runs after the call (twRunAfterCall).
TW_UINT16 PostAcquisition() {
  g_source.state = 5;
  g_source.acquisitionPosted = true;
  return twSucceed();
}

TW_UINT16 EnableSource(TW_USERINTERFACE* ui) {
  ui->ModalUI = 0;
  CTwainApplication* app = g_source.app;
  if (!app) return twFail(TWCC_OPERATIONERROR);
  if (app->CameraWindowExists()) {
    app->ShowCameraWindow();
    // The window captures; without the user interface an image not yet transferred is announced.
    if (!ui->ShowUI && HoldsUndeliveredImage()) return PostAcquisition();
    if (g_source.state < 5) g_source.state = 5;
    return twSucceed();
  }
  g_source.frame.pixelCode = twPixelTypeCode();
  if (ui->ShowUI) {
    switch (app->CreateCameraWindow(g_source.frame.pixelCode)) {
      case CameraWindowResult::kCreated:
        g_source.state = 5;
        return twSucceed();
      case CameraWindowResult::kNoDisplay:
        // No window can be shown in this process: the application may acquire without one.
        return twFail(TWCC_OPERATIONERROR);
      case CameraWindowResult::kFailed:
        app->ShowMessage("HandleError ERR_CREATE_DIALOG");
        return twFail(TWCC_LOWMEMORY);
    }
  }
  return PostAcquisition();
}

// An acquisition that brings no image: the application is asked to close the source, and DAT_STATUS
// tells why (a cancel is no failure).
void EndAcquisition(TW_UINT16 conditionCode) {
  twRequestClose();
  if (conditionCode != TWCC_SUCCESS) g_source.conditionCode = conditionCode;
}

// The acquisition of an enable without the user interface, after the call: an image held and not
// yet transferred is announced, else one is captured with the current settings and announced. A
// capture that brings no image (cancelled by the user, or failed: shown to the user, and
// TWCC_OPERATIONERROR for DAT_STATUS) asks the application to close the source.
void Acquire() {
  CTwainApplication* app = g_source.app;
  if (HoldsUndeliveredImage()) {
    twPostXferReady(1);
    return;
  }
  if (app->CameraWindowExists()) return;  // the user captures there
  int result = 0;
  CameraImage* image = app->CaptureWithoutWindow(g_source.frame.pixelCode, twIndicatorsOn(), &result);
  // A host whose loop ran during the capture may have disabled or closed the source meanwhile.
  if (g_source.state != 5 || !Connected()) {
    RXT_FreeBuffer(image);
    return;
  }
  if (!image) {
    EndAcquisition(result == RXT_CANCELLED ? TWCC_SUCCESS : TWCC_OPERATIONERROR);
    return;
  }
  twFreePreviousTransferImage(nullptr);
  TransferToApplication(image);  // state 5 here: always taken
}

TW_UINT16 UserInterface(TW_UINT16 msg, TW_MEMREF data) {
  if (msg == MSG_DISABLEDS) return DisableSource();
  if (!data) return twFail(TWCC_BADVALUE);
  return EnableSource(static_cast<TW_USERINTERFACE*>(data));
}

TW_UINT16 PendingXfers(TW_UINT16 msg, TW_MEMREF data) {
  if (msg == MSG_ENDXFER) {
    if (g_source.memoryTransferStarted) {  // a memory transfer broken off
      twFreePendingImage();
      g_source.memoryTransferStarted = false;
    }
    if (g_source.pendingCount > 0) --g_source.pendingCount;
    if (g_source.pendingCount == 0) {
      g_source.state = 5;
      twEndTransfers();
    } else {
      g_source.state = 6;
    }
  } else if (msg == MSG_RESET) {
    ResetPendingTransfers();
  }
  if (data) static_cast<TW_PENDINGXFERS*>(data)->Count = static_cast<TW_UINT16>(g_source.pendingCount);
  return twSucceed();
}

TW_UINT16 Status(TW_MEMREF data) {
  if (!data) return twFail(TWCC_BADVALUE);
  auto* status = static_cast<TW_STATUS*>(data);
  if (g_source.refusedName[0] != '\0') {
    RenameFrontEnd(g_source.refusedName);
    twErrorBox(kTwainTwoApplications, g_source.application.ProductName, g_source.refusedName);
    status->ConditionCode = TWCC_MAXCONNECTIONS;
  } else {
    status->ConditionCode = g_source.conditionCode;
  }
  g_source.conditionCode = TWCC_SUCCESS;
  return TWRC_SUCCESS;
}

TW_UINT16 EntryPoint(TW_UINT16 msg, TW_MEMREF data) {
  if (msg != MSG_SET) return twFail(TWCC_BADPROTOCOL);
  const auto* entry = static_cast<const TW_ENTRYPOINT*>(data);
  if (!entry || entry->Size != sizeof(TW_ENTRYPOINT) || !entry->DSM_Entry) return twFail(TWCC_BADVALUE);
  g_source.entry = *entry;
  return twSucceed();
}

TW_UINT16 Dispatch(TW_UINT16 dat, TW_UINT16 msg, const TW_IDENTITY* origin, TW_MEMREF data) {
  switch (dat) {
    case DAT_CAPABILITY:
      return twCapability(msg, static_cast<TW_CAPABILITY*>(data));
    case DAT_IDENTITY:
      return Identity(origin, msg, data);
    case DAT_PENDINGXFERS:
      return PendingXfers(msg, data);
    case DAT_SETUPMEMXFER:
      return twSetupMemXfer(static_cast<TW_SETUPMEMXFER*>(data));
    case DAT_SETUPFILEXFER:
      return twSetupFileXfer(msg, static_cast<TW_SETUPFILEXFER*>(data));
    case DAT_IMAGEINFO:
      return twImageInfo(static_cast<TW_IMAGEINFO*>(data));
    case DAT_IMAGELAYOUT:
      return twImageLayout(msg, static_cast<TW_IMAGELAYOUT*>(data));
    case DAT_IMAGEMEMXFER:
      return twImageMemXfer(static_cast<TW_IMAGEMEMXFER*>(data));
    case DAT_IMAGENATIVEXFER:
      return twImageNativeXfer(static_cast<TW_HANDLE*>(data));
    case DAT_IMAGEFILEXFER:
      return twImageFileXfer();
    case DAT_PALETTE8:
      return twPalette8(msg, static_cast<TW_PALETTE8*>(data));
    case DAT_STATUS:
      return Status(data);
    case DAT_USERINTERFACE:
      return UserInterface(msg, data);
    case DAT_XFERGROUP:
      if (!data) return twFail(TWCC_BADVALUE);
      *static_cast<TW_UINT32*>(data) = DG_IMAGE;
      return twSucceed();
    default:
      return twFail(TWCC_BADPROTOCOL);
  }
}

TW_UINT16 Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  // The identity and the status are answered to whoever asks, in any state; the identity query
  // of a manager's scan needs nothing else of the source.
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_GET) {
    if (!data) return twFail(TWCC_BADVALUE);
    std::memcpy(data, &g_source.own, sizeof g_source.own);
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) return Status(data);
  if (!origin) return twFail(TWCC_BADVALUE);
  if (dg == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT && Connected() &&
      origin->Id == g_source.application.Id) {
    g_source.conditionCode = TWCC_SUCCESS;
    auto* event = static_cast<TW_EVENT*>(data);
    if (!g_source.app || !event || !g_source.app->ProcessEvent(event->pEvent)) return TWRC_NOTDSEVENT;
    event->TWMessage = MSG_NULL;
    return TWRC_DSEVENT;
  }
  if (Connected() && origin->Id != g_source.application.Id) {
    CopyStr32(g_source.refusedName, origin->ProductName);
    return TWRC_FAILURE;
  }
  g_source.refusedName[0] = '\0';
  if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT) return EntryPoint(msg, data);
  if (const TW_UINT16 code = CheckSequence(dg, dat, msg)) {
    // DAT_STATUS keeps reporting the earlier failure unless the triplet itself is unknown.
    if (dat != DAT_STATUS || code == TWCC_BADPROTOCOL) g_source.conditionCode = code;
    return TWRC_FAILURE;
  }
  return Dispatch(dat, msg, origin, data);
}

void SendNow(TW_UINT16 msg) {
  TwainNotifications n;
  n.entry = g_source.entry;
  n.own = g_source.own;
  n.application = g_source.application;
  n.messages.push_back(msg);
  if (Connected()) twSendNotifications(n);
}

}  // namespace

TwainSource& twSource() {
  return g_source;
}

void twResetSource(CTwainApplication* app) {
  RXT_FreeBuffer(g_source.PendingTransferImage);
  if (g_source.PreviousTransferImage != g_source.PendingTransferImage) RXT_FreeBuffer(g_source.PreviousTransferImage);
  g_source = TwainSource{};
  g_source.app = app;
  InitIdentity(&g_source.own);
  twResetAllCapabilities();
}

void twUnloadSource() {
  ReleaseImages();
}

TW_UINT16 twEntry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  ++g_source.callDepth;
  const TW_UINT16 rc = Entry(origin, dg & DG_MASK, dat, msg, data);
  if (--g_source.callDepth == 0 && (!g_source.outbox.empty() || g_source.acquisitionPosted) && g_source.app)
    g_source.app->RunAfterCall();
  return rc;
}

bool twAcquisitionPosted() {
  return g_source.acquisitionPosted;
}

void twRunAfterCall() {
  if (!g_source.acquisitionPosted) return;
  g_source.acquisitionPosted = false;
  if (g_source.state != 5 || !Connected() || !g_source.app) return;
  // What it raises goes out as the notifications of a call do, once the caller let the lock go.
  ++g_source.callDepth;
  struct Leave {
    ~Leave() { --g_source.callDepth; }
  } leave;
  // Nothing thrown leaves the source (the acquisition runs on the source's own thread or in the
  // host's loop): an acquisition broken off so (a failed allocation) ends as a failed one.
  winplat::Guarded([] { Acquire(); },
                   [] {
                     if (g_source.state == 5 && Connected()) EndAcquisition(TWCC_BUMMER);
                   });
}

TW_UINT16 twFailedByException() {
  g_source.callDepth = 0;
  return twFail(TWCC_BUMMER);
}

void twNotify(TW_UINT16 msg) {
  if (g_source.callDepth > 0) {
    // The manager refuses a notification nested in a call of the application: it goes after.
    g_source.outbox.push_back(msg);
    return;
  }
  SendNow(msg);
}

TwainNotifications twTakeNotifications() {
  TwainNotifications n;
  n.messages.swap(g_source.outbox);
  // A connection closed since they were raised takes its notifications with it.
  if (!Connected()) n.messages.clear();
  n.entry = g_source.entry;
  n.own = g_source.own;
  n.application = g_source.application;
  return n;
}

void twSendNotifications(const TwainNotifications& n) {
  if (!n.entry.DSM_Entry) return;
  for (TW_UINT16 msg : n.messages) {
    TW_IDENTITY own = n.own, application = n.application;
    // The result is the manager's; a notification it refuses is lost to the application either way.
    (void)n.entry.DSM_Entry(&own, &application, DG_CONTROL, DAT_NULL, msg, nullptr);
  }
}

void twPostXferReady(int32_t count) {
  g_source.state = 6;
  if (!g_source.entry.DSM_Entry) {
    twErrorBox(kTwainNoSourceManager, g_source.application.ProductName, nullptr);
    return;
  }
  g_source.pendingCount = count;
  twNotify(MSG_XFERREADY);
}

int TransferToApplication(CameraImage* image) {
  if (!image) return 0;
  // A running transfer reads the pending image: it is neither freed nor replaced under it.
  if (g_source.state >= 7) return 0;
  if (g_source.PendingTransferImage != image) {
    // Callers forget the earlier image first (keeping one a window still shows); one they did not
    // forget is freed rather than lost.
    twFreePreviousTransferImage(image);
    g_source.PreviousTransferImage = g_source.PendingTransferImage;
    g_source.PendingTransferImage = image;
  }
  g_source.pendingDelivered = false;
  twPixelCodeFromColorSetting();
  // The pixel type reads what is handed over (the camera window's image type may differ from what
  // was negotiated).
  twSyncPixelTypeFromFrame();
  twPostXferReady(1);
  return 1;
}

void twFreePreviousTransferImage(const CameraImage* keep) {
  CameraImage*& previous = g_source.PreviousTransferImage;
  if (previous && previous != keep && previous != g_source.PendingTransferImage) RXT_FreeBuffer(previous);
  previous = nullptr;
}

void twFreePendingImage() {
  if (g_source.PreviousTransferImage == g_source.PendingTransferImage) g_source.PreviousTransferImage = nullptr;
  RXT_FreeBuffer(g_source.PendingTransferImage);
  g_source.PendingTransferImage = nullptr;
  g_source.pendingDelivered = false;
}

void twEndTransfers() {
  g_source.transferInProgress = false;
  if (g_source.app) g_source.app->TransfersEnded();
}

void twRequestClose() {
  if (g_source.state >= 5) {
    HideCameraDialog();
    g_source.state = 4;
  }
  // There are no window handles to close: the request always goes through the source manager.
  if (g_source.entry.DSM_Entry) twNotify(MSG_CLOSEDSREQ);
}

void twClearPendingXfers() {
  g_source.pendingCount = 0;
}

void twErrorBox(int code, const char* /*applicationName*/, const char* /*refusedName*/) {
  switch (code) {
    case kTwainTwoApplications:
    case kTwainAppBuffer:
    case kTwainNoSourceManager:
      if (g_source.app) g_source.app->ShowMessage(ErrorMessageText(code));
      return;
    default:
      return;
  }
}

void twPixelCodeFromColorSetting() {
  TransferFrame& f = g_source.frame;
  f.layoutUnit = 0;
  f.resolution = 300;
  switch (g_source.app ? g_source.app->ColorSetting() : 3) {
    case 0:
      f.pixelCode = 554;
      break;
    case 1:
      f.pixelCode = 536;
      break;
    case 2:
      f.pixelCode = 270;
      break;
    default:
      f.pixelCode = 264;
  }
}

TransferFrame& twRefreshTransferFrame() {
  TransferFrame& f = g_source.frame;
  f.left = f.top = 0;
  if (const CameraImage* image = g_source.PendingTransferImage) {
    f.right = static_cast<int32_t>(RXT_DibWidth(image));
    f.bottom = static_cast<int32_t>(RXT_DibRows(image));
    f.pixelCode = twImagePixelCode(image);
    if (image->biXPelsPerMeter > 0) f.resolution = static_cast<int32_t>(DotsPerInch(image->biXPelsPerMeter));
  } else {
    // The size the next capture gives, so that what is negotiated before it holds for its image.
    int width = 0, height = 0;
    const bool known = g_source.app && g_source.app->NextImageSize(&width, &height) && width > 0 && height > 0;
    f.right = known ? width : 800;
    f.bottom = known ? height : 600;
  }
  return f;
}

TW_UINT16 twState() {
  return g_source.state;
}
TW_UINT16 twConditionCode() {
  return g_source.conditionCode;
}
const TW_IDENTITY& twOwnIdentity() {
  return g_source.own;
}
const TW_IDENTITY& twApplicationIdentity() {
  return g_source.application;
}
const CameraImage* twPendingImage() {
  return g_source.PendingTransferImage;
}
int twPendingCount() {
  return g_source.pendingCount;
}
bool twTransferInProgress() {
  return g_source.transferInProgress;
}
void twSetTransferInProgress(bool on) {
  g_source.transferInProgress = on;
}
TransferFrame twGetTransferFrame() {
  return twRefreshTransferFrame();
}
