// The transport's raw side: readiness, the 16- and 8-bit frames in chunks, binning, previews.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "camera/demosaic.h"
#include "camera/protocol.h"
#include "camera/raw_readout.h"
#include "camera/result.h"
#include "camera/transport.h"
#include "wait.h"
#include "winplat/clock.h"

namespace {

// Reads frames from the camera into global memory blocks, each a header followed by samples, and
// bins or demosaics them. A full capture waits for the camera, checks the scan window, reads
// 16-bit samples in chunks and may then be binned; the 8-bit path shares the window check and the
// chunk reader. The grey preview needs no block and takes its size from the image. The RXTIO
// functions fetch the transport and turn its results into library codes. The window check comes
// before the allocation, as block sizes and chunk divisions rest on it.
constexpr uint32_t kReadyPollMs = 100;

// A block of lines x pixels samples of `bytes` each behind the header, or NULL when the size is
// not representable.
HGLOBAL AllocRawBlock(size_t lines, size_t pixels, size_t bytes) {
  size_t size;
  if (__builtin_mul_overflow(lines, pixels, &size) || __builtin_mul_overflow(size, bytes, &size) ||
      __builtin_add_overflow(size, RXT_RAW_HEADER_SIZE, &size))
    return nullptr;
  // Zeroed memory matters: samples that a broken-off read never delivers stay 0, as do header
  // fields that are not filled in.
  return GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
}

void FreeBlock(HGLOBAL block) {
  if (block) GlobalFree(block);
}

}  // namespace

uint32_t RXT_ReadyLimitMs(float seconds, int frames) {
  // Fewer than one frame counts as one, and an exposure that is not finite or not positive adds
  // nothing to the margin: 0.5 s and 4 frames give 2000 ms plus the margin.
  const double ms = std::isfinite(seconds) && seconds > 0 ? seconds * 1000.0 * std::max(1, frames) : 0;
  // Capped before the margin is added, so the 32-bit sum cannot wrap.
  return static_cast<uint32_t>(std::min<double>(ms, std::numeric_limits<uint32_t>::max() - RXT_READY_MARGIN_MS)) +
         RXT_READY_MARGIN_MS;
}

HRESULT CCameraTransport::WaitUntilReady(uint32_t limitMs) {
  const long start = winplat::ProcessClockMs();
  // While the camera is not ready the wait reports how much of its limit has passed, so that the
  // program stays responsive and its user can cancel.
  bool reporting = false;
  // Every exit from the loop goes through here, so a progress display that was begun also gets its
  // closing 100.
  auto finish = [&](HRESULT result) {
    if (reporting) progressCallback_(100);
    return result;
  };
  for (;;) {
    rxt::WaitProcessMs(kReadyPollMs);
    if (cancelRequest_) {
      // The request is used up here, or it would cancel the next wait too.
      cancelRequest_ = 0;
      reporting = reportProgress_ && progressCallback_;
      return finish(HRESULT(ERROR_CANCELLED));
    }
    uint16_t word = 0;
    const RodEzStatus st = client_.ReadBufferStatusWord(&word);
    if (st != 0) return finish(st);
    // Read as a signed number: 0 and words from 0x8000 up count as not ready.
    if (static_cast<int16_t>(word) > 0) return finish(S_OK);
    // A camera that never reports an image (an exposure that did not start) is given up.
    const long elapsed = winplat::ProcessClockMs() - start;
    if (elapsed >= static_cast<long>(limitMs)) return finish(scERR_TIMEOUT_WAIT);
    if (reportProgress_ && progressCallback_) {
      if (!reporting) progressCallback_(0);
      reporting = true;
      // Stays at 99 at most, since 100 marks the end: 2500 of 10000 ms gives 25. A limit of 0 is
      // divided as 1.
      progressCallback_(static_cast<int>(std::min<long>(99, elapsed * 100 / std::max<long>(1, limitMs))));
    }
  }
}

