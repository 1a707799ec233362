// The records and interface callers rely on, against their byte layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rodez/optocamio.h"

namespace {

// Copies the object's memory as it lies, padding included, so the tests zero-initialize a record
// before filling it.
template <class T>
std::vector<uint8_t> BytesOf(const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  return {p, p + sizeof value};
}

}  // namespace

// The offsets also fix the field widths: the layer name has 32 - 2 = 30 bytes, and the six fields
// after it 16 each, which ends at 32 + 6 * 16 = 128.
TEST(RodezRecords, ByteExactRecordsHaveTheirSizes) {
  EXPECT_EQ(sizeof(RodEzDeviceRecord), 148u);
  EXPECT_EQ(sizeof(RodEzDeviceInfo), 56u);
  EXPECT_EQ(sizeof(RodEzChunkPlan), 12u);
  EXPECT_EQ(sizeof(RodEzLayerInfo), 128u);
  EXPECT_EQ(offsetof(RodEzLayerInfo, layerName), 2u);
  EXPECT_EQ(offsetof(RodEzLayerInfo, libraryVersion), 32u);
  EXPECT_EQ(offsetof(RodEzLayerInfo, componentVersion), 48u);
  EXPECT_EQ(offsetof(RodEzLayerInfo, driverVersion), 64u);
  EXPECT_EQ(offsetof(RodEzLayerInfo, libraryFile), 80u);
  EXPECT_EQ(offsetof(RodEzLayerInfo, componentFile), 96u);
  EXPECT_EQ(offsetof(RodEzLayerInfo, driverFile), 112u);
}

// These records grow with the pointer width, so no absolute size is checked, only that the size
// constants match and the fields keep their order.
TEST(RodezRecords, PointerRecordsCarryTheirOwnSize) {
  EXPECT_EQ(RODEZ_SCSI_REQUEST_SIZE, sizeof(RodEzScsiRequest));
  EXPECT_EQ(static_cast<size_t>(RODEZ_USB_REQUEST_SIZE), sizeof(RodEzUsbRequest));
  // Field order is kept; pointers have their natural width.
  EXPECT_LT(offsetof(RodEzScsiRequest, cdbLength), offsetof(RodEzScsiRequest, cdb));
  EXPECT_LT(offsetof(RodEzScsiRequest, data), offsetof(RodEzScsiRequest, dataLength));
  EXPECT_LT(offsetof(RodEzScsiRequest, senseLength), offsetof(RodEzScsiRequest, sense));
  EXPECT_LT(offsetof(RodEzScsiRequest, sense), offsetof(RodEzScsiRequest, timeout));
  EXPECT_LT(offsetof(RodEzUsbRequest, wValue), offsetof(RodEzUsbRequest, data));
  EXPECT_LT(offsetof(RodEzUsbRequest, returned), offsetof(RodEzUsbRequest, busyTimeout));
  // The node begins with its link, and both records follow without padding: with 8-byte pointers
  // they start at 8 and 156, and the last field at 212.
  EXPECT_EQ(offsetof(RodEzDeviceNode, record), sizeof(void*));
  EXPECT_EQ(offsetof(RodEzDeviceNode, info), sizeof(void*) + 148);
  EXPECT_EQ(offsetof(RodEzDeviceNode, one), sizeof(void*) + 148 + 56);
}

TEST(RodezRecords, DeviceRecordBytes) {
  RodEzDeviceRecord r{};
  r.id = static_cast<int16_t>(0x8205);
  r.driverFlags = 0x2001;
  r.handle = -1;
  std::strcpy(r.deviceName, "dev");
  std::strcpy(r.portName, "\\\\.\\UsbScan0");
  std::vector<uint8_t> expected(148, 0);
  // Little-endian: the id 0x8205 is stored as 05 82, the flags 0x2001 as 01 20, and the handle -1
  // as four FF bytes.
  const uint8_t head[] = {0x05, 0x82, 0x01, 0x20, 0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(head), std::end(head), expected.begin());
  // The device name starts at 18 and the port name 64 bytes later, at 82. Everything not written
  // here, terminators included, must be zero.
  std::memcpy(&expected[18], "dev", 3);
  std::memcpy(&expected[82], "\\\\.\\UsbScan0", 12);
  EXPECT_EQ(BytesOf(r), expected);
}

TEST(RodezRecords, DeviceInfoBytes) {
  RodEzDeviceInfo i{};
  i.size = 56;
  i.typeMask = 3;
  i.busKind = 1;
  i.adapter = 2;
  i.target = 5;
  std::strcpy(i.name, "VELDMARK KMV 3K");
  std::memcpy(i.revision, "3.10", 4);
  std::vector<uint8_t> expected(56, 0);
  // Five 16-bit fields in declaration order, low byte first; the name follows directly at offset
  // 10.
  const uint8_t head[] = {56, 0, 3, 0, 1, 0, 2, 0, 5, 0};
  std::copy(std::begin(head), std::end(head), expected.begin());
  std::memcpy(&expected[10], "VELDMARK KMV 3K", 15);
  // The revision is copied as four characters, without a terminator.
  std::memcpy(&expected[48], "3.10", 4);
  EXPECT_EQ(BytesOf(i), expected);
}

