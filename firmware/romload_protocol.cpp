/*
 * Holds the downloader's text and number work, free of camera and window calls: versions and names
 * the camera reports, lines of the firmware images, the list of values by serial number, and texts
 * for the window. The functions keep no state between calls; NextImageLine leaves its position
 * with the caller, who passes it in again for the next line.
 */
#include "romload_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kmv/numbers.h"

namespace {

// The 2K table: {product, product boot, vendor and product, vendor and boot}.
constexpr const char* kCameraTable[2][4] = {
    {"KMV 2K", "KMV 2K BOOT CODE", "VELDMARK KMV 2K", "VELDMARK KMV 2K BOOT CODE"},
    {"KMV 3K", "KMV 3K BOOT CODE", "VELDMARK KMV 3K", "VELDMARK KMV 3K BOOT CODE"},
};

// Copies the field because it has no terminator of its own in the list.
int Digits(const char* p) {
  char text[5];
  std::memcpy(text, p, 4);
  text[4] = '\0';
  return std::atoi(text);
}

}  // namespace

// Skips the leading letter: "V00.53" gives 0.53. The empty text is caught first, since text + 1
// would lie behind its terminator.
float ParseVersion(const char* text) {
  // As atof of the five characters, whatever the program's locale (a decimal comma would read
  // "00.53" as 0 and judge every camera current).
  if (text[0] == '\0') return 0;
  return static_cast<float>(kmv::TextToReal(std::string_view(text + 1, strnlen(text + 1, 5))));
}

// The kind is the table's column, 0 to 3. Only the beginning is compared, so "KMV 2K BOOT CODE"
// also matches kind 0.
bool MatchCameraName(const char* text, int kind) {
  if (kind < 0 || kind > 3) return false;
  for (const auto& row : kCameraTable)
    if (std::strncmp(text, row[kind], std::strlen(row[kind])) == 0) return true;
  return false;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Returns the line without its CR LF and moves *pos behind them: ":10" CR LF moves it by 5. On an
// error *pos stays at the bad line.
ImageLine NextImageLine(const char* image, size_t length, size_t* pos, char first, std::string_view* line) {
  if (*pos >= length) return ImageLine::kEnd;
  const char* start = image + *pos;
  const size_t remaining = length - *pos;
  if (start[0] != first) return ImageLine::kFormatError;
  // The CR is looked for only inside the image: a last line without one is a format error.
  const size_t window = std::min(remaining, kMaxImageLine + 1);
  const void* cr = std::memchr(start, '\r', window);
  if (!cr) return ImageLine::kFormatError;
  const size_t count = static_cast<const char*>(cr) - start;
  if (count + 1 >= remaining || start[count + 1] != '\n') return ImageLine::kFormatError;
  *line = std::string_view(start, count);
  *pos += count + 2;
  return ImageLine::kLine;
}

// A line is the serial's 8 characters, a separator, 4 digits, a separator and 4 digits: "12345678
// 0012 0345" gives 12 and 345. The first match counts; without one *a and *b are unchanged.
bool FindCameraValues(const char* list, size_t length, std::string_view serial, int16_t* a, int16_t* b) {
  if (serial.size() < 8) return false;
  constexpr size_t kLine = 20;  // 18 characters and CR LF
  // Asks for 18 characters, not 20, so the last line may lack its CR LF.
  for (size_t at = 0; at + 18 <= length; at += kLine) {
    const char* p = list + at;
    if (std::memcmp(p, serial.data(), 8) != 0) continue;
    *a = static_cast<int16_t>(Digits(p + 9));
    *b = static_cast<int16_t>(Digits(p + 14));
    return true;
  }
  return false;
}

int ProgressPercent(int pos, int lower, int upper) {
  if (upper == lower) return 0;
  const int percent = (pos - lower) * 100 / (upper - lower);
  // Values other than 100 wrap: position 130 of 0 to 120 is 108 and gives 8.
  return percent == 100 ? percent : percent % 100;
}

std::string ProgressPercentText(int percent) {
  char text[16];
  std::snprintf(text, sizeof text, "%d%c", percent, '%');
  return text;
}

std::string ModelColumn(const char* deviceName, bool earlierModel) {
  const std::string name = deviceName;
  std::string model = name.size() > 9 ? name.substr(9) : "";
  const size_t boot = model.find("BOOT C");
  // In "KMV 2K BOOT CODE" the space before BOOT goes too; "EKMVBOOT CODE" has none and is cut at
  // BOOT itself.
  if (boot != std::string::npos) model.erase(earlierModel || boot == 0 ? boot : boot - 1);
  return model;
}

// Puts the arguments in as ready texts, whichever of %s, %d and %u stands there. A placeholder
// without an argument vanishes, spare arguments are ignored, and other forms such as "%5d" are
// copied as they are.
std::string FormatPrintfText(const std::string& templ, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < templ.size(); ++i) {
    const char c = templ[i];
    if (c == '%' && i + 1 < templ.size()) {
      const char conv = templ[i + 1];
      if (conv == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (conv == 's' || conv == 'd' || conv == 'u') {
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}
