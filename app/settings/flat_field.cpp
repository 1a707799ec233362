// The flat-field table of the attached camera and its file "FF_<serial>.fcal" in the settings
// folder: rows, columns, then one line of four values per cell, row by row.
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "camera/flat_field.h"
#include "camera/transport.h"
#include "kmv/numbers.h"
#include "kmv2/flat_field_text.h"
#include "kmv2/settings_store.h"
#include "winplat/atomic_file.h"

namespace {

constexpr int kCellValues = 4;
// The largest well-formed file holds 40000 cells of four values; anything far larger is not one.
constexpr size_t kMaxFileBytes = size_t{16} << 20;

// A cell value as "%f" writes it, with six decimals, when that reads back as the same value;
// otherwise with as many decimals as it takes (4e-7 would be written as 0.000000, which no reader
// takes for a correction value).
std::string FormatCell(float value) {
  const std::string six = kmv::FormatFixed(value, 6);
  double back = 0;
  if (kmv::ParseReal(six.data(), six.data() + six.size(), &back) && static_cast<float>(back) == value) return six;
  char buffer[64];  // the shortest fixed form of any float is below 50 characters
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : six;
}

// A grid size as the file holds it (a long: checked before it is narrowed).
bool GridSizeValid(long n) {
  return n >= RXT_FLATFIELD_MIN_GRID && n <= RXT_FLATFIELD_MAX_GRID;
}

}  // namespace

namespace kmvflatfield {

bool ParseFlatFieldText(const std::string& text, int* rows, int* cols, std::vector<float>* table) {
  const char* p = text.data();
  const char* end = p + text.size();
  long r = 0, c = 0;
  if (!(p = kmv::ParseInt(p, end, &r)) || !(p = kmv::ParseInt(p, end, &c))) return false;
  if (!GridSizeValid(r) || !GridSizeValid(c)) return false;
  std::vector<float> cells(static_cast<size_t>(r * c * kCellValues));
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i % kCellValues != 0) {
      if (p >= end || *p != ',') return false;
      ++p;
    }
    double v = 0;
    if (!(p = kmv::ParseReal(p, end, &v))) return false;
    const float f = static_cast<float>(v);
    if (!std::isfinite(f) || !(f > 0)) return false;
    cells[i] = f;
  }
  *rows = static_cast<int>(r);
  *cols = static_cast<int>(c);
  table->swap(cells);
  return true;
}

std::string FormatFlatFieldText(int rows, int cols, const std::vector<float>& table) {
  std::string text = std::to_string(rows) + "\n" + std::to_string(cols) + "\n";
  for (size_t i = 0; i < table.size(); ++i) {
    text += FormatCell(table[i]);
    text += (i % kCellValues == kCellValues - 1) ? '\n' : ',';
  }
  return text;
}

}  // namespace kmvflatfield

void CSettingsStore::SetFlatFieldOn(int on) {
  s_.FlatFieldcalibrationOn = on;
  RXT_EnableFlatField(on);
}

void CSettingsStore::RegisterFlatFieldTable() {
  // The result is dropped on purpose: the grid was checked, so the library fails only for want of
  // memory, and the table is held (and kept in the camera's file) all the same.
  (void)RXT_SetFlatFieldTable(&app_.camera, flatFieldTable_.data(), static_cast<uint16_t>(flatFieldRows_),
                              static_cast<uint16_t>(flatFieldCols_));
}

void CSettingsStore::DropFlatFieldTable() {
  std::vector<float>().swap(flatFieldTable_);
  flatFieldRows_ = flatFieldCols_ = 0;
}

int CSettingsStore::TakeFlatFieldTable(const float* table) {
  if (!table) return 0;
  const int rows = s_.NumberDataPointsRows, cols = s_.NumberDataPointsCols;
  if (!RXT_FlatFieldGridOk(rows, cols)) return 0;
  DropFlatFieldTable();
  try {
    flatFieldTable_.assign(table, table + static_cast<size_t>(rows) * cols * kCellValues);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  flatFieldRows_ = rows;
  flatFieldCols_ = cols;
  RegisterFlatFieldTable();
  return 1;
}

std::string CSettingsStore::FlatFieldFilePath() {
  char serial[RXT_SERIAL_TEXT_SIZE];
  std::memset(serial, 0, sizeof serial);
  if (RXT_GetCameraSerial(&app_.camera, serial) != 0) return {};
  serial[sizeof serial - 1] = '\0';
  // The serial text names a file in the settings folder: an empty one would give every camera
  // the same file, and a separator would name a file elsewhere.
  const std::string text = serial;
  if (text.empty() || text.find_first_of("/\\") != std::string::npos || text == "." || text == "..") return {};
  return settingsFolder + "FF_" + text + ".fcal";
}

int CSettingsStore::WriteFlatFieldFile() {
  if (flatFieldTable_.empty()) return 0;
  const std::string path = FlatFieldFilePath();
  if (path.empty()) return 0;
  // The grid written is the held table's own (from the calibration's settings, or from the file).
  const std::string text = kmvflatfield::FormatFlatFieldText(flatFieldRows_, flatFieldCols_, flatFieldTable_);
  return winplat::WriteFileAtomically(path, text) == 0 ? 1 : 0;
}

int CSettingsStore::ReadFlatFieldFile() {
  RXT_EnableFlatField(0);
  const std::string path = FlatFieldFilePath();
  if (path.empty()) return 0;
  std::string text;
  if (winplat::ReadWholeFile(path, &text, kMaxFileBytes) != 0) {
    DropFlatFieldTable();
    return 0;
  }
  int rows = 0, cols = 0;
  std::vector<float> table;
  // A table that cannot be read belongs to no camera: the one held before is dropped as well.
  DropFlatFieldTable();
  if (!kmvflatfield::ParseFlatFieldText(text, &rows, &cols, &table)) return 0;
  flatFieldTable_.swap(table);
  flatFieldRows_ = rows;
  flatFieldCols_ = cols;
  RegisterFlatFieldTable();
  RXT_EnableFlatField(s_.FlatFieldcalibrationOn != 0 ? 1 : 0);
  return 1;
}
