// The flat-field file: exact bytes of a written file, the table registered in the camera library
// for the simulated camera's serial text, correction on and off, and crafted files that must be
// refused (also CRLF files, which read).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "camera/flat_field.h"
#include "kmv2/settings_store.h"
#include "testsupport/child.h"
#include "testsupport/locale.h"

namespace {

using apptest::AppEnv;
using apptest::kSimSerial;
using apptest::SimCameraOpen;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

class FlatFieldFile : public ::testing::Test {
 protected:
  // The camera must be open before a test goes on, because the file name depends on its serial
  // text. A test that sets no grid of its own works with 20 x 20 after this.
  void SetUp() override {
    ASSERT_EQ(camera_.OpenResult(), 0);
    store_.ReadSettings(0);
  }
  // Asks the camera library and not the store, so a test sees what is really registered for the
  // camera. The row and column pointers may be left out.
  static std::vector<float> Registered(int* rows = nullptr, int* cols = nullptr) {
    return SimCameraOpen::RegisteredFlatField(kSimSerial, rows, cols);
  }
  // The expected name is spelled out here and not taken from FlatFieldFilePath, so a change in how
  // the store builds the name shows up. The settings folder already ends in a separator.
  std::string FilePath() const { return env_.SettingsFolder() + "FF_2K000123.fcal"; }
  // A rows x cols table whose values tell their cell and component.
  static std::vector<float> Table(int rows, int cols) {
    std::vector<float> t(static_cast<size_t>(rows) * cols * 4);
    // Steps of 0.125 are exact in a float and in six decimals, so tables can be compared for
    // equality: index 5 gives 0.5 + 5 * 0.125 = 1.125. Starting at 0.5 keeps out zero, which the
    // reader refuses.
    for (size_t i = 0; i < t.size(); ++i) t[i] = 0.5f + static_cast<float>(i) * 0.125f;
    return t;
  }

  // The order of these members matters. Members are built in the order of declaration: camera_
  // takes the address of app_.camera and store_ takes app_, so app_ must come before both.
  // Destruction runs the other way round.
  AppEnv env_;
  KmvAppContext app_;
  SimCameraOpen camera_{&app_.camera};
  CSettingsStore store_{app_};
};

TEST_F(FlatFieldFile, WrittenFileHoldsTheGridAndOneLinePerCell) {
  app_.settings.NumberDataPointsRows = 3;
  app_.settings.NumberDataPointsCols = 4;
  std::vector<float> table = Table(3, 4);
  table[0] = 1.0f;
  table[5] = 1234.5f;
  // Only a pointer is passed, so the size comes from the grid in the settings, which has to be set
  // first; the table must hold rows x columns x 4 floats. The unequal 3 and 4 would reveal swapped
  // rows and columns.
  ASSERT_EQ(store_.TakeFlatFieldTable(table.data()), 1);
  int rows = 0, cols = 0;
  EXPECT_EQ(Registered(&rows, &cols), table);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 4);
  ASSERT_EQ(store_.WriteFlatFieldFile(), 1);

  std::string expected = "3\n4\n";
  expected += "1.000000,0.625000,0.750000,0.875000\n";
  expected += "1.000000,1234.500000,1.250000,1.375000\n";
  for (int cell = 2; cell < 12; ++cell) {
    for (int k = 0; k < 4; ++k) {
      char value[32];
      // Repeats the formula of Table for cells 2 to 11; the first two lines are written out
      // because they hold the two replaced values. Cell 2, component 0 is 0.5 + 8 * 0.125, written
      // as 1.500000.
      std::snprintf(value, sizeof value, "%f", 0.5 + (cell * 4 + k) * 0.125);
      expected += value;
      expected += k == 3 ? "\n" : ",";
    }
  }
  EXPECT_EQ(ReadFile(FilePath()), expected);
}

