// Capability negotiation: the containers the source builds, the application's containers it reads
// (items by their own type, FIX32 with its fraction, containers that lie about their size), and
// what MSG_SET, MSG_RESET and the other messages change.
#include <string>
#include <vector>

#include "twain_test_support.h"
#include "winplat/globalmem.h"
#include "winplat/profile.h"

namespace {

using namespace twaintest;

class TwainCapabilities : public TwainTest {
 protected:
  void SetUp() override { OpenWithCamera(); }
  // The FIX32 bits of a real.
  static uint32_t Fix(TW_INT16 whole, TW_UINT16 frac) { return static_cast<uint16_t>(whole) | uint32_t{frac} << 16; }
};

TEST_F(TwainCapabilities, ContainersOfEveryKind) {
  CapAnswer mech = GetCap(ICAP_XFERMECH);
  ASSERT_EQ(mech.rc, TWRC_SUCCESS);
  EXPECT_EQ(mech.conType, TWON_ENUMERATION);
  EXPECT_EQ(mech.itemType, TWTY_UINT16);
  EXPECT_EQ(mech.items, (std::vector<int32_t>{TWSX_NATIVE, TWSX_MEMORY}));
  EXPECT_EQ(mech.currentIndex, 0u);
  EXPECT_EQ(mech.defaultIndex, 0u);
  CapAnswer current = GetCap(ICAP_XFERMECH, MSG_GETCURRENT);
  EXPECT_EQ(current.conType, TWON_ONEVALUE);
  EXPECT_EQ(current.items, std::vector<int32_t>{TWSX_NATIVE});

  CapAnswer supported = GetCap(CAP_SUPPORTEDCAPS);
  EXPECT_EQ(supported.conType, TWON_ARRAY);
  EXPECT_EQ(supported.itemType, TWTY_UINT16);
  EXPECT_EQ(supported.items,
            (std::vector<int32_t>{CAP_AUTHOR, CAP_EXTENDEDCAPS, CAP_SUPPORTEDCAPS, CAP_XFERCOUNT, ICAP_BITORDER,
                                  ICAP_COMPRESSION, ICAP_MAXFRAMES, ICAP_ORIENTATION, ICAP_PHYSICALWIDTH,
                                  ICAP_PHYSICALHEIGHT, ICAP_PIXELFLAVOR, ICAP_PIXELTYPE, ICAP_PLANARCHUNKY, ICAP_UNITS,
                                  ICAP_XFERMECH, CAP_INDICATORS}));
  // Every capability listed answers MSG_GET.
  for (int32_t id : supported.items) EXPECT_EQ(GetCap(static_cast<TW_UINT16>(id)).rc, TWRC_SUCCESS) << id;

  CapAnswer author = GetCap(CAP_AUTHOR);
  EXPECT_EQ(author.conType, TWON_ONEVALUE);
  EXPECT_EQ(author.itemType, TWTY_STR128);
  EXPECT_EQ(author.text, "Veldmark KMV 2");  // the text itself, in the container

  CapAnswer count = GetCap(CAP_XFERCOUNT);
  EXPECT_EQ(count.itemType, TWTY_INT16);
  EXPECT_EQ(count.items, std::vector<int32_t>{-1});
  CapAnswer units = GetCap(ICAP_UNITS, MSG_GETDEFAULT);
  EXPECT_EQ(units.items, std::vector<int32_t>{TWUN_PIXELS});
  EXPECT_EQ(GetCap(ICAP_UNITS).items, std::vector<int32_t>{TWUN_INCHES});
  CapAnswer width = GetCap(ICAP_PHYSICALWIDTH);
  EXPECT_EQ(width.itemType, TWTY_FIX32);
  CapAnswer indicators = GetCap(CAP_INDICATORS);
  EXPECT_EQ(indicators.itemType, TWTY_BOOL);
  EXPECT_EQ(indicators.items, std::vector<int32_t>{1});

  CapAnswer extended = GetCap(CAP_EXTENDEDCAPS);
  EXPECT_EQ(extended.items, (std::vector<int32_t>{ICAP_XFERMECH, CAP_XFERCOUNT}));
}

TEST_F(TwainCapabilities, OneValueSettings) {
  struct Case {
    TW_UINT16 cap;
    TW_UINT16 type;
    TW_UINT32 item;
    TW_UINT16 rc;
    TW_UINT16 code;
  };
  const Case cases[] = {
      {ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY, TWRC_SUCCESS, TWCC_SUCCESS},
      {ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW, TWRC_FAILURE, TWCC_BADVALUE},  // exact values only
      {ICAP_XFERMECH, TWTY_UINT32, TWSX_MEMORY, TWRC_SUCCESS, TWCC_SUCCESS},  // a 32-bit item read as 32 bits
      {ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE, TWRC_FAILURE, TWCC_BADVALUE},
      {CAP_XFERCOUNT, TWTY_INT16, 5, TWRC_SUCCESS, TWCC_SUCCESS},
      {CAP_XFERCOUNT, TWTY_INT32, 70000, TWRC_FAILURE, TWCC_BADVALUE},  // beyond 16 bits
      {ICAP_COMPRESSION, TWTY_UINT16, TWCP_NONE, TWRC_SUCCESS, TWCC_SUCCESS},
      {ICAP_COMPRESSION, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_BADVALUE},
      {ICAP_PHYSICALWIDTH, TWTY_FIX32, Fix(800, 0), TWRC_FAILURE, TWCC_BADVALUE},  // read-only
      {CAP_SUPPORTEDCAPS, TWTY_UINT16, CAP_AUTHOR, TWRC_FAILURE, TWCC_BADVALUE},
      {CAP_AUTHOR, TWTY_STR128, 0x41, TWRC_FAILURE, TWCC_BADVALUE},
      {CAP_INDICATORS, TWTY_BOOL, 0, TWRC_SUCCESS, TWCC_SUCCESS},
      {CAP_INDICATORS, TWTY_BOOL, 2, TWRC_FAILURE, TWCC_BADVALUE},
      {ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS, TWRC_FAILURE, TWCC_BADVALUE},
      {ICAP_XRESOLUTION, TWTY_FIX32, Fix(300, 0), TWRC_FAILURE, TWCC_BADCAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cap " << c.cap << " item " << c.item);
    EXPECT_EQ(SetCap(c.cap, TWON_ONEVALUE, OneValue(c.type, c.item)), c.rc);
    EXPECT_EQ(Condition(), c.code);
  }
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT).items, std::vector<int32_t>{TWPT_GRAY});
  EXPECT_EQ(GetCap(ICAP_XFERMECH, MSG_GETCURRENT).items, std::vector<int32_t>{TWSX_MEMORY});
  EXPECT_EQ(GetCap(CAP_XFERCOUNT).items, std::vector<int32_t>{5});
  EXPECT_FALSE(twIndicatorsOn());
  EXPECT_EQ(GetCap(ICAP_UNITS).items, std::vector<int32_t>{TWUN_INCHES});
}

