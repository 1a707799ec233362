// The line transfer of the earlier models: blocks of camera lines, the multi-frame wait, the
// pending data block.
#include "camera/line_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "calibration_access.h"
#include "camera/color_processing.h"
#include "camera/exposure.h"
#include "camera/models.h"
#include "camera/progress.h"
#include "camera/protocol.h"
#include "camera/raw_readout.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "capture_support.h"
#include "line_geometry.h"
#include "rodez/optocamio.h"
#include "wait.h"
#include "winplat/clock.h"

namespace {

// Runs one image transfer at a time, with its state in g_transfer. RXT_BeginImageTransfer checks
// the request, sizes the blocks, sets up the conversion unless the mode is raw, waits for an armed
// multi-frame exposure and prepares the readout. RXT_ReadImageLines is then called repeatedly: it
// turns the wanted output lines into input lines, reads them with the model's reader and converts
// them. A pending data block announced by the camera's status is fetched at the start, and while
// it is held RXT_ReadImageLines refuses. RXT_EndImageTransfer releases everything.
struct Transfer {
  RxtLineTransferInfo info{};
  int ratio = 1;                    // output lines per input line, or minus input lines per output line
  std::vector<uint8_t> block;       // the raw lines of one read (not in mode 10)
  std::vector<uint8_t> lineBuffer;  // type 4: the camera's lines before widening
  bool readAny = false;             // a READ of this transfer succeeded (the next one continues)
};
Transfer g_transfer;

std::vector<uint8_t> g_pending;
// Kept apart from the size of g_pending, because a block of length 0 also counts as held.
bool g_pendingHeld = false;

constexpr size_t kBlockFallbackStep = 20000;
constexpr uint32_t kLongLine = 604;  // longer lines: one block of RXT_LINE_BLOCK_BYTES
constexpr uint32_t kLinesOfShortLines = 100;
// Status block fields of a pending data block.
constexpr size_t kPendingLengthAt = 310;
constexpr size_t kPendingFlagAt = 314;

void FreePending() {
  std::vector<uint8_t>().swap(g_pending);
  g_pendingHeld = false;
}

// The block buffer: `wanted` bytes, else 20000 less each time while above 20000. Its size, or 0.
size_t AllocateBlock(size_t wanted) {
  size_t size = wanted;
  // The first size is tried whatever it is. A request of 65000 tries 65000, 45000 and 25000; the
  // remaining 5000 ends the loop and the result is 0.
  do {
    try {
      g_transfer.block.assign(size, 0);
      return size;
    } catch (const std::bad_alloc&) {
    }
    size = size > kBlockFallbackStep ? size - kBlockFallbackStep : 0;
  } while (size > kBlockFallbackStep);
  return 0;
}

// Waits until the camera has stored the image of an armed multi-frame exposure: a poll every frame
// time D, the progress as passes x D of (frames + 1) x D. Bounded by that time and a margin.
int MultiFrameWait(CameraHandle* h, const CalibrationRecord& rec) {
  const ScanWindowRecord& w = rec.captureWindow;
  float p = static_cast<float>(w.pixels) * static_cast<float>(w.lines);
  if (RXT_ColorPreviewFlag()) p *= 3;
  const float b = std::max(w.exposure * 1000.0f + 8.0f, p * 0.00003f);
  // With an exposure value of 0.5 and 1000000 samples, b is the larger of 508 and 30, and d is 508
  // + 52.5, which gives a frame time of 560 ms.
  const float d = static_cast<float>(static_cast<int64_t>(b)) + p * 0.0000525f;
  const uint32_t frameMs =
      std::isfinite(d) && d >= 1 ? static_cast<uint32_t>(std::min(d, static_cast<float>(RXT_READY_LIMIT_MS))) : 1;
  const RxtMultiFrameBlock& mf = RXT_CurrentMultiFrame();
  // Summed in 64 bits so that large frame counts cannot overflow. Four light frames, no dark ones
  // and 560 ms give 5 x 560 = 2800, so the second pass reports 20 percent. The frame time is at
  // least 1, which keeps this divisor above 0.
  const uint64_t total = (uint64_t{mf.lightFrames} + mf.darkFrames + 1) * frameMs;
  const long start = winplat::ProcessClockMs();
  RXT_ReportProgress(0);
  for (uint64_t elapsed = 0;; elapsed += frameMs) {
    RXT_ReportProgress(static_cast<int>(std::min<uint64_t>(100, elapsed * 100 / total)));
    // A cancel closes the whole transfer, so the caller has nothing left to read. An error from
    // SendMultiFrame takes precedence over RXT_CANCELLED.
    if (RXT_CancelRequested()) {
      RXT_ClearCancel();
      const int sent = rxt::SendMultiFrame(h);
      RXT_ReportProgress(100);
      RXT_EndImageTransfer();
      return sent != 0 ? sent : RXT_CANCELLED;
    }
    uint8_t word[2] = {};
    const int read = RXTS_Read(h, RXT_DT_WINDOW, 3, word, sizeof word);
    if (read != 0) {
      RXT_ReportProgress(100);
      return read;
    }
    if (RXT_GetU16BE(word) != 0) break;
    // Measured by the clock and not by `elapsed`, which only counts passes and leaves out the time
    // the READs take.
    if (static_cast<uint64_t>(winplat::ProcessClockMs() - start) >= total + RXT_READY_MARGIN_MS) {
      RXT_ReportProgress(100);
      return scERR_TIMEOUT_WAIT;
    }
    rxt::WaitProcessMs(frameMs);
  }
  RXT_ReportProgress(100);
  // A cancel that arrives during the last pass is dropped here, and the progress starts again at 0
  // for what follows.
  RXT_ClearCancel();
  RXT_ReportProgress(0);
  return 0;
}

// Widened line bytes of a type 4 line of `width` pixels (532 becomes 533).
size_t WidenedBytes(int width, int bytes) {
  return static_cast<size_t>(width == 532 ? 533 : width) * 3 * static_cast<size_t>(bytes);
}

}  // namespace

