/*
 * Keeps the calibration list in step with KMV.cal. Each operation on the file goes through
 * CountCalibrations, which opens and locks it, splits it into lines and parses the count; the
 * CalibrationFile then carries the lines and the lock to the next step. Changes build the whole
 * new text first and hand it to Rewrite, which replaces the file and gives up the lock. After a
 * change the held list is dropped and its loaded flag cleared, so that LoadCalibrations reads the
 * file afresh; deleting the last entry instead removes the file and leaves an empty, loaded list.
 */
#include "kmv2/objective_calibrations.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cerrno>

#include "kmv/ascii_case.h"
#include "kmv/numbers.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2/settings_store.h"
#include "winplat/atomic_file.h"

namespace {

constexpr size_t kLineChars = 97;  // lines are read with a buffer of 98 characters
// Also fixes the columns of an entry: description 0..29, a blank, the number 31..42, a blank, the
// unit from 44.
constexpr size_t kDescriptionChars = 30;
constexpr size_t kUnitChars = 11;         // held
constexpr size_t kUnitWrittenChars = 10;  // written by an append
constexpr size_t kFileLimit = size_t{64} << 20;

std::string Padded(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

std::string CountLine(long count) {
  std::string s = std::to_string(count);
  if (s.size() < 8) s.resize(8, ' ');
  return s + "\n";
}

bool SameDescription(const std::string& a, const std::string& b) {
  // Both sides are cut to 30 characters as in the file, so descriptions that differ only beyond
  // that count as the same.
  const std::string x = Padded(a, kDescriptionChars), y = Padded(b, kDescriptionChars);
  return kmv::EqualsNoCaseAscii(x, y);
}

// The file's lines without their line ends (LF or CRLF), each cut to what the line buffer holds.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The rest of an overlong line is dropped, not carried into a next line, so entries stay one
    // per line.
    if (line.size() > kLineChars) line.resize(kLineChars);
    // Every CR at the end of what is read ends the line: a line written back (with one line feed)
    // reads the same.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Opens and locks path exclusively; the lock belongs to the file that path names when it is taken
// (a file replaced meanwhile is opened again). -1 when it does not exist or another holds it.
int OpenLocked(const std::string& path, int flags, int* error) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(path.c_str(), flags | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) {
      *error = errno;
      return -1;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the caller.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *error = errno;
      close(fd);
      return -1;
    }
    struct stat held, named;
    // Another program may have renamed a new file over the path between open and flock; the lock
    // would then guard a file nobody can reach by name. Inode numbers are unique only within a
    // device, hence both comparisons.
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      return fd;
    close(fd);
  }
  *error = EAGAIN;
  return -1;
}

bool ReadAll(int fd, std::string* text) {
  text->clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
    // Tested after each block, so memory stays bounded even if the file grows while it is read.
    if (text->size() > kFileLimit) return false;
  }
}

}  // namespace

CalibrationFile::~CalibrationFile() {
  Close();
}

void CalibrationFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  lines_.clear();
}

CObjectiveCalibrations::CObjectiveCalibrations(ObjectiveCalibrationList& list, const CSettingsStore& store)
    : list_(list), store_(store) {}

std::string CObjectiveCalibrations::FilePath() const {
  return store_.settingsFolder + "KMV.cal";
}

int CObjectiveCalibrations::CountCalibrations(CalibrationFile* file, int create, int showErrors) {
  // Releases an earlier lock of this object first: flock treats two opens as rivals even within
  // one process, so the open below would be refused.
  file->Close();
  int error = 0;
  file->fd_ = OpenLocked(FilePath(), 0, &error);
  if (!file->IsOpen()) {
    if (!create) {
      if (showErrors) ShowErrorMessage(KMVERR_NOCALIBRATION);
      return -1;
    }
    // Only a missing file is created; one that is locked or not accessible stays an error. The 0
    // returned below covers both outcomes, so callers must ask IsOpen.
    file->fd_ = error == ENOENT ? OpenLocked(FilePath(), O_CREAT, &error) : -1;
    if (!file->IsOpen() && showErrors) ShowErrorMessage(KMVERR_CALIBRATIONFILE);
    return 0;
  }
  std::string text;
  if (!ReadAll(file->fd_, &text)) return -1;
  file->lines_ = SplitLines(text);
  if (file->lines_.empty()) return 0;  // created and not written yet
  const std::string& first = file->lines_[0];
  long count = 0;
  // The upper bound is the largest count that fits the eight characters of the count line.
  if (!kmv::ParseInt(first.data(), first.data() + first.size(), &count) || count < 0 || count > 99999999) return -1;
  return static_cast<int>(count);
}

