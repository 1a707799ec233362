// Capability negotiation: the containers the source builds, the application's containers it reads
// (items by their own type, FIX32 with its fraction, containers that lie about their size), and
// what MSG_SET, MSG_RESET and the other messages change.
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "twain_test_support.h"
#include "winplat/globalmem.h"
#include "winplat/profile.h"

namespace {

using namespace twaintest;

// Negotiates capabilities with an open source as an application would: SetCap sends a container
// built by OneValue, ArrayOf or EnumerationOf, Condition tells why a call was refused, and GetCap
// reads the answer back into a CapAnswer. Settings stay with the source from one call to the next,
// so within a test the steps and the rows of a table build on each other and their order matters.
// Capabilities are set before the source is enabled. A test that enables it has to bring it back
// before it can set ordinary capabilities again.
class TwainCapabilities : public TwainTest {
 protected:
  void SetUp() override { OpenWithCamera(); }
  // The FIX32 bits of a real.
  static uint32_t Fix(TW_INT16 whole, TW_UINT16 frac) { return static_cast<uint16_t>(whole) | uint32_t{frac} << 16; }
};

// Nothing has been set yet, so the values expected here are those the source has straight after it
// is opened.
TEST_F(TwainCapabilities, ContainersOfEveryKind) {
  CapAnswer mech = GetCap(ICAP_XFERMECH);
  ASSERT_EQ(mech.rc, TWRC_SUCCESS);
  EXPECT_EQ(mech.conType, TWON_ENUMERATION);
  EXPECT_EQ(mech.itemType, TWTY_UINT16);
  EXPECT_EQ(mech.items, (std::vector<int32_t>{TWSX_NATIVE, TWSX_MEMORY}));
  // An index into the items, not a value: 0 points at the first item, TWSX_NATIVE.
  EXPECT_EQ(mech.currentIndex, 0u);
  EXPECT_EQ(mech.defaultIndex, 0u);
  // MSG_GETCURRENT answers an enumeration capability with a single value, so an application can
  // read it without resolving an index.
  CapAnswer current = GetCap(ICAP_XFERMECH, MSG_GETCURRENT);
  EXPECT_EQ(current.conType, TWON_ONEVALUE);
  EXPECT_EQ(current.items, std::vector<int32_t>{TWSX_NATIVE});

  CapAnswer supported = GetCap(CAP_SUPPORTEDCAPS);
  EXPECT_EQ(supported.conType, TWON_ARRAY);
  EXPECT_EQ(supported.itemType, TWTY_UINT16);
  // The vectors are compared in order, so this fixes the order of the list as well as its content;
  // a new capability has to be added here at the place where the source reports it.
  EXPECT_EQ(supported.items,
            (std::vector<int32_t>{CAP_AUTHOR,         CAP_EXTENDEDCAPS,     CAP_SUPPORTEDCAPS, CAP_XFERCOUNT,
                                  ICAP_BITORDER,      ICAP_COMPRESSION,     ICAP_MAXFRAMES,    ICAP_ORIENTATION,
                                  ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT,  ICAP_PIXELFLAVOR,  ICAP_PIXELTYPE,
                                  ICAP_PLANARCHUNKY,  ICAP_UNITS,           ICAP_XFERMECH,     CAP_INDICATORS,
                                  CAP_UICONTROLLABLE, CAP_DEVICEONLINE,     ICAP_BITDEPTH,     ICAP_XRESOLUTION,
                                  ICAP_YRESOLUTION,   ICAP_IMAGEFILEFORMAT, ICAP_FRAMES}));
  // Every capability listed answers MSG_GET.
  for (int32_t id : supported.items) EXPECT_EQ(GetCap(static_cast<TW_UINT16>(id)).rc, TWRC_SUCCESS) << id;

  CapAnswer author = GetCap(CAP_AUTHOR);
  EXPECT_EQ(author.conType, TWON_ONEVALUE);
  EXPECT_EQ(author.itemType, TWTY_STR128);
  EXPECT_EQ(author.text, "Veldmark KMV 2");  // the text itself, in the container

  // The item is a signed 16-bit one and has to be widened with its sign: 0xFFFF is -1 here, and
  // would come out as 65535 if it were read unsigned.
  CapAnswer count = GetCap(CAP_XFERCOUNT);
  EXPECT_EQ(count.itemType, TWTY_INT16);
  EXPECT_EQ(count.items, std::vector<int32_t>{-1});
  // The units are a choice, inches until the application chooses.
  CapAnswer units = GetCap(ICAP_UNITS);
  EXPECT_EQ(units.conType, TWON_ENUMERATION);
  EXPECT_EQ(units.items, (std::vector<int32_t>{TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}));
  EXPECT_EQ(units.currentIndex, 0u);
  EXPECT_EQ(units.defaultIndex, 0u);
  EXPECT_EQ(GetCap(ICAP_UNITS, MSG_GETDEFAULT).items, std::vector<int32_t>{TWUN_INCHES});
  // Only the item types of the sizes and the frame are checked here; their values depend on the
  // unit and are checked in UnitsDecideTheSizesResolutionsAndFrames.
  CapAnswer width = GetCap(ICAP_PHYSICALWIDTH);
  EXPECT_EQ(width.itemType, TWTY_FIX32);
  CapAnswer frame = GetCap(ICAP_FRAMES);
  EXPECT_EQ(frame.conType, TWON_ONEVALUE);
  EXPECT_EQ(frame.itemType, TWTY_FRAME);
  for (TW_UINT16 id : {CAP_UICONTROLLABLE, CAP_DEVICEONLINE}) {
    SCOPED_TRACE(id);
    CapAnswer flag = GetCap(id);
    EXPECT_EQ(flag.itemType, TWTY_BOOL);
    EXPECT_EQ(flag.items, std::vector<int32_t>{1});
  }
  CapAnswer formats = GetCap(ICAP_IMAGEFILEFORMAT);
  EXPECT_EQ(formats.conType, TWON_ENUMERATION);
  EXPECT_EQ(formats.items, (std::vector<int32_t>{TWFF_TIFF, TWFF_BMP}));
  CapAnswer indicators = GetCap(CAP_INDICATORS);
  EXPECT_EQ(indicators.itemType, TWTY_BOOL);
  EXPECT_EQ(indicators.items, std::vector<int32_t>{1});

  // These are the capabilities that may still be set once the source is enabled, which
  // OnceEnabledOnlyTheExtendedCapabilitiesMayBeSet tries out.
  CapAnswer extended = GetCap(CAP_EXTENDEDCAPS);
  EXPECT_EQ(extended.items, (std::vector<int32_t>{ICAP_XFERMECH, CAP_XFERCOUNT}));
}

// The rows run in order on one source. Bit depth 16 is taken, and 32 refused, against the grey
// pixel type that the first row set; with colour the depths on offer would be 24 and 48.
TEST_F(TwainCapabilities, OneValueSettings) {
  struct Case {
    TW_UINT16 cap;
    TW_UINT16 type;
    TW_UINT32 item;
    TW_UINT16 rc;
    TW_UINT16 code;
  };
  // A row ends in one of three ways: TWRC_SUCCESS takes the value as sent, TWRC_CHECKSTATUS leaves
  // the source with a value other than the one sent and is no error, and TWRC_FAILURE changes
  // nothing and gives a condition code. The count 70000 shows why the item's full width matters:
  // cut to 16 bits it would be 4464, and would be answered with 1 instead of being refused.
  const Case cases[] = {
      {ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY, TWRC_SUCCESS, TWCC_SUCCESS},
      {ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW, TWRC_FAILURE, TWCC_BADVALUE},    // exact values only
      {ICAP_XFERMECH, TWTY_UINT32, TWSX_MEMORY, TWRC_SUCCESS, TWCC_SUCCESS},  // a 32-bit item read as 32 bits
      {ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE, TWRC_FAILURE, TWCC_BADVALUE},
      {CAP_XFERCOUNT, TWTY_INT16, 5, TWRC_CHECKSTATUS, TWCC_SUCCESS},   // one image an enabling: 1
      {CAP_XFERCOUNT, TWTY_INT32, 70000, TWRC_FAILURE, TWCC_BADVALUE},  // beyond 16 bits
      {ICAP_COMPRESSION, TWTY_UINT16, TWCP_NONE, TWRC_SUCCESS, TWCC_SUCCESS},
      {ICAP_COMPRESSION, TWTY_UINT16, 1, TWRC_FAILURE, TWCC_BADVALUE},
      {ICAP_PHYSICALWIDTH, TWTY_FIX32, Fix(800, 0), TWRC_FAILURE, TWCC_BADVALUE},  // read-only
      {CAP_SUPPORTEDCAPS, TWTY_UINT16, CAP_AUTHOR, TWRC_FAILURE, TWCC_BADVALUE},
      {CAP_AUTHOR, TWTY_STR128, 0x41, TWRC_FAILURE, TWCC_BADVALUE},
      {CAP_INDICATORS, TWTY_BOOL, 0, TWRC_SUCCESS, TWCC_SUCCESS},
      {CAP_INDICATORS, TWTY_BOOL, 2, TWRC_FAILURE, TWCC_BADVALUE},
      {ICAP_XRESOLUTION, TWTY_FIX32, Fix(300, 0), TWRC_SUCCESS, TWCC_SUCCESS},      // the image's, in inches
      {ICAP_XRESOLUTION, TWTY_FIX32, Fix(600, 0), TWRC_CHECKSTATUS, TWCC_SUCCESS},  // the image's is kept
      {ICAP_XRESOLUTION, TWTY_FIX32, Fix(0, 0), TWRC_FAILURE, TWCC_BADVALUE},
      {ICAP_BITDEPTH, TWTY_UINT16, 32, TWRC_FAILURE, TWCC_BADVALUE},  // grey has 8 or 16
      {ICAP_BITDEPTH, TWTY_UINT16, 16, TWRC_SUCCESS, TWCC_SUCCESS},
      {CAP_DEVICEONLINE, TWTY_BOOL, 1, TWRC_FAILURE, TWCC_BADVALUE},  // read-only
      {CAP_UICONTROLLABLE, TWTY_BOOL, 1, TWRC_FAILURE, TWCC_BADVALUE},
      {ICAP_UNITS, TWTY_UINT16, 2, TWRC_FAILURE, TWCC_BADVALUE},  // picas are not offered
      {ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS, TWRC_SUCCESS, TWCC_SUCCESS},
      {ICAP_GAMMA, TWTY_FIX32, Fix(1, 0), TWRC_FAILURE, TWCC_BADCAP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cap " << c.cap << " item " << c.item);
    EXPECT_EQ(SetCap(c.cap, TWON_ONEVALUE, OneValue(c.type, c.item)), c.rc);
    // The code is checked after a success too, where it has to be TWCC_SUCCESS although the row
    // before may have been refused.
    EXPECT_EQ(Condition(), c.code);
  }
  // The refused rows left no trace: grey outlived the attempt to set black and white, and memory
  // transfer the attempt to set file transfer.
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT).items, std::vector<int32_t>{TWPT_GRAY});
  EXPECT_EQ(GetCap(ICAP_XFERMECH, MSG_GETCURRENT).items, std::vector<int32_t>{TWSX_MEMORY});
  // The count 5 was answered with 1, and the refused 70000 did not alter that.
  EXPECT_EQ(GetCap(CAP_XFERCOUNT).items, std::vector<int32_t>{1});
  EXPECT_FALSE(twIndicatorsOn());
  EXPECT_EQ(GetCap(ICAP_UNITS, MSG_GETCURRENT).items, std::vector<int32_t>{TWUN_CENTIMETERS});
  EXPECT_EQ(GetCap(ICAP_BITDEPTH, MSG_GETCURRENT).items, std::vector<int32_t>{16});
  EXPECT_EQ(twPixelTypeCode(), 270);
}

