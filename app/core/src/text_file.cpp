#include "kmv2/text_file.h"

#include <cctype>
#include <charconv>

namespace kmvtext {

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

}  // namespace

// Numbers beyond the range of their type count as no number: the files that use them take only
// finite values of ordinary size.
const char* ParseReal(const char* p, const char* end, double* value) {
  bool negative;
  p = SkipBlanksAndSign(p, end, &negative);
  double v = 0;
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

std::string FormatFixed(double value, int decimals) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

}  // namespace kmvtext
