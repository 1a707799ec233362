// ipRxt as its callers reach it: the module loaded by name, the entries resolved by ordinal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "iprxt/loader.h"

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ipRxtLoad(&m_), 0u); }
  void TearDown() override { ipRxtUnload(&m_); }
  ipRxtModule m_;
};

TEST_F(ModuleTest, OrdinalsAreTheNamedEntries) {
  const struct {
    WORD ordinal;
    const char* name;
  } entries[] = {{10, "ipRxt_ResetToIdentity"}, {11, "ipRxt_SetParam"}, {12, "ipRxt_Initialize"},
                 {13, "ipRxt_GetImageData"},    {14, "ipRxt_Done"},     {15, "ipRxt_GetVersion"}};
  for (const auto& e : entries) {
    const FARPROC byOrdinal = GetProcAddress(m_.module, MAKEINTRESOURCE(e.ordinal));
    ASSERT_NE(byOrdinal, nullptr) << e.ordinal;
    EXPECT_EQ(byOrdinal, GetProcAddress(m_.module, e.name)) << e.name;
  }
  EXPECT_EQ(GetProcAddress(m_.module, MAKEINTRESOURCE(16)), nullptr);
  EXPECT_EQ(reinterpret_cast<FARPROC>(m_.GetVersion), GetProcAddress(m_.module, "ipRxt_GetVersion"));
}

TEST_F(ModuleTest, VersionText) {
  char text[8];
  std::memset(text, 'x', sizeof(text));
  EXPECT_EQ(m_.GetVersion(text), 4);
  EXPECT_STREQ(text, "1.5");
  EXPECT_EQ(text[4], 'x');
}

// Reset, parameters, one conversion in two fetches, done: the calls of the camera application.
TEST_F(ModuleTest, ConversionThroughTheEntries) {
  EXPECT_EQ(m_.ResetToIdentity(), 256);
  const float stops[3] = {1, 0, 0};  // red twice as bright
  m_.SetParam(IPRXT_EXPOSURE, stops);
  const uint8_t src[2 * 12] = {10,  20, 30, 40, 50,  60, 70, 80, 90,  100, 110, 120,
                               200, 0,  0,  0,  200, 0,  0,  0,  200, 1,   2,   3};  // 2 lines of 4 B, G, R pixels
  const ipRxtSource source{src, 792, 4, 2, 0};
  const ipRxtTarget target{792, 0};
  ASSERT_EQ(m_.Initialize(&source, &target), 0);
  std::vector<uint8_t> out(24, 0);
  EXPECT_EQ(m_.GetImageData(out.data(), 1), 0);
  EXPECT_EQ(m_.GetImageData(out.data() + 12, 5), 0);
  EXPECT_EQ(m_.GetImageData(out.data(), 1), IPRXT_ERR_NO_MORE_LINES);
  m_.Done();
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned want = i % 3 == 2 ? std::min(2u * src[i], 255u) : src[i];  // R is the third byte
    EXPECT_EQ(out[i], want) << i;
  }
}

TEST(ModuleLoad, MissingModule) {
  ipRxtModule m;
  EXPECT_EQ(ipRxtLoad(&m, "noSuchModule.dll"), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(m.module, nullptr);
  EXPECT_EQ(m.Initialize, nullptr);
}

}  // namespace