TEST_F(TwainCapabilities, UnitsDecideThePhysicalSize) {
  ASSERT_EQ(SetCap(ICAP_UNITS, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWUN_PIXELS)), TWRC_SUCCESS);
  CapAnswer width = GetCap(ICAP_PHYSICALWIDTH), height = GetCap(ICAP_PHYSICALHEIGHT);
  EXPECT_EQ(width.fix.Whole, 800);
  EXPECT_EQ(width.fix.Frac, 0);
  EXPECT_EQ(height.fix.Whole, 600);
  ASSERT_EQ(SetCap(ICAP_UNITS, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWUN_INCHES)), TWRC_SUCCESS);
  EXPECT_EQ(GetCap(ICAP_PHYSICALWIDTH).fix.Whole, 0);
}

TEST_F(TwainCapabilities, FixedPointValuesAreRoundedWithTheirSign) {
  struct Case {
    TW_INT16 whole;
    TW_UINT16 frac;
    int32_t value;
    TW_UINT16 rc;
  };
  const Case cases[] = {
      {3, 0, 3, TWRC_SUCCESS},
      {2, 0x8000, 3, TWRC_CHECKSTATUS},       // 2.5
      {2, 0x4000, 2, TWRC_CHECKSTATUS},       // 2.25
      {-1, 0x8000, -1, TWRC_CHECKSTATUS},     // -1 + 0.5 = -0.5
      {-3, 0xC000, -2, TWRC_CHECKSTATUS},     // -3 + 0.75 = -2.25
      {-3, 0x4000, -3, TWRC_CHECKSTATUS},     // -2.75
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.whole << " + " << c.frac << "/65536");
    EXPECT_EQ(SetCap(CAP_XFERCOUNT, TWON_ONEVALUE, OneValue(TWTY_FIX32, Fix(c.whole, c.frac))), c.rc);
    EXPECT_EQ(GetCap(CAP_XFERCOUNT).items, std::vector<int32_t>{c.value});
  }
}

