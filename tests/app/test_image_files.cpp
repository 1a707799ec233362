// Saving images: the writer by extension, BMP files read by ImageMagick, JPEG files decoded by
// djpeg with their quality read back by identify, TIFF by image type (also 16-bit grey of odd
// width), the Save dialog, numbered names and the external application started without a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "kmv2/image_tools.h"
#include "kmv2/settings_store.h"
#include "testsupport/child.h"
#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"
#include "tiff_test_tools.h"
#include "winplat/registry.h"

namespace {

using apptest::AppEnv;
using apptest::ImagePtr;
using apptest::PictureBytes;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

// Pixel byte patterns: every byte tells its place.
constexpr auto Colour = apptest::PlacePattern;
uint8_t Grey(long x, long y, int) {
  return static_cast<uint8_t>(x * 50 + y * 11 + 3);
}
uint16_t Grey16(long x, long y, int) {
  return static_cast<uint16_t>((x * 50 + y * 11 + 3) << 8 | 0x5A);
}
uint16_t Rgb16(long x, long y, int s) {
  return static_cast<uint16_t>((x * 40 + y * 7 + s * 90) % 256 << 8);
}
uint8_t Smooth(long x, long y, int b) {
  return static_cast<uint8_t>(60 + x * 2 + y + b * 30);
}

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "libtiff tools or ImageMagick missing";
    store_.ReadSettings(0);
  }
  std::string File(const std::string& name) const { return env_.Documents() + "/" + name; }
  std::vector<std::string> Texts() { return apptest::MessageTexts(env_.Ui()); }
  // In the "C" locale: ImageMagick itself fails to read a TIFF file in a Turkish one.
  std::string Identify(const std::string& path, const std::string& format) {
    std::string out;
    EXPECT_EQ(RunCommand({"env", "LC_ALL=C", "identify", "-format", format, path}, &out), 0) << path;
    return out;
  }

  AppEnv env_;
  KmvAppContext app_;
  CSettingsStore store_{app_};
  CImageTools tools_{app_, store_};
};

TEST_F(ImageFiles, KindFollowsTheExtension) {
  const struct {
    const char* name;
    int kind;
  } cases[] = {
      {"a.tif", kFileTiff},
      {"a.TIF", kFileTiff},
      {"a.Tif", kFileTiff},
      {"a.TIFF", kFileTiff},
      {"a.bmp", kFileBmp},
      {"a.Bmp", kFileBmp},
      {"a.jpg", kFileJpeg},
      {"a.jpeg", kFileJpeg},
      {"a.JPE", kFileJpeg},
      {"a", kFileNoExtension},
      {"a.png", kFileOther},
      {"a.", kFileOther},
      {"dir.bmp/a", kFileNoExtension},
  };
  // In every locale: in a Turkish session ".tif" is still ".TIF".
  testsupport::InUserLocales([&] {
    for (const auto& c : cases) EXPECT_EQ(CImageTools::ClassifyExtension(c.name), c.kind) << c.name;
  });
}

// The writer that the name's extension chooses, and the extension remembered for the next Save
// dialog (upper case), whatever the case of the name and the user's locale.
TEST_F(ImageFiles, WriterAndRememberedExtensionFollowTheName) {
  const struct {
    const char* name;
    const char* format;
    const char* remembered;
  } cases[] = {
      {"shot.tif", "TIFF", "TIF"},   {"shot.TIF", "TIFF", "TIF"}, {"shot.Tif", "TIFF", "TIF"},
      {"shot.bmp", "BMP3", "BMP"},   {"shot.Bmp", "BMP3", "BMP"}, {"shot.jpg", "JPEG", "JPG"},
      {"shot.JpEg", "JPEG", "JPEG"},
  };
  testsupport::InUserLocales([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ImagePtr image = apptest::MakeImage(4, 3, 24, Colour);
      const std::string path = File(c.name);
      ASSERT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, path), 1);
      EXPECT_EQ(Identify(path, "%m"), c.format);
      EXPECT_EQ(store_.DefaultFileExtension, c.remembered);
      ASSERT_EQ(unlink(path.c_str()), 0);
    }
  });
}

