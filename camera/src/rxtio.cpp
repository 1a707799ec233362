// The plain RXTIO_ functions over the one transport object.
#include <cstring>
#include <new>

#include "camera/connection.h"
#include "camera/models.h"
#include "camera/result.h"
#include "camera/transport.h"
#include "client_sense.h"
#include "variant.h"

namespace {

// Owned here: created by RXTIO_Start and deleted by RXTIO_Stop. It is null outside that span,
// which is why the functions below test it before use.
CCameraTransport* g_transport = nullptr;

}  // namespace

CCameraTransport* RXTIO_Transport() {
  return g_transport;
}

int RXTIO_Start() {
  // A repeated start only asks for the component again. COM is not initialised a second time, so
  // the single CoUninitialize in RXTIO_Stop stays balanced.
  if (g_transport) return RXTIO_MapResult(g_transport->CreateComponent());
  if (!rxt::kVariant.comInClient && FAILED(CoInitialize(nullptr))) return scERR_STI_INIT;
  g_transport = new (std::nothrow) CCameraTransport;
  if (!g_transport) {
    // Undoes the CoInitialize above, since RXTIO_Stop returns early when there is no transport.
    if (!rxt::kVariant.comInClient) CoUninitialize();
    return RXTIO_MapResult(E_OUTOFMEMORY);
  }
  g_transport->Initialize();
  g_transport->SetReportProgress(1);
  // The transport is kept even if this fails: a later RXTIO_Start then retries just this step, and
  // RXTIO_Stop still cleans up.
  return RXTIO_MapResult(g_transport->CreateComponent());
}

void RXTIO_Stop() {
  if (!g_transport) return;
  // The transport must be shut down and deleted before CoUninitialize, because COM objects have to
  // be released while COM is still up. COM initialisation is per thread, so start and stop belong
  // on the same thread.
  g_transport->Shutdown();
  delete g_transport;
  g_transport = nullptr;
  if (!rxt::kVariant.comInClient) CoUninitialize();
}

int RXTIO_GetSenseData(uint8_t* out20) {
  if (!g_transport) return scERR_STI_INIT;
  g_transport->GetSenseData(out20);
  return 0;
}

int RXTIO_SelectDevice(const RodEzDeviceRecord* record, int modelType) {
  if (!g_transport) return scERR_STI_INIT;
  return RXTIO_MapResult(g_transport->SelectDevice(*record, modelType));
}

void RXTIO_ReleaseDevice() {
  if (g_transport) g_transport->Client().ReleaseDevice();
}

int RXTIO_Execute(RodEzScsiRequest* request) {
  if (!g_transport) return scERR_STI_INIT;
  return RXTIO_MapResult(g_transport->Execute(request));
}

// The outputs are cleared first, so a call without a transport leaves an empty list. A list has to
// go back through RXTIO_FreeDeviceList before RXTIO_Stop, as freeing needs the transport.
int RXTIO_GetDeviceList(RodEzDeviceNode** list, int* count, int) {
  *list = nullptr;
  *count = 0;
  if (!g_transport) return scERR_STI_INIT;
  return RXTIO_MapResult(g_transport->GetDeviceList(list, count));
}

void RXTIO_FreeDeviceList(RodEzDeviceNode* list) {
  if (g_transport) g_transport->FreeDeviceList(list);
}

int RXTIO_GetDeviceCount(int* count) {
  *count = 0;
  if (!g_transport) return scERR_STI_INIT;
  return RXTIO_MapResult(g_transport->GetDeviceCount(count));
}

int RXTIO_GetDeviceString(int index, int kind, char* text, size_t textSize) {
  if (!g_transport) return scERR_STI_INIT;
  return RXTIO_MapResult(g_transport->GetDeviceString(index, kind, text, textSize));
}

int RXTIO_FindDeviceById(int16_t* position, int16_t id) {
  *position = -1;
  if (!g_transport) return scERR_STI_INIT;
  return RXTIO_MapResult(g_transport->FindDeviceById(position, id));
}

int RXTIO_ResetScanWindow() {
  if (!g_transport) return scERR_STI_INIT;
  CCameraIOClient& client = g_transport->Client();
  ScanWindowRecord w{};
  // Starts from the client's present window so that fields not set below, such as the exposure,
  // carry over. The rest becomes the full sensor at 16 bits without sub-sampling.
  client.ReadScanWindow(&w);
  w.left = 0;
  w.top = 0;
  w.lines = static_cast<uint16_t>(g_transport->SensorLines());
  w.pixels = static_cast<uint16_t>(g_transport->SensorPixels());
  w.vFactor = w.vStep = w.hFactor = w.hStep = 1;
  w.channelCode = 8;
  w.bitsPerSample = 16;
  w.windowFlag = 0;
  w.previewFlag = 0;
  return RXTIO_MapResult(client.WriteScanWindow(w));
}

void RXTIO_SetProgressCallback(RxtProgressCallback callback) {
  if (g_transport) g_transport->SetProgressCallback(callback);
}

int RXTIO_GetCameraSerial(char* text) {
  if (!g_transport) return scERR_STI_INIT;
  return RXTIO_MapResult(g_transport->GetCameraSerial(text));
}

int RXT_GetCameraSerial(CameraHandle* handle, char* text) {
  if (!RXT_IsKMV2KFamily(handle->modelType)) return RXTERR_NOTSUPPORTED;
  const int result = RXTIO_GetCameraSerial(text);
  if (result == 0) return 0;
  // A failure for which the client reports a power-on counts as success; other failures are passed
  // on.
  return rxt::ClientReportsPowerOn() ? 0 : result;
}