const RxtLineTransferInfo& RXT_LineTransferInfo() {
  return g_transfer.info;
}

const uint8_t* RXT_PendingBlock(uint32_t* length) {
  *length = g_pendingHeld ? static_cast<uint32_t>(g_pending.size()) : 0;
  return g_pendingHeld ? g_pending.data() : nullptr;
}

// Also works with no transfer open. A pointer obtained from RXT_PendingBlock is invalid
// afterwards, and the info reads as not open.
int RXT_EndImageTransfer() {
  std::vector<uint8_t>().swap(g_transfer.block);
  std::vector<uint8_t>().swap(g_transfer.lineBuffer);
  FreePending();
  RXT_FreeLineConversion();
  g_transfer = Transfer{};
  return 0;
}

// The checks before RXT_EndImageTransfer leave a running transfer as it was; from that call on the
// old one is gone. *linesPerRead receives the largest count RXT_ReadImageLines accepts in one
// call.
int RXT_BeginImageTransfer(CameraHandle* h, int options, int mode, int* linesPerRead) {
  // Raw lines are not converted, so a colour option must not make the call fail for want of a
  // colour file.
  if (mode == RXT_LINES_RAW) options = 0;
  if (mode != RXT_LINES_RAW && (mode < RXT_LINES_BASE || mode > RXT_LINES_QUARTER)) return RXTERR_INVALIDPARAMETER;
  const int type = h->modelType;
  RxtLineTransferInfo info{};
  info.mode = mode;
  CalibrationRecord* rec = nullptr;
  if (RXT_IsEKMVFamily(type)) {
    if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
    info.bitsPerSample = rec->captureWindow.bitsPerSample;
    info.cameraLines = rec->captureWindow.lines;
    info.cameraWidth = rec->captureWindow.pixels;
  } else {
    info.bitsPerSample = 8;
    info.cameraLines = RXT_EARLY_LINES;
    info.cameraWidth = RXT_EARLY_WIDTH;
  }
  const int bytes = (info.bitsPerSample + 7) / 8;
  info.lineBytes = RXT_IsEarliestModel(type) ? RXT_EARLY_LINE_BYTES
                                             : static_cast<size_t>(bytes) * static_cast<size_t>(info.cameraWidth) * 3;
  if (info.lineBytes == 0 || info.cameraLines == 0 || (bytes != 1 && bytes != 2)) return RXTERR_INVALIDPARAMETER;
  if ((options & RXT_LINEOPT_COLORCORRECT) && !RXT_IsColorProcessingLoaded()) return RXTERR_NOCOLORFILE;

  RXT_EndImageTransfer();
  info.linesRemaining = info.cameraLines;
  info.outputLinesTotal = rxt::ScaleByMode(info.cameraLines, mode);
  size_t blockBytes = info.lineBytes <= kLongLine ? info.lineBytes * kLinesOfShortLines : RXT_LINE_BLOCK_BYTES;
  // Raw mode needs no block, because its lines go straight to the caller's buffer.
  if (mode != RXT_LINES_RAW && (blockBytes = AllocateBlock(blockBytes)) == 0) return RXTERR_NOMEMORY;
  info.blockBytes = blockBytes;
  // Rounded down to an even number of lines, so the half mode gets whole pairs: 66000 bytes hold
  // 41 lines of 1599 bytes, and 40 are used.
  const size_t perBlock = (blockBytes / info.lineBytes) & ~size_t{1};
  if (perBlock < 2) {
    RXT_EndImageTransfer();
    return RXTERR_NOMEMORY;
  }
  info.linesPerBlock = static_cast<int>(perBlock);
  // Type 4 lines of 532 pixels are widened to 533 as they are read.
  const size_t widened = type == RXT_MODEL_EKMV ? WidenedBytes(info.cameraWidth, bytes) : info.lineBytes;
  info.inputWidth = info.cameraWidth == 532 && type == RXT_MODEL_EKMV ? 533 : info.cameraWidth;
  if (mode == RXT_LINES_RAW) {
    info.outputLineBytes = widened;
  } else {
    int inputWidth = 0, outWidth = 0;
    if (const int r = rxt::LineWidths(h, mode, &inputWidth, &outWidth)) return r;
    info.inputWidth = inputWidth;
    // Widened lines take more room than the camera sends: 40 lines of 532 8-bit pixels are 63840
    // bytes, but 63960 after widening. The buffer grows while blockBytes keeps its value.
    const size_t need = perBlock * std::max(widened, static_cast<size_t>(inputWidth) * 3 * static_cast<size_t>(bytes));
    if (g_transfer.block.size() < need) {
      try {
        g_transfer.block.resize(need);
      } catch (const std::bad_alloc&) {
        return RXTERR_NOMEMORY;
      }
    }
    if (const int r = RXT_SetupLineConversion(mode, options, static_cast<size_t>(inputWidth), bytes,
                                              static_cast<size_t>(outWidth), RXT_CHROMA_WINDOW))
      return r;
    info.outputLineBytes = RXT_ConvertedLineBytes();
  }
  info.outputLinesPerBlock = rxt::ScaleByMode(info.linesPerBlock, mode);
  g_transfer.ratio = mode == RXT_LINES_DOUBLE ? 2 : mode == RXT_LINES_HALF ? -2 : mode == RXT_LINES_QUARTER ? -4 : 1;
  info.open = true;
  // Stored before the camera is addressed, because RXT_ReadPendingBlock takes its piece size from
  // here.
  g_transfer.info = info;
  *linesPerRead = info.outputLinesPerBlock;

  uint32_t pendingLength = 0;
  uint8_t pendingFlag = 0;
  if (RXT_IsEKMVFamily(type)) {
    uint8_t status[RXT_STATUS_BLOCK_SIZE];
    if (const int r = RXT_GetStatusBlock(h, status)) {
      std::vector<uint8_t>().swap(g_transfer.block);
      return r;
    }
    // Copied bytewise, as offset 310 is not aligned for a 32-bit value; the bytes are taken in the
    // host's order.
    std::memcpy(&pendingLength, status + kPendingLengthAt, sizeof pendingLength);
    pendingFlag = status[kPendingFlagAt];
    if (RXT_MultiFrameArmed())
      if (const int r = MultiFrameWait(h, *rec)) return r;
  }
  if (const int r = RXTS_PrepareImageReadout(h)) return r;
  if (pendingFlag) {
    if (const int r = RXT_ReadPendingBlock(h, pendingFlag, pendingLength)) {
      RXT_EndImageTransfer();
      return r;
    }
  }
  return 0;
}

