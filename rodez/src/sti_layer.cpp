#include "sti_layer.h"

#include <cstring>

#include "services.h"

namespace rodez {

CStiLayer::CStiLayer(uint16_t winVersionCode) : winVersion_(winVersionCode) {
  kept_.handle = -1;
}

CStiLayer::~CStiLayer() {
  if (still_) {
    CloseDevice(0);
    still_->Release();
  }
}

RodEzStatus CStiLayer::Open() {
  if (still_) return 0;
  const bool used = (winVersion_ > 0x101 && winVersion_ < 0x200) || winVersion_ > 0x202;
  if (!used) return scERR_STI_INIT;
  // No Still Image service on this platform yet.
  return scERR_STI_INIT;
}

RodEzStatus CStiLayer::FindDevice(RodEzDeviceRecord* rec, const char* name) {
  if (!opened_) return scERR_NOT_FOUND;
  if (!rec || !name || !*name) return scERR_BAD_PARAM;
  return scERR_NOT_FOUND;
}

void CStiLayer::GetLayerInfo(RodEzLayerInfo* info) {
  info->kind = RODEZ_LAYER_STI;
  RodEzLoadMessage(RODEZ_MSG_STI_NAME, info->layerName, sizeof info->layerName);
  char path[MAX_PATH + 1];
  if (FindLayerLibrary("sti.dll", path, sizeof path)) {
    RodEzGetVersionText(path, info->libraryVersion, sizeof info->libraryVersion);
    CopyField(info->libraryFile, sizeof info->libraryFile, "sti.dll");
  }
  if (FindLayerLibrary("zrsc1usd.dll", path, sizeof path)) {
    RodEzGetVersionText(path, info->driverVersion, sizeof info->driverVersion);
    CopyField(info->driverFile, sizeof info->driverFile, "zrsc1usd.dll");
  }
}

LONG CStiLayer::EnumDevices(RodEzDeviceNode** list, int16_t, const char*) {
  if (list) *list = nullptr;
  return 0;
}

RodEzStatus CStiLayer::GetDeviceInfo(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) {
  if (!info) return RecheckPort();
  if (!rec || rec->deviceName[0] == '\0') return scERR_BAD_PARAM;
  if (!still_) return scERR_STI_INIT;
  return scERR_ATTACH;
}

LONG CStiLayer::GetErrorText(char* buf, LONG len) {
  if (!buf || len <= 0) return 0;
  RodEzLayerErrorText(buf, static_cast<size_t>(len), scERR_SYSTEM, {lastSrbStatus_}, RODEZ_MSG_SUPPORT_HINT);
  return 1;
}

RodEzStatus CStiLayer::SelectDevice(RodEzDeviceRecord* rec) {
  if (!rec) return scERR_BAD_PARAM;
  if (DeviceOpen() && std::strcmp(rec->deviceName, kept_.deviceName) == 0 &&
      std::strcmp(rec->portName, kept_.portName) == 0)
    return 0;
  if (DeviceOpen()) CloseDevice(0);
  rec->handle = -1;
  main_ = OpenPort(*rec);
  if (!DeviceOpen()) {
    ClearError();
    return scERR_ATTACH;
  }
  kept_ = *rec;
  return 0;
}

void CStiLayer::CloseDevice(LONG) {
  main_ = readPipe_ = writePipe_ = INVALID_HANDLE_VALUE;
  kept_ = RodEzDeviceRecord{};
  kept_.handle = -1;
}

// Without the service no device is ever open here.
RodEzStatus CStiLayer::ExecScsi(RodEzScsiRequest*) {
  return scERR_NO_ACTIVE_DEVICE;
}
RodEzStatus CStiLayer::ExecScsiChunked(RodEzScsiRequest*, RodEzChunkPlan*, bool) {
  return scERR_NO_ACTIVE_DEVICE;
}
RodEzStatus CStiLayer::UsbControl(RodEzUsbRequest*) {
  return scERR_NO_ACTIVE_DEVICE;
}
RodEzStatus CStiLayer::UsbReadChunked(RodEzUsbRequest*, RodEzUsbRequest*, RodEzChunkPlan*, bool) {
  return scERR_NO_ACTIVE_DEVICE;
}

HANDLE CStiLayer::OpenPort(const RodEzDeviceRecord&) {
  // The scanner drivers' ports come with the Still Image service.
  return INVALID_HANDLE_VALUE;
}

RodEzStatus CStiLayer::RecheckPort() {
  if (!DeviceOpen()) return scERR_NO_ACTIVE_DEVICE;
  HANDLE h = OpenPort(kept_);
  if (h == INVALID_HANDLE_VALUE) {
    kept_ = RodEzDeviceRecord{};
    kept_.handle = -1;
    main_ = INVALID_HANDLE_VALUE;
    return scERR_NO_ACTIVE_DEVICE;
  }
  return 0;
}

void CStiLayer::ClearError() {
  systemErrorFlag_ = 0;
  systemError_ = 0;
  lastSrbStatus_ = 0;
}

}  // namespace rodez