TEST_F(ImageFiles, BmpOfAColourImage) {
  ImagePtr image = apptest::MakeImage(5, 3, 24, Colour);  // rows of 15 bytes and one pad byte
  const std::string path = File("colour.bmp");
  ASSERT_EQ(tools_.WriteBmp(path, image.get()), 1);
  EXPECT_EQ(Identify(path, "%m %w %h %z"), "BMP3 5 3 8");
  EXPECT_EQ(tifftest::MagickPixels(path, 0, "rgb", 8), PictureBytes(image.get()));
  const std::string file = ReadFile(path);
  ASSERT_EQ(file.size(), 14u + 40u + 16u * 3u);
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<uint8_t>(file[2]) | static_cast<uint8_t>(file[3]) << 8, 14 + 40 + 48);
  EXPECT_EQ(static_cast<uint8_t>(file[10]), 54);  // pixels right after the header
  EXPECT_EQ(file.substr(14), std::string(reinterpret_cast<const char*>(image.get()), 40 + 48));
}

TEST_F(ImageFiles, BmpOfAGreyImageCarriesItsColourTable) {
  ImagePtr image = apptest::MakeImage(7, 2, 8, Grey);
  const std::string path = File("grey.bmp");
  ASSERT_EQ(tools_.WriteBmp(path, image.get()), 1);
  EXPECT_EQ(Identify(path, "%m %w %h"), "BMP3 7 2");
  EXPECT_EQ(tifftest::MagickPixels(path, 0, "gray", 8), PictureBytes(image.get()));
  EXPECT_EQ(static_cast<uint8_t>(ReadFile(path)[10]) | static_cast<uint8_t>(ReadFile(path)[11]) << 8, 14 + 40 + 1024);
}

TEST_F(ImageFiles, BmpOfA48BitImageReducesTheCallersImage) {
  ImagePtr image = apptest::MakeImage16(5, 3, 48, Rgb16);
  const std::string path = File("deep.bmp");
  ASSERT_EQ(tools_.WriteBmp(path, image.get()), 1);
  EXPECT_EQ(image->biBitCount, 24);
  std::string expected;  // the 48-bit image held its top row first
  for (long y = 0; y < 3; ++y)
    for (long x = 0; x < 5; ++x)
      for (int s = 0; s < 3; ++s) expected += static_cast<char>(Rgb16(x, y, s) >> 8);
  EXPECT_EQ(tifftest::MagickPixels(path, 0, "rgb", 8), expected);
  EXPECT_EQ(PictureBytes(image.get()), expected);
}

TEST_F(ImageFiles, SixteenBitGreyOfOddWidthThroughBmpAndTiff) {
  std::string expected;  // top row first, each sample's top 8 bits
  for (long y = 0; y < 3; ++y)
    for (long x = 0; x < 5; ++x) expected += static_cast<char>(Grey16(x, y, 0) >> 8);

  ImagePtr forTiff = apptest::MakeImage16(5, 3, 16, Grey16);  // rows of 10 bytes and 2 pad bytes
  app_.settings.Color = 2;
  const std::string tif = File("grey16.tif");
  ASSERT_EQ(tools_.WriteImageFile(tif, forTiff.get()), 1);
  auto dirs = tifftest::DumpDirectories(tif);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(dirs[0][256].values, "5");
  EXPECT_EQ(dirs[0][258].values, "16");
  std::string wide;
  for (long y = 0; y < 3; ++y)
    for (long x = 0; x < 5; ++x) {
      const uint16_t v = Grey16(x, y, 0);
      wide += static_cast<char>(v & 0xFF);
      wide += static_cast<char>(v >> 8);
    }
  EXPECT_EQ(tifftest::MagickPixels(tif, 0, "gray", 16), wide);

  ImagePtr forBmp = apptest::MakeImage16(5, 3, 16, Grey16);
  const std::string bmp = File("grey16.bmp");
  ASSERT_EQ(tools_.WriteBmp(bmp, forBmp.get()), 1);
  EXPECT_EQ(Identify(bmp, "%m %w %h"), "BMP3 5 3");
  EXPECT_EQ(tifftest::MagickPixels(bmp, 0, "gray", 8), expected);
}

