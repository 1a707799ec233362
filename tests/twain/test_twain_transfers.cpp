// Image transfers: the image's description, the native TIFF in a handle as libtiff's tools and
// ImageMagick read it, memory strips with their limits, the frame the layout reports, the file
// transfer, and captures of the camera handed over whole.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "camera/exposure.h"
#include "tiff_test_tools.h"
#include "twain_test_support.h"

namespace {

using namespace twaintest;
using testsupport::RunCommand;

uint8_t Pattern(long x, long y, int byte) {
  return static_cast<uint8_t>(x * 7 + y * 13 + byte * 61);
}
uint16_t Pattern16(long x, long y, int sample) {
  return static_cast<uint16_t>(x * 301 + y * 1009 + sample * 4099);
}

apptest::ImagePtr MakeDepth(long width, long height, unsigned bits) {
  return bits == 16 || bits == 48 ? apptest::MakeImage16(width, height, bits, Pattern16)
                                  : apptest::MakeImage(width, height, bits, Pattern);
}

// The picture top row first: R, G, B (or grey) samples, 16-bit samples little-endian.
std::string Picture(const CameraImage* image) {
  if (image->biBitCount == 8 || image->biBitCount == 24) return apptest::PictureBytes(image);
  std::string out;
  const size_t stride = RXT_DibStride(image), used = RXT_DibWidth(image) * image->biBitCount / 8;
  for (size_t r = 0; r < RXT_DibRows(image); ++r)
    out.append(reinterpret_cast<const char*>(DibPixels(image)) + r * stride, used);
  return out;
}

apptest::ImagePtr Copy(const CameraImage* image) {
  return apptest::ImagePtr(RXT_DecimateDib(image, 1, 0));
}

class TwainTransfers : public TwainTest {
 protected:
  void SetUp() override { OpenWithCamera(); }
  // A copy of the image goes to the application (state 6); the copy stays with the test.
  apptest::ImagePtr HandOver(const CameraImage* image) {
    apptest::ImagePtr kept = Copy(image);
    EXPECT_EQ(TransferToApplication(Copy(image).release()), 1);
    EXPECT_EQ(twState(), 6);
    return kept;
  }
  // The native transfer's TIFF, written to a file of the test.
  std::string NativeTiff(const std::string& name) {
    TW_HANDLE h = nullptr;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
    EXPECT_EQ(twState(), 7);
    if (!h || !FakeManager::sizes.count(h)) {
      ADD_FAILURE() << "no handle of the manager's memory";
      return "";
    }
    const std::string path = env_.Documents() + "/" + name;
    testsupport::WriteFile(path, std::string(static_cast<const char*>(h), FakeManager::sizes[h]));
    FakeManager::Free(h);  // the application's to free
    return path;
  }
  // A whole memory transfer with buffers of `length` bytes (0: the preferred size): the rows
  // delivered, top first, without their padding; the strips (each with rows, the last answered
  // TWRC_XFERDONE).
  std::string MemoryPicture(TW_UINT32 length, bool handle, int* strips = nullptr) {
    TW_SETUPMEMXFER setup{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    if (length == 0) length = setup.Preferred;
    TW_IMAGEINFO info{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    const size_t rowBytes = static_cast<size_t>(info.ImageWidth) * info.BitsPerPixel / 8;
    std::vector<uint8_t> pointer(length);
    TW_HANDLE block = handle ? FakeManager::Allocate(length) : nullptr;
    std::string picture;
    int delivered = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      TW_IMAGEMEMXFER x{};
      x.Memory = {TWMF_APPOWNS | (handle ? TWMF_HANDLE : TWMF_POINTER), length,
                  handle ? block : pointer.data()};
      const TW_UINT16 rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
      if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
        ADD_FAILURE() << "strip answered " << rc;
        break;
      }
      EXPECT_EQ(x.YOffset * rowBytes, picture.size());
      EXPECT_EQ(Val(x.Columns), static_cast<TW_UINT32>(info.ImageWidth));
      EXPECT_EQ(x.BytesPerRow % 4, 0u);
      EXPECT_EQ(Val(x.BytesWritten), x.Rows * x.BytesPerRow);
      EXPECT_LE(Val(x.BytesWritten), length);
      const auto* mem = static_cast<const char*>(handle ? block : pointer.data());
      for (TW_UINT32 r = 0; r < x.Rows; ++r) picture.append(mem + r * x.BytesPerRow, rowBytes);
      // No strip is empty: the last one carries the bottom rows.
      EXPECT_GT(Val(x.Rows), 0u);
      ++delivered;
      if (rc == TWRC_XFERDONE) {
        EXPECT_EQ(x.YOffset + x.Rows, static_cast<TW_UINT32>(info.ImageLength));
        break;
      }
    }
    if (block) FakeManager::Free(block);
    if (strips) *strips = delivered;
    return picture;
  }
  TW_UINT16 EndTransfer() {
    TW_PENDINGXFERS p{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p), TWRC_SUCCESS);
    return p.Count;
  }
};