HRESULT CCameraTransport::ReadCheckedWindow(ScanWindowRecord* w, bool stepped) {
  const RodEzStatus st = client_.ReadScanWindow(w);
  if (st != 0) return st;
  const long lines = sensorLines_ + RXT_SENSOR_BORDER, pixels = sensorPixels_ + RXT_SENSOR_BORDER;
  // The sums are made in long, so that a large origin plus a size cannot wrap at 16 bits and pass;
  // the window may reach into the sensor's border.
  bool ok = sensorLines_ > 0 && sensorPixels_ > 0 && w->lines > 0 && w->pixels > 0 &&
            long{w->top} + w->lines <= lines && long{w->left} + w->pixels <= pixels;
  // The steps are tested before they divide. Each quotient must be at least 1, as ReadFrame8
  // divides the chunk size by the pixels of a row.
  if (stepped) ok = ok && w->vStep > 0 && w->hStep > 0 && w->lines / w->vStep > 0 && w->pixels / w->hStep > 0;
  return ok ? S_OK : E_INVALIDARG;
}

void CCameraTransport::FillRawHeader(uint8_t* block, size_t lines, size_t pixels, int bytesPerSample,
                                     const ScanWindowRecord& w) {
  auto* h = reinterpret_cast<RawImageHeader*>(block);
  h->lines = static_cast<uint16_t>(lines);
  h->pixels = static_cast<uint16_t>(pixels);
  h->bytesPerSample = static_cast<uint16_t>(bytesPerSample);
  h->one = 1;
  // The Bayer phase depends on where the window begins, so it follows from the origin.
  h->phase = RXT_BayerPhase(w.top, w.left);
  h->sampleOffset = RXT_RAW_SAMPLE_OFFSET;
  std::memcpy(h->matrix, bayerMatrix_, sizeof h->matrix);
  // An 8-bit block ends its header here; the fields below keep the zeros of the allocation.
  if (bytesPerSample != 2) return;
  h->top = w.top;
  h->left = w.left;
  h->sensorLines = sensorLines_;
  h->sensorPixels = sensorPixels_;
  h->blackLevel = blackLevel_;
  std::memcpy(h->serial, serial_, sizeof h->serial);
  h->serial[sizeof h->serial - 1] = 0;
}

HRESULT CCameraTransport::ReadChunks(uint8_t* dst, size_t lines, size_t rowBytes, size_t chunkLines, bool swap16) {
  HRESULT st = S_OK;
  for (size_t done = 0; done < lines; done += chunkLines) {
    // The last chunk takes what is left: 10 lines in chunks of 4 are read as 4, 4 and 2.
    const size_t n = std::min(chunkLines, lines - done);
    uint8_t* at = dst + done * rowBytes;
    // Qualifier 1 goes with the first chunk of a frame and 0 with the rest, so the chunks have to
    // be read in order.
    st = client_.Read(RXT_DT_IMAGE, done == 0 ? 1 : 0, static_cast<uint32_t>(n * rowBytes), at);
    if (st != 0) break;
    // The camera sends the high byte first; each pair is turned into the host's order.
    if (swap16)
      for (size_t i = 0; i < n * rowBytes; i += 2) std::swap(at[i], at[i + 1]);
  }
  return st;
}

HRESULT CCameraTransport::ReadRawImage16(HGLOBAL* block) {
  *block = nullptr;
  ScanWindowRecord w{};
  if (const HRESULT st = ReadCheckedWindow(&w, false)) return st;
  // Full captures use step 1: the window's lines and pixels as they are.
  const size_t lines = w.lines, pixels = w.pixels;
  HGLOBAL h = AllocRawBlock(lines, pixels, 2);
  if (!h) return E_OUTOFMEMORY;
  auto* base = static_cast<uint8_t*>(GlobalLock(h));
  FillRawHeader(base, lines, pixels, 2, w);
  const size_t rowBytes = pixels * 2;
  // At least one line per chunk, even if a single row is longer than the chunk size; zero would
  // keep the loop from advancing.
  const HRESULT st = ReadChunks(base + RXT_RAW_HEADER_SIZE, lines, rowBytes,
                                std::max<size_t>(1, RXT_READ_CHUNK_BYTES / rowBytes), true);
  GlobalUnlock(h);
  *block = h;
  // The block is handed over even when a chunk failed, so the caller has to free it whatever the
  // status.
  return st;
}