TEST_F(ImageFiles, FailedWritesAreReported) {
  ImagePtr image = apptest::MakeImage16(5, 3, 16, Grey16);  // the grey copy is freed on failure too
  EXPECT_EQ(tools_.WriteBmp(File("no such folder/a.bmp"), image.get()), 0);
  EXPECT_EQ(tools_.WriteBmp(File("a.tif"), image.get()), 0);  // not a BMP name
  EXPECT_EQ(tools_.WriteBmp(File("a.bmp"), nullptr), 0);
  EXPECT_TRUE(env_.Ui().Calls().empty());
  ImagePtr colour = apptest::MakeImage(4, 4, 24, Colour);
  EXPECT_EQ(tools_.WriteImageFile(File("no such folder/a.bmp"), colour.get()), 0);
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"Error writing file. There is probably not enough disk space available."}));
}

TEST_F(ImageFiles, TiffByImageType) {
  struct Case {
    const char* name;
    int color;
    unsigned bits;
    const char* extension;
    const char* photometric;
    const char* bitsPerSample;
  } cases[] = {
      {"24-bit colour", 1, 24, ".tif", "2", "8 8 8"},
      {"8-bit grey", 3, 8, ".TIFF", "1", "8"},
      {"48-bit colour", 0, 48, "", "2", "16 16 16"},
      {"16-bit grey", 2, 16, ".png", "1", "16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.settings.Color = c.color;
    ImagePtr image = c.bits == 48 || c.bits == 16 ? apptest::MakeImage16(3, 2, c.bits, c.bits == 48 ? Rgb16 : Grey16)
                                                  : apptest::MakeImage(3, 2, c.bits, c.bits == 8 ? Grey : Colour);
    const std::string path = File(std::string("typed") + c.extension);
    ASSERT_EQ(tools_.WriteImageFile(path, image.get()), 1);
    auto dirs = tifftest::DumpDirectories(path);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0][262].values, c.photometric);
    EXPECT_EQ(dirs[0][258].values, c.bitsPerSample);
  }
}

TEST_F(ImageFiles, JpegThroughTheWriterModule) {
  if (!testsupport::HaveTool("djpeg")) GTEST_SKIP() << "djpeg missing";
  ImagePtr image = apptest::MakeImage(33, 17, 24, Smooth);
  for (int quality : {75, 90, 30}) {
    SCOPED_TRACE(quality);
    const std::string path = File("picture " + std::to_string(quality) + ".jpeg");
    ASSERT_EQ(tools_.WriteJpeg(path, image.get(), quality), 1);
    std::string ppm;
    ASSERT_EQ(RunCommand({"djpeg", "-pnm", path}, &ppm), 0);
    const std::string header = "P6\n33 17\n255\n";
    ASSERT_EQ(ppm.substr(0, header.size()), header);
    const std::string pixels = ppm.substr(header.size());
    const std::string want = PictureBytes(image.get());
    ASSERT_EQ(pixels.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i)
      worst = std::max(worst, std::abs(static_cast<uint8_t>(pixels[i]) - static_cast<uint8_t>(want[i])));
    EXPECT_LE(worst, 12);
    EXPECT_EQ(Identify(path, "%Q"), std::to_string(quality));
  }
  // A 16-bit grey image: reduced in place, written as a grey JPEG.
  ImagePtr grey = apptest::MakeImage16(9, 4, 16, Grey16);
  const std::string path = File("grey.jpg");
  app_.settings.JPGSaveQuality = 85;
  ASSERT_EQ(tools_.WriteImageFile(path, grey.get()), 1);
  EXPECT_EQ(grey->biBitCount, 8);
  std::string pgm;
  ASSERT_EQ(RunCommand({"djpeg", "-pnm", path}, &pgm), 0);
  EXPECT_EQ(pgm.substr(0, 3), "P5\n");
  EXPECT_EQ(Identify(path, "%Q %[colorspace]"), "85 Gray");
  EXPECT_TRUE(env_.Ui().Calls().empty());
}

