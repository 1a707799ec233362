// The downloaders' pure rules: version texts, camera names, list columns, the camera list, the
// progress percentage and the message formatting.
#include <gtest/gtest.h>

#include <string>

#include "romload_protocol.h"

namespace {

// The text after the first character is read as a decimal number up to the first character that
// does not fit, so "V00.53xyz" gives 0.53 and an empty text gives 0.
TEST(RomloadProtocol, VersionIsTheNumberAfterTheFirstCharacter) {
  EXPECT_FLOAT_EQ(ParseVersion("V01.89"), 1.89f);
  EXPECT_FLOAT_EQ(ParseVersion("101.89"), 1.89f);  // the first character is skipped whatever it is
  EXPECT_FLOAT_EQ(ParseVersion("V00.53xyz"), 0.53f);
  EXPECT_FLOAT_EQ(ParseVersion(""), 0.0f);
  // Equal texts must not compare as less, or a gate that refuses versions below its minimum would
  // refuse the minimum itself.
  EXPECT_FALSE(ParseVersion("V01.89") < ParseVersion("V01.89"));
  EXPECT_TRUE(ParseVersion("V01.88") < ParseVersion("V01.89"));
}

TEST(RomloadProtocol, CameraNamesOfTheTwoKTable) {
  const struct {
    const char* text;
    // Indexed by kind, and one name may match several: kinds 0 and 1 take names without the
    // vendor, 2 and 3 those with it, and 1 and 3 also need BOOT CODE.
    bool kinds[4];
  } cases[] = {
      {"KMV 2K          ", {true, false, false, false}},
      {"KMV 2K BOOT CODE", {true, true, false, false}},  // kind 0 matches the boot name too
      {"KMV 3K BOOT CODE", {true, true, false, false}},
      {"VELDMARK KMV 3K", {false, false, true, false}},
      {"VELDMARK KMV 2K BOOT CODE", {false, false, true, true}},
      {"EKMV", {false, false, false, false}},
      {"KMV 2", {false, false, false, false}},
  };
  for (const auto& c : cases)
    for (int kind = 0; kind < 4; ++kind)
      EXPECT_EQ(MatchCameraName(c.text, kind), c.kinds[kind]) << c.text << " " << kind;
}

TEST(RomloadProtocol, ModelColumnOfTheListBox) {
  // The column starts after "VELDMARK ", nine characters. The flag selects the four-character
  // model name, which has no space before BOOT CODE to end it; a text too short to hold a model
  // gives an empty column.
  EXPECT_EQ(ModelColumn("VELDMARK KMV 2K", false), "KMV 2K");
  EXPECT_EQ(ModelColumn("VELDMARK KMV 3K BOOT CODE", false), "KMV 3K");
  EXPECT_EQ(ModelColumn("VELDMARK EKMVBOOT CODE", true), "EKMV");
  EXPECT_EQ(ModelColumn("VELDMARK EKMV", true), "EKMV");
  EXPECT_EQ(ModelColumn("SHORT", false), "");
}

TEST(RomloadProtocol, CameraListValues) {
  // Each line has 20 characters: serial, tab, four digits, tab, four digits, CR LF. The cut at 35
  // further down therefore ends the second line after the first digit of its second value.
  const std::string list = "10600001\t1000\t2000\r\n10600002\t0042\t9999\r\n30012345\t0000\t1234\r\n";
  int16_t a = -1, b = -1;
  ASSERT_TRUE(FindCameraValues(list.data(), list.size(), "10600002", &a, &b));
  // Leading zeros do not make the number octal: 0042 is 42, not 34.
  EXPECT_EQ(a, 42);
  EXPECT_EQ(b, 9999);
  ASSERT_TRUE(FindCameraValues(list.data(), list.size(), std::string("30012345\0\0", 10).substr(0, 8), &a, &b));
  // Zero is a valid value, so only the return value tells whether the serial was found.
  EXPECT_EQ(a, 0);
  EXPECT_FALSE(FindCameraValues(list.data(), list.size(), "10600003", &a, &b));
  // The whole serial has to match; the beginning of one is not enough.
  EXPECT_FALSE(FindCameraValues(list.data(), list.size(), "1060", &a, &b));
  // A list cut inside a line gives nothing from the cut line.
  EXPECT_FALSE(FindCameraValues(list.data(), 35, "10600002", &a, &b));
}

TEST(RomloadProtocol, ProgressPercentOfTwelveAndThirteenSteps) {
  // Percentages are cut, not rounded: step 2 is 20 of 120, 16.67, shown as 16%. Past the end they
  // start again: step 13 is 130 of 120, 108, shown as 8%, while exactly 100 stays 100.
  const char* expected[] = {"8%", "16%", "25%", "33%", "41%", "50%", "58%", "66%", "75%", "83%", "91%", "100%", "8%"};
  for (int step = 1; step <= 13; ++step)
    EXPECT_EQ(ProgressPercentText(ProgressPercent(10 * step, 0, 120)), expected[step - 1]) << step;
  EXPECT_EQ(ProgressPercent(0, 0, 100), 0);
  EXPECT_EQ(ProgressPercent(100, 0, 100), 100);
  EXPECT_EQ(ProgressPercent(120, 0, 100), 20);
}

TEST(RomloadProtocol, MessagesTakeTheirArgumentsInOrder) {
  // Arguments are texts whatever the conversion letter, so %d takes "3" as it is.
  EXPECT_EQ(FormatPrintfText("  %s   %s     %s", {"KMV 2K", "2.10", "10600001"}), "  KMV 2K   2.10     10600001");
  EXPECT_EQ(FormatPrintfText("KMV 2 cameras found: %d", {"3"}), "KMV 2 cameras found: 3");
  // %% uses up no argument, the missing %s leaves two spaces side by side, and %x is not replaced
  // at all.
  EXPECT_EQ(FormatPrintfText("%u%% %s %x", {"7"}), "7%  %x");  // a missing argument is empty
}

TEST(RomloadProtocol, ImageLinesNeedTheirFirstCharacterAndCrLf) {
  const std::string image = "S0\r\nS1\r\nX";
  // Each call moves the position past the line's CR LF, here from 0 to 4 and then 8, while the
  // returned line leaves them out.
  size_t pos = 0;
  std::string_view line;
  ASSERT_EQ(NextImageLine(image.data(), image.size(), &pos, 'S', &line), ImageLine::kLine);
  EXPECT_EQ(line, "S0");
  ASSERT_EQ(NextImageLine(image.data(), image.size(), &pos, 'S', &line), ImageLine::kLine);
  // The rest, "X", has neither the wanted first character nor a line end.
  EXPECT_EQ(NextImageLine(image.data(), image.size(), &pos, 'S', &line), ImageLine::kFormatError);
  // Set by hand because the bad line was not consumed; the end is reported when nothing is left to
  // read.
  pos = image.size();
  EXPECT_EQ(NextImageLine(image.data(), image.size(), &pos, 'S', &line), ImageLine::kEnd);
}

}  // namespace
