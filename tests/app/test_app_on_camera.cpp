// The application's image chain on simulated cameras: captures through the capture processing
// saved as TIFF, BMP and JPEG and read back by libtiff's tools, ImageMagick and djpeg; the
// automatic colour balance; the flat-field calibration written, read at the next start and
// applied; the custom colour temperature.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_object_test.h"
#include "camera/capture.h"
#include "camera/exposure.h"
#include "camera/flat_field.h"
#include "camera/preview.h"
#include "camera/result.h"
#include "camera/white_balance.h"
#include "kmv2/app_codes.h"
#include "kmv2/capture_processing.h"
#include "kmv2/error_message.h"
#include "tiff_test_tools.h"
#include "winplat/profile.h"

namespace {

using apptest::AppObjectTest;
using apptest::ImagePtr;
using apptest::kSimSerial;
using apptest::PictureBytes;
using apptest::SimCameraOpen;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunCommand;

// The picture of a 16- or 48-bit image (top row first in memory): its words, little-endian.
std::string PictureWords(const CameraImage* image) {
  std::string out;
  const size_t stride = RXT_DibStride(image), rows = RXT_DibRows(image);
  const size_t used = static_cast<size_t>(image->biWidth) * image->biBitCount / 8;
  for (size_t r = 0; r < rows; ++r) out.append(reinterpret_cast<const char*>(DibPixels(image)) + r * stride, used);
  return out;
}

// Mean absolute difference of two byte strings of equal length.
double MeanDifference(const std::string& a, const std::string& b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    sum += std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
  return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

// Samples of a 48-bit image at (column, row) of the picture: R, G, B.
uint16_t Word(const CameraImage* image, size_t x, size_t y, int sample) {
  const uint8_t* p = DibPixels(image) + y * RXT_DibStride(image) + x * 6 + 2 * sample;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A 48-bit picture is grey at (x, y): red and blue within `tolerance` (relative) of green, which
// is well above black.
void ExpectGreyAt(const CameraImage* image, size_t x, size_t y, double tolerance) {
  const double red = Word(image, x, y, 0), green = Word(image, x, y, 1), blue = Word(image, x, y, 2);
  EXPECT_GT(green, 1000.0);
  EXPECT_NEAR(red / green, 1.0, tolerance);
  EXPECT_NEAR(blue / green, 1.0, tolerance);
}

class AppOnCamera : public AppObjectTest {
 protected:
  // The capture sequence of the main window up to the picture (the exposure wait aside): the
  // camera's 48-bit image in the resolution mode of the Resolution setting.
  ImagePtr Capture() {
    EXPECT_EQ(core_.PrepareCapture(), 0);
    int result = -1;
    ImagePtr image(RXT_CaptureDib48({Camera(), 0, s_.Resolution, s_.RotateImage ? 180 : 0, &result}));
    EXPECT_EQ(result, 0);
    return image;
  }
  // A capture as the Capture and Save command processes it for the image type (Color).
  ImagePtr CaptureProcessed() {
    static const PixelFormatCode kCodes[4] = {554, 792, 270, 264};
    ImagePtr capture = Capture();
    if (!capture) return nullptr;
    core_.processing.PrepareProcessing(capture.get(), 1);
    return ImagePtr(core_.processing.ProcessImage(capture.get(), 1, kCodes[s_.Color]));
  }
  std::string File(const std::string& name) const { return env_.Documents() + "/" + name; }
};

TEST_F(AppOnCamera, CapturesOfEveryImageTypeAreSavedAsTheToolsReadThem) {
  if (!tifftest::HaveTiffTools() || !testsupport::HaveTool("djpeg")) GTEST_SKIP() << "tools missing";
  Cameras("KMV 2K");
  Start();
  s_.Resolution = RXT_MODE_QUARTER;  // 400 x 300
  s_.ShutterSpeedIdx = 10;
  s_.JPGSaveQuality = 95;
  std::string eightBitColour, deepColour;
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    s_.Color = type;
    ImagePtr image = CaptureProcessed();
    ASSERT_TRUE(image);
    EXPECT_TRUE(Texts().empty());
    const bool grey = type >= 2, deep = type == 0 || type == 2;
    static const int kBits[4] = {48, 24, 16, 8};
    ASSERT_EQ(image->biBitCount, kBits[type]);
    ASSERT_EQ(image->biWidth, 400);
    ASSERT_EQ(image->biHeight, 300);

    // TIFF by image type: 16 bits per sample for the deep types, the pixels as ImageMagick reads them.
    const std::string tif = File("capture " + std::to_string(type) + ".tif");
    ASSERT_EQ(core_.tools.SaveAndLaunch(image.get(), nullptr, tif), 1);
    std::string info, err;
    ASSERT_TRUE(tifftest::TiffInfo(tif, &info, &err)) << err;
    EXPECT_EQ(err, "");
    EXPECT_NE(info.find("Image Width: 400 Image Length: 300"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Bits/Sample: ") + (deep ? "16" : "8")), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Samples/Pixel: ") + (grey ? "1" : "3")), std::string::npos) << info;
    const std::string pixels = tifftest::MagickPixels(tif, 0, grey ? "gray" : "rgb", deep ? 16 : 8);
    if (deep) {
      EXPECT_EQ(pixels, PictureWords(image.get()));
    } else {
      EXPECT_EQ(pixels, PictureBytes(image.get()));
    }
    if (type == 0) deepColour = pixels;
    if (type == 1) eightBitColour = pixels;

    // BMP: deep images are reduced to 8 bits per sample in place first.
    const std::string bmp = File("capture " + std::to_string(type) + ".bmp");
    ASSERT_EQ(core_.tools.SaveAndLaunch(image.get(), nullptr, bmp), 1);
    EXPECT_EQ(image->biBitCount, grey ? 8 : 24);
    std::string identified;
    ASSERT_EQ(RunCommand({"identify", "-format", "%m %w %h", bmp}, &identified), 0);
    EXPECT_EQ(identified, "BMP3 400 300");
    EXPECT_EQ(tifftest::MagickPixels(bmp, 0, grey ? "gray" : "rgb", 8), PictureBytes(image.get()));

    // JPEG through the writer module, decoded by djpeg.
    const std::string jpg = File("capture " + std::to_string(type) + ".jpg");
    ASSERT_EQ(core_.tools.SaveAndLaunch(image.get(), nullptr, jpg), 1);
    std::string decoded;
    ASSERT_EQ(RunCommand({"djpeg", "-pnm", jpg}, &decoded), 0);
    const std::string header = std::string(grey ? "P5" : "P6") + "\n400 300\n255\n";
    ASSERT_EQ(decoded.substr(0, header.size()), header);
    EXPECT_LT(MeanDifference(decoded.substr(header.size()), PictureBytes(image.get())), 3.5);
    EXPECT_EQ(core_.store.DefaultFileExtension, "JPG");
    EXPECT_TRUE(Texts().empty());
  }
  // The 48-bit and the 24-bit picture agree (rows in the same order, the same processing): the
  // camera's picture does not stand still between captures, but for its noise.
  ASSERT_EQ(deepColour.size(), 2 * eightBitColour.size());
  std::string deepTop;
  for (size_t i = 1; i < deepColour.size(); i += 2) deepTop += deepColour[i];
  EXPECT_LT(MeanDifference(deepTop, eightBitColour), 3.0);
  // The picture is not flat: the specimen came through.
  double mean = 0, squares = 0;
  for (char c : eightBitColour) {
    mean += static_cast<uint8_t>(c);
    squares += static_cast<double>(static_cast<uint8_t>(c)) * static_cast<uint8_t>(c);
  }
  mean /= static_cast<double>(eightBitColour.size());
  EXPECT_GT(std::sqrt(squares / static_cast<double>(eightBitColour.size()) - mean * mean), 10.0);
}

// The automatic colour balance of a capture: exposure stops from the analysed white points bring
// a grey that the camera sees blue towards white and towards neutral.
TEST_F(AppOnCamera, AutomaticColourBalanceBringsACastGreyTowardsWhite) {
  Cameras("KMV 2K", {kmvsim::SceneKind::kGrey, 600, 0});
  Start();
  s_.Resolution = RXT_MODE_QUARTER;
  s_.ShutterSpeedIdx = 5;
  s_.Color = 1;
  // B, G, R of the picture's centre.
  auto centre = [](const CameraImage* image) {
    const uint8_t* p = DibPixels(image) + 150 * RXT_DibStride(image) + 200 * 3;
    return std::vector<double>{double(p[0]), double(p[1]), double(p[2])};
  };
  s_.CaptureType = 1;
  ImagePtr plain = CaptureProcessed();
  ASSERT_TRUE(plain);
  const std::vector<double> before = centre(plain.get());
  EXPECT_GT(before[0], before[1] * 1.5);  // blue
  for (int castRemoval : {0, 2}) {
    SCOPED_TRACE(castRemoval);
    s_.CaptureType = 2;
    s_.CastRemoval = castRemoval;
    env_.Ui().QueueAnswer(IDYES);  // the question of CastRemoval 2: remove the cast
    ImagePtr balanced = CaptureProcessed();
    ASSERT_TRUE(balanced);
    const std::vector<double> after = centre(balanced.get());
    EXPECT_GT(after[1], before[1] * 1.5);                         // brighter
    EXPECT_LT(after[0] / after[1], 0.8 * before[0] / before[1]);  // less blue
    EXPECT_EQ(core_.app.processing.colorStops[1], 0.0f);
    EXPECT_LT(core_.app.processing.colorStops[2], core_.app.processing.colorStops[0]);
  }
  // The question came once, for CastRemoval 2.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"A color cast has been detected.  Do you want to remove it?"}));
}

TEST_F(AppOnCamera, FlatFieldCalibrationIsWrittenReadAtTheNextStartAndApplied) {
  Cameras("KMV 2K", {kmvsim::SceneKind::kWhiteReference, 8000, 0});
  Start();
  s_.NumberDataPointsRows = 10;
  s_.NumberDataPointsCols = 12;
  s_.Resolution = RXT_MODE_QUARTER;
  s_.ShutterSpeedIdx = 0;  // 20 ms: the reference below the sensor's top
  s_.VFROILeft = 0;
  s_.VFROITop = 0;
  s_.VFROIRight = 100;
  s_.VFROIBottom = 100;
  // The vignetted reference before: its corners darker than its centre.
  auto unevenness = [](const CameraImage* image) {
    const double centre = Word(image, 200, 150, 1), corner = Word(image, 5, 5, 1);
    return (centre - corner) / centre;
  };
  ImagePtr before = Capture();
  ASSERT_TRUE(before);
  EXPECT_GT(unevenness(before.get()), 0.1);

  ASSERT_EQ(core_.CalibrateFlatField(), 0);
  const std::string file = env_.SettingsFolder() + "FF_" + kSimSerial + ".fcal";
  const std::string text = ReadFile(file);
  EXPECT_EQ(text.substr(0, 6), "10\n12\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 120);
  EXPECT_EQ(s_.FlatFieldcalibrationOn, 1);
  EXPECT_TRUE(SimCameraOpen::FlatFieldOn());
  const std::vector<float> computed = SimCameraOpen::RegisteredFlatField(kSimSerial);
  ASSERT_EQ(computed.size(), 10u * 12 * 4);
  ASSERT_EQ(core_.store.FlatFieldTable(), computed);
  // The camera's region is the capture area again.
  EXPECT_EQ(RXT_CurrentRegion().right, 100);
  EXPECT_TRUE(core_.store.WriteSettings());
  core_.StopCamera();

  // The next start reads the camera's file and switches correction on as the settings say.
  CKMV2AppCore next;
  ASSERT_EQ(next.LoadImageProcessing(), 0);
  next.ReadStartupSettings();
  ASSERT_EQ(next.StartCamera(), 1);
  int rows = 0, cols = 0;
  const std::vector<float> read = SimCameraOpen::RegisteredFlatField(kSimSerial, &rows, &cols);
  EXPECT_EQ(rows, 10);
  EXPECT_EQ(cols, 12);
  ASSERT_EQ(read.size(), computed.size());
  for (size_t i = 0; i < read.size(); ++i) EXPECT_NEAR(read[i], computed[i], 5e-7) << i;
  EXPECT_TRUE(SimCameraOpen::FlatFieldOn());
  // A capture of the reference now comes out even.
  next.app.settings.Resolution = RXT_MODE_QUARTER;
  next.app.settings.ShutterSpeedIdx = 0;
  ASSERT_EQ(next.PrepareCapture(), 0);
  int result = -1;
  ImagePtr after(RXT_CaptureDib48({&next.app.camera, 0, RXT_MODE_QUARTER, 0, &result}));
  ASSERT_TRUE(after) << result;
  EXPECT_LT(std::abs(unevenness(after.get())), 0.02);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(AppOnCamera, FlatFieldCalibrationOnABadReferenceChangesNothing) {
  Cameras("KMV 2K", {kmvsim::SceneKind::kTooBright, 0, 0});
  Start();
  EXPECT_EQ(core_.CalibrateFlatField(), RXTERR_TOOBRIGHT);
  kmvsim::SetScene(sim_.At(0, 2), {kmvsim::SceneKind::kTooDark, 0, 0});
  EXPECT_EQ(core_.CalibrateFlatField(), RXTERR_TOODARK);
  EXPECT_FALSE(FileExists(env_.SettingsFolder() + "FF_" + kSimSerial + ".fcal"));
  EXPECT_TRUE(core_.store.FlatFieldTable().empty());
  EXPECT_FALSE(SimCameraOpen::FlatFieldOn());
  EXPECT_TRUE(Texts().empty());  // the caller shows the result
}

TEST_F(AppOnCamera, FlatFieldCalibrationNeedsARawReadoutModel) {
  Cameras("EKMV", {}, "10400042");
  Start();
  EXPECT_EQ(core_.CalibrateFlatField(), RXTERR_NOTSUPPORTED);
}

TEST_F(AppOnCamera, CustomColourTemperatureMakesTheCameraSeeGreyAsGrey) {
  Cameras("KMV 2K", {kmvsim::SceneKind::kGrey, 4000, 0});
  Start();
  ASSERT_EQ(core_.CalibrateColorTemperature(), 0);
  EXPECT_TRUE(Texts().empty());
  // The gains that make the camera's grey neutral (its factors of mode 0 are 1.25, 1, 1, 1.6).
  EXPECT_EQ(s_.RedCameraGain, 8000);
  EXPECT_EQ(s_.Green1CameraGain, 10000);
  EXPECT_EQ(s_.Green2CameraGain, 10000);
  EXPECT_EQ(s_.BlueCameraGain, 6250);
  EXPECT_EQ(s_.UseCustomWhiteBalance, 1);
  for (const char* key : {"RedCameraGain", "BlueCameraGain"})
    EXPECT_EQ(GetPrivateProfileIntA("ControlPanel", key, -1, core_.store.masterIniPath.c_str()),
              key[0] == 'R' ? 8000u : 6250u);
  // A capture with the custom colour temperature is neutral.
  s_.ColorTemp = 2;
  s_.Resolution = RXT_MODE_QUARTER;
  s_.ShutterSpeedIdx = 10;
  ImagePtr image = Capture();
  ASSERT_TRUE(image);
  ExpectGreyAt(image.get(), 100, 100, 0.01);
}

// The lamp settings of the control panel on every model the application drives: a grey card
// under the microscope's tungsten lamp (3200 K) or under daylight comes out neutral when the
// setting names its lamp, warm or cold when it names the other one; the stained specimen under the
// tungsten lamp keeps its eosin pink rather than turning blue.
TEST_F(AppOnCamera, GreyUnderEachLampIsNeutralWithItsSetting) {
  struct Model {
    const char* name;
    const char* serial;
  };
  struct Lamp {
    kmvsim::Lamp lamp;
    int colorTemp;  // the setting that names it: 1 Tungsten, 0 Daylight
  };
  const Model models[] = {{"EKMV", "10400042"}, {"KMV 2K", kSimSerial}, {"KMV 3K", kSimSerial}};
  const Lamp lamps[] = {{kmvsim::Lamp::kTungsten, 1}, {kmvsim::Lamp::kDaylight, 0}};
  // Mean R, G, B of the middle of a 24-bit picture.
  auto middle = [](const CameraImage* image) {
    const size_t w = RXT_DibWidth(image), h = RXT_DibRows(image);
    std::vector<double> rgb(3, 0);
    int n = 0;
    for (size_t y = h / 3; y < 2 * h / 3; ++y)
      for (size_t x = w / 3; x < 2 * w / 3; ++x, ++n) {
        const uint8_t* p = DibPixels(image) + y * RXT_DibStride(image) + 3 * x;
        for (int c = 0; c < 3; ++c) rgb[c] += p[2 - c];
      }
    for (double& v : rgb) v /= n;
    return rgb;
  };
  auto expectNeutral = [](const std::vector<double>& rgb) {
    EXPECT_NEAR(rgb[0] / rgb[1], 1.0, 0.03);
    EXPECT_NEAR(rgb[2] / rgb[1], 1.0, 0.03);
  };
  for (const Model& m : models) {
    SCOPED_TRACE(m.name);
    Cameras(m.name, {}, m.serial);
    Start();
    s_.Color = 1;
    s_.CaptureType = 1;
    s_.Resolution = RXT_MODE_QUARTER;
    s_.ShutterSpeedIdx = 7;
    for (const Lamp& lamp : lamps) {
      kmvsim::SetScene(sim_.At(0, 2), {kmvsim::SceneKind::kGrey, 1500, 0, lamp.lamp});
      for (const Lamp& setting : lamps) {
        SCOPED_TRACE(::testing::Message() << "lamp " << lamp.colorTemp << " setting " << setting.colorTemp);
        s_.ColorTemp = setting.colorTemp;
        ImagePtr raw = Capture();
        ASSERT_TRUE(raw);
        core_.processing.PrepareProcessing(raw.get(), 1);
        ImagePtr image(core_.processing.ProcessImage(raw.get(), 1, 792));
        ASSERT_TRUE(image);
        const std::vector<double> rgb = middle(image.get());
        EXPECT_GT(rgb[1], 60.0);  // neither dark nor clipped: the colour shows
        EXPECT_LT(rgb[1], 220.0);
        if (setting.lamp != lamp.lamp) {
          if (lamp.lamp == kmvsim::Lamp::kTungsten)
            EXPECT_GT(rgb[0], 1.15 * rgb[2]);  // the tungsten lamp's warmth, uncorrected
          else
            EXPECT_GT(rgb[2], 1.15 * rgb[0]);  // daylight corrected as if it were tungsten
          continue;
        }
        expectNeutral(rgb);
        // Sharpened (the Enhance window leaves its level in force for later captures): the
        // luminance path keeps grey grey.
        SharpenBlock sharpen{};
        SharpenIdxToLevel(100, &sharpen);
        core_.app.ipRxt->SetParam(IPRXT_SHARPEN, &sharpen);
        ImagePtr sharpened(core_.processing.ProcessImage(raw.get(), 1, 792));
        core_.app.ipRxt->SetParam(IPRXT_SHARPEN, &core_.app.processing.sharpen);
        ASSERT_TRUE(sharpened);
        expectNeutral(middle(sharpened.get()));
      }
    }
    // The stained specimen under the tungsten lamp with its setting: eosin pink (red and blue
    // above green, red the strongest), not the blue-purple of an overcorrected lamp.
    kmvsim::SetScene(sim_.At(0, 2), {});
    s_.ColorTemp = 1;
    ImagePtr specimen = CaptureProcessed();
    ASSERT_TRUE(specimen);
    const std::vector<double> rgb = middle(specimen.get());
    EXPECT_GT(rgb[0], rgb[2]);
    EXPECT_GT(rgb[2], rgb[1]);
    EXPECT_TRUE(Texts().empty());
    core_.StopCamera();
  }
}

// A custom colour temperature measured on a grey card under the tungsten lamp makes the camera see
// that card grey, on the models of either gain scheme (the camera's factors of type 6 and 8, the
// library's channel gains of type 4).
TEST_F(AppOnCamera, CustomColourTemperatureUnderTheTungstenLampIsNeutral) {
  struct Model {
    const char* name;
    const char* serial;
  };
  for (const Model& m : {Model{"EKMV", "10400042"}, Model{"KMV 3K", kSimSerial}}) {
    SCOPED_TRACE(m.name);
    Cameras(m.name, {kmvsim::SceneKind::kGrey, 3000, 0, kmvsim::Lamp::kTungsten}, m.serial);
    Start();
    ASSERT_EQ(core_.CalibrateColorTemperature(), 0);
    EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
    s_.ColorTemp = 2;  // the control panel's Custom choice, which the calibration selects
    s_.Resolution = RXT_MODE_QUARTER;
    s_.ShutterSpeedIdx = 7;
    ImagePtr image = Capture();
    ASSERT_TRUE(image);
    ExpectGreyAt(image.get(), 100, 100, 0.02);
    core_.StopCamera();
  }
}

TEST_F(AppOnCamera, CustomColourTemperatureOnABadReferenceIsReported) {
  Cameras("KMV 2K", {kmvsim::SceneKind::kTooBright, 0, 0});
  Start();
  EXPECT_EQ(core_.CalibrateColorTemperature(), KMVERR_CALIBRATIONTOOBRIGHT);
  kmvsim::SetScene(sim_.At(0, 2), {kmvsim::SceneKind::kTooDark, 0, 0});
  EXPECT_EQ(core_.CalibrateColorTemperature(), KMVERR_CALIBRATIONTOODARK);
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(KMVERR_CALIBRATIONTOOBRIGHT),
                                               ErrorMessageText(KMVERR_CALIBRATIONTOODARK)}));
  EXPECT_EQ(s_.UseCustomWhiteBalance, 0);
  EXPECT_EQ(s_.RedCameraGain, 0);
}

