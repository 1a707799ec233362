// The device I/O component zr_RodEZ as its callers see it: identifiers, records, the status
// family and the interface IOptocamIO.
//
// Records are exchanged by pointer; the caller owns every record it passes. Records without
// pointers are byte-exact (little-endian); records with pointers have their natural size in this
// build, and their size field must hold that size (RODEZ_SCSI_REQUEST_SIZE, RODEZ_USB_REQUEST_SIZE).
#pragma once

#include <cstddef>
#include <cstdint>

#include "winplat/com.h"
#include "winplat/types.h"

// ---- Identifiers ------------------------------------------------------------------------------

// {40071B80-BF33-11D1-BF71-00104B291C47}
inline constexpr CLSID CLSID_OptocamIO = {0x40071B80, 0xBF33, 0x11D1, {0xBF, 0x71, 0x00, 0x10, 0x4B, 0x29, 0x1C, 0x47}};
// {40071B81-BF33-11D1-BF71-00104B291C47}
inline constexpr IID IID_IOptocamIO = {0x40071B81, 0xBF33, 0x11D1, {0xBF, 0x71, 0x00, 0x10, 0x4B, 0x29, 0x1C, 0x47}};
inline constexpr const char* RODEZ_PROGID = "Veldmark.OptocamIO.1";
inline constexpr const char* RODEZ_VERSION_INDEPENDENT_PROGID = "Veldmark.OptocamIO";
inline constexpr const char* RODEZ_CLASS_NAME = "Veldmark OptocamIO Class";

// ---- Status family ------------------------------------------------------------------------------

// 0 is success; every other value is a message identifier of the component (its text: GetErrorText).
using RodEzStatus = uint16_t;

// The range of the component's statuses, apart from the codes of the programs and the library.
inline constexpr RodEzStatus scERR_FIRST = 10000;
inline constexpr RodEzStatus scERR_LAST = 10099;
inline constexpr bool RodEzIsComponentStatus(long code) {
  return code >= scERR_FIRST && code <= scERR_LAST;
}

inline constexpr RodEzStatus scERR_ASPI_INIT = 10001;
inline constexpr RodEzStatus scERR_STI_INIT = 10002;
inline constexpr RodEzStatus scERR_NO_ADAPTER = 10008;
inline constexpr RodEzStatus scERR_NOT_FOUND = 10009;
inline constexpr RodEzStatus scERR_ATTACH = 10010;
inline constexpr RodEzStatus scERR_NO_ACTIVE_DEVICE = 10011;
inline constexpr RodEzStatus scERR_ASPI_ENTRY = 10017;
inline constexpr RodEzStatus scERR_CHECK_CONDITION = 10024;  // sense data in the request's sense buffer
inline constexpr RodEzStatus scERR_DEVICE_STATUS = 10025;
inline constexpr RodEzStatus scERR_BUSY = 10026;
inline constexpr RodEzStatus scERR_COMPLETED = 10032;
inline constexpr RodEzStatus scERR_BUS_FREE = 10033;
inline constexpr RodEzStatus scERR_PHASE = 10034;
inline constexpr RodEzStatus scERR_ABORT = 10035;
inline constexpr RodEzStatus scERR_ABORT_FAILED = 10036;
inline constexpr RodEzStatus scERR_DATA_TRANSFER = 10037;
inline constexpr RodEzStatus scERR_TIMEOUT_SEL = 10038;
inline constexpr RodEzStatus scERR_TRANSFER_REFUSED = 10039;
inline constexpr RodEzStatus scERR_PARITY = 10040;
inline constexpr RodEzStatus scERR_TIMEOUT_CMD = 10041;
inline constexpr RodEzStatus scERR_TIMEOUT_WAIT = 10042;
inline constexpr RodEzStatus scERR_MESSAGE_REJECT = 10043;
inline constexpr RodEzStatus scERR_BUS_RESET = 10044;
inline constexpr RodEzStatus scERR_REQUEST_SENSE = 10045;
inline constexpr RodEzStatus scERR_NT_TIMEOUT = 10046;
inline constexpr RodEzStatus scERR_NOT_INITIALIZED = 10064;
inline constexpr RodEzStatus scERR_BAD_PARAM = 10065;
inline constexpr RodEzStatus scERR_BAD_ADAPTER = 10066;
inline constexpr RodEzStatus scERR_BAD_COMMAND = 10067;
inline constexpr RodEzStatus scERR_SYSTEM = 10098;
inline constexpr RodEzStatus scERR_ASPI_UNKNOWN = 10099;

// The statuses of a bus without the camera: no host adapter, or no device on one.
inline constexpr bool RodEzIsNoDeviceStatus(long code) {
  return code == scERR_NO_ADAPTER || code == scERR_NOT_FOUND;
}

