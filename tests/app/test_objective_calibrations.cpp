// KMV.cal: exact bytes of appended and rewritten files, reading (also crafted, CRLF and short
// lines), the missing and the locked file, and a failed write that keeps the old file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "app_test_support.h"
#include "kmv2/objective_calibrations.h"
#include "kmv2/settings_store.h"
#include "testsupport/child.h"
#include "testsupport/locale.h"

namespace {

using apptest::AppEnv;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The members depend on their order: C++ builds them top to bottom, so env_ is in place before the
// store, and cal_ comes last because it is built from app_ and store_. What cal_ loads shows up in
// app_.calibrations, where the tests look for it. GoogleTest makes a new fixture for each test, so
// no list or message carries over.
class ObjectiveCalibrations : public ::testing::Test {
 protected:
  void SetUp() override { store_.ReadSettings(0); }
  std::string CalFile() const { return env_.SettingsFolder() + "KMV.cal"; }
  std::vector<std::string> Texts() { return apptest::MessageTexts(env_.Ui()); }

  AppEnv env_;
  KmvAppContext app_;
  CSettingsStore store_{app_};
  CObjectiveCalibrations cal_{app_.calibrations, store_};
};

// Description (30 columns), a blank, pixels per unit (12 columns), a blank, unit.
const std::string kEntryA = "Scope A 40x" + std::string(19, ' ') + " " + "       80.00" + " micron\n";
// The number keeps two decimals, so the 1234.567 that the tests append is stored as 1234.57,
// right-aligned in its 12 columns.
const std::string kEntryB = "Scope B 10x" + std::string(19, ' ') + " " + "     1234.57" + " mm\n";

TEST_F(ObjectiveCalibrations, FirstAppendWritesCountAndEntry) {
  // The result of an append is the zero-based position of the new entry: 0 here, 1 for the second.
  EXPECT_EQ(cal_.AppendCalibration("Scope A 40x", 80.0f, "micron"), 0);
  // The count is padded with blanks to eight columns, which makes the first line nine bytes with
  // its line feed.
  EXPECT_EQ(ReadFile(CalFile()), "1       \n" + kEntryA);
  EXPECT_EQ(cal_.AppendCalibration("Scope B 10x", 1234.567f, "mm"), 1);
  EXPECT_EQ(ReadFile(CalFile()), "2       \n" + kEntryA + kEntryB);
  // Appending changes the file but does not mark the list in memory as loaded; DeleteCalibration
  // does.
  EXPECT_FALSE(app_.calibrations.loaded);
  EXPECT_TRUE(env_.Ui().Calls().empty());
}

TEST_F(ObjectiveCalibrations, EntriesAreFixedColumns) {
  const std::string line = CObjectiveCalibrations::FormatEntry("Scope A 40x", 80.0f, "micron");
  // 30 + 1 + 12 + 1 columns, then the six letters of "micron" and the line feed: 51. The unit
  // comes last and is not padded, so the line length varies with it.
  ASSERT_EQ(line.size(), 51u);
  EXPECT_EQ(line.substr(30, 1), " ");
  EXPECT_EQ(line.substr(31, 12), "       80.00");
  EXPECT_EQ(line.substr(43, 1), " ");
  EXPECT_EQ(line.substr(44), "micron\n");
  // Descriptions are padded or cut to 30 characters, units cut to 10.
  EXPECT_EQ(CObjectiveCalibrations::FormatEntry("A description of thirty-five chars", 1.5f, "centimetres!!"),
            "A description of thirty-five c         1.50 centimetre\n");
}

TEST_F(ObjectiveCalibrations, DuplicateDescriptionsAreRefused) {
  ASSERT_EQ(cal_.AppendCalibration("Scope A 40x", 80.0f, "micron"), 0);
  // -2 stands for a duplicate, apart from the -1 of a file error. Case does not count, and neither
  // do the trailing blanks in the next call, since a stored description is padded with blanks
  // anyway.
  EXPECT_EQ(cal_.AppendCalibration("SCOPE A 40X", 99.0f, "mm"), -2);
  EXPECT_EQ(cal_.AppendCalibration("scope a 40x   ", 99.0f, "mm"), -2);
  // A description of 35 characters counts as its first 30.
  ASSERT_EQ(cal_.AppendCalibration("Objective with a long name 100x oil", 10.0f, "micron"), 1);
  // Both names share the 30 characters "Objective with a long name 100" and differ only after the
  // cut, so they would be the same entry in the file.
  EXPECT_EQ(cal_.AppendCalibration("Objective with a long name 100x dry", 10.0f, "micron"), -2);
  // Letters compare in ASCII, in every locale: "OIL IMMERSION" is "Oil immersion" in a Turkish
  // session too.
  ASSERT_EQ(cal_.AppendCalibration("Oil immersion 100x", 12.0f, "micron"), 2);
  testsupport::InUserLocales([&] {
    EXPECT_EQ(cal_.AppendCalibration("OIL IMMERSION 100X", 12.0f, "micron"), -2);
    EXPECT_EQ(cal_.AppendCalibration("oil immersion 100x", 12.0f, "micron"), -2);
  });
  // Nine bytes are the whole count line. It says 3 for the three accepted appends; the refused
  // ones left it alone.
  EXPECT_EQ(ReadFile(CalFile()).substr(0, 9), "3       \n");
}

TEST_F(ObjectiveCalibrations, ListIsReadFromTheFile) {
  WriteFile(CalFile(), "2       \n" + kEntryA + kEntryB);
  EXPECT_EQ(cal_.LoadCalibrations(1), 2);
  ASSERT_EQ(app_.calibrations.entries.size(), 2u);
  const auto& a = app_.calibrations.entries[0];
  // The description keeps its padding to 30 columns in memory, while the unit is held without its
  // line end. Code that compares descriptions has to allow for the blanks.
  EXPECT_EQ(a.description, "Scope A 40x                   ");
  EXPECT_FLOAT_EQ(a.pixelsPerUnit, 80.0f);
  EXPECT_EQ(a.unit, "micron");
  EXPECT_FLOAT_EQ(app_.calibrations.entries[1].pixelsPerUnit, 1234.57f);
  EXPECT_EQ(app_.calibrations.entries[1].unit, "mm");
  EXPECT_TRUE(app_.calibrations.loaded);
}

// Written and read in a decimal-comma locale: the numbers keep their decimal point.
TEST_F(ObjectiveCalibrations, DecimalCommaLocaleWritesAndReadsTheSameFile) {
  testsupport::DecimalCommaLocale german;
  // Without this check the test would pass without proving anything where the locale could not be
  // set.
  ASSERT_TRUE(german.Active());
  EXPECT_EQ(cal_.AppendCalibration("Scope A 40x", 80.0f, "micron"), 0);
  EXPECT_EQ(cal_.AppendCalibration("Scope B 10x", 1234.567f, "mm"), 1);
  EXPECT_EQ(ReadFile(CalFile()), "2       \n" + kEntryA + kEntryB);
  EXPECT_EQ(cal_.LoadCalibrations(1), 2);
  ASSERT_EQ(app_.calibrations.entries.size(), 2u);
  EXPECT_FLOAT_EQ(app_.calibrations.entries[1].pixelsPerUnit, 1234.57f);
}

TEST_F(ObjectiveCalibrations, DeleteRewritesTheRemainingEntries) {
  cal_.AppendCalibration("Scope A 40x", 80.0f, "micron");
  cal_.AppendCalibration("Scope B 10x", 1234.567f, "mm");
  cal_.AppendCalibration("Scope C 4x", 8.0f, "inch");
  // Valid positions are 0 to 2 here. A position outside them deletes nothing and gives 0.
  EXPECT_EQ(cal_.DeleteCalibration(3), 0);
  EXPECT_EQ(cal_.DeleteCalibration(-1), 0);
  EXPECT_EQ(cal_.DeleteCalibration(1), 1);
  EXPECT_EQ(ReadFile(CalFile()),
            "2       \n" + kEntryA + "Scope C 4x" + std::string(20, ' ') + " " + "        8.00" + " inch\n");
  // The list is checked without a call to LoadCalibrations: a delete leaves the remaining entries
  // loaded in memory, in step with the file.
  ASSERT_EQ(app_.calibrations.entries.size(), 2u);
  EXPECT_EQ(app_.calibrations.entries[1].description.substr(0, 10), "Scope C 4x");
  EXPECT_TRUE(app_.calibrations.loaded);

  // Positions move up after each delete, so 0 names Scope A now and Scope C in the next call.
  EXPECT_EQ(cal_.DeleteCalibration(0), 1);
  EXPECT_EQ(cal_.DeleteCalibration(0), 1);  // the only entry: the file goes
  EXPECT_FALSE(FileExists(CalFile()));
  EXPECT_TRUE(app_.calibrations.entries.empty());
  // After the last entry is deleted, loading gives 0 without the message that a file missing from
  // the start brings up; the check of Calls() below depends on this.
  EXPECT_EQ(cal_.LoadCalibrations(1), 0);
  EXPECT_TRUE(env_.Ui().Calls().empty());
}

TEST_F(ObjectiveCalibrations, MissingFileIsReportedOnce) {
  EXPECT_EQ(cal_.LoadCalibrations(1), 0);
  EXPECT_EQ(cal_.LoadCalibrations(1), 0);
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"Please calibrate your objectives first.\nUse the Tools menu on the main "
                                      "window and select Calibrate Objective."}));
  CalibrationFile file;
  // Counting tells a missing file (-1) from an empty one (0), whereas LoadCalibrations gives 0 for
  // a missing file.
  EXPECT_EQ(cal_.CountCalibrations(&file, 0, 0), -1);
  EXPECT_EQ(env_.Ui().Calls().size(), 1u);
}