// The sizes, resolutions and frames the source reports, in each unit, are those of the image the
// next capture gives (quarter resolution of a 1600 x 1200 camera, 300 dots per inch).
TEST_F(TwainCapabilities, UnitsDecideTheSizesResolutionsAndFrames) {
  struct Case {
    TW_UINT16 units;
    double perUnit;  // pixels in one unit
  };
  // The tolerance is one step of FIX32's fraction, 1/65536, because values such as 300 / 2.54 have
  // no exact FIX32 form.
  auto near = [](TW_FIX32 fix, double expected) { return std::abs(Fix32ToFloat(fix) - expected) <= 1.0 / 65536; };
  // For the 400 x 300 image the width is 400 / 300 = 1.3333 inches, or 400 / 118.1102 = 3.3867
  // centimetres, or 400 pixels; the resolution in pixels is 1, one pixel to the unit.
  for (const Case& c : {Case{TWUN_INCHES, 300}, Case{TWUN_CENTIMETERS, 300 / 2.54}, Case{TWUN_PIXELS, 1}}) {
    SCOPED_TRACE(c.units);
    ASSERT_EQ(SetCap(ICAP_UNITS, TWON_ONEVALUE, OneValue(TWTY_UINT16, c.units)), TWRC_SUCCESS);
    EXPECT_TRUE(near(GetCap(ICAP_PHYSICALWIDTH).fix, 400 / c.perUnit));
    EXPECT_TRUE(near(GetCap(ICAP_PHYSICALHEIGHT).fix, 300 / c.perUnit));
    for (TW_UINT16 id : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
      for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT}) {
        CapAnswer resolution = GetCap(id, msg);
        EXPECT_EQ(resolution.itemType, TWTY_FIX32);
        EXPECT_TRUE(near(resolution.fix, c.perUnit)) << id << " " << msg;
      }
      // The value reported is taken back as it stands.
      const TW_FIX32 reported = GetCap(id).fix;
      // The reported bits are sent back unchanged, and TWRC_SUCCESS is required, not
      // TWRC_CHECKSTATUS: the source has to recognise its own rounded 118.11 per centimetre as the
      // image's resolution.
      EXPECT_EQ(SetCap(id, TWON_ONEVALUE, OneValue(TWTY_FIX32, Fix(reported.Whole, reported.Frac))), TWRC_SUCCESS);
    }
    const TW_FRAME frame = GetCap(ICAP_FRAMES).frame;
    EXPECT_EQ(Fix32ToFloat(frame.Left), 0);
    EXPECT_EQ(Fix32ToFloat(frame.Top), 0);
    EXPECT_TRUE(near(frame.Right, 400 / c.perUnit));
    EXPECT_TRUE(near(frame.Bottom, 300 / c.perUnit));
    TW_IMAGELAYOUT layout{};
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    // Comparing bytes is sound because TW_FRAME is four FIX32 values made of 16-bit halves, with
    // no padding between them.
    EXPECT_EQ(std::memcmp(&layout.Frame, &frame, sizeof frame), 0);
    // The image's description says the same resolution.
    ASSERT_EQ(TransferToApplication(apptest::NewImage(400, 300, 24)), 1);
    // The image information can be asked for only while an image is waiting, hence the transfer
    // just before.
    TW_IMAGEINFO info{};
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_TRUE(near(info.XResolution, c.perUnit));
    EXPECT_TRUE(near(info.YResolution, c.perUnit));
    TW_PENDINGXFERS pending{};
    // Dropping the waiting image and then disabling the source takes it back to the state in which
    // ICAP_UNITS may be set, which the next round of the loop needs.
    ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    TW_USERINTERFACE ui{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  }
}