TEST_F(TwainTransfers, TheImageInformationDescribesTheImageHeld) {
  TW_IMAGEINFO info{};
  struct Case {
    unsigned bits;
    TW_INT16 type, samples, bitsPerSample;
  };
  for (const Case& c : {Case{8, TWPT_GRAY, 1, 8}, Case{16, TWPT_GRAY, 1, 16}, Case{24, TWPT_RGB, 3, 8},
                        Case{48, TWPT_RGB, 3, 16}}) {
    SCOPED_TRACE(c.bits);
    HandOver(MakeDepth(37, 11, c.bits).get());
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(Val(info.ImageWidth), 37);
    EXPECT_EQ(Val(info.ImageLength), 11);
    EXPECT_EQ(info.PixelType, c.type);
    EXPECT_EQ(info.SamplesPerPixel, c.samples);
    EXPECT_EQ(info.BitsPerPixel, static_cast<TW_INT16>(c.bits));
    for (int i = 0; i < c.samples; ++i) EXPECT_EQ(info.BitsPerSample[i], c.bitsPerSample);
    EXPECT_EQ(info.XResolution.Whole, 300);
    EXPECT_EQ(info.Compression, TWCP_NONE);
    EXPECT_EQ(info.Planar, 0);
    TW_PENDINGXFERS p{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p), TWRC_SUCCESS);
  }
}

