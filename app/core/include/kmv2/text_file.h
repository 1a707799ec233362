// Numbers of the application's text files (calibration and flat-field files), read and written as
// the C run time's "%d", "%f" and text-to-number conversions do, but independent of the process
// locale (a GUI toolkit may set one with a decimal comma). The files themselves are read and
// replaced through winplat/atomic_file.h.
#pragma once

#include <string>

namespace kmvtext {

// Parses a number at p (before end) like strtod/strtol: leading white space, an optional sign,
// then the longest number. Returns the first character after it, or nullptr when there is none.
const char* ParseReal(const char* p, const char* end, double* value);
const char* ParseInt(const char* p, const char* end, long* value);

// value with that many decimals, as "%.<decimals>f" prints it in the C locale.
std::string FormatFixed(double value, int decimals);

}  // namespace kmvtext