// Further messages of the component.
inline constexpr UINT RODEZ_MSG_CONNECTION_HINT = 100;
inline constexpr UINT RODEZ_MSG_ASPI_NAME = 101;
inline constexpr UINT RODEZ_MSG_STI_NAME = 102;
inline constexpr UINT RODEZ_MSG_SUPPORT_HINT = 103;

// Bus kinds (RodEzBusKind) and layer kinds (RodEzLayerKind).
using RodEzBusKind = uint16_t;
inline constexpr RodEzBusKind RODEZ_BUS_SCSI = 1;
inline constexpr RodEzBusKind RODEZ_BUS_USB = 2;
inline constexpr RodEzBusKind RODEZ_BUS_SBP2 = 5;
using RodEzLayerKind = int16_t;
inline constexpr RodEzLayerKind RODEZ_LAYER_ASPI = 3;
inline constexpr RodEzLayerKind RODEZ_LAYER_STI = 5;

// Directions of RodEzScsiRequest.
inline constexpr uint16_t RODEZ_DIR_IN = 0;
inline constexpr uint16_t RODEZ_DIR_OUT = 1;
inline constexpr uint16_t RODEZ_DIR_NONE = 3;

// ---- Records ----------------------------------------------------------------------------------

// One device as a layer knows it (148 bytes). ASPI ids: 0x8000 | adapter << 8 | target (negative);
// Still Image ids: the device subtype, positive; 0 = no device.
struct RodEzDeviceRecord {
  int16_t id;
  uint16_t driverFlags;
  int32_t handle;  // -1 when not open; ASPI records leave 0
  uint8_t reserved[10];
  char deviceName[64];
  char portName[66];
};
static_assert(sizeof(RodEzDeviceRecord) == 148);
static_assert(offsetof(RodEzDeviceRecord, deviceName) == 18 && offsetof(RodEzDeviceRecord, portName) == 82);

// What INQUIRY and the layer tell about a device (56 bytes).
struct RodEzDeviceInfo {
  uint16_t size;      // 56 from the Still Image layer, 0 from the ASPI layer
  uint16_t typeMask;  // the camera library asks for 1
  uint16_t busKind;
  uint16_t adapter;  // ASPI host adapter, else 255
  uint16_t target;   // ASPI target, else 255
  char name[38];     // INQUIRY vendor and product joined
  char revision[4];  // not terminated
  uint32_t zero;
};
static_assert(sizeof(RodEzDeviceInfo) == 56);
static_assert(offsetof(RodEzDeviceInfo, name) == 10 && offsetof(RodEzDeviceInfo, revision) == 48);

// One element of a device list; the component allocates lists, FreeDeviceList frees them.
struct RodEzDeviceNode {
  RodEzDeviceNode* next;
  RodEzDeviceRecord record;
  RodEzDeviceInfo info;
  int32_t one;  // always 1
};

// One SCSI command. size must be RODEZ_SCSI_REQUEST_SIZE.
struct RodEzScsiRequest {
  uint16_t size;
  uint16_t cdbLength;  // 1-16 (6, 10 or 12 for the cameras)
  uint8_t* cdb;
  uint8_t* data;
  uint32_t dataLength;
  uint32_t transferred;  // written by the component
  uint16_t direction;    // RODEZ_DIR_IN, RODEZ_DIR_OUT, RODEZ_DIR_NONE
  uint16_t senseLength;
  uint8_t* sense;    // filled on CHECK CONDITION
  uint16_t timeout;  // units of 2 s; 0 = default
  uint8_t reserved[6];
};
inline constexpr uint16_t RODEZ_SCSI_REQUEST_SIZE = sizeof(RodEzScsiRequest);

// Chunks of a chunked transfer (12 bytes).
struct RodEzChunkPlan {
  int32_t count;
  uint32_t chunkLength;
  uint32_t lastLength;
};
static_assert(sizeof(RodEzChunkPlan) == 12);

// One USB request. size must be RODEZ_USB_REQUEST_SIZE.
struct RodEzUsbRequest {
  int16_t size;
  uint16_t flags;  // 2 bulk read, 4 bulk write, else a vendor or control request
  uint8_t bRequest;
  uint8_t bmRequestType;
  uint16_t wIndex;
  uint16_t wValue;
  uint8_t reserved1[2];
  uint8_t* data;
  uint32_t dataLength;
  uint32_t returned;  // written by the component
  uint8_t reserved2[6];
  uint16_t busyTimeout;  // seconds (UsbReadChunked)
  uint8_t reserved3[16];
};
inline constexpr int16_t RODEZ_USB_REQUEST_SIZE = sizeof(RodEzUsbRequest);

// Names and versions of a layer (128 bytes).
struct RodEzLayerInfo {
  int16_t kind;  // in: the layer asked for; out: the layer described
  char layerName[30];
  char libraryVersion[16];
  char componentVersion[16];
  char driverVersion[16];
  char libraryFile[16];
  char componentFile[16];
  char driverFile[16];
};
static_assert(sizeof(RodEzLayerInfo) == 128);

