/*
 * Cleans a base name in two stages: CheckTypedBaseName limits what may be typed, FinalBaseName
 * normalises the accepted text.
 */
#include "kmv2/base_name.h"

TypedBaseName CheckTypedBaseName(const std::string& typed) {
  TypedBaseName r;
  for (char c : typed) {
    if (c == '/') {
      r.slashes = true;
      continue;
    }
    r.kept += c;
  }
  if (r.kept.size() > kMaxBaseNameBytes) {
    r.cut = true;
    // With 15 ASCII bytes before a two-byte character, n steps from 16 to 15, dropping that
    // character whole.
    size_t n = kMaxBaseNameBytes;
    // Not inside a UTF-8 sequence: back to the byte that starts the character.
    while (n > 0 && (static_cast<unsigned char>(r.kept[n]) & 0xC0) == 0x80) --n;
    r.kept.resize(n);
  }
  return r;
}

std::string FinalBaseName(const std::string& text) {
  std::string name = text;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  for (char& c : name)
    if (c == '.') c = '_';
  return name;
}