TEST_F(AppOnCamera, FailedStepEndsThePreparation) {
  Cameras("KMV 2K");
  Start();
  // An exposure the camera library refuses (a custom colour temperature without gains): shown,
  // and no exposure is started.
  const float none[4] = {0, 0, 0, 0};
  ASSERT_EQ(RXT_SetWhiteBalanceGains(Camera(), none), 0);
  s_.ColorTemp = 2;
  sim_.ClearLog();
  EXPECT_EQ(core_.PrepareCapture(), RXT_CANCELLED);
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(RXTERR_INVALIDPARAMETER)}));
  for (const kmvsim::LogEntry& e : sim_.CommandsTo()) EXPECT_NE(e.cdb[0], 0xC1);
  // A failing exposure start is the preparation's result, for the caller to show.
  s_.ColorTemp = 0;
  sim_.At(0, 2).InjectSenseFor({0xC1}, 1, 4, 0x44);
  EXPECT_EQ(core_.PrepareCapture(), 10024);
  EXPECT_EQ(Texts().size(), 1u);
}

// The Auto command on the live preview, as the viewfinder runs it: each frame's mean level and the
// exposure index it was taken with go to the controller, whose answer becomes the exposure of a
// restarted preview, until the controller stops. The number of frames it took.
int RunAutoExposure(CKMV2AppCore& core, int startIndex) {
  CameraHandle* camera = &core.app.camera;
  EXPECT_EQ(RXT_SetPreviewOptions(1, 0, 0), 0);
  core.tools.ResetAutoExposure();
  CImageTools::SetAutoExposureRunning(true);
  core.app.settings.ShutterSpeedIdx = startIndex;
  int frames = 0;
  while (CImageTools::AutoExposureRunning() && frames <= CImageTools::kMaxFrames) {
    EXPECT_EQ(core.SendExposure(), 1);
    EXPECT_EQ(RXT_StartPreview(camera), 0);
    int level = -1, result = -1;
    EXPECT_NE(RXT_GetPreviewFrame(camera, &level, &result), nullptr) << result;
    EXPECT_GE(level, 0);
    ++frames;
    core.app.settings.ShutterSpeedIdx = core.tools.AutoExposureStep(level, core.app.settings.ShutterSpeedIdx);
  }
  EXPECT_EQ(RXT_StopPreview(camera), 0);
  return frames;
}