// A JPEG records the resolution the TIFF of the same image records, as identify reads both back.
TEST_F(ImageFiles, JpegResolutionIsTheTiffsOfTheSameImage) {
  const struct {
    LONG xppm, yppm;
    const char* dpi;
  } cases[] = {{11811, 7874, "300 200"}, {3780, 3780, "96 96"}, {2835, 5905, "72 150"}, {100000, 39370, "2540 1000"}};
  app_.settings.Color = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    for (const char* name : {"res.jpg", "res.tif"}) {
      ImagePtr image = apptest::MakeImage(8, 6, 24, Smooth);
      image->biXPelsPerMeter = c.xppm;
      image->biYPelsPerMeter = c.yppm;
      ASSERT_EQ(tools_.WriteImageFile(File(name), image.get()), 1);
      EXPECT_EQ(Identify(File(name), "%x %y %U"), std::string(c.dpi) + " PixelsPerInch") << name;
    }
  }
  // Beyond what a JPEG holds (16 bits): the largest it can say.
  ImagePtr image = apptest::MakeImage(8, 6, 24, Smooth);
  image->biXPelsPerMeter = image->biYPelsPerMeter = 0x7FFFFFFF;
  ASSERT_EQ(tools_.WriteJpeg(File("dense.jpg"), image.get(), 75), 1);
  EXPECT_EQ(Identify(File("dense.jpg"), "%x"), "65535");
  EXPECT_TRUE(env_.Ui().Calls().empty());
}

TEST_F(ImageFiles, JpegWithoutTheCommonFilesFolderFailsQuietly) {
  testsupport::TempDir registry;
  testsupport::ScopedEnv store("KMV_REGISTRY", registry.File("empty.reg"));
  ImagePtr image = apptest::MakeImage(4, 4, 24, Colour);
  EXPECT_EQ(tools_.WriteJpeg(File("a.jpg"), image.get(), 75), 0);
  EXPECT_TRUE(env_.Ui().Calls().empty());
  EXPECT_EQ(tools_.WriteImageFile(File("a.jpg"), image.get()), 0);
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"Error writing file. There is probably not enough disk space available."}));
}

TEST_F(ImageFiles, JpegWriterModuleMissingIsReported) {
  testsupport::TempDir registry, common;
  testsupport::ScopedEnv store("KMV_REGISTRY", registry.File("own.reg"));
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            0);
  ASSERT_EQ(RegSetValueExA(key, "CommonFilesDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(common.path().c_str()),
                           static_cast<DWORD>(common.path().size() + 1)),
            0);
  RegCloseKey(key);
  ImagePtr image = apptest::MakeImage(4, 4, 24, Colour);
  EXPECT_EQ(tools_.WriteImageFile(File("a.jpg"), image.get()), 0);
  ASSERT_EQ(env_.Ui().Calls().size(), 2u);
  EXPECT_EQ(env_.Ui().Calls()[0].text,
            "Error loading JPEG writer module ZrJpg.dll. Ensure file ZrJpg.dll is in your current PATH.");
  EXPECT_EQ(env_.Ui().Calls()[0].caption, "Veldmark KMV 2");
  EXPECT_EQ(env_.Ui().Calls()[0].type, MB_OK);
  EXPECT_EQ(env_.Ui().Calls()[1].text, "Error writing file. There is probably not enough disk space available.");
}