ObjectiveCalibration CObjectiveCalibrations::ParseEntry(const std::string& line) {
  ObjectiveCalibration entry;
  entry.description = Padded(line, kDescriptionChars);
  double value = 0;
  // substr throws when its start lies beyond the end, so short lines skip the number and the unit
  // and keep the defaults.
  if (line.size() > 31) {
    const std::string field = line.substr(31, 12);
    if (!kmv::ParseReal(field.data(), field.data() + field.size(), &value)) value = 0;
  }
  // A scale bar needs a finite number of pixels above 0: anything else ("inf", "nan", a value
  // beyond a float, 0, negative) is held as 0, which draws no bar.
  const float pixels = static_cast<float>(value);
  entry.pixelsPerUnit = std::isfinite(pixels) && pixels > 0 ? pixels : 0.0f;
  if (line.size() >= 45) entry.unit = line.substr(44, kUnitChars);
  return entry;
}

std::string CObjectiveCalibrations::FormatEntry(const std::string& description, float pixelsPerUnit,
                                                const std::string& unit) {
  std::string number = kmv::FormatFixed(pixelsPerUnit, 2);
  if (number.size() < 12) number.insert(0, 12 - number.size(), ' ');
  return Padded(description, kDescriptionChars) + " " + number + " " + unit.substr(0, kUnitWrittenChars) + "\n";
}

int CObjectiveCalibrations::ReadCalibrations(const CalibrationFile& file, int count) {
  std::vector<ObjectiveCalibration> entries;
  // A negative count is taken as 0, since the cast to size_t would turn it into a huge limit.
  for (size_t i = 1; i < file.lines_.size() && entries.size() < static_cast<size_t>(count > 0 ? count : 0); ++i)
    entries.push_back(ParseEntry(file.lines_[i]));
  list_.entries.swap(entries);
  return static_cast<int>(list_.entries.size());
}

void CObjectiveCalibrations::FreeCalibrations() {
  // Swapping with a temporary also gives back the storage, which clear() would keep. The loaded
  // flag is left to the caller.
  std::vector<ObjectiveCalibration>().swap(list_.entries);
}

int CObjectiveCalibrations::LoadCalibrations(int showErrors) {
  if (!list_.loaded) {
    CalibrationFile file;
    const int count = CountCalibrations(&file, 0, showErrors);
    if (count > 0)
      ReadCalibrations(file, count);
    else
      FreeCalibrations();
    // Set even when the file was missing or unreadable, so the error is shown once and not at
    // every call until the flag is cleared.
    list_.loaded = true;
  }
  return static_cast<int>(list_.entries.size());
}

int CObjectiveCalibrations::Rewrite(const std::string& contents, CalibrationFile* file) {
  const int error = winplat::WriteFileAtomically(FilePath(), contents);
  // The lock is held until the write has ended. Close also empties the lines, so contents must be
  // complete before this call.
  file->Close();
  if (error) ShowErrorMessage(KMVERR_CALIBRATIONFILE);
  return error;
}

int CObjectiveCalibrations::AppendCalibration(const std::string& description, float pixelsPerUnit,
                                              const std::string& unit) {
  CalibrationFile file;
  const int count = CountCalibrations(&file, 1, 1);
  if (count < 0 || !file.IsOpen()) return -1;
  // The entries the file holds now (the count says how many; the file may end before).
  std::string contents;
  std::vector<std::string> kept;
  for (size_t i = 1; i < file.lines_.size() && kept.size() < static_cast<size_t>(count); ++i) {
    if (SameDescription(ParseEntry(file.lines_[i]).description, description)) return -2;
    // Lines are kept as read, not parsed and formatted again, so existing entries are not altered
    // by an append.
    kept.push_back(file.lines_[i]);
  }
  const int index = static_cast<int>(kept.size());
  contents = CountLine(index + 1);
  for (const auto& line : kept) contents += line + "\n";
  contents += FormatEntry(description, pixelsPerUnit, unit);
  if (Rewrite(contents, &file) != 0) return -1;
  FreeCalibrations();
  list_.loaded = false;
  return index;
}

int CObjectiveCalibrations::DeleteCalibration(int index) {
  LoadCalibrations(1);
  const int count = static_cast<int>(list_.entries.size());
  if (index < 0 || index >= count) return 0;
  if (count == 1) {
    unlink(FilePath().c_str());
    FreeCalibrations();
    // The empty list counts as loaded; otherwise the next load would report the removed file as
    // missing.
    list_.loaded = true;
    return 1;
  }
  CalibrationFile file;
  CountCalibrations(&file, 1, 1);
  if (!file.IsOpen()) return 0;
  std::string contents = CountLine(count - 1);
  for (int i = 0; i < count; ++i) {
    if (i == index) continue;
    const ObjectiveCalibration& e = list_.entries[static_cast<size_t>(i)];
    contents += FormatEntry(e.description, e.pixelsPerUnit, e.unit);
  }
  if (Rewrite(contents, &file) != 0) return 0;
  FreeCalibrations();
  list_.loaded = false;
  // Reads the entries back as the file now holds them, with the later ones moved down by one
  // index.
  LoadCalibrations(1);
  return 1;
}
