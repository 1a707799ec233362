// The line transfer of the earlier models (type 4 and types 1-3): a picture read in blocks of lines
// and converted block by block (camera/line_conversion.h), with the multi-frame exposure wait at
// its start and the pending data block the status block may announce. Library-wide state, one
// transfer at a time: begin, read lines, end (also after a failure).
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/line_conversion.h"
#include "camera/records.h"

// Bytes of one block of raw lines: at most this many (less when the allocation fails: 20000 less
// each time while above 20000); lines of at most 604 bytes get 100 lines per block.
inline constexpr size_t RXT_LINE_BLOCK_BYTES = 60416;
// Types 1-3: 600 lines of 533 triplets of 8 bits.
inline constexpr int RXT_EARLY_LINES = 600;
inline constexpr int RXT_EARLY_WIDTH = 533;
inline constexpr uint32_t RXT_EARLY_LINE_BYTES = 1599;
// The largest pending data block read (a longer announcement is read to this length).
inline constexpr uint32_t RXT_PENDING_BLOCK_LIMIT = 0xFFFFFF;

// Begins a transfer: options (bit 0 colour correction, bit 1 sharpening; cleared in mode 10), mode
// (RXT_LINES_*), *linesPerRead = the output lines one RXT_ReadImageLines may ask for. Types 4, 6, 8
// read the status block first and wait for an armed multi-frame exposure (progress through the
// library's callback, cancel honoured); then the readout is prepared (C5h) and an announced pending
// block is drained. Results: 0; 1 cancelled during the multi-frame wait (the transfer is ended);
// RXTERR_NOCOLORFILE colour correction without tables; RXTERR_NOMEMORY no memory; RXTERR_NOTOPEN
// no-camera mode; scERR_TIMEOUT_WAIT when the multi-frame image did not come within its time and a
// margin; camera codes (a failed readiness READ ends the transfer).
[[nodiscard]] int RXT_BeginImageTransfer(CameraHandle* handle, int options, int mode, int* linesPerRead);
// Reads and converts at most *count output lines into destination (mode 10: raw lines as read);
// *count = the lines delivered. RXTERR_INVALIDPARAMETER: more than the announced lines per read, no
// transfer, or a pending block is held; READ failures. The transfer stays open on failure.
[[nodiscard]] int RXT_ReadImageLines(CameraHandle* handle, uint8_t* destination, int* count);
// Frees the transfer's buffers and clears its state. 0.
int RXT_EndImageTransfer();

// Lines of the camera: type 4 EKMV_ReadImageLines; types 1-3 READ 00h/2 of count x 1599 bytes;
// no-camera mode RXTERR_NOTOPEN; the models without stripe lines RXTERR_NOTSUPPORTED.
[[nodiscard]] int RXT_ReadLines(CameraHandle* handle, int count, uint8_t* destination);
// READ 00h/6 of `length` bytes. No-camera mode RXTERR_NOTOPEN; types 1 and 2 RXTERR_NOTSUPPORTED.
[[nodiscard]] int RXT_ReadRawBlock(CameraHandle* handle, uint32_t length, uint8_t* destination);
// Type 4: READ 00h of count lines of the capture window into the transfer's line buffer (qualifier
// 1 for the first read of a transfer, then 0), then into destination in host order, a 532-pixel
// line widened to 533 by repeating its last pixel. RXTERR_NOTOPEN no-camera mode;
// RXTERR_INVALIDPARAMETER outside a transfer or more lines than a block; RXTERR_NOMEMORY no memory;
// the READ result.
[[nodiscard]] int EKMV_ReadImageLines(CameraHandle* handle, int count, uint8_t* destination);

// Reads the pending data block the status block announced (READ 00h/6 in pieces of at most the
// transfer's block size) and holds it until the next transfer begins. flag 0:
// RXTERR_INVALIDPARAMETER; RXTERR_NOMEMORY no memory; the first failing read.
[[nodiscard]] int RXT_ReadPendingBlock(CameraHandle* handle, uint16_t flag, uint32_t length);
// The held pending block (NULL when none) and its length.
const uint8_t* RXT_PendingBlock(uint32_t* length);

// The transfer's figures (for callers that size their buffers, and tests).
struct RxtLineTransferInfo {
  int mode;
  int bitsPerSample;
  int cameraLines;
  int cameraWidth;    // pixels of the camera's lines as read (type 4: 532 or 533)
  size_t lineBytes;   // bytes of one camera line as read
  int inputWidth;     // triplets of a line as converted (532 read lines are widened to 533)
  int linesPerBlock;  // input lines
  int outputLinesPerBlock;
  int outputLinesTotal;
  int linesRemaining;  // input lines not yet read
  size_t blockBytes;
  size_t outputLineBytes;  // bytes of one delivered line
  bool open;
};
const RxtLineTransferInfo& RXT_LineTransferInfo();