TEST_F(TwainCapabilities, FixedPointValuesAreRoundedWithTheirSign) {
  // The transfer count takes -1 and 1 and answers any other count with 1: the rounding shows in
  // which of them a value ends up.
  struct Case {
    TW_INT16 whole;
    TW_UINT16 frac;
    int32_t value;
  };
  // The fraction is unsigned and is added to the signed whole part, also below zero. If it were
  // taken with the whole part's sign, {-1, 0x8000} would be -1.5, round to -2 and be answered with
  // 1, where -1 is expected. In the container's 32-bit item the whole part is the low half, so
  // this row is sent as 0x8000FFFF.
  const Case cases[] = {
      {1, 0, 1},         // taken as it is
      {0, 0x8000, 1},    // 0.5 rounds away from zero
      {-1, 0x8000, -1},  // -1 + 0.5 = -0.5, away from zero
      {-2, 0xC000, -1},  // -2 + 0.75 = -1.25
      {-1, 0xC000, 1},   // -0.25 is 0: answered with 1
      {-2, 0x4000, 1},   // -1.75 is -2: answered with 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.whole << " + " << c.frac << "/65536");
    // A value with a fraction gets TWRC_CHECKSTATUS even when it rounds to a count the source
    // accepts: 0.5 becomes 1, which is not what the application sent.
    EXPECT_EQ(SetCap(CAP_XFERCOUNT, TWON_ONEVALUE, OneValue(TWTY_FIX32, Fix(c.whole, c.frac))),
              c.frac == 0 ? TWRC_SUCCESS : TWRC_CHECKSTATUS);
    EXPECT_EQ(GetCap(CAP_XFERCOUNT).items, std::vector<int32_t>{c.value});
  }
}

