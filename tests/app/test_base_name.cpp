// The base name of numbered files as the multiple-file save dialog takes it: typed or pasted text
// kept to 16 bytes at a character boundary, '/' taken out, and on OK trailing blanks cut and dots
// made underscores.
#include <gtest/gtest.h>

#include <string>

#include "kmv2/base_name.h"

namespace {

TEST(BaseName, WhatTheFieldKeeps) {
  const struct {
    std::string typed, kept;
    bool cut, slashes;
  } cases[] = {
      {"img", "img", false, false},
      {"sixteen_chars_ok", "sixteen_chars_ok", false, false},
      {"seventeen_chars_x", "seventeen_chars_", true, false},
      {"a pasted text much longer than the limit", "a pasted text mu", true, false},
      {"../up/and/away", "..upandaway", false, true},
      {"/", "", false, true},
      {"Zellkultur_ÄÖÜäöü", "Zellkultur_ÄÖ", true, false},  // 16 bytes would split "Ü"
      {"細胞の写真を撮影する", "細胞の写真", true, false},        // three bytes a character
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    const TypedBaseName r = CheckTypedBaseName(c.typed);
    EXPECT_EQ(r.kept, c.kept) << c.typed;
    EXPECT_EQ(r.cut, c.cut) << c.typed;
    EXPECT_EQ(r.slashes, c.slashes) << c.typed;
    EXPECT_LE(r.kept.size(), kMaxBaseNameBytes);
  }
}

TEST(BaseName, WhatOkStores) {
  const struct {
    const char* text;
    const char* stored;
  } cases[] = {
      {"img.2024", "img_2024"}, {"img  ", "img"}, {"a.b.c", "a_b_c"}, {"   ", ""}, {"", ""}, {" lead", " lead"},
  };
  for (const auto& c : cases) EXPECT_EQ(FinalBaseName(c.text), c.stored) << c.text;
}

}  // namespace