// The returned address belongs to a block that stays locked; RXT_ReleaseRawImage8 frees it. With
// keepOnChunkFailure a partly read frame is returned along with its error.
uint8_t* CCameraTransport::ReadFrame8(HRESULT* status, bool keepOnChunkFailure) {
  ScanWindowRecord w{};
  if ((*status = ReadCheckedWindow(&w, true)) != S_OK) return nullptr;
  const size_t lines = w.lines / w.vStep, pixels = w.pixels / w.hStep;
  HGLOBAL h = AllocRawBlock(lines, pixels, 1);
  if (!h) {
    *status = E_OUTOFMEMORY;
    return nullptr;
  }
  auto* base = static_cast<uint8_t*>(GlobalLock(h));
  FillRawHeader(base, lines, pixels, 1, w);
  *status =
      ReadChunks(base + RXT_RAW_HEADER_SIZE, lines, pixels, std::max<size_t>(1, RXT_READ_CHUNK_BYTES / pixels), false);
  if (*status != S_OK && !keepOnChunkFailure) {
    RXT_ReleaseRawImage8(base);
    return nullptr;
  }
  return base;
}

uint8_t* CCameraTransport::ReadRawImage8(HRESULT* status) {
  return ReadFrame8(status, true);
}

HRESULT CCameraTransport::BinRawImage(HGLOBAL source, int mode, HGLOBAL* binned) {
  *binned = nullptr;
  if ((mode != 2 && mode != 4) || !source) return E_FAIL;
  const auto* src = static_cast<const uint8_t*>(GlobalLock(source));
  if (!src) return E_FAIL;
  const auto* header = reinterpret_cast<const RawImageHeader*>(src);
  if (header->bytesPerSample != 2) {
    GlobalUnlock(source);
    return E_FAIL;
  }
  const size_t lines = header->lines, pixels = header->pixels;
  const size_t newLines = lines / mode, newPixels = pixels / mode;
  HGLOBAL h = AllocRawBlock(newLines, newPixels, 2);
  if (!h) {
    GlobalUnlock(source);
    return E_OUTOFMEMORY;
  }
  auto* dst = static_cast<uint8_t*>(GlobalLock(h));
  // Phase, matrix and the other header fields carry over; only the two sizes change.
  std::memcpy(dst, src, RXT_RAW_HEADER_SIZE);
  auto* out = reinterpret_cast<RawImageHeader*>(dst);
  out->lines = static_cast<uint16_t>(newLines);
  out->pixels = static_cast<uint16_t>(newPixels);
  const uint16_t* in = RXT_RawSamples16(src);
  uint16_t* o = RXT_RawSamples16(dst);
  // Same-colour samples two apart; near the end of the block, as many as remain (rows and columns
  // alike): by 2 one or two, by 4 four when 7 or more remain, three when 6, two when 4 or 5, none
  // (sample 0) when fewer.
  auto taps = [mode](size_t remaining) -> size_t {
    if (mode == 2) return remaining >= 3 ? 2 : 1;
    return remaining >= 7 ? 4 : remaining == 6 ? 3 : remaining >= 4 ? 2 : 0;
  };
  for (size_t j = 0; j < newLines; ++j) {
    // Keeps the Bayer pattern by taking odd output rows from odd input rows. By 2, outputs 0, 1,
    // 2, 3 start at rows 0, 1, 4, 5; by 4 they start at 0, 1, 8, 9. Output row 1 by 2 thus
    // averages rows 1 and 3.
    const size_t y = mode == 2 ? 2 * j - j % 2 : 4 * j - 3 * (j % 2);
    const size_t rows = taps(lines - y);
    for (size_t k = 0; k < newPixels; ++k) {
      const size_t x = mode == 2 ? 2 * k - k % 2 : 4 * k - 3 * (k % 2);
      const size_t cols = taps(pixels - x);
      // At most 16 samples of 65535 are added, 1048560, which fits easily.
      uint32_t sum = 0;
      for (size_t a = 0; a < rows; ++a)
        for (size_t b = 0; b < cols; ++b) sum += in[(y + 2 * a) * pixels + x + 2 * b];
      // Divides by the number of samples really taken, so the edges do not get darker.
      o[j * newPixels + k] = rows * cols != 0 ? static_cast<uint16_t>(sum / (rows * cols)) : 0;
    }
  }
  GlobalUnlock(h);
  GlobalUnlock(source);
  *binned = h;
  return S_OK;
}