// The preview's mean level at the current exposure.
int PreviewLevel(CKMV2AppCore& core) {
  EXPECT_EQ(core.SendExposure(), 1);
  EXPECT_EQ(RXT_StartPreview(&core.app.camera), 0);
  int level = -1, result = -1;
  EXPECT_NE(RXT_GetPreviewFrame(&core.app.camera, &level, &result), nullptr) << result;
  EXPECT_EQ(RXT_StopPreview(&core.app.camera), 0);
  return level;
}

struct AutoExposureCase {
  kmvsim::Scene scene;
  int startIndex;
};

TEST_F(AppOnCamera, AutoExposureFindsTheTargetBrightnessWithinTenFrames) {
  const AutoExposureCase cases[] = {
      {{kmvsim::SceneKind::kSpecimen, 0, -1}, 5},
      {{kmvsim::SceneKind::kGrey, 150, 4}, 5},
      {{kmvsim::SceneKind::kGrey, 1500, 4}, 20},
      {{kmvsim::SceneKind::kGrey, 6000, 4}, 0},
  };
  Cameras("KMV 2K");
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene.level);
    kmvsim::SetScene(sim_.At(0, 2), c.scene);
    const int frames = RunAutoExposure(core_, c.startIndex);
    EXPECT_LE(frames, 10);
    EXPECT_EQ(core_.tools.AutoExposureResult(), 0);
    EXPECT_LE(std::abs(PreviewLevel(core_) - s_.AutoExpTarget), CImageTools::kAutoExposureTolerance)
        << "index " << s_.ShutterSpeedIdx;
  }
}