// *count goes in as the wanted output lines and comes back as the lines delivered.
int RXT_ReadImageLines(CameraHandle* h, uint8_t* destination, int* count) {
  Transfer& t = g_transfer;
  if (!t.info.open || *count < 0 || *count > t.info.outputLinesPerBlock) return RXTERR_INVALIDPARAMETER;
  if (*count > t.info.outputLinesTotal) *count = t.info.outputLinesTotal;
  // Ten output lines need 5 input lines in the double mode, 20 in the half mode and 40 in the
  // quarter mode. The division drops an odd line, so 11 in the double mode also reads 5.
  int input = t.ratio > 0 ? *count / t.ratio : *count * -t.ratio;
  // The last block may be shorter than asked for. Once no line remains, the call succeeds with a
  // count of 0 and no READ.
  input = std::min(input, t.info.linesRemaining);
  if (g_pendingHeld) return RXTERR_INVALIDPARAMETER;
  if (input <= 0) {
    *count = 0;
    return 0;
  }
  const bool raw = t.info.mode == RXT_LINES_RAW;
  uint8_t* into = raw ? destination : t.block.data();
  const int read = h->modelType == RXT_MODEL_EKMV ? EKMV_ReadImageLines(h, input, into) : RXT_ReadLines(h, input, into);
  if (read != 0) return read;
  // Must be taken before linesRemaining drops: the conversion needs the index of the block's first
  // line, and 0 marks the start of the picture.
  const size_t first = static_cast<size_t>(t.info.cameraLines - t.info.linesRemaining);
  t.info.linesRemaining -= input;
  if (raw) {
    *count = input;
    return 0;
  }
  size_t converted = 0;
  const int result = RXT_ConvertLines(destination, into, first, static_cast<size_t>(input), &converted);
  *count = static_cast<int>(converted);
  return result;
}

