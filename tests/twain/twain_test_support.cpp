/*
 * Drives the TWAIN source through its entry point as an application would. The container builders
 * put the fields out byte by byte, low byte first; SetCap copies such bytes into the manager's
 * memory and sends them, and GetCap decodes what comes back. The fixture hands its own source to
 * the TWAIN layer for the length of one test. OpenWithCamera shows the order of a session: cameras
 * configured, source opened, then its settings changed.
 */
#include "twain_test_support.h"

#include "camera/exposure.h"

namespace twaintest {

namespace {

void Put16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  // 0x12345678 goes out as 78 56 34 12, whatever the byte order of the host.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A type not listed counts as two bytes, strings and frames included, so the array and enumeration
// helpers suit numeric items only.
size_t Size(TW_UINT16 type) {
  switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8:
      return 1;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
      return 4;
    default:
      return 2;
  }
}
void PutItem(std::vector<uint8_t>* out, TW_UINT16 type, uint32_t v) {
  switch (Size(type)) {
    case 1:
      out->push_back(static_cast<uint8_t>(v));
      break;
    case 4:
      Put32(out, v);
      break;
    default:
      Put16(out, static_cast<uint16_t>(v));
  }
}
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
  // The top byte is widened to unsigned before the shift; as a promoted int, a value from 0x80 up
  // would run into the sign bit.
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
// The bytes FE FF give -2 as TWTY_INT16 but 65534 as TWTY_UINT16. A TWTY_FIX32 comes back as its
// raw 32 bits, not as a scaled number.
int32_t GetItem(const uint8_t* p, TW_UINT16 type) {
  switch (type) {
    case TWTY_INT16:
      return static_cast<int16_t>(Get16(p));
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
      return static_cast<int32_t>(Get32(p));
    default:
      return Get16(p);
  }
}

}  // namespace

TW_IDENTITY ApplicationIdentity(TW_UINT32 id, const char* name, const char* maker) {
  TW_IDENTITY a{};
  a.Id = id;
  a.ProtocolMajor = 2;
  a.ProtocolMinor = 4;
  a.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2 | DF_DSM2;
  // The record starts zeroed and the copy stops one byte short, so a name that is too long is cut
  // but still terminated.
  std::strncpy(a.Manufacturer, maker, sizeof a.Manufacturer - 1);
  std::strncpy(a.ProductFamily, "Tests", sizeof a.ProductFamily - 1);
  std::strncpy(a.ProductName, name, sizeof a.ProductName - 1);
  return a;
}

TW_HANDLE Container(const std::vector<uint8_t>& bytes) {
  TW_HANDLE h = FakeManager::Allocate(static_cast<TW_UINT32>(bytes.size()));
  std::memcpy(h, bytes.data(), bytes.size());
  return h;
}

std::vector<uint8_t> OneValue(TW_UINT16 type, TW_UINT32 item) {
  std::vector<uint8_t> out;
  Put16(&out, type);
  Put32(&out, item);  // the item stands in the 32-bit field, its low bytes first
  return out;
}

std::vector<uint8_t> ArrayOf(TW_UINT16 type, const std::vector<uint32_t>& items, uint32_t numItems) {
  std::vector<uint8_t> out;
  Put16(&out, type);
  // ~0u means the real count. Another value is written as given, so a header can disagree with its
  // items: two TWTY_UINT16 items with numItems 5 make 10 bytes that claim five items.
  Put32(&out, numItems == ~0u ? static_cast<uint32_t>(items.size()) : numItems);
  for (uint32_t v : items) PutItem(&out, type, v);
  return out;
}

std::vector<uint8_t> EnumerationOf(TW_UINT16 type, const std::vector<uint32_t>& items, uint32_t current,
                                   uint32_t def, uint32_t numItems) {
  std::vector<uint8_t> out;
  Put16(&out, type);
  Put32(&out, numItems == ~0u ? static_cast<uint32_t>(items.size()) : numItems);
  Put32(&out, current);
  Put32(&out, def);
  for (uint32_t v : items) PutItem(&out, type, v);
  return out;
}

std::vector<uint8_t> RangeOf(TW_UINT16 type, uint32_t min, uint32_t max, uint32_t step, uint32_t def, uint32_t cur) {
  std::vector<uint8_t> out;
  Put16(&out, type);
  // Range fields take 32 bits each whatever the item type, so the container is 2 + 5 * 4 = 22
  // bytes long.
  for (uint32_t v : {min, max, step, def, cur}) Put32(&out, v);
  return out;
}

TwainTest::TwainTest() {
  // The list is static and outlives each fixture; without this a test would see the notifications
  // of the one before.
  FakeManager::received.clear();
  twResetSource(&source_);
}

