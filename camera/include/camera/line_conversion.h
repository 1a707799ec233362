// Line conversion of the earlier models (type 4 and types 1-3). Their lines are R, G, B triplets
// whose three samples come from three neighbouring sensor columns under red, green and blue
// stripes. A line is spread over three columns per triplet (linear weighting of the neighbouring
// stripes), its colours cleaned with a running 9-wide median of the colour differences, and its
// size doubled, kept, halved or quartered; optionally colour-corrected and sharpened.
//
// The kernels are pure functions over one line; RXT_SetupLineConversion / RXT_ConvertLines keep
// the state of one transfer (library-wide, one at a time). Samples are 8-bit or 16-bit (host order),
// lines tightly packed R, G, B.
#pragma once

#include <cstddef>
#include <cstdint>

// Transfer modes: base size, double, half, quarter, raw lines (no conversion).
inline constexpr int RXT_LINES_BASE = 0;
inline constexpr int RXT_LINES_DOUBLE = 1;
inline constexpr int RXT_LINES_HALF = 2;
inline constexpr int RXT_LINES_QUARTER = 3;
inline constexpr int RXT_LINES_RAW = 10;

// Option word bits.
inline constexpr int RXT_LINEOPT_COLORCORRECT = 1;
inline constexpr int RXT_LINEOPT_SHARPEN = 2;

inline constexpr int RXT_CHROMA_WINDOW = 9;
// Largest clean sample of the median step: 8-bit 255, 16-bit 16383.
inline constexpr int RXT_LARGEST_SAMPLE16 = 16383;

// Pixels of an expanded line of `width` triplets: three per triplet and one more, a copy of the
// last (533 triplets give 1600 pixels, the last a copy of pixel 1598).
inline size_t RXT_ExpandedPixels(size_t width) {
  return 3 * width + 1;
}

// i / 3 rounded to the nearest integer, i = 0..765 (the 8-bit expansion's divisions).
const uint8_t* RXT_ThirdTable();

// Triplet k at sensor columns 3k (red), 3k+1 (green), 3k+2 (blue) gives
//   3k:   R_k,                 (G_k-1 + 2 G_k) / 3,   (2 B_k-1 + B_k) / 3
//   3k+1: (2 R_k + R_k+1) / 3, G_k,                   (B_k-1 + 2 B_k) / 3
//   3k+2: (R_k + 2 R_k+1) / 3, (2 G_k + G_k+1) / 3,   B_k
// a missing neighbour at either end replaced by the sample itself; 8-bit divisions rounded through
// the third-table, 16-bit ones truncated. `out` receives RXT_ExpandedPixels(width) pixels.
void RXT_ExpandStripeLine(const uint8_t* triplets, size_t width, uint8_t* out);
void RXT_ExpandStripeLine(const uint16_t* triplets, size_t width, uint16_t* out);

// The chroma median of a line of n pixels, in place: every pixel i whose window i-4..i+4 lies in
// the line gets its two missing colours from its own colour and the medians of R - G and G - B
// over the window (values as before this step): column i mod 3 = 0 (red) G = R - mRG,
// B = R - mRG - mGB; 1 (green) R = G + mRG, B = G - mGB; 2 (blue) G = B + mGB, R = B + mGB + mRG;
// clamped to 0..255 or 0..16383. The first and last 4 pixels stay. `work` holds 2 x n ints.
void RXT_ChromaMedianLine(uint8_t* pixels, size_t n, int* work);
void RXT_ChromaMedianLine(uint16_t* pixels, size_t n, int* work);

// A line between the previous line P and the current line C (n pixels, sums Ps and Cs = R + G + B
// per pixel): for 0 < i < n-1 the average along the direction (vertical, or one of the two
// diagonals) whose difference is the smallest; pixels 0 and n-1 the rounded vertical average.
void RXT_MakeInBetweenLine(const uint8_t* previous, const int* previousSums, const uint8_t* current,
                           const int* currentSums, size_t n, uint8_t* out);
void RXT_MakeInBetweenLine(const uint16_t* previous, const int* previousSums, const uint16_t* current,
                           const int* currentSums, size_t n, uint16_t* out);

// Sharpens `count` 8-bit lines of `width` pixels in place: every pixel but the first and the last,
// each channel v with its neighbours l and r (as before) becomes
// 2.9999995 v - 1.9999994 (0.3 (l + r) + 0.4 v), clamped to 0..255 and truncated.
void RXT_SharpenLines(uint8_t* lines, size_t width, size_t count);

// Sets up the conversion of one transfer: mode (0-3), options (bit 0 colour correction, bit 1
// sharpening), input width in triplets, bytes per sample (1 or 2), output width in pixels (the
// base width scaled by the mode), input lines per block, chroma window (0 or less: 9; only 9).
// 0; RXTERR_NOCOLORFILE colour correction without colour-processing tables; RXTERR_INVALIDPARAMETER
// arguments that give no line (an output wider than the expanded line); RXTERR_NOMEMORY no memory.
[[nodiscard]] int RXT_SetupLineConversion(int mode, int options, size_t inputWidth, int bytesPerSample,
                                          size_t outputWidth, int window);
// Converts `count` input lines (tightly packed triplets) whose first has the index `first` in the
// transfer into `destination` (tightly packed output lines); *outCount = the lines written. Modes 0
// and 1 convert every line, mode 2 every 2nd, mode 3 every 4th (counted from the block's start).
// 0, or RXTERR_INVALIDPARAMETER without a set-up.
[[nodiscard]] int RXT_ConvertLines(uint8_t* destination, const uint8_t* input, size_t first, size_t count,
                                   size_t* outCount);
// Bytes of one output line of the current set-up (0 without one).
size_t RXT_ConvertedLineBytes();
void RXT_FreeLineConversion();
