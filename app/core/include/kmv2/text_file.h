// Text files of the application (calibration and flat-field files): replacing a file as a whole,
// and numbers read and written as the C run time's "%d", "%f" and text-to-number conversions do,
// but independent of the process locale (a GUI toolkit may set one with a decimal comma).
#pragma once

#include <cstddef>
#include <string>

namespace kmvtext {

// Writes contents to path through a temporary file in the same folder, then renames it over path:
// when anything fails the old file is kept unchanged. The new file keeps the old one's
// permissions (0644 when there was none). Returns 0 or the errno of the failure.
int ReplaceFile(const std::string& path, const std::string& contents);

// Reads a whole file of at most maxBytes. 0; ENOENT when it does not exist; EFBIG when larger;
// else the errno of the failure.
int ReadWholeFile(const std::string& path, size_t maxBytes, std::string* contents);

// Parses a number at p (before end) like strtod/strtol: leading white space, an optional sign,
// then the longest number. Returns the first character after it, or nullptr when there is none.
const char* ParseReal(const char* p, const char* end, double* value);
const char* ParseInt(const char* p, const char* end, long* value);

// value with that many decimals, as "%.<decimals>f" prints it in the C locale.
std::string FormatFixed(double value, int decimals);

}  // namespace kmvtext