// Each step starts from the list the previous one left, so the steps cannot be reordered without
// changing what is expected.
TEST_F(TwainCapabilities, ListsNarrowTheEnumerations) {
  // The two numbers after the items are the current and the default index within the list sent,
  // not within the source's own list.
  ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ENUMERATION, EnumerationOf(TWTY_UINT16, {TWPT_GRAY}, 0, 0)), TWRC_SUCCESS);
  CapAnswer pixel = GetCap(ICAP_PIXELTYPE);
  EXPECT_EQ(pixel.items, std::vector<int32_t>{TWPT_GRAY});
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT).items, std::vector<int32_t>{TWPT_GRAY});
  // The default has to lie within the narrowed list as well, so it moves to grey once colour is
  // left out.
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETDEFAULT).items, std::vector<int32_t>{TWPT_GRAY});
  // An item that is not offered: the rest is kept and the application told to look.
  EXPECT_EQ(SetCap(ICAP_XFERMECH, TWON_ARRAY, ArrayOf(TWTY_UINT32, {TWSX_MEMORY, TWSX_FILE})), TWRC_CHECKSTATUS);
  // The items are 32 bits wide here and have to be stepped through at that width. Read as 16-bit
  // items, the first two would be 2 and 0, which are TWSX_MEMORY and TWSX_NATIVE, and native
  // transfer would stay in the list.
  EXPECT_EQ(GetCap(ICAP_XFERMECH).items, std::vector<int32_t>{TWSX_MEMORY});
  // The current value was native transfer; since that is no longer offered, it moves to the item
  // that is left.
  EXPECT_EQ(GetCap(ICAP_XFERMECH, MSG_GETCURRENT).items, std::vector<int32_t>{TWSX_MEMORY});
  // Nothing left: the capability goes back to its reset values.
  EXPECT_EQ(SetCap(ICAP_XFERMECH, TWON_ARRAY, ArrayOf(TWTY_UINT16, {TWSX_FILE})), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  // Unlike a refused single value, a refused list does change the capability: native transfer is
  // offered again although the earlier list had removed it.
  EXPECT_EQ(GetCap(ICAP_XFERMECH).items, (std::vector<int32_t>{TWSX_NATIVE, TWSX_MEMORY}));
  // The enumeration's current value is taken.
  EXPECT_EQ(SetCap(ICAP_XFERMECH, TWON_ENUMERATION,
                   EnumerationOf(TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, 1, 0)), TWRC_SUCCESS);
  EXPECT_EQ(GetCap(ICAP_XFERMECH, MSG_GETCURRENT).items, std::vector<int32_t>{TWSX_MEMORY});
  // MSG_RESET answers with the reset values.
  CapAnswer reset = GetCap(ICAP_XFERMECH, MSG_RESET);
  EXPECT_EQ(reset.rc, TWRC_SUCCESS);
  EXPECT_EQ(reset.items, (std::vector<int32_t>{TWSX_NATIVE, TWSX_MEMORY}));
  // The current value was memory transfer, index 1, just before, so index 0 shows that the reset
  // restored the current value and not only the list.
  EXPECT_EQ(reset.currentIndex, 0u);
}