// Written and read in a decimal-comma locale: the same bytes as in the "C" locale, the same table.
TEST_F(FlatFieldFile, DecimalCommaLocaleWritesAndReadsTheSameFile) {
  app_.settings.NumberDataPointsRows = 3;
  app_.settings.NumberDataPointsCols = 3;
  const std::vector<float> table = Table(3, 3);
  ASSERT_EQ(store_.TakeFlatFieldTable(table.data()), 1);
  ASSERT_EQ(store_.WriteFlatFieldFile(), 1);
  const std::string inC = ReadFile(FilePath());
  ASSERT_NE(inC.find("0.625000,"), std::string::npos);
  testsupport::DecimalCommaLocale german;
  // If the locale were not in force, the comparisons below would pass without testing anything.
  // The comma also separates the values in the file, so a decimal comma would make 0.625000 look
  // like two numbers.
  ASSERT_TRUE(german.Active());
  ASSERT_EQ(store_.WriteFlatFieldFile(), 1);
  EXPECT_EQ(ReadFile(FilePath()), inC);
  std::vector<float> other(3 * 3 * 4, 2.0f);
  // Registers a different table past the store, so the final comparison can succeed only if the
  // read really registered the file's values.
  ASSERT_EQ(RXT_SetFlatFieldTable(&app_.camera, other.data(), 3, 3), 0);
  ASSERT_EQ(store_.ReadFlatFieldFile(), 1);
  EXPECT_EQ(Registered(), table);
}

// Every value the reader takes survives the writer: written with six decimals when those read back
// as the same value, with more where they would not (4e-7 once became 0.000000, which the next
// read refused).
TEST_F(FlatFieldFile, EveryAcceptedValueReadsBackTheSame) {
  // Six decimals lose some of these: 4e-7 would become 0.000000, and 1.2345678 would become
  // 1.234568, which is a different float. Such rows have no expected text, since how many digits
  // are written is left open.
  const struct {
    float value;
    const char* text;  // as written; nullptr: only the value read back is checked
  } cases[] = {
      {1.0f, "1.000000"},    {0.5f, "0.500000"},  {4e-7f, nullptr},   {4.9e-7f, nullptr},
      {1e-30f, nullptr},     {1.4e-45f, nullptr},  // the smallest float
      {1.2345678f, nullptr}, {3.4e38f, nullptr},  {0.1f, "0.100000"}, {1234.5f, "1234.500000"},
  };
  app_.settings.NumberDataPointsRows = 3;
  app_.settings.NumberDataPointsCols = 3;
  std::vector<float> table(3 * 3 * 4, 1.0f);
  // The ten cases fill the first places of the 36. The other 26 get a factor between 1 and 2 and
  // exponents from 10 * 7 - 140 = -70 to 35 * 7 - 140 = 105, so they are positive and finite.
  for (size_t i = 0; i < std::size(cases); ++i) table[i] = cases[i].value;
  // Further values spread over the whole range of floats.
  for (size_t i = std::size(cases); i < table.size(); ++i)
    table[i] = std::ldexp(1.0f + static_cast<float>(i) / 37.0f, static_cast<int>(i * 7 % 250) - 140);
  ASSERT_EQ(store_.TakeFlatFieldTable(table.data()), 1);
  ASSERT_EQ(store_.WriteFlatFieldFile(), 1);
  const std::string text = ReadFile(FilePath());
  std::vector<std::string> written;
  // Starts after the second line break, past the two count lines: in "3\n3\n1.000000" the breaks
  // are at 1 and 3, so the first value begins at 4. Each value ends at a comma or a line break,
  // the last one at the file's final line break.
  for (size_t at = text.find('\n', text.find('\n') + 1) + 1; at < text.size();) {
    const size_t end = text.find_first_of(",\n", at);
    written.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(written.size(), table.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].text) {
      EXPECT_EQ(written[i], cases[i].text);
    }
  }
  for (const std::string& w : written) EXPECT_EQ(w.find_first_of("eE"), std::string::npos) << w;  // as "%f" reads

  std::vector<float> other(3 * 3 * 4, 2.0f);
  ASSERT_EQ(RXT_SetFlatFieldTable(&app_.camera, other.data(), 3, 3), 0);
  ASSERT_EQ(store_.ReadFlatFieldFile(), 1);
  const std::vector<float> back = Registered();
  ASSERT_EQ(back.size(), table.size());
  // Exact equality is meant here, without a tolerance: a value that moves by one float step in
  // writing or reading counts as lost.
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(back[i], table[i]) << i << ": " << written[i];
  // The same values the C library reads back with "%f".
  for (size_t i = 0; i < table.size(); ++i) {
    float f = 0;
    ASSERT_EQ(std::sscanf(written[i].c_str(), "%f", &f), 1);
    EXPECT_EQ(f, table[i]) << written[i];
  }
}