TEST_F(ImageFiles, SaveDialogStartsWhereTheLastSaveWent) {
  store_.DefaultFilePath = env_.Documents() + "/";
  store_.DefaultFileExtension = "BMP";
  ImagePtr image = apptest::MakeImage(4, 4, 24, Colour);
  EXPECT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, ""), 0);  // cancelled
  ASSERT_EQ(env_.Ui().FileDialogCalls().size(), 1u);
  const auto& request = env_.Ui().FileDialogCalls()[0].request;
  EXPECT_FALSE(request.open);
  EXPECT_EQ(request.defaultExt, "BMP");
  EXPECT_EQ(request.fileName, "*.BMP");
  EXPECT_EQ(request.initialDir, env_.Documents() + "/");
  EXPECT_EQ(request.flags, 0x806u);
  EXPECT_EQ(request.filter, "TIFF File (*.tif)|*.tif|BMP File (*.bmp)|*.bmp|JPG File (*.jpg)|*.jpg||");
  EXPECT_EQ(request.filterIndex, 2u);

  const std::string folder = File("saved images");
  mkdir(folder.c_str(), 0755);
  env_.Ui().QueueFileName(folder + "/slide.jpg");
  ASSERT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, ""), 1);
  EXPECT_TRUE(FileExists(folder + "/slide.jpg"));
  EXPECT_EQ(store_.DefaultFileExtension, "JPG");
  EXPECT_EQ(store_.DefaultFilePath, folder + "/");
}

TEST_F(ImageFiles, FailedSaveAsksAgainSoThePictureCanGoElsewhere) {
  ImagePtr image = apptest::MakeImage(5, 3, 24, Colour);
  // A folder that is a file cannot take the picture; the second name can.
  const std::string notAFolder = File("not a folder");
  WriteFile(notAFolder, "x");
  const std::string elsewhere = File("Schnitt ü 2.bmp");
  env_.Ui().QueueFileName(notAFolder + "/slide.bmp");
  env_.Ui().QueueFileName(elsewhere);
  ASSERT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, ""), 1);
  EXPECT_EQ(env_.Ui().FileDialogCalls().size(), 2u);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Error writing file. There is probably not enough disk space available."});
  EXPECT_EQ(Identify(elsewhere, "%w %h"), "5 3");
  EXPECT_EQ(store_.DefaultFilePath, env_.Documents() + "/");

  // Cancelled at the second dialog: nothing saved, and the caller hears so.
  env_.Ui().Clear();
  env_.Ui().QueueFileName(notAFolder + "/slide.tif");
  EXPECT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, ""), 0);
  EXPECT_EQ(env_.Ui().FileDialogCalls().size(), 4u);
  EXPECT_EQ(Texts().size(), 1u);

  // A name the caller gave is not asked again.
  env_.Ui().Clear();
  EXPECT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, notAFolder + "/slide.tif"), 0);
  EXPECT_EQ(env_.Ui().FileDialogCalls().size(), 4u);
  EXPECT_EQ(Texts().size(), 1u);
}

TEST_F(ImageFiles, SaveDialogStartsOnTheFilterOfTheLastExtension) {
  // Extensions outside the filter list (none, PNG) start on the first filter.
  const struct {
    const char* extension;
    DWORD filterIndex;
  } cases[] = {{"TIF", 1}, {"TIFF", 1}, {"BMP", 2}, {"JPG", 3}, {"JPEG", 3}, {"", 1}, {"PNG", 1}};
  ImagePtr image = apptest::MakeImage(4, 4, 24, Colour);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    store_.DefaultFileExtension = c.extension;
    const size_t before = env_.Ui().FileDialogCalls().size();
    EXPECT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, ""), 0);  // cancelled
    ASSERT_EQ(env_.Ui().FileDialogCalls().size(), before + 1);
    const DWORD index = env_.Ui().FileDialogCalls().back().request.filterIndex;
    EXPECT_EQ(index, c.filterIndex);
    EXPECT_LE(index, winplat::FilterCount(env_.Ui().FileDialogCalls().back().request.filter));
  }
}

