// The objective calibrations of the settings folder: the file KMV.cal (line 1 the number of
// entries, "%-8d"; then one line per entry, "%s %12.2f %s": description padded or cut to 30
// characters, pixels per unit, unit) and the list the application holds
// (KmvAppContext::calibrations), read again whenever its loaded flag is clear.
//
// A changed file is written whole to a temporary file and renamed over KMV.cal, so a failed
// write leaves the old file as it was. While an operation has the file open it holds an exclusive
// lock on it, as other programs of the camera (the TWAIN data source) share the folder.
#pragma once

#include <string>
#include <vector>

#include "kmv2/app_context.h"

class CSettingsStore;

// KMV.cal opened by CountCalibrations: its lines, and the lock held until it is destroyed.
class CalibrationFile {
 public:
  CalibrationFile() = default;
  ~CalibrationFile();
  CalibrationFile(const CalibrationFile&) = delete;
  CalibrationFile& operator=(const CalibrationFile&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

 private:
  friend class CObjectiveCalibrations;
  int fd_ = -1;
  std::vector<std::string> lines_;  // without their line ends
};

class CObjectiveCalibrations {
 public:
  CObjectiveCalibrations(ObjectiveCalibrationList& list, const CSettingsStore& store);

  // KMV.cal in the settings folder.
  std::string FilePath() const;
  // Opens KMV.cal and reads its first line: the count (-1 when it does not parse or is negative;
  // 0 for an empty file).
  // When it does not open: with create, an empty file is created (0; when that fails, error
  // KMVERR_CALIBRATIONFILE when showErrors, and 0 with the file not open); without create, error
  // KMVERR_NOCALIBRATION when showErrors and -1.
  int CountCalibrations(CalibrationFile* file, int create, int showErrors);
  // Up to count entries after line 1 (fewer when the file ends first) replace the held ones;
  // returns how many were read.
  int ReadCalibrations(const CalibrationFile& file, int count);
  void FreeCalibrations();
  // Reads the list when it is not loaded (reporting a missing file when showErrors). The number
  // of entries.
  int LoadCalibrations(int showErrors);
  // Appends an entry: its index; -2 when the description exists (ignoring case and trailing
  // blanks); -1 when the file cannot be opened, created or written (error KMVERR_CALIBRATIONFILE
  // shown) or its first line does not parse.
  int AppendCalibration(const std::string& description, float pixelsPerUnit, const std::string& unit);
  // Removes entry index: 1, or 0 for an index outside the list or a file that cannot be written
  // (error KMVERR_CALIBRATIONFILE shown; the file and the list stay as they were).
  int DeleteCalibration(int index);

  // One line of the file for an entry (with its line feed), and an entry read from a line (a
  // pixels-per-unit field that is not a finite number above 0 is read as 0: the entry stays in
  // the list, and draws no scale bar).
  static std::string FormatEntry(const std::string& description, float pixelsPerUnit, const std::string& unit);
  static ObjectiveCalibration ParseEntry(const std::string& line);

 private:
  int Rewrite(const std::string& contents, CalibrationFile* file);

  ObjectiveCalibrationList& list_;
  const CSettingsStore& store_;
};