TEST_F(TwainCapabilities, ContainersThatCannotBeReadAreRefusedWithoutReadingBeyondThem) {
  struct Case {
    const char* what;
    TW_UINT16 cap;
    TW_UINT16 conType;
    std::vector<uint8_t> container;
  };
  // The optional last argument of ArrayOf and EnumerationOf is the count the container claims,
  // whatever it holds. A billion 16-bit items would take 2,000,000,000 bytes, so the claim has to
  // be checked before the items are read.
  const Case cases[] = {
      {"a multi-value container for a one-value capability", CAP_XFERCOUNT, TWON_ARRAY, ArrayOf(TWTY_INT16, {1, 2})},
      {"a range for an enumeration", ICAP_PIXELTYPE, TWON_RANGE, RangeOf(TWTY_UINT16, 0, 2, 1, 2, 1)},
      {"a count of a billion items", ICAP_PIXELTYPE, TWON_ARRAY, ArrayOf(TWTY_UINT16, {1}, 1'000'000'000u)},
      {"an enumeration of a billion items", ICAP_XFERMECH, TWON_ENUMERATION,
       EnumerationOf(TWTY_UINT16, {0}, 0, 0, 1'000'000'000u)},
      {"string items", ICAP_PIXELTYPE, TWON_ARRAY, ArrayOf(TWTY_STR32, {})},
      {"an unknown container", ICAP_PIXELTYPE, 9, OneValue(TWTY_UINT16, 1)},
      {"a frame that is no frame", ICAP_FRAMES, TWON_ONEVALUE, OneValue(TWTY_UINT16, 1)},
      {"frames in a list", ICAP_FRAMES, TWON_ENUMERATION, EnumerationOf(TWTY_UINT16, {5}, 0, 0)},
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
  // The block is allocated at the container's own length: the three 16-bit items claimed need 6
  // bytes, while only one item's 2 bytes are there.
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
  // The same single item with a true count fits the block allocated above. Only the count differs
  // from the refused container, so the claim alone was the reason for the refusal.
  bytes = ArrayOf(TWTY_UINT16, {TWSX_MEMORY});
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
  EXPECT_EQ(GetCap(ICAP_XFERMECH).items, std::vector<int32_t>{TWSX_MEMORY});
  // The container of a MSG_SET stays the application's, so the test frees it itself.
  GlobalFree(block);
}

TEST_F(TwainCapabilities, OtherMessagesAnswerByTheStandard) {
  CapAnswer query = GetCap(ICAP_XFERMECH, MSG_QUERYSUPPORT);
  ASSERT_EQ(query.rc, TWRC_SUCCESS);
  EXPECT_EQ(query.conType, TWON_ONEVALUE);
  EXPECT_EQ(query.itemType, TWTY_INT32);
  // The answer is a mask of the messages the capability accepts, not a value of the capability,
  // which is why its item is TWTY_INT32 although the capability's own items are TWTY_UINT16.
  EXPECT_EQ(query.items,
            std::vector<int32_t>{TWQC_GET | TWQC_SET | TWQC_GETDEFAULT | TWQC_GETCURRENT | TWQC_RESET});
  // TWQC_SET is missing here, which agrees with OneValueSettings, where setting this capability is
  // refused.
  EXPECT_EQ(GetCap(CAP_SUPPORTEDCAPS, MSG_QUERYSUPPORT).items,
            std::vector<int32_t>{TWQC_GET | TWQC_GETDEFAULT | TWQC_GETCURRENT | TWQC_RESET});
  // A message that is refused must leave the container handle null, as an application may take any
  // other value for a container it has to free.
  for (TW_UINT16 msg : {MSG_GETFIRST, MSG_GETNEXT, TW_UINT16{0x0999}}) {
    SCOPED_TRACE(msg);
    TW_CAPABILITY cap{ICAP_XFERMECH, TWON_DONTCARE16, nullptr};
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, msg, &cap), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);
    EXPECT_EQ(Val(cap.hContainer), nullptr);
  }
  EXPECT_EQ(GetCap(ICAP_GAMMA).rc, TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADCAP);
  // An unknown capability is refused with TWCC_BADCAP here too, and not answered with an empty
  // mask.
  EXPECT_EQ(GetCap(ICAP_GAMMA, MSG_QUERYSUPPORT).rc, TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADCAP);
}

TEST_F(TwainCapabilities, OnceEnabledOnlyTheExtendedCapabilitiesMayBeSet) {
  // The image's content and size do not matter; handing one over is the way to state 6, with the
  // source enabled and an image waiting.
  ASSERT_EQ(TransferToApplication(apptest::NewImage(8, 4, 24)), 1);
  ASSERT_EQ(twState(), 6);
  // Grey is a valid value, so the refusal can come only from the state, as TWCC_SEQERROR confirms.
  EXPECT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWPT_GRAY)), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_SEQERROR);
  EXPECT_EQ(SetCap(ICAP_XFERMECH, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWSX_MEMORY)), TWRC_SUCCESS);
  EXPECT_EQ(SetCap(CAP_XFERCOUNT, TWON_ONEVALUE, OneValue(TWTY_INT16, 1)), TWRC_SUCCESS);
  // Being an extended capability permits MSG_SET only: ICAP_XFERMECH was set just above in this
  // state, yet its MSG_RESET is refused.
  TW_CAPABILITY cap{ICAP_XFERMECH, TWON_DONTCARE16, nullptr};
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &cap), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_SEQERROR);
}