int RXT_ReadLines(CameraHandle* h, int count, uint8_t* destination) {
  if (h->modelType == RXT_MODEL_EKMV) return EKMV_ReadImageLines(h, count, destination);
  if (h->state == RXT_STATE_NOCAMERA) return RXTERR_NOTOPEN;
  // Only the earliest models' lines are 1599 bytes; no other model sends them.
  if (!RXT_IsEarliestModel(h->modelType)) return RXTERR_NOTSUPPORTED;
  if (count < 0) return RXTERR_INVALIDPARAMETER;
  return RXTS_Read(h, RXT_DT_IMAGE, 2, destination, static_cast<uint32_t>(count) * RXT_EARLY_LINE_BYTES);
}

int RXT_ReadRawBlock(CameraHandle* h, uint32_t length, uint8_t* destination) {
  if (h->state == RXT_STATE_NOCAMERA) return RXTERR_NOTOPEN;
  if (h->modelType == RXT_MODEL_RXT || h->modelType == RXT_MODEL_KMV) return RXTERR_NOTSUPPORTED;
  return RXTS_Read(h, RXT_DT_IMAGE, 6, destination, length);
}

// Reads whole camera lines into lineBuffer and copies them widened to `destination`, which needs
// room for `count` lines of WidenedBytes. It does not touch linesRemaining; RXT_ReadImageLines
// keeps that count.
int EKMV_ReadImageLines(CameraHandle* h, int count, uint8_t* destination) {
  if (h->state == RXT_STATE_NOCAMERA) return RXTERR_NOTOPEN;
  Transfer& t = g_transfer;
  if (!t.info.open || count < 0 || count > t.info.linesPerBlock) return RXTERR_INVALIDPARAMETER;
  if (count == 0) return 0;
  const size_t lineBytes = t.info.lineBytes;
  // Allocated on the first read for a full block, so any later count up to linesPerBlock fits.
  if (t.lineBuffer.empty()) {
    try {
      t.lineBuffer.assign(static_cast<size_t>(t.info.linesPerBlock) * lineBytes, 0);
    } catch (const std::bad_alloc&) {
      return RXTERR_NOMEMORY;
    }
  }
  // The first READ of a transfer is marked differently from those that continue it. readAny is set
  // only after success, so a repeated first READ is still sent as the first.
  const int result = RXTS_Read(h, RXT_DT_IMAGE, t.readAny ? 0 : 1, t.lineBuffer.data(),
                               static_cast<uint32_t>(static_cast<size_t>(count) * lineBytes));
  if (result != 0) return result;
  t.readAny = true;
  const int bytes = (t.info.bitsPerSample + 7) / 8;
  const size_t pixel = 3 * static_cast<size_t>(bytes);
  const size_t outBytes = WidenedBytes(t.info.cameraWidth, bytes);
  for (int line = 0; line < count; ++line) {
    const uint8_t* in = t.lineBuffer.data() + static_cast<size_t>(line) * lineBytes;
    uint8_t* out = destination + static_cast<size_t>(line) * outBytes;
    std::memcpy(out, in, lineBytes);
    // A 532-pixel line repeats its last pixel.
    if (outBytes > lineBytes) std::memcpy(out + lineBytes, in + lineBytes - pixel, pixel);
    // Swaps the two bytes of each 16-bit sample. It runs after the widening, so the repeated pixel
    // is swapped too.
    if (bytes == 2)
      for (size_t i = 0; i < outBytes; i += 2) std::swap(out[i], out[i + 1]);
  }
  return 0;
}

// `flag` is only tested for 0. A block still held from before is released first.
int RXT_ReadPendingBlock(CameraHandle* h, uint16_t flag, uint32_t length) {
  if (flag == 0) return RXTERR_INVALIDPARAMETER;
  FreePending();
  // The length comes from the camera: a block longer than one READ can carry is read that far.
  length = std::min(length, RXT_PENDING_BLOCK_LIMIT);
  try {
    g_pending.assign(length, 0);
  } catch (const std::bad_alloc&) {
    return RXTERR_NOMEMORY;
  }
  // Set before the reading, so the block counts as held even if a READ fails;
  // RXT_BeginImageTransfer then ends the transfer.
  g_pendingHeld = true;
  // With no transfer open blockBytes is 0, and a step of 0 would never finish the loop.
  const size_t piece = g_transfer.info.blockBytes ? g_transfer.info.blockBytes : RXT_LINE_BLOCK_BYTES;
  for (size_t done = 0; done < length; done += piece) {
    // The last piece takes the rest: 150000 bytes in pieces of 60400 are read as 60400, 60400 and
    // 29200.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, length - done));
    if (const int r = RXT_ReadRawBlock(h, n, g_pending.data() + done)) return r;
  }
  return 0;
}