// A program that writes the number of its arguments and each argument, one per line, into a
// FIFO the test reads.
class ExternalApp : public ImageFiles {
 protected:
  void SetUp() override {
    ImageFiles::SetUp();
    fifo_ = File("argv.fifo");
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    const std::string folder = File("my apps");
    mkdir(folder.c_str(), 0755);
    program_ = folder + "/viewer's tool";
    WriteFile(program_, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + fifo_ + "'\n");
    chmod(program_.c_str(), 0755);
    reader_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader_, 0);
  }
  void TearDown() override {
    if (reader_ >= 0) close(reader_);
  }
  // What the program wrote, once it closed the FIFO (up to the wait limit).
  std::string Recorded() {
    std::string text;
    bool seenWriter = false;
    for (;;) {
      pollfd p{reader_, POLLIN, 0};
      if (poll(&p, 1, testsupport::kWaitLimitSeconds * 1000) <= 0) break;
      char buffer[512];
      ssize_t n = read(reader_, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
        seenWriter = true;
      } else if (n == 0 && seenWriter) {
        break;
      }
    }
    return text;
  }
  std::string fifo_, program_;
  int reader_ = -1;
};

TEST_F(ExternalApp, StartedWithTheSavedFileAsOneArgument) {
  const std::string folder = File("slides of \"today\"");
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/it's a $HOME; `x` file.bmp";
  app_.settings.LaunchExternalApp = 1;
  store_.ExternalAppPath = program_;
  ImagePtr image = apptest::MakeImage(4, 4, 24, Colour);
  ASSERT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, path), 1);
  EXPECT_EQ(Recorded(), "1\n" + path + "\n");
  EXPECT_TRUE(env_.Ui().Calls().empty());
}

TEST_F(ExternalApp, NotStartedWhenTheSettingsSayNo) {
  store_.ExternalAppPath = program_;
  app_.settings.LaunchExternalApp = 0;
  ImagePtr image = apptest::MakeImage(4, 4, 24, Colour);
  ASSERT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, File("quiet.bmp")), 1);
  // Nothing writes to the FIFO: a start now is the only writer.
  EXPECT_EQ(tools_.LaunchExternalApp("second"), 0);
  EXPECT_EQ(Recorded(), "1\nsecond\n");
}