TEST_F(TwainCapabilities, EveryOpenResetsTheCapabilitiesAndFollowsTheImageType) {
  // Memory transfer is not the reset value, so finding native transfer after the next open proves
  // that the opening did the reset.
  ASSERT_EQ(SetCap(ICAP_XFERMECH, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWSX_MEMORY)), TWRC_SUCCESS);
  ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  for (int color : {0, 1, 2, 3}) {
    SCOPED_TRACE(color);
    // The image type is written while the source is closed, because opening it is what takes the
    // type over into the pixel type and the bit depth.
    WritePrivateProfileStringA("ControlPanel", "Color", std::to_string(color).c_str(),
                               source_.core.store.setFilePath.c_str());
    ASSERT_EQ(Open(), TWRC_SUCCESS);
    EXPECT_EQ(GetCap(ICAP_XFERMECH, MSG_GETCURRENT).items, std::vector<int32_t>{TWSX_NATIVE});
    EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT).items,
              std::vector<int32_t>{color >= 2 ? TWPT_GRAY : TWPT_RGB});
    // At the image type's depth: 48-bit colour, 24-bit colour, 16-bit grey, 8-bit grey.
    constexpr std::array<int32_t, 4> kDepths{48, 24, 16, 8};
    EXPECT_EQ(GetCap(ICAP_BITDEPTH, MSG_GETCURRENT).items, std::vector<int32_t>{kDepths[color]});
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  }
}

// The bit depths offered are those of the pixel type; a change of pixel type keeps the depth deep
// or not; the pair is what an enabling captures and what the camera window reads and sets.
TEST_F(TwainCapabilities, TheBitDepthFollowsThePixelType) {
  // Starts from 24-bit colour, so that the change to 48 bits below is a real one.
  ASSERT_TRUE(twSetPixelTypeCode(536));
  CapAnswer depth = GetCap(ICAP_BITDEPTH);
  EXPECT_EQ(depth.conType, TWON_ENUMERATION);
  EXPECT_EQ(depth.items, (std::vector<int32_t>{24, 48}));
  EXPECT_EQ(depth.currentIndex, 0u);
  ASSERT_EQ(SetCap(ICAP_BITDEPTH, TWON_ONEVALUE, OneValue(TWTY_UINT16, 48)), TWRC_SUCCESS);
  EXPECT_EQ(twPixelTypeCode(), 554);
  ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWPT_GRAY)), TWRC_SUCCESS);
  depth = GetCap(ICAP_BITDEPTH);
  EXPECT_EQ(depth.items, (std::vector<int32_t>{8, 16}));
  // 48 bits was the deep choice for colour, so the change to grey lands on 16, the deep choice
  // there, and not on the default of 8.
  EXPECT_EQ(depth.items[depth.currentIndex], 16);
  EXPECT_EQ(GetCap(ICAP_BITDEPTH, MSG_GETDEFAULT).items, std::vector<int32_t>{8});
  EXPECT_EQ(twPixelTypeCode(), 270);
  EXPECT_EQ(SetCap(ICAP_BITDEPTH, TWON_ONEVALUE, OneValue(TWTY_UINT16, 24)), TWRC_FAILURE);  // colour's
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  EXPECT_EQ(GetCap(ICAP_BITDEPTH, MSG_RESET).items, (std::vector<int32_t>{8, 16}));
  // The reset went back to 8 bits and left the pixel type grey, so the code is that of 8-bit grey.
  EXPECT_EQ(twPixelTypeCode(), 264);

  // The camera window's side: a code in, the capabilities out.
  for (auto [code, type, bits] : {std::tuple{554, TWPT_RGB, 48}, std::tuple{264, TWPT_GRAY, 8},
                                  std::tuple{792, TWPT_RGB, 24}, std::tuple{270, TWPT_GRAY, 16}}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(twSetPixelTypeCode(static_cast<PixelFormatCode>(code)));
    // More than one code can stand for a pair: 792 gives 24-bit colour, as 536 did above, so a
    // code cannot be told from the capabilities alone.
    EXPECT_EQ(GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT).items, std::vector<int32_t>{type});
    EXPECT_EQ(GetCap(ICAP_BITDEPTH, MSG_GETCURRENT).items, std::vector<int32_t>{bits});
  }
  EXPECT_FALSE(twSetPixelTypeCode(385));  // no black and white
  // A pixel type the application left out is not taken.
  ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ARRAY, ArrayOf(TWTY_UINT16, {TWPT_GRAY})), TWRC_SUCCESS);
  EXPECT_FALSE(twSetPixelTypeCode(536));
  // The refused code changed nothing: 16-bit grey is still set from the last row of the loop, and
  // the list narrowed to grey allows it.
  EXPECT_EQ(twPixelTypeCode(), 270);
}