TEST_F(TwainTransfers, ANativeTransferIsATiffOfTheWholeImage) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  struct Case {
    unsigned bits;
    const char* map;
    int depth;
    const char* photometric;
  };
  for (const Case& c : {Case{8, "gray", 8, "min-is-black"}, Case{16, "gray", 16, "min-is-black"},
                        Case{24, "rgb", 8, "RGB color"}, Case{48, "rgb", 16, "RGB color"}}) {
    SCOPED_TRACE(c.bits);
    apptest::ImagePtr image = HandOver(MakeDepth(41, 13, c.bits).get());
    const std::string tif = NativeTiff("native" + std::to_string(c.bits) + ".tif");
    EXPECT_EQ(twPendingImage(), nullptr);  // handed over: the application owns it now
    std::string info, err;
    ASSERT_TRUE(tifftest::TiffInfo(tif, &info, &err)) << err;
    EXPECT_EQ(err, "");
    EXPECT_NE(info.find("Image Width: 41 Image Length: 13"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: " + std::to_string(c.depth)), std::string::npos) << info;
    EXPECT_NE(info.find(c.photometric), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
    EXPECT_EQ(tifftest::MagickPixels(tif, 0, c.map, c.depth), Picture(image.get()));
    EXPECT_EQ(EndTransfer(), 0);
    EXPECT_EQ(twState(), 5);
  }
}

TEST_F(TwainTransfers, MemoryStripsCarryWholeRowsTopFirstInRedGreenBlue) {
  for (unsigned bits : {8u, 16u, 24u, 48u}) {
    for (bool handle : {false, true}) {
      SCOPED_TRACE(testing::Message() << bits << (handle ? " handle" : " pointer"));
      apptest::ImagePtr image = HandOver(MakeDepth(53, 29, bits).get());
      EXPECT_EQ(MemoryPicture(0, handle), Picture(image.get()));
      // A finished memory transfer leaves the image as it was.
      ASSERT_NE(twPendingImage(), nullptr);
      EXPECT_EQ(Picture(twPendingImage()), Picture(image.get()));
      EXPECT_EQ(EndTransfer(), 0);
      EXPECT_EQ(twState(), 5);
    }
  }
}

TEST_F(TwainTransfers, MemoryLimitsFollowTheRowsOfTheImage) {
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(Val(setup.MinBufSize), 16383u);
  EXPECT_EQ(Val(setup.MaxBufSize), 32767u);
  EXPECT_EQ(Val(setup.Preferred), 32767u);
  // A 1600-pixel 24-bit image: rows of 4800 bytes.
  apptest::ImagePtr image = HandOver(MakeDepth(1600, 600, 24).get());
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(Val(setup.MinBufSize), 19200u);
  EXPECT_EQ(Val(setup.MaxBufSize), 32767u);
  EXPECT_EQ(Val(setup.Preferred), 28800u);
  // Six rows a strip: 100 strips, the last of them ending the transfer.
  int strips = 0;
  EXPECT_EQ(MemoryPicture(28800, false, &strips), Picture(image.get()));
  EXPECT_EQ(strips, 100);
}

// The strip that reaches the bottom carries its rows and is answered TWRC_XFERDONE: no empty strip
// ends the transfer, whether the rows fill the last strip or not.
TEST_F(TwainTransfers, TheLastMemoryStripCarriesTheBottomRowsAndEndsTheTransfer) {
  struct Case {
    long height;
    int strips;
    TW_UINT32 lastRows;
  };
  // 1600 pixels of 24 bits, 4800 bytes a row: six rows a strip of 28800 bytes.
  for (const Case& c : {Case{600, 100, 6}, Case{601, 101, 1}, Case{5, 1, 5}}) {
    SCOPED_TRACE(c.height);
    HandOver(MakeDepth(1600, c.height, 24).get());
    std::vector<uint8_t> buffer(28800);
    TW_IMAGEMEMXFER x{};
    TW_UINT16 rc;
    int strips = 0;
    do {
      x = TW_IMAGEMEMXFER{};
      x.Memory = {TWMF_APPOWNS | TWMF_POINTER, 28800, buffer.data()};
      rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
      ++strips;
    } while (rc == TWRC_SUCCESS);
    EXPECT_EQ(rc, TWRC_XFERDONE);
    EXPECT_EQ(strips, c.strips);
    EXPECT_EQ(Val(x.Rows), c.lastRows);
    EXPECT_EQ(Val(x.YOffset) + c.lastRows, static_cast<TW_UINT32>(c.height));
    EXPECT_EQ(Val(x.BytesWritten), c.lastRows * 4800);
    EXPECT_EQ(twState(), 7);
    EXPECT_EQ(EndTransfer(), 0);
  }
}

TEST_F(TwainTransfers, ABufferLengthOutsideTheLimitsIsRefusedWithoutMovingTheStrips) {
  apptest::ImagePtr image = HandOver(MakeDepth(1600, 20, 24).get());
  std::vector<uint8_t> buffer(40000);
  TW_IMAGEMEMXFER x{};
  x.Memory = {TWMF_APPOWNS | TWMF_POINTER, 40000, buffer.data()};
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  EXPECT_EQ(twState(), 6);
  x.Memory.Length = 28800;
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
  EXPECT_EQ(Val(x.Rows), 6u);
  x.Memory.Length = 9600;  // below the minimum
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  x.Memory.Length = 19200;  // four rows
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
  EXPECT_EQ(Val(x.YOffset), 6u);
  EXPECT_EQ(Val(x.Rows), 4u);
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
}

TEST_F(TwainTransfers, ARowLongerThanTheUsualBufferStillTravels) {
  // 6000 pixels of 48 bits: 36000 bytes a row.
  apptest::ImagePtr image = HandOver(MakeDepth(6000, 3, 48).get());
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(Val(setup.MinBufSize), 36000u);
  EXPECT_EQ(Val(setup.MaxBufSize), 36000u);
  EXPECT_EQ(Val(setup.Preferred), 36000u);
  int strips = 0;
  EXPECT_EQ(MemoryPicture(0, false, &strips), Picture(image.get()));
  EXPECT_EQ(strips, 3);
}

TEST_F(TwainTransfers, AMemoryTransferBrokenOffLetsTheImageGo) {
  HandOver(MakeDepth(64, 400, 24).get());  // more rows than one strip holds
  std::vector<uint8_t> buffer(32767);
  TW_IMAGEMEMXFER x{};
  x.Memory = {TWMF_APPOWNS | TWMF_POINTER, 32767, buffer.data()};
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
  EXPECT_EQ(EndTransfer(), 0);
  EXPECT_EQ(twState(), 5);
  EXPECT_EQ(twPendingImage(), nullptr);
}

// The layout is the whole image, which every transfer delivers: the frame reported is taken back
// as it stands, another frame is answered with the frame used, in every unit; before a capture it
// is the frame of the image the capture then gives.
TEST_F(TwainTransfers, TheLayoutIsTheWholeImageAndTheFrameReportedSetsBack) {
  auto layoutOf = [this](TW_UINT16 msg) {
    TW_IMAGELAYOUT layout{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, msg, &layout), TWRC_SUCCESS);
    EXPECT_EQ(Val(layout.DocumentNumber), 1u);
    return layout;
  };
  auto pixels = [](TW_FIX32 fix, double perUnit) { return std::lround(Fix32ToFloat(fix) * perUnit); };
  for (auto [units, perUnit] :
       {std::pair{TWUN_INCHES, 300.0}, std::pair{TWUN_CENTIMETERS, 300 / 2.54}, std::pair{TWUN_PIXELS, 1.0}}) {
    SCOPED_TRACE(units);
    ASSERT_EQ(SetCap(ICAP_UNITS, TWON_ONEVALUE, OneValue(TWTY_UINT16, units)), TWRC_SUCCESS);
    TW_IMAGELAYOUT layout = layoutOf(MSG_GET);
    EXPECT_EQ(pixels(layout.Frame.Left, perUnit), 0);
    EXPECT_EQ(pixels(layout.Frame.Top, perUnit), 0);
    EXPECT_EQ(pixels(layout.Frame.Right, perUnit), 400);  // the quarter-resolution capture's size
    EXPECT_EQ(pixels(layout.Frame.Bottom, perUnit), 300);
    for (TW_UINT16 msg : {MSG_GETDEFAULT, MSG_RESET}) {
      const TW_IMAGELAYOUT other = layoutOf(msg);
      EXPECT_EQ(std::memcmp(&other.Frame, &layout.Frame, sizeof layout.Frame), 0) << msg;
    }
    const TW_FRAME whole = layout.Frame;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
    // Half the image: the whole image is used, and said.
    layout.Frame.Right = FloatToFix32(Fix32ToFloat(whole.Right) / 2);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_CHECKSTATUS);
    EXPECT_EQ(std::memcmp(&layout.Frame, &whole, sizeof whole), 0);
    // No frame: edges not ascending, or below 0.
    layout.Frame.Right = layout.Frame.Left;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    layout.Frame = whole;
    layout.Frame.Top = FloatToFix32(-1);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    // ICAP_FRAMES is the same frame, and sets back the same way.
    TW_FRAME frame = GetCap(ICAP_FRAMES).frame;
    EXPECT_EQ(std::memcmp(&frame, &whole, sizeof whole), 0);
    std::vector<uint8_t> container(2 + sizeof frame);
    container[0] = TWTY_FRAME;
    std::memcpy(container.data() + 2, &frame, sizeof frame);
    EXPECT_EQ(SetCap(ICAP_FRAMES, TWON_ONEVALUE, container), TWRC_SUCCESS);
    frame.Left = FloatToFix32(Fix32ToFloat(whole.Right) / 2);
    std::memcpy(container.data() + 2, &frame, sizeof frame);
    EXPECT_EQ(SetCap(ICAP_FRAMES, TWON_ONEVALUE, container), TWRC_CHECKSTATUS);
    frame.Left = whole.Right;
    std::memcpy(container.data() + 2, &frame, sizeof frame);
    EXPECT_EQ(SetCap(ICAP_FRAMES, TWON_ONEVALUE, container), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
  }

  // The capture delivers the image the layout said, and the layout follows the image held.
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  Flush();  // the capture, after the call
  TW_IMAGEINFO info{};
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(Val(info.ImageWidth), 400);
  EXPECT_EQ(Val(info.ImageLength), 300);
  EXPECT_EQ(EndTransfer(), 0);
  TW_USERINTERFACE ui{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  apptest::ImagePtr image = HandOver(MakeDepth(120, 90, 24).get());
  const TW_IMAGELAYOUT layout = layoutOf(MSG_GET);
  EXPECT_EQ(Fix32ToFloat(layout.Frame.Right), 120);
  EXPECT_EQ(Fix32ToFloat(layout.Frame.Bottom), 90);
  EXPECT_EQ(Fix32ToFloat(GetCap(ICAP_PHYSICALWIDTH).fix), 120);
  EXPECT_EQ(MemoryPicture(0, false), Picture(image.get()));
}

TEST_F(TwainTransfers, TheFileTransferWritesWhereTheApplicationSays) {
  TW_SETUPFILEXFER setup{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &setup), TWRC_SUCCESS);
  EXPECT_EQ(std::string(setup.FileName), source_.core.store.DefaultFilePath + "twain.tif");
  EXPECT_EQ(setup.FileName[0], '/');
  EXPECT_EQ(setup.Format, TWFF_TIFF);
  setup.Format = TWFF_JFIF;
  EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);
  std::memset(setup.FileName, 'a', sizeof setup.FileName);  // no terminator
  setup.Format = TWFF_TIFF;
  EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADVALUE);

  for (TW_UINT16 format : {TWFF_TIFF, TWFF_BMP}) {
    SCOPED_TRACE(format);
    const std::string path = env_.Documents() + (format == TWFF_TIFF ? "/file.tif" : "/file.bmp");
    TW_SETUPFILEXFER chosen{};
    std::strcpy(chosen.FileName, path.c_str());
    chosen.Format = format;
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &chosen), TWRC_SUCCESS);
    apptest::ImagePtr image = HandOver(MakeDepth(33, 17, 48).get());
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    EXPECT_EQ(twState(), 7);
    std::string identified;
    ASSERT_EQ(RunCommand({"identify", "-format", "%m %w %h %z", path}, &identified), 0);
    EXPECT_EQ(identified, format == TWFF_TIFF ? "TIFF 33 17 16" : "BMP3 33 17 8");
    // The image held was not changed by the writer.
    EXPECT_EQ(Picture(twPendingImage()), Picture(image.get()));
    EXPECT_EQ(EndTransfer(), 0);
  }
  TW_PALETTE8 palette{};
  EXPECT_EQ(Call(DG_IMAGE, DAT_PALETTE8, MSG_GET, &palette), TWRC_FAILURE);
  EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);
}

