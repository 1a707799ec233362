/*
 * Gives the application tests a simulated camera, private folders, and pictures and settings files
 * they can check. Opening a camera or an environment first moves TEMP to a folder of the process's
 * own, because the library fixes that folder at its first large buffer. The image makers share one
 * allocator and one pixel loop, and PictureBytes flattens a stored image for comparison. Settings
 * are read back by Python's configparser, independently of the program's own reader.
 */
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

#include "camera/connection.h"
#include "camera/transport.h"
#include "testsupport/child.h"
#include "winplat/paths.h"

namespace apptest {

namespace {
// The camera library makes its large image buffers as files in $TEMP, a folder fixed at the first
// of them in a process: each test program gets a folder of its own.
void UseOwnTempFolder() {
  // Statics, so the first call does the work and later ones change nothing. The folder is declared
  // first because env uses its path; it is also destroyed last, after the variable is restored.
  static testsupport::TempDir dir;
  static testsupport::ScopedEnv env("TEMP", dir.path() + "/");
}
}  // namespace

SimCameraOpen::SimCameraOpen(CameraHandle* handle, const std::string& model, const std::string& serial)
    : handle_(handle) {
  UseOwnTempFolder();
  // The simulated camera must be in place before RXT_Init looks for one. The log is cleared
  // afterwards, so that it shows only what the test itself causes.
  sim_.Configure({testsupport::SimCamera(model, 0, 2, serial)});
  result_ = RXT_Init(nullptr, handle_, nullptr, 1, nullptr, 0);
  sim_.ClearLog();
}

SimCameraOpen::~SimCameraOpen() {
  // Runs before the members are destroyed, so the simulated camera is still there to be closed.
  RXT_Deinit(nullptr, handle_);
}

// Returns a copy of the table, four floats for each cell: 2 rows by 3 columns give 24. Without a
// transport or a table the vector is empty and both dimensions are 0.
std::vector<float> SimCameraOpen::RegisteredFlatField(const char* serial, int* rows, int* cols) {
  int r = 0, c = 0;
  const float* table = RXTIO_Transport() ? RXTIO_Transport()->FlatFieldTable(serial, &r, &c) : nullptr;
  if (rows) *rows = table ? r : 0;
  if (cols) *cols = table ? c : 0;
  return table ? std::vector<float>(table, table + static_cast<size_t>(r) * c * 4) : std::vector<float>{};
}

bool SimCameraOpen::FlatFieldOn() {
  return RXTIO_Transport() && RXTIO_Transport()->FlatFieldOn() != 0;
}

// docs_ must be constructed before xdg_, which takes its path.
AppEnv::AppEnv() : xdg_("XDG_DOCUMENTS_DIR", docs_.path()) {
  UseOwnTempFolder();
}

std::string AppEnv::ProgramFolder() {
  return winplat::ProgramFolder() + "/";
}

std::vector<std::string> MessageTexts(const testsupport::ScriptedModalUi& ui) {
  std::vector<std::string> texts;
  for (const auto& call : ui.Calls()) texts.push_back(call.text);
  return texts;
}

IniMap ReadIniIndependently(const std::string& path) {
  // Strict mode rejects duplicate sections and keys, optionxform keeps the case of the keys, and
  // interpolation is off so that a % stays literal. The separator 0x1F lets values contain = or
  // spaces.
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
  if (testsupport::RunCommand({testsupport::kPython3, "-c", kScript, path}, &out, &err) != 0) {
    // Marks the test failed but lets it go on with an empty map. A file that does not exist is no
    // error to configparser and also gives an empty map.
    ADD_FAILURE() << "configparser could not read " << path << ": " << err;
    return map;
  }
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    size_t a = line.find('\x1f'), b = line.find('\x1f', a + 1);
    // A line without both separators, such as the continuation of a multi-line value, is skipped.
    if (a != std::string::npos && b != std::string::npos)
      map[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    start = end + 1;
  }
  return map;
}

// Builds a zeroed, packed DIB: header, colour table for 8 bits only, then pixels. Returns null for
// an empty size, another bit depth or a failed allocation.
CameraImage* NewImage(long width, long height, unsigned bitCount) {
  if (width <= 0 || height <= 0 || (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 48))
    return nullptr;
  // At 8 bits the table takes 4 * 256 = 1024 bytes between header and pixels.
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
  // A grey ramp: index i shows as grey level i.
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
  // NewImage stores a positive height, which in a DIB means bottom-up rows: y = 0 is the bottom
  // line of the picture.
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x)
      fill(bits + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * pixelBytes, x, y);
  return image;
}
}  // namespace

ImagePtr MakeImage(long width, long height, unsigned bitCount, uint8_t (*pattern)(long x, long y, int byte)) {
  return MakeImageWith(width, height, bitCount, [&](uint8_t* p, long x, long y) {
    // The pattern is asked for each byte in stored order; at 24 bits byte 0 is blue, 1 green and 2
    // red.
    for (unsigned b = 0; b < bitCount / 8; ++b) p[b] = pattern(x, y, static_cast<int>(b));
  });
}

ImagePtr MakeImage16(long width, long height, unsigned bitCount, uint16_t (*value)(long x, long y, int sample)) {
  return MakeImageWith(width, height, bitCount, [&](uint8_t* p, long x, long y) {
    for (unsigned s = 0; s < bitCount / 16; ++s) {
      const uint16_t v = value(x, y, static_cast<int>(s));
      // Low byte first: 0x1234 is stored as 0x34, 0x12.
      p[2 * s] = static_cast<uint8_t>(v);
      p[2 * s + 1] = static_cast<uint8_t>(v >> 8);
    }
  });
}

// Gives the picture top row first without row padding: one byte a pixel at 8 bits, else red,
// green, blue. Any depth other than 8 is read as three bytes a pixel.
std::string PictureBytes(const CameraImage* image) {
  std::string out;
  const size_t stride = RXT_DibStride(image), rows = RXT_DibRows(image);
  const bool grey = image->biBitCount == 8;
  for (size_t r = 0; r < rows; ++r) {
    // Undoes the bottom-up order: with 2 rows, r = 0 reads stored row 1.
    const uint8_t* row = DibPixels(image) + (rows - 1 - r) * stride;
    for (long x = 0; x < image->biWidth; ++x) {
      if (grey) {
        out += static_cast<char>(row[x]);
      } else {
        out += {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]), static_cast<char>(row[3 * x])};
      }
    }
  }
  return out;
}

std::string NewNumberedFile(const std::string& folder, const std::string& base, const std::string& extension,
                            std::set<std::string>* known) {
  std::vector<std::string> found;
  for (const std::string& name : testsupport::FolderEntries(folder)) {
    const std::string tail = "." + extension;
    // The name must be longer than base and tail together, so at least one character is left for
    // the number: with "Img" and "tif", "Img12.tif" passes and "Img.tif" does not.
    if (name.size() <= base.size() + tail.size() || name.compare(0, base.size(), base) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    const std::string digits = name.substr(base.size(), name.size() - base.size() - tail.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || known->count(name)) continue;
    found.push_back(name);
  }
  // None or several new files give an empty string, and known stays as it was.
  if (found.size() != 1) return "";
  // Remembered, so the next call finds only a file made after this one. The folder must end in a
  // slash, since the name is appended directly.
  known->insert(found.front());
  return folder + found.front();
}

}  // namespace apptest
