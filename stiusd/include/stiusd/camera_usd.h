// The still-image driver of the cameras, zrSc2Usd: its class and its escape codes.
//
// The Still Image service loads the driver (an in-process COM server, aggregated into the
// service's device object) for a camera's device and drives it through IStiUSD (sti/sti.h).
// Escapes report each outcome twice: as a RodEzStatus status id (kept, and written to a 2-byte
// output buffer) and as an HRESULT (returned and kept for GetLastError).
#pragma once

#include "winplat/com.h"
#include "winplat/types.h"

// {40071B04-BF33-11D1-BF71-00104B291C47}
inline constexpr CLSID CLSID_CameraUsd = {0x40071B04, 0xBF33, 0x11D1, {0xBF, 0x71, 0x00, 0x10, 0x4B, 0x29, 0x1C, 0x47}};

// Escape codes.
// 200: INQUIRY; inData: 36 bytes for the INQUIRY data (SCSI ports), or null.
inline constexpr DWORD USD_CMD_INQUIRY = 200;
// 201: TEST UNIT READY.
inline constexpr DWORD USD_CMD_TEST_UNIT_READY = 201;
// 202: a RodEzScsiRequest in inData, executed as it stands; bytes transferred into the request.
inline constexpr DWORD USD_CMD_PASS_THROUGH = 202;
// 220: the SCSI scanner driver's port information (SCSISCAN_INFO, 144 bytes) into inData;
// *actual = the bytes returned.
inline constexpr DWORD USD_CMD_GET_SCSI_INFO = 220;

// Sizes the escapes require of the caller's buffers.
inline constexpr DWORD USD_INQUIRY_LENGTH = 36;
inline constexpr DWORD USD_SCSI_INFO_LENGTH = 144;