TEST(RodezRecords, ChunkPlanBytes) {
  RodEzChunkPlan p{3, 0x10000, 0x1234};
  // Three 32-bit values, low byte first: 0x10000 becomes 00 00 01 00 and 0x1234 becomes 34 12 00
  // 00.
  EXPECT_EQ(BytesOf(p), std::vector<uint8_t>({3, 0, 0, 0, 0, 0, 1, 0, 0x34, 0x12, 0, 0}));
}

// The two identifiers differ only in the last digit of the first group, so they are easy to swap
// by mistake.
TEST(RodezRecords, IdentifiersAreTheComponentsOwn) {
  EXPECT_EQ(winplat::GuidToString(CLSID_OptocamIO), "{40071B80-BF33-11D1-BF71-00104B291C47}");
  EXPECT_EQ(winplat::GuidToString(IID_IOptocamIO), "{40071B81-BF33-11D1-BF71-00104B291C47}");
}

namespace {
// The table slot a virtual member function occupies (Itanium C++ ABI: a pointer to a virtual
// member holds 1 + its byte offset in the table).
template <class F>
size_t SlotOf(F f) {
  // The two words of a member function pointer in this ABI; only the first is needed for the slot.
  struct Rep {
    uintptr_t ptr;
    ptrdiff_t adj;
  };
  static_assert(sizeof(F) == sizeof(Rep));
  Rep rep;
  // A member function pointer cannot be cast to an integer, so its bytes are copied.
  std::memcpy(&rep, &f, sizeof rep);
  EXPECT_EQ(rep.ptr & 1, 1u) << "not virtual";
  // With 8-byte pointers, slot 14 is held as 1 + 14 * 8 = 113, and (113 - 1) / 8 gives 14 again.
  return (rep.ptr - 1) / sizeof(void*);
}
}  // namespace

// Compiled callers reach a method by its slot alone, so moving or inserting one would make them
// call the wrong method. The first three slots are those COM fixes for IUnknown.
TEST(RodezRecords, InterfaceSlotsInOrder) {
  EXPECT_EQ(SlotOf(&IOptocamIO::QueryInterface), 0u);
  EXPECT_EQ(SlotOf(&IOptocamIO::AddRef), 1u);
  EXPECT_EQ(SlotOf(&IOptocamIO::Release), 2u);
  EXPECT_EQ(SlotOf(&IOptocamIO::GetDeviceInfo), 3u);
  EXPECT_EQ(SlotOf(&IOptocamIO::GetErrorText), 4u);
  EXPECT_EQ(SlotOf(&IOptocamIO::GetLayerInfo), 5u);
  EXPECT_EQ(SlotOf(&IOptocamIO::Initialize), 6u);
  EXPECT_EQ(SlotOf(&IOptocamIO::FindDevice), 7u);
  EXPECT_EQ(SlotOf(&IOptocamIO::EnumDevices), 8u);
  EXPECT_EQ(SlotOf(&IOptocamIO::FreeDeviceList), 9u);
  EXPECT_EQ(SlotOf(&IOptocamIO::AspiFindDevice), 10u);
  EXPECT_EQ(SlotOf(&IOptocamIO::AspiEnumDevices), 11u);
  EXPECT_EQ(SlotOf(&IOptocamIO::StiFindDevice), 12u);
  EXPECT_EQ(SlotOf(&IOptocamIO::StiEnumDevices), 13u);
  EXPECT_EQ(SlotOf(&IOptocamIO::SelectDevice), 14u);
  EXPECT_EQ(SlotOf(&IOptocamIO::CloseDevice), 15u);
  EXPECT_EQ(SlotOf(&IOptocamIO::ExecBusRequest), 16u);
  EXPECT_EQ(SlotOf(&IOptocamIO::ExecScsi), 17u);
  EXPECT_EQ(SlotOf(&IOptocamIO::UsbControl), 18u);
  EXPECT_EQ(SlotOf(&IOptocamIO::ExecScsiChunked), 19u);
  EXPECT_EQ(SlotOf(&IOptocamIO::UsbReadChunked), 20u);
  EXPECT_EQ(SlotOf(&IOptocamIO::ExecScsiChunkedOneBuffer), 21u);
  EXPECT_EQ(SlotOf(&IOptocamIO::UsbReadChunkedOneBuffer), 22u);
}