TwainTest::~TwainTest() {
  twResetSource(nullptr);  // frees the images the source still holds
}

void TwainTest::Cameras(const std::string& model, const kmvsim::Scene& scene) {
  sim_.Configure({testsupport::SimCamera(model, 0, 2, apptest::kSimSerial)});
  kmvsim::SetScene(sim_.At(0, 2), scene);
}

TW_UINT16 TwainTest::Open(TW_IDENTITY* origin) {
  if (!origin) origin = &app_;
  TW_ENTRYPOINT e = FakeManager::Entries();
  // The entries go first, and a refusal is returned as it is, without trying MSG_OPENDS.
  const TW_UINT16 rc = CallFrom(origin, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &e);
  if (rc != TWRC_SUCCESS) return rc;
  dsId_ = twOwnIdentity();
  dsId_.Id = 42;
  return CallFrom(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &dsId_);
}

void TwainTest::OpenWithCamera() {
  Cameras();
  ASSERT_EQ(Open(), TWRC_SUCCESS) << ::testing::PrintToString(Texts());
  QuickCaptures();
}

void TwainTest::QuickCaptures() {
  KmvSettings& s = source_.core.app.settings;
  s.Resolution = RXT_MODE_QUARTER;
  s.ShutterSpeedIdx = 0;
  s.NumberLiteFrame = 0;
  s.UseMultiFrame = 0;
}

TW_UINT16 TwainTest::Condition(TW_IDENTITY* origin) {
  TW_STATUS status{};
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value.
  EXPECT_EQ(CallFrom(origin ? origin : &app_, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
  return status.ConditionCode;
}

TW_UINT16 TwainTest::Enable(bool showUi) {
  TW_USERINTERFACE ui{static_cast<TW_BOOL>(showUi), 1, nullptr};
  return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

std::vector<TW_UINT16> TwainTest::Notified() const {
  std::vector<TW_UINT16> out;
  for (const auto& n : FakeManager::received) out.push_back(n.msg);
  return out;
}

CapAnswer TwainTest::GetCap(TW_UINT16 capId, TW_UINT16 msg) {
  CapAnswer a;
  TW_CAPABILITY cap{capId, TWON_DONTCARE16, nullptr};
  a.rc = Call(DG_CONTROL, DAT_CAPABILITY, msg, &cap);
  // On this path only rc, and nothing of the container, is filled in.
  if (a.rc != TWRC_SUCCESS || !cap.hContainer) return a;
  a.conType = cap.ConType;
  const auto* p = static_cast<const uint8_t*>(cap.hContainer);
  a.itemType = Get16(p);
  switch (cap.ConType) {
    case TWON_ONEVALUE:
      if (a.itemType >= TWTY_STR32 && a.itemType <= TWTY_STR255) {
        a.text = reinterpret_cast<const char*>(p + 2);
      } else if (a.itemType == TWTY_FRAME) {
        std::memcpy(&a.frame, p + 2, sizeof a.frame);
      } else {
        // The same four bytes are kept both as an integer and as a TW_FIX32; itemType tells the
        // test which one to read.
        a.items.push_back(GetItem(p + 2, a.itemType));
        std::memcpy(&a.fix, p + 2, 4);
      }
      break;
    case TWON_ARRAY:
      // Items follow the 2-byte type and 4-byte count: TWTY_UINT16 item 2 is at 6 + 2 * 2 = 10.
      for (uint32_t i = 0; i < Get32(p + 2); ++i) a.items.push_back(GetItem(p + 6 + i * Size(a.itemType), a.itemType));
      break;
    case TWON_ENUMERATION:
      a.currentIndex = Get32(p + 6);
      a.defaultIndex = Get32(p + 10);
      // Two more 32-bit fields, the current and default indexes, push the first item to offset 14.
      for (uint32_t i = 0; i < Get32(p + 2); ++i) a.items.push_back(GetItem(p + 14 + i * Size(a.itemType), a.itemType));
      break;
    default:
      break;
  }
  // The length comes from the manager's record of the block, which Free erases, so the copy has to
  // be made first.
  a.bytes.assign(p, p + FakeManager::sizes[Val(cap.hContainer)]);
  FakeManager::Free(cap.hContainer);  // the application owns the container
  return a;
}

TW_UINT16 TwainTest::SetCap(TW_UINT16 capId, TW_UINT16 conType, const std::vector<uint8_t>& container) {
  TW_CAPABILITY cap{capId, conType, Container(container)};
  const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
  FakeManager::Free(cap.hContainer);
  return rc;
}

}  // namespace twaintest
