// Image buffers and DIB utilities. Every image the library hands to a program is a CameraImage: a
// packed DIB (40-byte BITMAPINFOHEADER, biClrUsed colour-table entries, then the pixel rows) in one
// image buffer of this allocator, freed by whoever receives it with RXT_FreeBuffer.
//
// Rows of 8, 16 and 24 bits are padded to four bytes, 48-bit rows are not. 8- and 24-bit images are
// bottom-up with B, G, R pixels; 16-bit grey and 48-bit images hold the top row first (biHeight is
// positive all the same) with R, G, B 16-bit words.
//
// Buffers are aligned to RXT_BUFFER_ALIGNMENT bytes, with a marker byte directly before the
// caller's pointer (0 heap, 1 mapped temporary file). Buffers above 4 MB live in temporary files
// "~VKC_IF.<slot>" (slots 0-9) in the temporary folder ($TEMP, else $TMPDIR, else /tmp), created
// exclusively and privately, with their space reserved: a folder without room for the file gives
// the buffer from the heap, as when no slot is free. A slot whose file another process holds is
// skipped. A freed buffer's
// file and mapping are kept for the next large buffer (a few, renamed "~VKC_IF.s<n>" meanwhile),
// so that a capture does not pay for a new mapping: a slot's file exists exactly as long as its
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "winplat/types.h"

using CameraImage = BITMAPINFOHEADER;

inline constexpr size_t RXT_MAPPED_BUFFER_THRESHOLD = 4194304;  // larger buffers are mapped files
inline constexpr int RXT_TEMP_SLOTS = 10;
inline constexpr size_t RXT_BUFFER_ALIGNMENT = 32;
inline constexpr const char* RXT_TEMP_PREFIX = "~VKC_IF.";

// Set: the next RXT_AllocBuffer returns locked movable global memory (no marker; the receiver owns
// it and releases it with GlobalHandle / GlobalFree, never RXT_FreeBuffer) and clears the flag.
extern uint8_t RxtAllocGlobalOnce;

// `size` usable bytes, or NULL.
void* RXT_AllocBuffer(size_t size);
// 0 for NULL; else frees the buffer (heap block or mapped file, by its marker) and returns 1.
int RXT_FreeBuffer(void* buffer);

// A view of a new temporary file of the lowest free slot holding `n` bytes behind the mapping
// header; returns the first of those bytes (the allocator's marker goes there), or NULL when no
// slot is free or the file cannot be made or has no room (nothing is left behind then).
uint8_t* RXT_CreateTempMapping(size_t n);
// Unmaps what RXT_CreateTempMapping returned, deletes its file and frees its slot.
void RXT_DeleteTempMapping(uint8_t* mapping);
// Deletes the kept files and mappings of freed buffers (done at exit as well).
void RXT_ReleaseSpareMappings();
// The folder of the temporary files (with its trailing '/'), fixed at the first mapped allocation;
// empty before. The file name of a slot.
const std::string& RXT_TempMappingFolder();
std::string RXT_TempMappingName(int slot);

// Row stride of the layout: width x bytes per pixel rounded up to 4 bytes, 48-bit rows unpadded
// (1- and 4-bit rows: their bits rounded up to 4 bytes). 0 for a negative width.
size_t RXT_DibStride(unsigned bitCount, long width);
size_t RXT_DibStride(const CameraImage* image);
// biWidth, 0 when it is not positive.
size_t RXT_DibWidth(const CameraImage* image);
// |biHeight|.
size_t RXT_DibRows(const CameraImage* image);

// A new image with its header: the bit count becomes 1, 4, 8, 24 (9-24) or 48 (above 24), no
// colour table, pixels not cleared. NULL when it cannot be allocated or does not fit a DIB.
CameraImage* RXT_NewDib(unsigned width, unsigned height, unsigned bitCount);
// A 24-bit header for width x height (the 40 bytes cleared first).
void RXT_InitDibHeader(BITMAPINFOHEADER* header, LONG width, LONG height);
// The pixel array: behind the header and biClrUsed colour-table entries. Images without a colour
// table (biClrUsed 0, as the library's own 8-bit images) have their pixels directly behind the
// header; 1- and 4-bit images with biClrUsed 0 skip their implicit table.
uint8_t* RXT_GetDibBits(CameraImage* image);
const uint8_t* RXT_GetDibBits(const CameraImage* image);

// Exchanges the rows top to bottom. 1, or 0 for NULL or when no row buffer can be had.
[[nodiscard]] int RXT_FlipDib(CameraImage* image);
// Exchanges the pixels of every row left to right (1- and 4-bit images stay). 1, or 0 for NULL.
[[nodiscard]] int RXT_MirrorDib(CameraImage* image);
// mode non-zero: RXT_AverageDib; else every factor-th pixel of every factor-th row (rows in memory
// order), factor 1..10. A new image or NULL.
CameraImage* RXT_ReduceDib(const CameraImage* image, int factor, int mode);
CameraImage* RXT_DecimateDib(const CameraImage* image, int factor, int mode);
// Integer means of factor x factor blocks: factor 2 for 8-, 16-, 24- and 48-bit images, factor 4
// for 48-bit images only. A new image or NULL.
CameraImage* RXT_AverageDib(const CameraImage* image, int factor);
// 24-bit: bytes 0 and 2 of every pixel exchanged; 48-bit: words 0 and 2; other depths unchanged.
// The pixels are taken directly behind the header.
void RXT_SwapDibRedBlue(CameraImage* image);

// 48-bit R, G, B words to 24-bit B, G, R bytes, or 16-bit grey words to 8-bit grey (no colour
// table), each the low 8 bits of word >> shift (shift word: bit 15 set means 6, else its low 5
// bits), rows re-laid in place at the new stride, then RXT_FlipDib (bottom-up). Returns the flip's
// result; 0 for NULL or another depth (left as it is).
[[nodiscard]] int RXT_ConvertDibTo8Bit(CameraImage* image, unsigned shiftWord);