struct CraftedCase {
  const char* name;
  std::string text;
  int count;          // result of CountCalibrations
  size_t entries;     // entries read
  std::string unit0;  // unit of the first entry
  float pixels0;      // pixels per unit of the first entry
};

// An entry line of Scope X with the 12 columns of its pixels per unit as given.
std::string EntryWithField(const std::string& field) {
  // The field has to be exactly 12 characters, because a shorter or longer one would shift the
  // unit out of its column.
  return "Scope X" + std::string(23, ' ') + " " + field + " micron\n";
}

TEST_F(ObjectiveCalibrations, CraftedFilesAreReadSafely) {
  const CraftedCase cases[] = {
      {"count beyond the lines", "5       \n" + kEntryA + kEntryB, 5, 2, "micron", 80.0f},
      {"count below the lines", "1       \n" + kEntryA + kEntryB, 1, 1, "micron", 80.0f},
      {"crlf", "2       \r\n" + kEntryA.substr(0, kEntryA.size() - 1) + "\r\n" + kEntryB, 2, 2, "micron", 80.0f},
      // Every CR before the line feed ends the line: the unit is the same when the line is written
      // back with one line feed.
      {"cr cr lf", "1       \r\r\n" + kEntryA.substr(0, kEntryA.size() - 1) + "\r\r\n", 1, 1, "micron", 80.0f},
      {"crs up to the end of what is read",
       "1\nScope G" + std::string(23, ' ') + "        12.50 mm" + std::string(60, '\r') + "tail\n", 1, 1, "mm", 12.5f},
      {"no last line feed", "1\n" + kEntryA.substr(0, kEntryA.size() - 1), 1, 1, "micron", 80.0f},
      {"short line", "1\nTiny 4x\n", 1, 1, "", 0.0f},
      {"line without unit", "1\nScope D" + std::string(23, ' ') + "        12.50\n", 1, 1, "", 12.5f},
      {"long unit", "1\nScope E" + std::string(23, ' ') + "        12.50 micrometres-long-unit\n", 1, 1, "micrometres",
       12.5f},
      {"very long line", "1\nScope F" + std::string(23, ' ') + "        12.50 " + std::string(200, 'u') + "\n", 1, 1,
       "uuuuuuuuuuu", 12.5f},
      // Pixels per unit that no scale bar can be drawn from are held as 0 (no bar).
      {"infinite pixels", "1\n" + EntryWithField("         inf"), 1, 1, "micron", 0.0f},
      {"not a number", "1\n" + EntryWithField("         nan"), 1, 1, "micron", 0.0f},
      {"beyond a float", "1\n" + EntryWithField("       1e+40"), 1, 1, "micron", 0.0f},
      {"zero pixels", "1\n" + EntryWithField("        0.00"), 1, 1, "micron", 0.0f},
      {"negative pixels", "1\n" + EntryWithField("      -12.50"), 1, 1, "micron", 0.0f},
      {"count not a number", "abc\n" + kEntryA, -1, 0, "", 0},
      {"negative count", "-4\n" + kEntryA, -1, 0, "", 0},
      {"huge count", "99999999\n" + kEntryA, 99999999, 1, "micron", 80.0f},
      {"empty", "", 0, 0, "", 0},
  };
  // All cases share one fixture, so each read must replace the list of the case before: "count not
  // a number" expects no entries right after a case that left one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(CalFile(), c.text);
    CalibrationFile file;
    const int count = cal_.CountCalibrations(&file, 0, 1);
    EXPECT_EQ(count, c.count);
    // The count is only an upper limit for reading: 99999999 still yields the one line that is
    // there, and -1 yields none.
    EXPECT_EQ(cal_.ReadCalibrations(file, count), static_cast<int>(c.entries));
    ASSERT_EQ(app_.calibrations.entries.size(), c.entries);
    if (c.entries) {
      // A unit is read up to 11 characters, one more than FormatEntry writes:
      // "micrometres-long-unit" becomes "micrometres".
      EXPECT_EQ(app_.calibrations.entries[0].unit, c.unit0);
      EXPECT_FLOAT_EQ(app_.calibrations.entries[0].pixelsPerUnit, c.pixels0);
      // Even "Tiny 4x", a line shorter than the description column, is filled up to 30 characters.
      EXPECT_EQ(app_.calibrations.entries[0].description.size(), 30u);
    }
  }
  EXPECT_TRUE(env_.Ui().Calls().empty());
}