// An images folder too long for the record's 255 characters: the default file is not a cut path
// (which would name another place) but the file name alone, in the application's current folder.
TEST_F(TwainTransfers, AnImagesFolderTooLongForTheRecordIsLeftOutOfTheDefaultFile) {
  source_.core.store.DefaultFilePath = env_.Documents() + "/" + std::string(250, 'd') + "/";
  TW_SETUPFILEXFER setup{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &setup), TWRC_SUCCESS);
  EXPECT_EQ(std::string(setup.FileName), "twain.tif");
  EXPECT_EQ(setup.Format, TWFF_TIFF);
}

TEST_F(TwainTransfers, CapturesOfTheCameraAreHandedOverWhole) {
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  struct Case {
    int color;
    TW_UINT16 pixelType;
    unsigned bits;
  };
  // The kind and depth of image negotiated, whatever the image type of the settings.
  for (const Case& c : {Case{0, TWPT_RGB, 48}, Case{1, TWPT_GRAY, 8}, Case{2, TWPT_GRAY, 16}, Case{3, TWPT_RGB, 24}}) {
    SCOPED_TRACE(c.color);
    source_.core.app.settings.Color = c.color;
    ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWON_ONEVALUE, OneValue(TWTY_UINT16, c.pixelType)), TWRC_SUCCESS);
    ASSERT_EQ(SetCap(ICAP_BITDEPTH, TWON_ONEVALUE, OneValue(TWTY_UINT16, c.bits)), TWRC_SUCCESS);
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    Flush();  // the capture, after the call
    ASSERT_NE(twPendingImage(), nullptr);
    ASSERT_EQ(twPendingImage()->biBitCount, c.bits);
    apptest::ImagePtr capture = Copy(twPendingImage());
    EXPECT_EQ(capture->biWidth, 400);  // quarter resolution
    const bool grey = c.pixelType == TWPT_GRAY;
    const int depth = c.bits == 16 || c.bits == 48 ? 16 : 8;
    const std::string tif = NativeTiff("capture" + std::to_string(c.color) + ".tif");
    EXPECT_EQ(tifftest::MagickPixels(tif, 0, grey ? "gray" : "rgb", depth), Picture(capture.get()));
    EXPECT_EQ(EndTransfer(), 0);
    TW_USERINTERFACE ui{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  }
  // A memory transfer of a capture, and the next enable captures anew.
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  Flush();
  const CameraImage* first = twPendingImage();
  apptest::ImagePtr capture = Copy(first);
  EXPECT_EQ(MemoryPicture(0, true), Picture(capture.get()));
  EXPECT_EQ(EndTransfer(), 0);
  sim_.ClearLog();
  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  Flush();
  EXPECT_EQ(twState(), 6);
  EXPECT_NE(twPendingImage(), first);
  EXPECT_FALSE(sim_.CommandsTo().empty());  // the camera was asked for a new picture
}

