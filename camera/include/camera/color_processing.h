// The colour-processing file (".lml") and the library's colour tables built from it: three input
// curves, a 3 x 3 matrix folded into nine 256-entry product tables, and three output curves. One
// table set per process, used for the 24-bit pictures of every model.
//
// File: up to 10 lines until one begins with "LUTS", 256 lines "%d %d %d" (red, green, blue input
// curve values of level 0..255), up to 10 lines until "MATRIX", 3 lines "%f %f %f" (rows producing
// red, green, blue; columns multiply red, green, blue), up to 10 lines until "LUTS", 4096 lines
// "%d %d %d" (output bytes of corrected level 0..4095, low 8 bits kept). Lines of at most 99
// characters; a marker not found within 10 lines makes the lines after the 10th the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/image_buffer.h"

inline constexpr int RXT_INPUT_LEVELS = 256;
inline constexpr int RXT_OUTPUT_LEVELS = 4096;

// Loads a file into the tables (replacing those in force). With `premultiply` set and a caller's
// matrix P (row by row) the tables use P x the file's matrix. 0, or 1 when the file cannot be read
// or is malformed, or without memory (callers report RXTERR_NOCOLORFILE).
[[nodiscard]] int RXT_LoadColorProcessing(int premultiply, const char* path, const float* matrix3x3);
// Reads a file: input curves [3][256] (red, green, blue), matrix [9], output curves [3][4096].
// 0, or 1 (unreadable, a section short or malformed).
[[nodiscard]] int RXT_ReadColorFile(const char* path, int16_t* inputCurves, float* matrix, uint8_t* outputCurves);
// result = P x F (3 x 3, row by row).
void RXT_PremultiplyColorMatrix(const float* p, const float* f, float* result);
// Builds the tables: table k = M[k] x curve[k mod 3][v] truncated toward zero and saturated to 16
// bits. 0, or 1 without memory (the library then has no tables).
[[nodiscard]] int RXT_BuildColorTables(const int16_t* inputCurves, const float* matrix, const uint8_t* outputCurves);
void RXT_FreeColorProcessing();
bool RXT_IsColorProcessingLoaded();

// Corrects rows of R, G, B bytes (RXT_ColorCorrectPixels) or B, G, R bytes (RXT_ColorCorrectRows):
// rowLength bytes per row, (rowLength / 3) pixels; the remainder of a row is skipped. destination
// NULL: in place. Without tables nothing is done. RXT_ColorCorrectPixels returns the rows done.
int RXT_ColorCorrectPixels(uint8_t* destination, const uint8_t* source, size_t rowLength, size_t rows);
void RXT_ColorCorrectRows(uint8_t* destination, const uint8_t* source, size_t rowLength, size_t rows);
// A 24-bit image corrected in place (returned) or into a new image. *result: 0;
// RXTERR_INVALIDPARAMETER another depth; RXTERR_NOCOLORFILE no tables; RXTERR_NOMEMORY no memory
// (NULL returned in each failure).
CameraImage* RXT_ColorCorrectDib(CameraImage* image, int inPlace, int* result);