HRESULT CCameraTransport::ReadGreyPreview(CameraImage* image, int flag) {
  if (!image) return E_HANDLE;
  const size_t width = RXT_DibWidth(image);
  const size_t height = RXT_DibRows(image);
  // An empty image succeeds without a read, and the division below never meets a width of 0.
  if (width == 0 || height == 0) return S_OK;
  const size_t chunkLines = std::max<size_t>(1, RXT_READ_CHUNK_BYTES / (3 * width));
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(width * height + 10);
  } catch (const std::bad_alloc&) {
    return RXTERR_NOMEMORY;
  }
  const size_t stride = RXT_DibStride(image);
  uint8_t* bits = RXT_GetDibBits(image);
  HRESULT st = S_OK;
  for (size_t done = 0; done < height; done += chunkLines) {
    const size_t n = std::min(chunkLines, height - done);
    st = client_.Read(RXT_DT_IMAGE, done == 0 ? 1 : 0, static_cast<uint32_t>(n * width), buffer.data() + done * width);
    if (st != 0) break;
    // Other depths are not drawn, yet the remaining chunks are still read.
    if (image->biBitCount != 24) continue;
    for (size_t r = done; r < done + n; ++r) {
      // With flag 1 the rows are turned over: of 240, row 0 goes to row 239.
      uint8_t* row = bits + (flag == 1 ? height - 1 - r : r) * stride;
      for (size_t x = 0; x < width; ++x) std::memset(row + 3 * x, buffer[r * width + x], 3);
    }
  }
  return st;
}

HRESULT CCameraTransport::ReadColorPreview(CameraImage* image, int flag) {
  if (!image) return E_HANDLE;
  HRESULT st;
  // A partly read frame is dropped here instead of being demosaiced.
  uint8_t* raw = ReadFrame8(&st, false);
  if (!raw) return st;
  st = FastDemosaicDib(raw, image, flag);
  RXT_ReleaseRawImage8(raw);
  return st;
}

void RXT_ReleaseRawImage8(uint8_t* address) {
  if (!address) return;
  // Finds the handle from the locked address, so it must be the start of the block, not the
  // samples behind the header.
  HGLOBAL h = GlobalHandle(address);
  GlobalUnlock(h);
  GlobalFree(h);
}

int RXTIO_ReadImage(HGLOBAL* block, int mode, uint32_t readyLimitMs) {
  *block = nullptr;
  if (mode != 1 && mode != 2 && mode != 4) return RXTERR_INVALIDPARAMETER;
  CCameraTransport* t = RXTIO_Transport();
  if (!t) return scERR_STI_INIT;
  HRESULT st = t->WaitUntilReady(readyLimitMs);
  // After a failed chunk *block still holds the partly read frame, which the caller must free.
  if (st == S_OK) st = t->ReadRawImage16(block);
  if (st == S_OK && mode != 1) {
    HGLOBAL binned = nullptr;
    st = t->BinRawImage(*block, mode, &binned);
    // The full frame is freed whether binning worked or not; on failure the caller gets a null
    // block.
    FreeBlock(*block);
    *block = binned;
  }
  return RXTIO_MapResult(st);
}

uint8_t* RXTIO_ReadRawImage8(int* result) {
  CCameraTransport* t = RXTIO_Transport();
  if (!t) {
    *result = scERR_STI_INIT;
    return nullptr;
  }
  HRESULT st;
  uint8_t* address = t->ReadRawImage8(&st);
  *result = RXTIO_MapResult(st);
  // Can be non-null together with an error, so the caller releases it in either case.
  return address;
}

int RXTIO_ReadColorPreviewDib(CameraImage* image, int flag) {
  CCameraTransport* t = RXTIO_Transport();
  // Any flag other than 1 counts as 0.
  return t ? RXTIO_MapResult(t->ReadColorPreview(image, flag == 1 ? 1 : 0)) : scERR_STI_INIT;
}

int RXTIO_ReadGreyPreviewDib(CameraImage* image, int flag) {
  CCameraTransport* t = RXTIO_Transport();
  return t ? RXTIO_MapResult(t->ReadGreyPreview(image, flag == 1 ? 1 : 0)) : scERR_STI_INIT;
}