TEST_F(TwainCapabilities, ListsNarrowTheEnumerations) {
  ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ENUMERATION, EnumerationOf(TWTY_UINT16, {TWPT_GRAY}, 0, 0)), TWRC_SUCCESS);
  CapAnswer pixel = GetCap(ICAP_PIXELTYPE);
  EXPECT_EQ(pixel.items, std::vector<int32_t>{TWPT_GRAY});
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT).items, std::vector<int32_t>{TWPT_GRAY});
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETDEFAULT).items, std::vector<int32_t>{TWPT_GRAY});
  // An item that is not offered: the rest is kept and the application told to look.
  EXPECT_EQ(SetCap(ICAP_XFERMECH, TWON_ARRAY, ArrayOf(TWTY_UINT32, {TWSX_MEMORY, TWSX_FILE})), TWRC_CHECKSTATUS);
  EXPECT_EQ(GetCap(ICAP_XFERMECH).items, std::vector<int32_t>{TWSX_MEMORY});
  EXPECT_EQ(GetCap(ICAP_XFERMECH, MSG_GETCURRENT).items, std::vector<int32_t>{TWSX_MEMORY});
  // Nothing left: the capability goes back to its reset values.
  EXPECT_EQ(SetCap(ICAP_XFERMECH, TWON_ARRAY, ArrayOf(TWTY_UINT16, {TWSX_FILE})), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  EXPECT_EQ(GetCap(ICAP_XFERMECH).items, (std::vector<int32_t>{TWSX_NATIVE, TWSX_MEMORY}));
  // The enumeration's current value is taken.
  EXPECT_EQ(SetCap(ICAP_XFERMECH, TWON_ENUMERATION,
                   EnumerationOf(TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, 1, 0)), TWRC_SUCCESS);
  EXPECT_EQ(GetCap(ICAP_XFERMECH, MSG_GETCURRENT).items, std::vector<int32_t>{TWSX_MEMORY});
  // MSG_RESET answers with the reset values.
  CapAnswer reset = GetCap(ICAP_XFERMECH, MSG_RESET);
  EXPECT_EQ(reset.rc, TWRC_SUCCESS);
  EXPECT_EQ(reset.items, (std::vector<int32_t>{TWSX_NATIVE, TWSX_MEMORY}));
  EXPECT_EQ(reset.currentIndex, 0u);
}