// MSG_RESETALL puts every capability back to its reset values (in state 4 only).
TEST_F(TwainCapabilities, ResetAllResetsEveryCapability) {
  // Each setting is moved away from its reset value first, as one left alone would prove nothing.
  // The bit depth has to follow the pixel type, because 16 is offered for grey only.
  ASSERT_EQ(SetCap(ICAP_UNITS, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWUN_PIXELS)), TWRC_SUCCESS);
  ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ARRAY, ArrayOf(TWTY_UINT16, {TWPT_GRAY})), TWRC_SUCCESS);
  ASSERT_EQ(SetCap(ICAP_BITDEPTH, TWON_ONEVALUE, OneValue(TWTY_UINT16, 16)), TWRC_SUCCESS);
  ASSERT_EQ(SetCap(ICAP_XFERMECH, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWSX_MEMORY)), TWRC_SUCCESS);
  ASSERT_EQ(SetCap(CAP_INDICATORS, TWON_ONEVALUE, OneValue(TWTY_BOOL, 0)), TWRC_SUCCESS);
  ASSERT_EQ(SetCap(ICAP_IMAGEFILEFORMAT, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWFF_BMP)), TWRC_SUCCESS);
  ASSERT_EQ(SetCap(CAP_EXTENDEDCAPS, TWON_ARRAY, ArrayOf(TWTY_UINT16, {CAP_XFERCOUNT})), TWRC_SUCCESS);
  TW_CAPABILITY all{TWON_DONTCARE16, TWON_DONTCARE16, nullptr};
  ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, &all), TWRC_SUCCESS);
  // MSG_RESETALL hands back no container, whereas MSG_RESET answers with the capability's reset
  // values.
  EXPECT_EQ(Val(all.hContainer), nullptr);
  for (int32_t id : GetCap(CAP_SUPPORTEDCAPS).items) {
    SCOPED_TRACE(id);
    const CapAnswer current = GetCap(static_cast<TW_UINT16>(id), MSG_GETCURRENT);
    const CapAnswer def = GetCap(static_cast<TW_UINT16>(id), MSG_GETDEFAULT);
    // Comparing the containers' bytes covers the item type as well as the value, and works for
    // strings and frames without a case of their own.
    EXPECT_EQ(current.bytes, def.bytes);
  }
  // Current and default being equal is not enough: with the list still narrowed to grey, both
  // would be grey. The full list and the values below show that the real reset values are back.
  EXPECT_EQ(GetCap(ICAP_PIXELTYPE).items, (std::vector<int32_t>{TWPT_RGB, TWPT_GRAY}));
  EXPECT_EQ(GetCap(ICAP_BITDEPTH, MSG_GETCURRENT).items, std::vector<int32_t>{24});
  EXPECT_EQ(GetCap(ICAP_UNITS, MSG_GETCURRENT).items, std::vector<int32_t>{TWUN_INCHES});
  EXPECT_TRUE(twIndicatorsOn());
  TW_SETUPFILEXFER setup{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(setup.Format, TWFF_TIFF);
  EXPECT_EQ(GetCap(CAP_EXTENDEDCAPS, MSG_GETCURRENT).items, (std::vector<int32_t>{ICAP_XFERMECH, CAP_XFERCOUNT}));
  // Without a record too; not once enabled.
  ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, nullptr), TWRC_SUCCESS);
  ASSERT_EQ(TransferToApplication(apptest::NewImage(8, 4, 24)), 1);
  // The same record was accepted before the image was handed over, so only the state has changed.
  EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, &all), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_SEQERROR);
}

