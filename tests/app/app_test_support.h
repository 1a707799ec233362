// Fixtures of the camera application's core tests: a simulated camera opened into the
// application's camera handle, a documents folder and message box of the test's own, INI files as
// an independent reader (Python's configparser) sees them, and images of every depth.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera/records.h"
#include "iprxt/loader.h"
#include "kmv2/image_buffer.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/sim_cameras.h"
#include "testsupport/temp_dir.h"
#include "winplat/clock.h"

namespace apptest {

// The serial text of the tests' camera.
inline constexpr const char* kSimSerial = "2K000123";

// A simulated camera of a model (product or type number) opened into an application's camera
// handle as the camera start opens it (RXT_Init), with time from a test clock that moves only
// when something waits; closed (RXT_Deinit) at the end. The handle must outlive the object.
class SimCameraOpen {
 public:
  explicit SimCameraOpen(CameraHandle* handle, const std::string& model = "KMV 2K",
                         const std::string& serial = kSimSerial);
  ~SimCameraOpen();
  SimCameraOpen(const SimCameraOpen&) = delete;
  SimCameraOpen& operator=(const SimCameraOpen&) = delete;

  // RXT_Init's result.
  int OpenResult() const { return result_; }
  kmvsim::SimCamera& Camera() { return sim_.At(0, 2); }
  testsupport::SimCameras& Sim() { return sim_; }
  winplat::FakeClock& Clock() { return clock_; }
  // The flat-field grid the camera library holds for a serial text (empty when none).
  static std::vector<float> RegisteredFlatField(const char* serial, int* rows = nullptr, int* cols = nullptr);
  // Whether the camera library's flat-field correction is on.
  static bool FlatFieldOn();

 private:
  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scopedClock_{&clock_};
  testsupport::SimCameras sim_;
  CameraHandle* handle_;
  int result_;
};

// A documents folder of the test's own ($XDG_DOCUMENTS_DIR) and the scripted message box.
class AppEnv {
 public:
  AppEnv();
  const std::string& Documents() const { return docs_.path(); }
  std::string SettingsFolder() const { return docs_.path() + "/Veldmark KMV 2/"; }
  std::string MasterIni() const { return SettingsFolder() + "Veldmark KMV 2.INI"; }
  testsupport::ScriptedModalUi& Ui() { return ui_; }
  // The program folder, where the build puts the colour-processing files.
  static std::string ProgramFolder();

 private:
  testsupport::TempDir docs_;
  testsupport::ScopedEnv xdg_;
  testsupport::ScriptedModalUi ui_;
};

// The texts of the message boxes shown so far.
std::vector<std::string> MessageTexts(const testsupport::ScriptedModalUi& ui);

// Sections and keys of an INI file as Python's configparser reads it (keys keep their case).
using IniMap = std::map<std::string, std::map<std::string, std::string>>;
IniMap ReadIniIndependently(const std::string& path);

// The image-processing library, recorded: stands in for ipRxt where a test needs to see the
// parameters or a failing conversion.
struct RecordingLibrary {
  // Parameters in the order they came; a reset is recorded as id 0.
  static inline std::vector<std::pair<uint16_t, std::vector<float>>> params;
  static inline int initializeResult = 0;
  // The sharpening blocks sent, in order.
  static inline std::vector<SharpenBlock> sharpen;
  static void SetParam(uint16_t id, const void* data) {
    if (id == IPRXT_SHARPEN) sharpen.push_back(*static_cast<const SharpenBlock*>(data));
    size_t n = id == IPRXT_EXPOSURE ? 3 : id == IPRXT_TONE_CURVES ? 768 : id == IPRXT_CURVES_AND_MATRIX ? 777 : 0;
    const auto* f = static_cast<const float*>(data);
    params.emplace_back(id, std::vector<float>(f, f + n));
  }
  static int Initialize(const ipRxtSource*, const ipRxtTarget*) { return initializeResult; }
  static int GetImageData(void*, uint16_t) { return 0; }
  static void Done() {}
  static int Reset() {
    params.emplace_back(0, std::vector<float>{});
    return 256;
  }
  static int Version(char*) { return 0; }
  static ipRxtModule Module() {
    ipRxtModule m;
    m.ResetToIdentity = Reset;
    m.SetParam = SetParam;
    m.Initialize = Initialize;
    m.GetImageData = GetImageData;
    m.Done = Done;
    m.GetVersion = Version;
    return m;
  }
  static std::vector<float> Last(uint16_t id) {
    for (auto it = params.rbegin(); it != params.rend(); ++it)
      if (it->first == id) return it->second;
    return {};
  }
};

// Images for the tests, freed at the end of their scope.
using ImagePtr = OwnedImage;
// A new image buffer of width x height with its header, pixels zeroed, of any depth the
// application handles (8 bits with a grey colour table of 256 entries, 16-bit grey, 24, 48), which
// RXT_NewDib does not all make. Null for another depth.
CameraImage* NewImage(long width, long height, unsigned bitCount);
// A new image whose bytes follow pattern(x, y, byte) for every pixel byte (y counts stored rows).
ImagePtr MakeImage(long width, long height, unsigned bitCount, uint8_t (*pattern)(long x, long y, int byte));
// A pattern for MakeImage in which every byte tells its place.
inline uint8_t PlacePattern(long x, long y, int byte) {
  return static_cast<uint8_t>(x * 40 + y * 7 + byte * 90);
}
// 16-bit words of a 16- or 48-bit image, written by value(x, y, sample).
ImagePtr MakeImage16(long width, long height, unsigned bitCount, uint16_t (*value)(long x, long y, int sample));

// The picture of an 8- or 24-bit image (bottom-up), top row first: R, G, B bytes, or grey bytes.
std::string PictureBytes(const CameraImage* image);

// The numbered file a remote capture saved in folder: the one file named base, digits, "." and
// extension that is not in *known yet (added to it); "" when there is none or more than one. The
// counter of those numbers belongs to the process and never starts over, so a test knows the file
// by its being new, not by its number.
std::string NewNumberedFile(const std::string& folder, const std::string& base, const std::string& extension,
                            std::set<std::string>* known);

}  // namespace apptest
