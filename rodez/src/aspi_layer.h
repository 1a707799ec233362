// The ASPI layer: SCSI devices through the ASPI library, loaded by name.
#pragma once

#include <string>

#include "aspi/wnaspi32.h"
#include "aspi_status.h"
#include "layer.h"
#include "winplat/module.h"

namespace rodez {

// ASPI device ids: 0x8000 | adapter << 8 | target.
constexpr int16_t AspiDeviceId(int adapter, int target) {
  return static_cast<int16_t>(0x8000 | ((adapter & 0x0F) << 8) | (target & 0xFF));
}

class CAspiLayer : public CRodEzLayer {
 public:
  static constexpr int kMaxAdapters = 16;  // the id has four bits for the adapter

  explicit CAspiLayer(std::string libraryName = "WNASPI32.DLL");
  ~CAspiLayer() override;

  // 0; scERR_ASPI_INIT library missing; scERR_ASPI_ENTRY entry missing; scERR_NO_ADAPTER no
  // adapter.
  [[nodiscard]] RodEzStatus Open() override;
  [[nodiscard]] RodEzStatus FindDevice(RodEzDeviceRecord* rec, const char* name) override;
  void GetLayerInfo(RodEzLayerInfo* info) override;
  LONG EnumDevices(RodEzDeviceNode** list, int16_t typeMask, const char* name) override;
  // INQUIRY of rec's id into info (info may be null).
  [[nodiscard]] RodEzStatus GetDeviceInfo(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) override;
  LONG GetErrorText(char* buf, LONG len) override;
  [[nodiscard]] RodEzStatus SelectDevice(RodEzDeviceRecord* rec) override;
  void CloseDevice(LONG mode) override;
  [[nodiscard]] RodEzStatus ExecScsi(RodEzScsiRequest* req) override;
  [[nodiscard]] RodEzStatus ExecScsiChunked(RodEzScsiRequest* req, RodEzChunkPlan* plan, bool oneBuffer) override;

  // INQUIRY of a device id into info (zeroed first when given). A BUSY answer is asked again, up
  // to six times in all, 400 ms apart.
  [[nodiscard]] RodEzStatus Inquiry(int16_t id, RodEzDeviceInfo* info);

  int16_t CurrentId() const { return currentId_; }
  bool SpecialProduct() const { return specialProduct_ != 0; }
  const AspiLastStatus& LastStatus() const { return last_; }
  uint16_t AdapterCount() const { return adapterCount_; }

 private:
  struct AdapterDescription {
    char identifier[17];
    int maxTargets;
  };
  [[nodiscard]] RodEzStatus HaInquiry(int adapter, AdapterDescription* out);
  [[nodiscard]] RodEzStatus ExecSrb(RodEzScsiRequest* req, int16_t id);

  std::string libraryName_;
  HMODULE library_ = nullptr;
  uint16_t adapterCount_ = 0;
  SRB_ExecSCSICmd srb_{};  // the request block of the command in progress
  AspiLastStatus last_;
  int16_t currentId_ = 0;
  uint16_t specialProduct_ = 0;
  SendASPI32CommandProc send_ = nullptr;
};

}  // namespace rodez
