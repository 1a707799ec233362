// Remote capture, the camera's image buffer and thumbnails.
#include "camera/remote.h"

#include <algorithm>
#include <cstring>

#include "camera/color_processing.h"
#include "camera/models.h"
#include "camera/protocol.h"
#include "camera/scsi.h"
#include "rodez/optocamio.h"

namespace {

// Null means no buffer is held, and RXT_GetThumbnailDib then refuses to work. When set, the one
// block serves both as the place the camera's rows are read into and as the finished image, so
// each new thumbnail overwrites the last one.
uint8_t* g_thumbnailBuffer = nullptr;

constexpr int kLargestFactor = 255;  // the factors travel as bytes

}  // namespace

// Waits for the trigger by sending TEST UNIT READY up to RXT_TRIGGER_POLLS times with a delay
// after each. The press arrives as a check condition whose sense decodes to
// RXTSENSEERR_REMOTETRIGGER and is turned into a result of 0. If no poll fails, the result is also
// 0, so only *pressed tells the two apart.
int RXT_PollRemoteTrigger(CameraHandle* h, int* pressed) {
  *pressed = 0;
  int result = 0;
  for (int i = 0; i < RXT_TRIGGER_POLLS; ++i) {
    result = RXTS_TestUnitReady(h);
    RXTS_DelayMs(RXT_TRIGGER_POLL_MS);
    if (result != 0) break;
  }
  // The sense data outlives the command that set it, so it is consulted only when this poll ended
  // in a check condition; otherwise an old trigger could be taken for a new one.
  if (result == scERR_CHECK_CONDITION && RXTS_GetCurrentSenseError(nullptr) == RXTSENSEERR_REMOTETRIGGER) {
    *pressed = 1;
    return 0;
  }
  return result;
}

int RXT_EndRemoteCapture(CameraHandle* h) {
  uint8_t cdb[6];
  RXTS_BuildVendor6(cdb, RXT_OP_END_REMOTE, 0, 0);
  return RXTS_Execute(h, cdb, 6, nullptr, 0, RXTS_DIR_IN);
}

int RXT_GetBufferStatus(CameraHandle* h, uint16_t* stored, uint16_t* second) {
  // Zeroed so that a read that fails without filling the words reports 0 for both counts.
  uint8_t words[4] = {};
  const int result = RXTS_Read(h, RXT_DT_WINDOW, 3, words, sizeof words);
  *stored = RXT_GetU16BE(words);
  *second = RXT_GetU16BE(words + 2);
  return result;
}

int RXT_SelectBufferImage(CameraHandle* h, uint16_t index) {
  uint8_t word[2];
  RXT_PutU16BE(word, index);
  return RXTS_Send(h, RXT_DT_WINDOW, 2, word, sizeof word);
}

int RXT_GetSelectedBufferImage(CameraHandle* h, uint16_t* index) {
  uint8_t word[2] = {};
  const int result = RXTS_Read(h, RXT_DT_WINDOW, 2, word, sizeof word);
  *index = RXT_GetU16BE(word);
  return result;
}

// Picks whole divisors that bring both sides within RXT_THUMBNAIL_MAX while keeping the displayed
// aspect. The longer side sets its divisor first and the other follows from the aspect. The
// outputs are written only on success.
int RXT_ThumbnailFactors(int modelType, int c, int d, int* fx, int* fy, int* width, int* height) {
  // A window of no width or height has no thumbnail.
  if (c <= 0 || d <= 0) return RXTERR_INVALIDPARAMETER;
  const int display = modelType == RXT_MODEL_EKMV ? c * 3 / 2 : c;
  const double aspect = static_cast<double>(display) / d;
  int x, y;
  // Every divisor is at least 1: small windows are not sub-sampled.
  if (aspect >= 1) {
    x = std::max(1, c / RXT_THUMBNAIL_MAX);
    // The division above rounds down, so the side can still be too long. With a limit of 150, 3100
    // pixels give 20, which leaves 155; 21 leaves 147.
    if (c / x > RXT_THUMBNAIL_MAX) ++x;
    const int w = c / x;
    // The wanted height is w / aspect, and y is what divides d down to it. With c 3000, d 2000 and
    // w 150 the aspect is 1.5, the height 100 and y 20. The inner maximum prevents a division by
    // zero for very wide windows.
    y = std::max(1, d / std::max(1, static_cast<int>(w / aspect)));
  } else {
    y = std::max(1, d / RXT_THUMBNAIL_MAX);
    if (d / y > RXT_THUMBNAIL_MAX) ++y;
    const int l = d / y;
    x = std::max(1, c / std::max(1, static_cast<int>(aspect * l)));
  }
  while (c / x > RXT_THUMBNAIL_MAX) ++x;
  while (d / y > RXT_THUMBNAIL_MAX) ++y;
  // RXT_ReadThumbnail casts the factors to bytes, so a larger one is refused here instead of being
  // cut short.
  if (x > kLargestFactor || y > kLargestFactor) return RXTERR_INVALIDPARAMETER;
  *fx = x;
  *fy = y;
  *width = c / x;
  *height = d / y;
  return 0;
}

