// Numbers of files and protocol texts, read and written as the C run time does in the "C"
// locale, whatever locale the process runs in: a GUI toolkit takes the user's, and one with a
// decimal comma would turn atof("0.53") into 0 and printf("%f") into "0,530000".
#pragma once

#include <string>
#include <string_view>

namespace kmv {

// A number at p (before end) as strtod and strtol read one: leading white space, an optional
// sign, then the longest number. Returns the first character after it, or nullptr when there is
// none. Numbers beyond the range of their type count as none.
const char* ParseReal(const char* p, const char* end, double* value);
const char* ParseInt(const char* p, const char* end, long* value);

// As atof: the number at the start of text, 0 when there is none.
double TextToReal(std::string_view text);

// As sscanf with `count` conversions "%f %f ..." or "%d %d ...": the numbers of a line in order;
// the number read before the first that is missing.
int ScanReals(std::string_view line, double* out, int count);
int ScanInts(std::string_view line, long* out, int count);

// As printf's "%.<decimals>f" and "%.<precision>g".
std::string FormatFixed(double value, int decimals);
std::string FormatGeneral(double value, int precision);

}  // namespace kmv
