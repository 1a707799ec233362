// The text of a flat-field file: rows and columns ("%d" each), then rows x cols cells of four
// values ("%f,%f,%f,%f"), one line each, row by row.
#pragma once

#include <string>
#include <vector>

namespace kmvflatfield {

// The grid and its cells from a file's text; blanks and line ends between numbers are skipped as
// the formats skip them. False, with the outputs untouched, for a text that is not such a file: a
// grid outside the camera library's limits, too few cells, a value that is not a finite number
// above 0.
bool ParseFlatFieldText(const std::string& text, int* rows, int* cols, std::vector<float>* table);

// The text of a file for a grid and its cells (rows x cols x 4 values). A value keeps six decimals
// where they read back as the same float, and otherwise gets as many as it takes.
std::string FormatFlatFieldText(int rows, int cols, const std::vector<float>& table);

}  // namespace kmvflatfield