// ---- Interface ----------------------------------------------------------------------------------

// Slots in declaration order after IUnknown's three. Every status is a RodEzStatus; a failure
// inside the component that no other status names (an allocation that fails) is scERR_SYSTEM, and
// methods without a status then do nothing (GetErrorText: 0, the enumerations: no list).
struct IOptocamIO : IUnknown {
  // 3: INQUIRY information of rec's device (negative id: ASPI, else Still Image). Initializes
  //    first. scERR_BAD_PARAM for a null record; else the layer's status.
  STDMETHOD_(RodEzStatus, GetDeviceInfo)(RodEzDeviceInfo* info, RodEzDeviceRecord* rec) = 0;
  // 4: the text of code into buf (at most bufLen bytes, terminated); 1 when code has a text
  //    (10000-10099), else 0 with buf empty.
  STDMETHOD_(LONG, GetErrorText)(char* buf, int16_t code, LONG bufLen) = 0;
  // 5: names and versions of the layer info->kind asks for.
  STDMETHOD_(void, GetLayerInfo)(RodEzLayerInfo* info) = 0;
  // 6: opens both layers on the first call; 0 when either opened, else a layer's status.
  STDMETHOD_(RodEzStatus, Initialize)() = 0;
  // 7: fills rec with the device of that INQUIRY name: 0, scERR_NOT_FOUND (none), scERR_BAD_PARAM
  //    (null record or name).
  STDMETHOD_(RodEzStatus, FindDevice)(RodEzDeviceRecord* rec, const char* name) = 0;
  // 8: both layers' devices of typeMask (and name, when given) as one list in *list; returns the
  //    count. The list stays valid until it is given to FreeDeviceList (or the object goes).
  STDMETHOD_(LONG, EnumDevices)(RodEzDeviceNode** list, int16_t typeMask, const char* name) = 0;
  // 9: frees a list this object handed out; any other pointer is ignored.
  STDMETHOD_(void, FreeDeviceList)(RodEzDeviceNode* list) = 0;
  // 10-13: FindDevice and EnumDevices of one layer (scERR_ASPI_INIT / scERR_STI_INIT when that
  //        layer is not open).
  STDMETHOD_(RodEzStatus, AspiFindDevice)(RodEzDeviceRecord* rec, const char* name) = 0;
  STDMETHOD_(LONG, AspiEnumDevices)(RodEzDeviceNode** list, int16_t typeMask, const char* name) = 0;
  STDMETHOD_(RodEzStatus, StiFindDevice)(RodEzDeviceRecord* rec, const char* name) = 0;
  STDMETHOD_(LONG, StiEnumDevices)(RodEzDeviceNode** list, int16_t typeMask, const char* name) = 0;
  // 14: makes rec's device the current one. scERR_NOT_INITIALIZED before Initialize,
  //     scERR_BAD_PARAM for a null record.
  STDMETHOD_(RodEzStatus, SelectDevice)(RodEzDeviceRecord* rec) = 0;
  // 15: ends the current device (mode 0x8004: the Still Image layer forgets it without closing).
  STDMETHOD_(void, CloseDevice)(LONG mode) = 0;
  // 16: busKind 1: a RodEzScsiRequest through slot 17; 2: a RodEzUsbRequest to UsbControl;
  //     5: a RodEzScsiRequest to the Still Image layer. Other kinds: scERR_BAD_PARAM.
  STDMETHOD_(RodEzStatus, ExecBusRequest)(int16_t busKind, void* request) = 0;
  // 17: one SCSI command on the current device. scERR_NOT_INITIALIZED before Initialize;
  //     scERR_BAD_PARAM for a null request, a wrong size field or a CDB length of 0 or above 16;
  //     scERR_CHECK_CONDITION with the sense in req->sense.
  STDMETHOD_(RodEzStatus, ExecScsi)(RodEzScsiRequest* req) = 0;
  // 18: one USB request on the current device (Still Image layer).
  STDMETHOD_(RodEzStatus, UsbControl)(RodEzUsbRequest* req) = 0;
  // 19: the command once per chunk of plan, the data pointer advancing by the chunk length.
  STDMETHOD_(RodEzStatus, ExecScsiChunked)(RodEzScsiRequest* req, RodEzChunkPlan* plan) = 0;
  // 20: vendor request and bulk read per chunk (Still Image layer, USB).
  STDMETHOD_(RodEzStatus, UsbReadChunked)
  (RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq, RodEzChunkPlan* plan) = 0;
  // 21, 22: as 19 and 20 with every chunk going to the same buffer.
  STDMETHOD_(RodEzStatus, ExecScsiChunkedOneBuffer)(RodEzScsiRequest* req, RodEzChunkPlan* plan) = 0;
  STDMETHOD_(RodEzStatus, UsbReadChunkedOneBuffer)
  (RodEzUsbRequest* vendorReq, RodEzUsbRequest* readReq, RodEzChunkPlan* plan) = 0;
};