TEST_F(FlatFieldFile, DefaultGridGivesFourHundredAndTwoLines) {
  std::vector<float> table = Table(20, 20);
  ASSERT_EQ(store_.TakeFlatFieldTable(table.data()), 1);
  ASSERT_EQ(store_.WriteFlatFieldFile(), 1);
  std::string text = ReadFile(FilePath());
  // 20 x 20 cells give 400 lines, and the two counts take a line each.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 402);
  EXPECT_EQ(text.substr(0, 6), "20\n20\n");
}

TEST_F(FlatFieldFile, ReadRegistersTheTableAndSwitchesAsTheSettingSays) {
  app_.settings.NumberDataPointsRows = 3;
  app_.settings.NumberDataPointsCols = 3;
  std::vector<float> table = Table(3, 3);
  ASSERT_EQ(store_.TakeFlatFieldTable(table.data()), 1);
  ASSERT_EQ(store_.WriteFlatFieldFile(), 1);

  // Another table registered for the camera in between: reading the file registers the file's.
  std::vector<float> other(3 * 3 * 4, 2.0f);
  ASSERT_EQ(RXT_SetFlatFieldTable(&app_.camera, other.data(), 3, 3), 0);
  for (int on : {0, 1}) {
    SCOPED_TRACE(on);
    // The library's switch is first set to the opposite of the setting, so the read has to change
    // it in both rounds and cannot pass by leaving it as it was.
    RXT_EnableFlatField(1 - on);
    app_.settings.FlatFieldcalibrationOn = on;
    app_.settings.NumberDataPointsRows = 20;  // the file's own grid counts
    ASSERT_EQ(store_.ReadFlatFieldFile(), 1);
    int rows = 0, cols = 0;
    EXPECT_EQ(Registered(&rows, &cols), table);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(SimCameraOpen::FlatFieldOn(), on == 1);
    EXPECT_EQ(store_.FlatFieldRows(), 3);
  }
  // SetFlatFieldOn changes the setting and the library's switch together, without the file being
  // read again.
  store_.SetFlatFieldOn(0);
  EXPECT_EQ(app_.settings.FlatFieldcalibrationOn, 0);
  EXPECT_FALSE(SimCameraOpen::FlatFieldOn());
  store_.SetFlatFieldOn(1);
  EXPECT_EQ(app_.settings.FlatFieldcalibrationOn, 1);
  EXPECT_TRUE(SimCameraOpen::FlatFieldOn());
}

TEST_F(FlatFieldFile, NoFileLeavesCorrectionOff) {
  app_.settings.FlatFieldcalibrationOn = 1;
  RXT_EnableFlatField(1);
  // Correction was switched on just before and the setting asks for it, so the read itself has to
  // switch it off when there is no file to take a table from.
  EXPECT_EQ(store_.ReadFlatFieldFile(), 0);
  EXPECT_FALSE(SimCameraOpen::FlatFieldOn());
  EXPECT_TRUE(Registered().empty());
  EXPECT_TRUE(store_.FlatFieldTable().empty());
  EXPECT_EQ(store_.WriteFlatFieldFile(), 0);  // no table held
}