TEST_F(ExternalApp, ProgramThatCannotStartIsReported) {
  const std::string notProgram = File("notes.txt");
  WriteFile(notProgram, "not a program\n");
  chmod(notProgram.c_str(), 0644);
  const struct {
    std::string path;
    int result;
  } cases[] = {{File("missing-viewer"), 2}, {File("notes.txt/viewer"), 3}, {notProgram, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    env_.Ui().Clear();
    store_.ExternalAppPath = c.path;
    EXPECT_EQ(tools_.LaunchExternalApp(File("x.bmp")), c.result);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Could not launch external application. Please check application path."}));
  }
}

TEST_F(ImageFiles, NumberedNamesAreNeverReused) {
  const std::string folder = File("remote") + "/";
  mkdir(folder.c_str(), 0755);
  WriteFile(folder + "Slide1.TIF", "x");
  WriteFile(folder + "Slide2.TIF", "x");
  store_.DefaultFilePath = folder;
  store_.BaseFileName = "Slide";
  store_.RemoteFileExtension = "TIF";
  app_.settings.Color = 1;
  app_.settings.RemoteCapture = 1;
  int rearmed = 0;
  tools_.restartRemotePolling = [&rearmed] { ++rearmed; };
  ImagePtr image = apptest::MakeImage(4, 4, 24, Colour);
  tools_.lastCapture = image.get();
  ASSERT_EQ(tools_.SaveNumberedFile(), 1);
  EXPECT_EQ(ReadFile(folder + "Slide1.TIF"), "x");
  EXPECT_TRUE(FileExists(folder + "Slide3.TIF"));
  ASSERT_EQ(unlink((folder + "Slide3.TIF").c_str()), 0);
  ASSERT_EQ(tools_.SaveNumberedFile(), 1);
  EXPECT_TRUE(FileExists(folder + "Slide4.TIF"));
  EXPECT_FALSE(FileExists(folder + "Slide3.TIF"));
  EXPECT_EQ(rearmed, 2);
  // An empty base name becomes the program's name.
  store_.BaseFileName.clear();
  app_.settings.RemoteCapture = 0;
  ASSERT_EQ(tools_.SaveNumberedFile(), 1);
  EXPECT_TRUE(FileExists(folder + "KMV25.TIF"));
  EXPECT_EQ(store_.BaseFileName, "KMV2");
  EXPECT_EQ(rearmed, 2);
}

// The images folder deeper than the original platform's 260 characters is kept whole: saves go
// into it, the settings keep it, and the numbered files of remote captures land in it, not one
// folder up under a name made of the cut folder.
TEST_F(ImageFiles, ADeepImagesFolderIsKeptWhole) {
  std::string deep = env_.Documents();
  for (int i = 0; deep.size() < 400; ++i) {
    deep += "/images of the microscope in room " + std::to_string(i);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  deep += "/";
  app_.settings.Color = 1;
  ImagePtr image = apptest::MakeImage(4, 4, 24, Colour);
  ASSERT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, deep + "first.tif"), 1);
  EXPECT_EQ(store_.DefaultFilePath, deep);
  ASSERT_TRUE(store_.WriteSettings());
  store_.ReadSettings(0);
  EXPECT_EQ(store_.DefaultFilePath, deep);
  store_.BaseFileName = "Slide";
  tools_.lastCapture = image.get();
  ASSERT_EQ(tools_.SaveNumberedFile(), 1);
  EXPECT_TRUE(FileExists(deep + "Slide1.TIF"));
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

// A name longer than the system takes (a file name of more than 255 bytes, a path of more than
// 4095) is refused with its own message, never cut: a name the user chose brings the Save dialog
// again; a numbered name saves nothing; the folder to remember stays as it was.
TEST_F(ImageFiles, ANameTooLongIsRefusedNeverCut) {
  const std::string tooLong =
      "This folder or file name is too long to be used.\n"
      "Please choose a shorter name, or a folder nearer the top of the disk.";
  const std::string folder = env_.Documents() + "/";
  store_.DefaultFilePath = folder;
  app_.settings.Color = 1;
  ImagePtr image = apptest::MakeImage(4, 4, 24, Colour);
  const std::string longName = folder + std::string(256, 'n') + ".tif";
  std::string longPath = folder;
  while (longPath.size() < 4090) longPath += std::string(200, 'd') + "/";
  longPath += "x.tif";
  for (const std::string& name : std::vector<std::string>{longName, longPath}) {
    SCOPED_TRACE(name.size());
    env_.Ui().Clear();
    EXPECT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, name), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{tooLong});
    // Chosen in the Save dialog: the dialog comes again, and the second name is saved.
    env_.Ui().Clear();
    env_.Ui().QueueFileName(name);
    env_.Ui().QueueFileName(folder + "second.tif");
    EXPECT_EQ(tools_.SaveAndLaunch(image.get(), nullptr, ""), 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{tooLong});
    EXPECT_TRUE(FileExists(folder + "second.tif"));
    EXPECT_EQ(store_.DefaultFilePath, folder);
  }
  // Numbered names in a folder whose path leaves no room for them.
  env_.Ui().Clear();
  std::string deep = folder;
  while (deep.size() < 4088) deep += std::string(std::min<size_t>(200, 4090 - deep.size()), 'd') + "/";
  store_.DefaultFilePath = deep;  // within a path's length, but not with "Slide1.TIF"
  store_.BaseFileName = "Slide";
  tools_.lastCapture = image.get();
  EXPECT_EQ(tools_.SaveNumberedFile(), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{tooLong});
  EXPECT_EQ(testsupport::FolderEntries(env_.Documents()).size(), 2u);  // the settings folder and second.tif
}

}  // namespace