// Reads the selected image's window, derives the factors from it, sends them and only then reads
// the pixels. The caller's data must hold width * height * 3 bytes, a size known only once the
// factors are worked out.
int RXT_ReadThumbnail(CameraHandle* h, uint8_t* data, int* width, int* height, int correct) {
  if (!RXT_IsEKMVFamily(h->modelType)) return RXTERR_NOTSUPPORTED;
  uint8_t status[RXT_STATUS_BLOCK_THUMBNAIL_SIZE];
  if (const int r = RXTS_Read(h, RXT_DT_WINDOW, 0, status, sizeof status)) return r;
  ScanWindowRecord window;
  std::memcpy(&window, status + (h->modelType == RXT_MODEL_EKMV ? RXT_SELECTED_WINDOW_EKMV : RXT_SELECTED_WINDOW_2K),
              sizeof window);
  RXT_SwapScanWindow(&window);
  int fx, fy;
  if (const int r = RXT_ThumbnailFactors(h->modelType, window.pixels, window.lines, &fx, &fy, width, height)) return r;
  // The vertical factor goes first on the wire, the reverse of the order in which
  // RXT_ThumbnailFactors returns them.
  const uint8_t factors[2] = {static_cast<uint8_t>(fy), static_cast<uint8_t>(fx)};
  if (const int r = RXTS_Send(h, RXT_DT_WINDOW, 4, factors, sizeof factors)) return r;
  (void)RXTS_PrepareImageReadout(h);  // dropped on purpose: the read that follows fails for it
  const size_t rowBytes = static_cast<size_t>(*width) * 3;
  const int result =
      RXTS_Read(h, RXT_DT_IMAGE, 2, data, static_cast<uint32_t>(rowBytes * static_cast<size_t>(*height)));
  if (result != 0 || !correct) return result;
  if (!RXT_IsColorProcessingLoaded()) return RXTERR_NOCOLORFILE;
  // The rows as the thumbnail has them.
  RXT_ColorCorrectPixels(nullptr, data, rowBytes, static_cast<size_t>(*height));
  return 0;
}

int RXT_AllocThumbnailBuffer() {
  // A repeated call replaces the buffer instead of leaking it, which also ends the life of any
  // image handed out earlier.
  RXT_FreeThumbnailBuffer();
  g_thumbnailBuffer = static_cast<uint8_t*>(RXT_AllocBuffer(RXT_THUMBNAIL_BUFFER_SIZE));
  return g_thumbnailBuffer ? 0 : RXTERR_NOMEMORY;
}

int RXT_FreeThumbnailBuffer() {
  const int result = RXT_FreeBuffer(g_thumbnailBuffer);
  g_thumbnailBuffer = nullptr;
  return result;
}

CameraImage* RXT_GetThumbnailDib(CameraHandle* h, int correct, int* result) {
  // Without the thumbnail buffer there is nowhere to build the image.
  if (!g_thumbnailBuffer) {
    *result = RXTERR_INVALIDPARAMETER;
    return nullptr;
  }
  // The raw rows are read further into the same block that will hold the header and the bitmap.
  // The offset must keep them clear of the rows written below, because the loop reads and writes
  // in one pass.
  uint8_t* data = g_thumbnailBuffer + RXT_THUMBNAIL_DATA_OFFSET;
  int width = 0, height = 0;
  if ((*result = RXT_ReadThumbnail(h, data, &width, &height, correct)) != 0) return nullptr;
  auto* image = reinterpret_cast<CameraImage*>(g_thumbnailBuffer);
  RXT_InitDibHeader(image, width, height);
  const size_t stride = RXT_DibStride(image);
  uint8_t* bits = RXT_GetDibBits(image);
  for (int r = 0; r < height; ++r) {
    const uint8_t* in = data + static_cast<size_t>(r) * width * 3;
    // The bitmap is stored bottom up: with 100 rows, camera row 0 goes to row 99.
    uint8_t* row = bits + static_cast<size_t>(height - 1 - r) * stride;
    for (int x = 0; x < width; ++x) {
      // The first and third bytes change places because a 24-bit DIB stores blue first.
      row[3 * x] = in[3 * x + 2];
      row[3 * x + 1] = in[3 * x + 1];
      row[3 * x + 2] = in[3 * x];
    }
    // Clears the padding at the end of the row. A width of 5 uses 15 bytes, so a stride of 16
    // leaves one byte.
    std::memset(row + 3 * width, 0, stride - 3 * static_cast<size_t>(width));
  }
  return image;
}