// A serial text that is not plain letters and digits reaches the application as the camera's
// serial number (the library's form); the file stays in the settings folder.
TEST_F(FlatFieldFile, SerialTextThatIsNotPlainNamesTheFileInTheSettingsFolder) {
  std::vector<float> table = Table(20, 20);
  ASSERT_EQ(store_.TakeFlatFieldTable(table.data()), 1);
  for (const char* serial : {"", "../x", "a/b", ".."}) {
    SCOPED_TRACE(serial);
    camera_.Camera().SetSerial(serial);
    const std::string path = store_.FlatFieldFilePath();
    // Checked before anything is written, and as an ASSERT, so a name that led out of the folder
    // would stop the test before a file appears elsewhere. parent_path takes off the file name on
    // one side and the trailing separator on the other.
    ASSERT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(env_.SettingsFolder()).parent_path());
    EXPECT_EQ(path.substr(env_.SettingsFolder().size(), 3), "FF_");
    EXPECT_GT(path.size(), env_.SettingsFolder().size() + std::string("FF_.fcal").size());
    ASSERT_EQ(store_.WriteFlatFieldFile(), 1);
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(store_.ReadFlatFieldFile(), 1);
  }
  EXPECT_FALSE(FileExists(env_.SettingsFolder() + "FF_.fcal"));
}

TEST_F(FlatFieldFile, UnreadableSerialMeansNoFile) {
  std::vector<float> table = Table(20, 20);
  ASSERT_EQ(store_.TakeFlatFieldTable(table.data()), 1);
  // The table is already held at this point, so the 0 from the write comes from the serial text
  // that cannot be read and not from a missing table.
  camera_.Camera().InjectSenseFor({0x28, 0x00, 0x97}, 2, 4, 0x44);
  EXPECT_EQ(store_.WriteFlatFieldFile(), 0);
  EXPECT_EQ(store_.ReadFlatFieldFile(), 0);
  EXPECT_FALSE(FileExists(FilePath()));
  EXPECT_FALSE(SimCameraOpen::FlatFieldOn());
}

// A model without serial text (type 4) has no flat-field file.
TEST(FlatFieldFileOfType4, NeitherWrittenNorRead) {
  AppEnv env;
  KmvAppContext app;
  SimCameraOpen camera(&app.camera, "EKMV");
  ASSERT_EQ(camera.OpenResult(), 0);
  CSettingsStore store(app);
  store.ReadSettings(0);
  std::vector<float> table(20 * 20 * 4, 1.0f);
  ASSERT_EQ(store.TakeFlatFieldTable(table.data()), 1);
  // The table is accepted for this model as well; what is missing is the file name. An empty path
  // makes both the write and the read return 0.
  EXPECT_EQ(store.FlatFieldFilePath(), "");
  EXPECT_EQ(store.WriteFlatFieldFile(), 0);
  EXPECT_EQ(store.ReadFlatFieldFile(), 0);
  for (const auto& entry : std::filesystem::directory_iterator(env.SettingsFolder()))
    EXPECT_NE(entry.path().extension(), ".fcal") << entry.path();
}

TEST_F(FlatFieldFile, NullTableIsRefused) {
  EXPECT_EQ(store_.TakeFlatFieldTable(nullptr), 0);
}

struct CraftedCase {
  const char* name;
  std::string text;
  int result;
};

