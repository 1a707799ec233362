/*
 * Turns text into numbers and back with from_chars and to_chars, so the decimal point is a dot in
 * any locale. Each parser returns where it stopped, which lets a line be read number by number.
 * Failure is a null pointer when parsing and an empty string when formatting.
 */
#include "kmv/numbers.h"

#include <cctype>
#include <charconv>

namespace kmv {

namespace {

const char* SkipBlanksAndSign(const char* p, const char* end, bool* negative) {
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  *negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    *negative = *p == '-';
    ++p;
  }
  // A second sign is no number (from_chars would take a '-').
  return p < end && *p == '-' ? end : p;
}

template <class T, class Parse>
int Scan(std::string_view line, T* out, int count, Parse parse) {
  const char* p = line.data();
  const char* end = p + line.size();
  // "1 2 x" with count 3 returns 2 and leaves out[2] untouched.
  for (int i = 0; i < count; ++i)
    if (!(p = parse(p, end, &out[i]))) return i;
  return count;
}

}  // namespace

const char* ParseReal(const char* p, const char* end, double* value) {
  bool negative;
  p = SkipBlanksAndSign(p, end, &negative);
  double v = 0;
  // from_chars rejects a leading '+', so the sign is consumed beforehand and applied afterwards.
  auto [next, ec] = std::from_chars(p, end, v, std::chars_format::general);
  if (next == p || ec != std::errc()) return nullptr;
  *value = negative ? -v : v;
  return next;
}

const char* ParseInt(const char* p, const char* end, long* value) {
  bool negative;
  p = SkipBlanksAndSign(p, end, &negative);
  long v = 0;
  auto [next, ec] = std::from_chars(p, end, v, 10);
  if (next == p || ec != std::errc()) return nullptr;
  *value = negative ? -v : v;
  return next;
}

double TextToReal(std::string_view text) {
  double value = 0;
  // Trailing text is ignored: "12abc" gives 12.
  return ParseReal(text.data(), text.data() + text.size(), &value) ? value : 0;
}

int ScanReals(std::string_view line, double* out, int count) {
  return Scan(line, out, count, ParseReal);
}

int ScanInts(std::string_view line, long* out, int count) {
  return Scan(line, out, count, ParseInt);
}

std::string FormatFixed(double value, int decimals) {
  // The largest double has 309 integer digits; with sign and point, 89 decimals still fit.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

std::string FormatGeneral(double value, int precision) {
  char buffer[400];
  // Precision counts significant digits: 1234.5 at 3 gives "1.23e+03".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

}  // namespace kmv
