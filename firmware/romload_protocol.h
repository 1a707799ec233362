// The downloaders' pure rules: version texts, camera names, the lines of an image, the camera list
// and the progress percentage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// A version text such as "V01.89": the five characters after the first as a number, in single
// precision (so that two texts compare as the cameras' programs compare them).
float ParseVersion(const char* text);

// Columns of the 2K camera table (MatchCameraName).
inline constexpr int kNameProduct = 0;      // "KMV 2K" ... (also matches the boot-code names)
inline constexpr int kNameProductBoot = 1;  // "KMV 2K BOOT CODE" ...
inline constexpr int kNameVendorProduct = 2;
inline constexpr int kNameVendorBoot = 3;
// True when text begins with the entry of that column in either row of the 2K table.
bool MatchCameraName(const char* text, int kind);

// The earlier model's names.
inline constexpr const char* kJxDeviceMain = "VELDMARK EKMV";
inline constexpr const char* kJxDeviceBoot = "VELDMARK EKMVBOOT CODE";
bool StartsWith(std::string_view text, std::string_view prefix);

// The next line of an image from *pos: it must begin with `first`, its CR must come within 256
// characters and be followed by LF, all inside the image. kLine gives the line (without CR LF) and
// moves *pos past the LF; kEnd at the end of the image.
enum class ImageLine { kLine, kEnd, kFormatError };
inline constexpr size_t kMaxImageLine = 256;
ImageLine NextImageLine(const char* image, size_t length, size_t* pos, char first, std::string_view* line);

// The camera list: lines of an 8-character serial number, TAB, 4-digit value A, TAB, 4-digit value
// B, CR LF. The values of the first line whose serial equals the first 8 characters of serial;
// false when there is none.
bool FindCameraValues(const char* list, size_t length, std::string_view serial, int16_t* a, int16_t* b);

// The progress dialog's percentage: (pos - lower) * 100 / (upper - lower), taken modulo 100 unless
// it is exactly 100; and its text ("%d%c" with '%').
int ProgressPercent(int pos, int lower, int upper);
std::string ProgressPercentText(int percent);

// A model column of the camera list box: the device name from its tenth character on, cut one
// character before "BOOT C" (romload_Jx: exactly at "BOOT C").
std::string ModelColumn(const char* deviceName, bool earlierModel);

// A message of printf form ("%s", "%d", "%u") with each conversion replaced by the next argument
// ("%%" is '%'); the text is the program's own, but nothing in it is taken as a format.
std::string FormatPrintfText(const std::string& templ, std::initializer_list<std::string> args);