TEST_F(FlatFieldFile, CraftedFilesAreReadOrRefused) {
  const std::string cell = "1.0,2.0,3.0,4.0\n";
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += cell;
  std::string nineCrlf;
  for (int i = 0; i < 9; ++i) nineCrlf += "1.0,2.0,3.0,4.0\r\n";
  // Most broken files keep nine good cell lines or replace just the first, so they are not refused
  // for being short. 1e39 is within a double's range but above the largest float, about 3.4e38,
  // while 1e999 is too large for both. Blanks may stand before a value but not before the comma.
  const CraftedCase cases[] = {
      {"plain", "3\n3\n" + nine, 1},
      {"crlf", "3\r\n3\r\n" + nineCrlf, 1},
      {"blanks before values", "  3\n\t3\n" + std::string("1.0, 2.0, 3.0, 4.0\n") + nine.substr(cell.size()), 1},
      {"cell line abc", "3\n3\nabc\n" + nine, 0},
      {"rows below 3", "2\n3\n" + nine, 0},
      {"cols above 200", "3\n201\n" + nine, 0},
      {"huge count", "99999999\n99999999\n" + nine, 0},
      {"negative rows", "-3\n3\n" + nine, 0},
      {"rows not a number", "x\n3\n" + nine, 0},
      {"empty", "", 0},
      {"short file", "3\n3\n" + nine.substr(0, cell.size() * 8), 0},
      {"three values", "3\n3\n1.0,2.0,3.0\n" + nine, 0},
      {"zero value", "3\n3\n0.0,2.0,3.0,4.0\n" + nine.substr(cell.size()), 0},
      {"negative value", "3\n3\n1.0,-2.0,3.0,4.0\n" + nine.substr(cell.size()), 0},
      {"nan", "3\n3\n1.0,nan,3.0,4.0\n" + nine.substr(cell.size()), 0},
      {"infinity", "3\n3\n1.0,2.0,inf,4.0\n" + nine.substr(cell.size()), 0},
      {"overflow", "3\n3\n1.0,2.0,1e999,4.0\n" + nine.substr(cell.size()), 0},
      {"float overflow", "3\n3\n1.0,2.0,1e39,4.0\n" + nine.substr(cell.size()), 0},
      {"blank before comma", "3\n3\n1.0 ,2.0,3.0,4.0\n" + nine.substr(cell.size()), 0},
      {"rows overflow", "99999999999999999999999\n3\n" + nine, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A table of 2.0 is registered and correction is on before each file is read, so a refusal has
    // visible effects: the registered table stays, correction goes off and the store's own table
    // is empty.
    std::vector<float> before(3 * 3 * 4, 2.0f);
    ASSERT_EQ(RXT_SetFlatFieldTable(&app_.camera, before.data(), 3, 3), 0);
    RXT_EnableFlatField(1);
    app_.settings.FlatFieldcalibrationOn = 1;
    WriteFile(FilePath(), c.text);
    EXPECT_EQ(store_.ReadFlatFieldFile(), c.result);
    const std::vector<float> registered = Registered();
    EXPECT_EQ(SimCameraOpen::FlatFieldOn(), c.result == 1);
    if (c.result) {
      ASSERT_EQ(registered.size(), 36u);
      // Index 4 is the first component of the second cell and index 35 the last component of the
      // ninth, so values that slipped by one place would show.
      EXPECT_EQ(registered[4], 1.0f);
      EXPECT_EQ(registered[35], 4.0f);
    } else {
      EXPECT_EQ(registered, before);  // nothing registered
      EXPECT_TRUE(store_.FlatFieldTable().empty());
    }
  }
}

TEST_F(FlatFieldFile, FailedWriteKeepsTheOldFile) {
  app_.settings.NumberDataPointsRows = 3;
  app_.settings.NumberDataPointsCols = 3;
  std::vector<float> table = Table(3, 3);
  ASSERT_EQ(store_.TakeFlatFieldTable(table.data()), 1);
  WriteFile(FilePath(), "old contents\n");
  // A child that may write no more than a few bytes per file.
  pid_t pid = testsupport::StartChild([&] {
    // Going over the size limit raises SIGXFSZ, which ends a process by default. Ignored, it lets
    // the write fail with an error that WriteFlatFieldFile can report. The limit is set in the
    // child, so the parent can go on writing files.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    return store_.WriteFlatFieldFile() == 0;
  });
  ASSERT_TRUE(testsupport::ChildSucceeded(pid));
  // The limit of 16 bytes is less than the first cell line needs, so the write breaks off early.
  // The old text still being complete shows that the failed attempt neither emptied nor overwrote
  // the file.
  EXPECT_EQ(ReadFile(FilePath()), "old contents\n");
}

}  // namespace