TEST_F(ObjectiveCalibrations, AppendCountsTheEntriesThatAreThere) {
  WriteFile(CalFile(), "5       \r\n" + kEntryA.substr(0, kEntryA.size() - 1) + "\r\n");
  // The stated count of 5 is not trusted: one entry is found, so the new one gets position 1 and
  // the count becomes 2. The old line is written back with a plain line feed.
  EXPECT_EQ(cal_.AppendCalibration("Scope B 10x", 1234.567f, "mm"), 1);
  EXPECT_EQ(ReadFile(CalFile()), "2       \n" + kEntryA + kEntryB);
  // An empty file (created, never written) takes its first entry.
  WriteFile(CalFile(), "");
  EXPECT_EQ(cal_.AppendCalibration("Scope A 40x", 80.0f, "micron"), 0);
  EXPECT_EQ(ReadFile(CalFile()), "1       \n" + kEntryA);
}

TEST_F(ObjectiveCalibrations, UnreadableFirstLineRefusesTheAppend) {
  WriteFile(CalFile(), "garbage\n");
  // Unlike an empty file, one whose first line is no count is left byte for byte as it was.
  EXPECT_EQ(cal_.AppendCalibration("Scope A 40x", 80.0f, "micron"), -1);
  EXPECT_EQ(ReadFile(CalFile()), "garbage\n");
}

