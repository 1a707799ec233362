#include "app_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "winplat/paths.h"

namespace apptest {

FakeCameraLink::FakeCameraLink() : previous_(kmv2::SetCamera(this)) {}
FakeCameraLink::~FakeCameraLink() {
  kmv2::SetCamera(previous_);
}

int FakeCameraLink::GetCameraSerial(char* text, size_t size) {
  if (serialResult != 0) return serialResult;
  std::strncpy(text, serial.c_str(), size - 1);
  text[size - 1] = '\0';
  return 0;
}

int FakeCameraLink::EnableFlatField(int on) {
  enableCalls.push_back(on);
  return 0;
}

int FakeCameraLink::SetFlatFieldTable(const float* table, uint16_t rows, uint16_t cols) {
  registeredTable.assign(table, table + size_t{rows} * cols * 4);
  registeredRows = rows;
  registeredCols = cols;
  ++registerCalls;
  return 0;
}

int FakeCameraLink::SetColorMatrixMode(int mode) {
  matrixModes.push_back(mode);
  return 0;
}

int FakeCameraLink::GetBlackLevel(uint16_t* level) {
  if (blackLevelResult == 0) *level = blackLevel;
  return blackLevelResult;
}

int FakeCameraLink::SetUserToneTable(const uint8_t table[65]) {
  userToneTable.assign(table, table + 65);
  return 0;
}

int FakeCameraLink::SendToneTables() {
  ++sendCalls;
  return sendResult;
}

int FakeCameraLink::SetProcessingTables(const float* inputCurves, const float* matrix, const float* outputCurves) {
  processingInput.assign(inputCurves, inputCurves + 768);
  processingMatrix.assign(matrix, matrix + 9);
  processingOutput.assign(outputCurves, outputCurves + 768);
  return 0;
}

int FakeCameraLink::GetRoiImageSize(int left, int top, int right, int bottom, int* width, int* height, int mode) {
  roiCalls.push_back({left, top, right, bottom, mode});
  *width = roiWidth >> (mode == 2 ? 2 : mode == 0 ? 1 : 0);
  *height = roiHeight >> (mode == 2 ? 2 : mode == 0 ? 1 : 0);
  return 0;
}

AppEnv::AppEnv() : xdg_("XDG_DOCUMENTS_DIR", docs_.path()) {}

std::string AppEnv::ProgramFolder() {
  return winplat::ProgramFolder() + "/";
}

std::vector<std::string> MessageTexts(const testsupport::ScriptedModalUi& ui) {
  std::vector<std::string> texts;
  for (const auto& call : ui.Calls()) texts.push_back(call.text);
  return texts;
}

bool HavePython() {
  return testsupport::HaveTool("python3");
}

IniMap ReadIniIndependently(const std::string& path) {
  static const char* kScript =
      "import configparser, sys\n"
      "p = configparser.ConfigParser(interpolation=None, strict=True)\n"
      "p.optionxform = str\n"
      "p.read(sys.argv[1], encoding='utf-8')\n"
      "for s in p.sections():\n"
      "    for k, v in p.items(s):\n"
      "        print(s + '\\x1f' + k + '\\x1f' + v)\n";
  std::string out, err;
  IniMap map;
  if (testsupport::RunCommand({"python3", "-c", kScript, path}, &out, &err) != 0) {
    ADD_FAILURE() << "configparser could not read " << path << ": " << err;
    return map;
  }
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    size_t a = line.find('\x1f'), b = line.find('\x1f', a + 1);
    if (a != std::string::npos && b != std::string::npos)
      map[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    start = end + 1;
  }
  return map;
}

CameraImage* NewImage(long width, long height, unsigned bitCount) {
  if (width <= 0 || height <= 0 || (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 48))
    return nullptr;
  const size_t colours = bitCount == 8 ? 256 : 0;
  const size_t pixels = RXT_DibStride(bitCount, width) * static_cast<size_t>(height);
  const size_t total = sizeof(BITMAPINFOHEADER) + 4 * colours + pixels;
  auto* image = static_cast<CameraImage*>(RXT_AllocBuffer(total));
  if (!image) return nullptr;
  std::memset(image, 0, total);
  image->biSize = sizeof(BITMAPINFOHEADER);
  image->biWidth = static_cast<LONG>(width);
  image->biHeight = static_cast<LONG>(height);
  image->biPlanes = 1;
  image->biBitCount = static_cast<WORD>(bitCount);
  image->biSizeImage = static_cast<DWORD>(pixels);
  image->biClrUsed = static_cast<DWORD>(colours);
  auto* table = reinterpret_cast<RGBQUAD*>(image + 1);
  for (size_t i = 0; i < colours; ++i) table[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  return image;
}

namespace {
// A new image with fill(pixel, x, y) called for every pixel (y counts stored rows).
template <typename Fill>
ImagePtr MakeImageWith(long width, long height, unsigned bitCount, Fill fill) {
  ImagePtr image(NewImage(width, height, bitCount));
  const size_t stride = RXT_DibStride(image.get());
  const size_t pixelBytes = bitCount / 8;
  uint8_t* bits = DibPixels(image.get());
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x)
      fill(bits + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * pixelBytes, x, y);
  return image;
}
}  // namespace

ImagePtr MakeImage(long width, long height, unsigned bitCount, uint8_t (*pattern)(long x, long y, int byte)) {
  return MakeImageWith(width, height, bitCount, [&](uint8_t* p, long x, long y) {
    for (unsigned b = 0; b < bitCount / 8; ++b) p[b] = pattern(x, y, static_cast<int>(b));
  });
}

ImagePtr MakeImage16(long width, long height, unsigned bitCount, uint16_t (*value)(long x, long y, int sample)) {
  return MakeImageWith(width, height, bitCount, [&](uint8_t* p, long x, long y) {
    for (unsigned s = 0; s < bitCount / 16; ++s) {
      const uint16_t v = value(x, y, static_cast<int>(s));
      p[2 * s] = static_cast<uint8_t>(v);
      p[2 * s + 1] = static_cast<uint8_t>(v >> 8);
    }
  });
}

}  // namespace apptest
