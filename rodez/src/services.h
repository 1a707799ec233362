// Service routines and process-wide state of the component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "rodez/optocamio.h"
#include "winplat/com.h"
#include "winplat/types.h"

namespace rodez {

// The component's own module (kept at process attach).
HMODULE ComponentModule();
void SetComponentModule(HMODULE module);

// Object and lock counts of the server.
winplat::ServerCounts& ComponentCounts();

// WinVersionCode of a GetVersionExA answer (ok = its result).
uint16_t WinVersionCodeOf(BOOL ok, const OSVERSIONINFOA& v);
// The code of the platform this runs on.
uint16_t WinVersionCode();

// Copies message id into buffer (at most size bytes with the NUL) from the message module:
// "zrRodEZ.irf" in the component's folder when present, else the component itself; texts the
// message module lacks come from the component. Returns the length, 0 when there is no text.
int RodEzLoadMessage(UINT id, char* buffer, int size);
// Forgets the message module chosen (tests of the message file).
void ResetMessageModule();

// The "Missing resource string" text of code, bounded to size bytes.
void RodEzFormatMissingText(char* buffer, size_t size, int code);
// Appends message id to the text in buffer within size bytes.
void RodEzAppendMessage(char* buffer, size_t size, UINT id);

// Formats a message text (which a message file may replace) with integer arguments: only the
// conversions d, i, u, x and X (with flags and a width) take an argument; any other conversion is
// copied as it stands, so a text cannot make the formatting read what was not passed.
void RodEzFormatMessage(char* buffer, size_t size, const char* format, std::initializer_list<long> args);

// A layer's unknown-error text: message id formatted with args, then the hint message, within
// size bytes; the missing-text message of id when there is no such message.
void RodEzLayerErrorText(char* buffer, size_t size, UINT id, std::initializer_list<long> args, UINT hint);

// Version text of a module file ("2.1", "2.1.3", "2.1.0.5", with "b" for pre-release builds)
// into out (size bytes, cut to fit); 1 when the file has version information, else 0 and "".
int RodEzGetVersionText(const char* path, char* out, size_t size);
// The text of a fixed file version (used by RodEzGetVersionText).
void RodEzFormatVersion(DWORD ms, DWORD ls, DWORD flags, char* out, size_t size);

// Joins INQUIRY vendor and product (bytes 8-31 of the INQUIRY data, 24 bytes) into out (38 bytes).
void RodEzFormatInquiryName(char* out, const uint8_t* vendorAndProduct);

// The INQUIRY both layers send to name a device: CDB 12h 00 00 00 24h 00, 36 bytes in, 18 bytes
// of sense; `request` points at the members.
struct RodEzInquiry {
  uint8_t cdb[6] = {0x12, 0, 0, 0, 0x24, 0};
  uint8_t data[36] = {};
  uint8_t sense[18] = {};
  RodEzScsiRequest request{};

  RodEzInquiry();
  RodEzInquiry(const RodEzInquiry&) = delete;
  RodEzInquiry& operator=(const RodEzInquiry&) = delete;
  // The revision (bytes 32-35) and the name (bytes 8-31) of the answer into info.
  void FillInfo(RodEzDeviceInfo* info) const;
};

// Frees every node of a list; returns nullptr.
RodEzDeviceNode* RodEzFreeNodeList(RodEzDeviceNode* first);
// A zero-filled node.
RodEzDeviceNode* RodEzNewNode();
// Appends a node of record and info at *tail (the list's last next field); returns the new node's
// next field, the list's new tail.
RodEzDeviceNode** RodEzAppendNode(RodEzDeviceNode** tail, const RodEzDeviceRecord& record, const RodEzDeviceInfo& info);

// Empties a device record: no device, no handle (-1).
void ClearDeviceRecord(RodEzDeviceRecord* rec);

// Copies text into a fixed field, cut to fit and terminated.
void CopyField(char* field, size_t size, const char* text);

// A system library a layer uses, found on the search path or registered: when found, its version
// text into version and its name into file (fields of versionSize and fileSize bytes); else both
// are left as they are.
void NoteLayerLibrary(const char* name, char* version, size_t versionSize, char* file, size_t fileSize);

}  // namespace rodez