TEST_F(ObjectiveCalibrations, LockedFileIsAFileError) {
  WriteFile(CalFile(), "1       \n" + kEntryA);
  // Another process holds the file.
  int fd = open(CalFile().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file description, which parent and child share after the
  // fork. Once the parent closes its descriptor, the lock lasts as long as the child does.
  pid_t holder = fork();
  if (holder == 0) {
    flock(fd, LOCK_EX);
    pause();
    // _exit keeps the child from running the rest of the test or the parent's exit handlers.
    _exit(0);
  }
  close(fd);
  // Wait until the holder has the lock.
  for (;;) {
    // A new open gives a separate file description, so its lock attempt conflicts with the
    // child's. If the probe does get the lock, closing it gives the lock back and the loop tries
    // again.
    int probe = open(CalFile().c_str(), O_RDWR);
    const bool locked = flock(probe, LOCK_EX | LOCK_NB) != 0;
    close(probe);
    if (locked) break;
    sched_yield();
  }
  EXPECT_EQ(cal_.AppendCalibration("Scope B 10x", 1.0f, "mm"), -1);
  EXPECT_EQ(cal_.LoadCalibrations(1), 0);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // The first message comes from the append, the second from the load, which treats the locked
  // file like a missing one.
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "Calibration file error.  Run setup program and try again.",
                         "Please calibrate your objectives first.\nUse the Tools menu on the main window and select "
                         "Calibrate Objective."}));
  EXPECT_EQ(ReadFile(CalFile()), "1       \n" + kEntryA);
}

TEST_F(ObjectiveCalibrations, FailedWriteKeepsTheOldFile) {
  cal_.AppendCalibration("Scope A 40x", 80.0f, "micron");
  cal_.AppendCalibration("Scope B 10x", 1234.567f, "mm");
  const std::string before = ReadFile(CalFile());
  // Children that may write no more than a few bytes per file.
  auto limited = [](const std::function<bool()>& body) {
    // The limit is set in a child because it holds for the whole process and would also hit later
    // writes of the test program. Changes to the list in memory stay in the child too; only the
    // file is seen by both.
    return testsupport::StartChild([&] {
      // By default this signal would end the child at the limit. When it is ignored, the write
      // fails with an error that the code under test has to handle.
      signal(SIGXFSZ, SIG_IGN);
      // 16 bytes hold the nine-byte count line but not a full entry, so writing breaks off
      // partway.
      rlimit limit{16, 16};
      setrlimit(RLIMIT_FSIZE, &limit);
      return body();
    });
  };
  ASSERT_TRUE(
      testsupport::ChildSucceeded(limited([&] { return cal_.AppendCalibration("Scope C", 1.0f, "mm") == -1; })));
  EXPECT_EQ(ReadFile(CalFile()), before);
  // A delete that cannot write gives 0, the same result as for a position out of range.
  ASSERT_TRUE(testsupport::ChildSucceeded(limited([&] { return cal_.DeleteCalibration(0) == 0; })));
  EXPECT_EQ(ReadFile(CalFile()), before);
}

}  // namespace