TEST_F(TwainCapabilities, ContainersThatCannotBeReadAreRefusedWithoutReadingBeyondThem) {
  struct Case {
    const char* what;
    TW_UINT16 cap;
    TW_UINT16 conType;
    std::vector<uint8_t> container;
  };
  const Case cases[] = {
      {"a multi-value container for a one-value capability", CAP_XFERCOUNT, TWON_ARRAY,
       ArrayOf(TWTY_INT16, {1, 2})},
      {"a range for an enumeration", ICAP_PIXELTYPE, TWON_RANGE, RangeOf(TWTY_UINT16, 0, 2, 1, 2, 1)},
      {"a count of a billion items", ICAP_PIXELTYPE, TWON_ARRAY, ArrayOf(TWTY_UINT16, {1}, 1'000'000'000u)},
      {"an enumeration of a billion items", ICAP_XFERMECH, TWON_ENUMERATION,
       EnumerationOf(TWTY_UINT16, {0}, 0, 0, 1'000'000'000u)},
      {"string items", ICAP_PIXELTYPE, TWON_ARRAY, ArrayOf(TWTY_STR32, {})},
      {"an unknown container", ICAP_PIXELTYPE, 9, OneValue(TWTY_UINT16, 1)},
      {"a single value in a list", ICAP_UNITS, TWON_ENUMERATION, EnumerationOf(TWTY_UINT16, {5}, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SetCap(c.cap, c.conType, c.container), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
  }
  // Nothing changed.
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE).items.size(), 2u);
  EXPECT_EQ(GetCap(ICAP_XFERMECH).items.size(), 2u);

  // A block whose size is known is never read beyond: an array that claims more items than it
  // holds is refused.
  std::vector<uint8_t> bytes = ArrayOf(TWTY_UINT16, {TWSX_MEMORY}, 3);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  TW_ENTRYPOINT e = FakeManager::Entries();
  e.DSM_MemLock = nullptr;  // the application's handle read as its address
  e.DSM_MemUnlock = nullptr;
  ASSERT_EQ(Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &e), TWRC_SUCCESS);
  TW_CAPABILITY cap{ICAP_XFERMECH, TWON_ARRAY, block};
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  bytes = ArrayOf(TWTY_UINT16, {TWSX_MEMORY});
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
  EXPECT_EQ(GetCap(ICAP_XFERMECH).items, std::vector<int32_t>{TWSX_MEMORY});
  GlobalFree(block);
}

TEST_F(TwainCapabilities, OtherMessagesAnswerByTheStandard) {
  CapAnswer query = GetCap(ICAP_XFERMECH, MSG_QUERYSUPPORT);
  ASSERT_EQ(query.rc, TWRC_SUCCESS);
  EXPECT_EQ(query.conType, TWON_ONEVALUE);
  EXPECT_EQ(query.itemType, TWTY_INT32);
  EXPECT_EQ(query.items,
            std::vector<int32_t>{TWQC_GET | TWQC_SET | TWQC_GETDEFAULT | TWQC_GETCURRENT | TWQC_RESET});
  EXPECT_EQ(GetCap(CAP_SUPPORTEDCAPS, MSG_QUERYSUPPORT).items,
            std::vector<int32_t>{TWQC_GET | TWQC_GETDEFAULT | TWQC_GETCURRENT | TWQC_RESET});
  for (TW_UINT16 msg : {MSG_GETFIRST, MSG_GETNEXT, TW_UINT16{0x0999}}) {
    SCOPED_TRACE(msg);
    TW_CAPABILITY cap{ICAP_XFERMECH, TWON_DONTCARE16, nullptr};
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, msg, &cap), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);
    EXPECT_EQ(Val(cap.hContainer), nullptr);
  }
  EXPECT_EQ(GetCap(ICAP_XRESOLUTION).rc, TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADCAP);
}

TEST_F(TwainCapabilities, OnceEnabledOnlyTheExtendedCapabilitiesMayBeSet) {
  ASSERT_EQ(TransferToApplication(apptest::NewImage(8, 4, 24)), 1);
  ASSERT_EQ(twState(), 6);
  EXPECT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWPT_GRAY)), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_SEQERROR);
  EXPECT_EQ(SetCap(ICAP_XFERMECH, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWSX_MEMORY)), TWRC_SUCCESS);
  EXPECT_EQ(SetCap(CAP_XFERCOUNT, TWON_ONEVALUE, OneValue(TWTY_INT16, 1)), TWRC_SUCCESS);
  TW_CAPABILITY cap{ICAP_XFERMECH, TWON_DONTCARE16, nullptr};
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &cap), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_SEQERROR);
}

TEST_F(TwainCapabilities, EveryOpenResetsTheCapabilitiesAndFollowsTheImageType) {
  ASSERT_EQ(SetCap(ICAP_XFERMECH, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWSX_MEMORY)), TWRC_SUCCESS);
  ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  for (int color : {0, 1, 2, 3}) {
    SCOPED_TRACE(color);
    WritePrivateProfileStringA("ControlPanel", "Color", std::to_string(color).c_str(),
                               source_.core.store.setFilePath.c_str());
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    EXPECT_EQ(GetCap(ICAP_XFERMECH, MSG_GETCURRENT).items, std::vector<int32_t>{TWSX_NATIVE});
    EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT).items,
              std::vector<int32_t>{color >= 2 ? TWPT_GRAY : TWPT_RGB});
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  }
}

}  // namespace
