// The base name of numbered image files (remote captures, images saved from the gallery), as the
// multiple-file save dialog takes it: the numbers are added by the code that saves.
#pragma once

#include <string>

// Most bytes a base name holds (the settings keep it in 17 bytes with the terminator).
inline constexpr size_t kMaxBaseNameBytes = 16;

// What the base-name field keeps of a typed (or pasted) text: at most 16 bytes, cut at a
// character boundary, and no '/' (a base name names files in the chosen folder, not folders).
struct TypedBaseName {
  std::string kept;
  bool cut = false;      // the text was longer than 16 bytes
  bool slashes = false;  // '/' characters were taken out
};
TypedBaseName CheckTypedBaseName(const std::string& typed);

// The base name on OK: trailing blanks cut, every '.' an underscore (the extension comes from the
// file type). "" when nothing is left, which the dialog refuses.
std::string FinalBaseName(const std::string& text);
