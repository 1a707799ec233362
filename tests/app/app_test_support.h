// Fixtures of the camera application's core tests: a camera link that records what the core asks
// of the camera library, a documents folder and message box of the test's own, and INI files as
// an independent reader (Python's configparser) sees them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kmv2/camera_link.h"
#include "kmv2/image_buffer.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/temp_dir.h"

namespace apptest {

// Installed for its lifetime; answers as its fields say and records every call.
class FakeCameraLink : public CameraLink {
 public:
  FakeCameraLink();
  ~FakeCameraLink() override;

  int ModelType() override { return model; }
  int GetCurrentSenseError() override { return senseError; }
  int GetCameraSerial(char* text, size_t size) override;
  int EnableFlatField(int on) override;
  int SetFlatFieldTable(const float* table, uint16_t rows, uint16_t cols) override;
  int SetColorMatrixMode(int mode) override;
  int GetBlackLevel(uint16_t* level) override;
  int SetUserToneTable(const uint8_t table[65]) override;
  int SendToneTables() override;
  int SetProcessingTables(const float* inputCurves, const float* matrix, const float* outputCurves) override;
  int GetRoiImageSize(int left, int top, int right, int bottom, int* width, int* height, int mode) override;

  int model = 6;
  int senseError = 10100;
  std::string serial = "2K000123";
  int serialResult = 0;
  uint16_t blackLevel = 64;
  int blackLevelResult = 0;
  int sendResult = 0;
  int roiWidth = 1600, roiHeight = 1200;

  std::vector<int> enableCalls;
  std::vector<int> matrixModes;
  std::vector<float> registeredTable;
  int registeredRows = 0, registeredCols = 0, registerCalls = 0;
  std::vector<uint8_t> userToneTable;
  int sendCalls = 0;
  std::vector<float> processingInput, processingMatrix, processingOutput;
  std::vector<std::vector<int>> roiCalls;  // left, top, right, bottom, mode

 private:
  CameraLink* previous_;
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
bool HavePython();
IniMap ReadIniIndependently(const std::string& path);

// Images for the tests, freed at the end of their scope.
using ImagePtr = OwnedImage;
// A new image buffer of width x height with its header, pixels zeroed, of any depth the
// application handles (8 bits with a grey colour table of 256 entries, 16-bit grey, 24, 48), which
// RXT_NewDib does not all make. Null for another depth.
CameraImage* NewImage(long width, long height, unsigned bitCount);
// A new image whose bytes follow pattern(x, y, byte) for every pixel byte (y counts stored rows).
ImagePtr MakeImage(long width, long height, unsigned bitCount, uint8_t (*pattern)(long x, long y, int byte));
// 16-bit words of a 16- or 48-bit image, written by value(x, y, sample).
ImagePtr MakeImage16(long width, long height, unsigned bitCount, uint16_t (*value)(long x, long y, int sample));

}  // namespace apptest