// Before a capture the layout is the frame of the image the capture then gives, whatever the
// model, the capture mode and the capture area of the settings.
class TwainNextImage : public TwainTest {};

TEST_F(TwainNextImage, EveryCaptureIsTheSizeTheLayoutSaid) {
  struct Case {
    const char* model;
    int mode;                      // the Resolution setting
    int left, top, right, bottom;  // capture area, percent; all 0: the whole picture
  };
  const Case cases[] = {
      {"KMV 2K", RXT_MODE_QUARTER, 0, 0, 0, 0}, {"KMV 2K", RXT_MODE_HALF, 10, 20, 70, 90},
      {"KMV 3K", RXT_MODE_QUARTER, 0, 0, 0, 0}, {"KMV 3K", RXT_MODE_QUARTER, 33, 0, 67, 51},
      {"EKMV", RXT_MODE_QUARTER, 0, 0, 0, 0},   {"EKMV", RXT_MODE_HALF, 5, 5, 50, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " mode " << c.mode << " area " << c.left << " " << c.top << " "
                                    << c.right << " " << c.bottom);
    Cameras(c.model);
    ASSERT_EQ(Open(), TWRC_SUCCESS) << ::testing::PrintToString(Texts());
    QuickCaptures();
    KmvSettings& s = source_.core.app.settings;
    s.Resolution = c.mode;
    s.VFROILeft = c.left, s.VFROITop = c.top, s.VFROIRight = c.right, s.VFROIBottom = c.bottom;
    ASSERT_EQ(SetCap(ICAP_UNITS, TWON_ONEVALUE, OneValue(TWTY_UINT16, TWUN_PIXELS)), TWRC_SUCCESS);
    TW_IMAGELAYOUT layout{};
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
    Flush();  // the capture, after the call
    TW_IMAGEINFO info{};
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(Fix32ToFloat(layout.Frame.Right), Val(info.ImageWidth));
    EXPECT_EQ(Fix32ToFloat(layout.Frame.Bottom), Val(info.ImageLength));
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
  }
}

}  // namespace