// The same specimen under the same lamp at the default settings (64 ms, medium sensitivity) looks
// alike on every model: the gains each model's calibration makes the program send bring its
// sensor's answer to a picture of middle brightness (about 90 to 110 of 255).
TEST_F(AppOnCamera, DefaultExposureShowsTheSpecimenAlikeOnEveryModel) {
  for (const char* model : {"EKMV", "KMV 2K", "KMV 3K"}) {
    SCOPED_TRACE(model);
    Cameras(model);
    Start();
    ASSERT_EQ(s_.ShutterSpeedIdx, 5);
    ASSERT_EQ(RXT_SetPreviewOptions(1, 0, 0), 0);
    ASSERT_EQ(core_.SendExposure(), 1);
    ASSERT_EQ(RXT_StartPreview(Camera()), 0);
    int result = -1;
    const CameraImage* frame = RXT_GetPreviewFrame(Camera(), nullptr, &result);
    ASSERT_NE(frame, nullptr) << result;
    // The mean of the picture the viewfinder shows.
    const uint8_t* bits = RXT_GetDibBits(frame);
    const size_t stride = RXT_DibStride(frame), rowBytes = static_cast<size_t>(frame->biWidth) * 3;
    double sum = 0;
    for (size_t r = 0; r < RXT_DibRows(frame); ++r)
      for (size_t b = 0; b < rowBytes; ++b) sum += bits[r * stride + b];
    const double mean = sum / static_cast<double>(rowBytes * RXT_DibRows(frame));
    EXPECT_GE(mean, 80);  // the EKMV's picture stood at 58 when its sensor answered like the 2K's
    EXPECT_LE(mean, 170);
    EXPECT_EQ(RXT_StopPreview(Camera()), 0);
    core_.StopCamera();
  }
}

// A field no exposure brings near the target ends the search within ten frames with a failure
// that says which way it was off (the viewfinder's message).
TEST_F(AppOnCamera, AutoExposureGivesUpOnAFieldTooDarkOrTooBright) {
  Cameras("KMV 2K", {kmvsim::SceneKind::kTooDark, 0, 0});
  Start();
  EXPECT_LE(RunAutoExposure(core_, 5), 11);  // the eleventh frame only ends the search
  EXPECT_EQ(core_.tools.AutoExposureResult(), 1);
  kmvsim::SetScene(sim_.At(0, 2), {kmvsim::SceneKind::kTooBright, 0, 0});
  EXPECT_LE(RunAutoExposure(core_, 5), 11);
  EXPECT_EQ(core_.tools.AutoExposureResult(), -1);
}

}  // namespace