// The device is online while the camera answers; the source is always controllable without its
// window.
TEST_F(TwainCapabilities, TheDeviceIsOnlineWhileTheCameraAnswers) {
  EXPECT_EQ(GetCap(CAP_UICONTROLLABLE).items, std::vector<int32_t>{1});
  EXPECT_EQ(GetCap(CAP_DEVICEONLINE).items, std::vector<int32_t>{1});
  // The source stays open while the camera is away, so the answer has to be found anew at each
  // question and not remembered from the opening.
  sim_.At(0, 2).SetUnplugged(true);
  EXPECT_EQ(GetCap(CAP_DEVICEONLINE).items, std::vector<int32_t>{0});
  EXPECT_EQ(GetCap(CAP_DEVICEONLINE, MSG_GETCURRENT).items, std::vector<int32_t>{0});
  sim_.At(0, 2).SetUnplugged(false);
  EXPECT_EQ(GetCap(CAP_DEVICEONLINE).items, std::vector<int32_t>{1});
  EXPECT_EQ(GetCap(CAP_UICONTROLLABLE).items, std::vector<int32_t>{1});
}

// One image comes at each enabling: the count takes 1 and -1 and answers others with 1; the pending
// count says the one image, and none once it was transferred.
TEST_F(TwainCapabilities, TheTransferCountIsOneImageAtEachEnabling) {
  for (TW_INT16 count : {TW_INT16{-1}, TW_INT16{1}}) {
    // The cast puts -1 into the 32-bit item as 0x0000FFFF, so it is -1 only to a reader that goes
    // by the TWTY_INT16 type; as a 32-bit number it would be 65535.
    EXPECT_EQ(SetCap(CAP_XFERCOUNT, TWON_ONEVALUE, OneValue(TWTY_INT16, static_cast<uint16_t>(count))), TWRC_SUCCESS);
    EXPECT_EQ(GetCap(CAP_XFERCOUNT).items, std::vector<int32_t>{count});
  }
  for (TW_INT16 count : {TW_INT16{2}, TW_INT16{0}, TW_INT16{-2}}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(SetCap(CAP_XFERCOUNT, TWON_ONEVALUE, OneValue(TWTY_INT16, static_cast<uint16_t>(count))),
              TWRC_CHECKSTATUS);
    EXPECT_EQ(GetCap(CAP_XFERCOUNT, MSG_GETCURRENT).items, std::vector<int32_t>{1});
  }
  // Setting the count changes the current value only; the default stays -1.
  EXPECT_EQ(GetCap(CAP_XFERCOUNT, MSG_GETDEFAULT).items, std::vector<int32_t>{-1});
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  Flush();  // the capture, after the call
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 1);
  TW_HANDLE h = nullptr;
  // A finished transfer answers TWRC_XFERDONE, not TWRC_SUCCESS, and the image's memory then
  // belongs to the application, which has to free it.
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
  FakeManager::Free(h);
  // The image counts as pending until MSG_ENDXFER acknowledges it, so the transfer alone would not
  // bring the count to 0.
  ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 0);
  // With no image left the source falls back to state 5: it is still enabled and has to be
  // disabled before it can be closed.
  EXPECT_EQ(twState(), 5);
}

// ICAP_IMAGEFILEFORMAT and the file setup's format are one setting.
TEST_F(TwainCapabilities, TheFileFormatIsTheFileSetupsFormat) {
  TW_SETUPFILEXFER setup{};
  ASSERT_EQ(SetCap(ICAP_IMAGEFILEFORMAT, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWFF_BMP)), TWRC_SUCCESS);
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(setup.Format, TWFF_BMP);
  // Choosing BMP changes the format only; the default name keeps its .tif ending, so the name does
  // not tell the format.
  EXPECT_EQ(std::string(setup.FileName), source_.core.store.DefaultFilePath + "twain.tif");
  // The record filled in by MSG_GET is sent back with only its format changed, so the file name in
  // it is one the source itself supplied.
  setup.Format = TWFF_TIFF;
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(GetCap(ICAP_IMAGEFILEFORMAT, MSG_GETCURRENT).items, std::vector<int32_t>{TWFF_TIFF});
  EXPECT_EQ(SetCap(ICAP_IMAGEFILEFORMAT, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWFF_JFIF)), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  // Narrowed to TIFF: the file setup takes no other format.
  ASSERT_EQ(SetCap(ICAP_IMAGEFILEFORMAT, TWON_ARRAY, ArrayOf(TWTY_UINT16, {TWFF_TIFF})), TWRC_SUCCESS);
  setup.Format = TWFF_BMP;
  // BMP was accepted through the capability earlier in this test, so the refusal comes from the
  // narrowed list, which binds the file setup as well.
  EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  EXPECT_EQ(GetCap(ICAP_IMAGEFILEFORMAT).items, std::vector<int32_t>{TWFF_TIFF});
}

}  // namespace
