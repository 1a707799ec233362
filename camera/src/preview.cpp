// Live preview: options, zoom window, the preview buffer and one frame per call.
#include "camera/preview.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "calibration_access.h"
#include "camera/color_pipeline.h"
#include "camera/color_processing.h"
#include "camera/exposure.h"
#include "camera/models.h"
#include "camera/protocol.h"
#include "camera/raw_image.h"
#include "camera/raw_readout.h"
#include "camera/scsi.h"
#include "camera/tables.h"
#include "capture_support.h"
#include "rodez/optocamio.h"

namespace {

// Runs the live preview on one global record that holds the options, the zoom window and a single
// buffer, whichever camera handle is used. The setters store their choices; RXT_StartPreview
// provides and divides the buffer, marks the frame for setup and sends the start command. The next
// frame call writes the choices into the calibration record's preview window and starts the
// exposure, and later calls just read. A frame goes straight into the image through the raw
// readout, or first into the data area behind the image. A new zoom window therefore takes effect
// only after another start.
struct Preview {
  RxtPreviewState state{false, false, RXT_DEFAULT_GREY_CHANNEL, false, 0, 0, 0, 0, 0, 0, false, nullptr};
  uint8_t* buffer = nullptr;  // RXT_PREVIEW_BUFFER_SIZE bytes
  uint8_t* data = nullptr;    // where the camera's preview data go
};
Preview g_preview;

constexpr uint8_t kRawBayerChannel = 8;
// A grey zoom window of 320 x 240 sensor pixels thus becomes an image of 160 x 120.
constexpr uint16_t kGreyZoomStep = 2;

// Tested before the preview getters are used, as their -1 would otherwise enter the size
// arithmetic.
bool HasPreview(int type) {
  return type == RXT_MODEL_EKMV || RXT_IsKMV2KFamily(type);
}

// The preview image laid out for width x height at the start of the buffer.
void LayOut(int width, int height) {
  g_preview.state.width = width;
  g_preview.state.height = height;
  // The image is a view of the buffer's start, not a block of its own: it must not be freed
  // separately.
  g_preview.state.image = reinterpret_cast<CameraImage*>(g_preview.buffer);
  RXT_InitDibHeader(g_preview.state.image, width, height);
}

uint8_t* BufferEnd() {
  return g_preview.buffer + RXT_PREVIEW_BUFFER_SIZE;
}

// Applies the options and the zoom to the preview window and starts the preview exposure; lays the
// image out for the frame's size. The first failure.
int SetUpFrame(CameraHandle* h, CalibrationRecord* rec) {
  RxtPreviewState& s = g_preview.state;
  if (const int r = RXT_SetCaptureMode(h, s.color ? RXT_MODE_COLOR_PREVIEW : RXT_MODE_PREVIEW)) return r;
  ScanWindowRecord& w = rec->previewWindow;
  const bool raw = RXT_IsKMV2KFamily(h->modelType);
  // In colour the channel code already in the window is kept.
  if (!s.color) w.channelCode = static_cast<uint8_t>(s.greyChannel);
  if (s.zoom) {
    w.top = s.zoomY;
    w.left = s.zoomX;
    w.pixels = s.zoomWidth;
    w.lines = s.zoomHeight;
    w.vFactor = w.hFactor = 1;
    w.vStep = w.hStep = 1;
    if (raw && w.channelCode != kRawBayerChannel) {
      // Samples of one Bayer colour lie two apart, so a grey frame from a single colour takes
      // every second pixel and line.
      w.vStep = w.hStep = kGreyZoomStep;
      if (w.top == 0) w.top = 2;
    }
  }
  if (const int r = RXTS_StartExposure(h, 0)) return r;
  // Without zoom the steps are whatever the calibration record holds, so they are checked before
  // the division.
  if (w.hStep == 0 || w.vStep == 0) return RXTERR_INVALIDPARAMETER;
  int width = w.pixels / w.hStep, height = w.lines / w.vStep;
  // The fast demosaic of a raw colour frame leaves out a border of one pixel.
  if (raw && w.channelCode == kRawBayerChannel) {
    // A raw window of 320 x 240 at step 1 thus gives an image of 318 x 238.
    width -= 2;
    height -= 2;
  }
  // The image must end before the data area.
  if (width <= 0 || height <= 0 ||
      sizeof(BITMAPINFOHEADER) + static_cast<size_t>(height) * RXT_DibStride(24, width) >
          static_cast<size_t>(g_preview.data - g_preview.buffer))
    return RXTERR_INVALIDPARAMETER;
  // Reached only when the size fits. A refused setup keeps the old layout, and as setUp then stays
  // true, the next frame call tries again.
  LayOut(width, height);
  return 0;
}

}  // namespace

const RxtPreviewState& RXT_PreviewState() {
  return g_preview.state;
}

int RXT_SetPreviewOptions(uint16_t color, uint16_t correct, uint16_t channel) {
  RxtPreviewState& s = g_preview.state;
  s.color = false;
  s.correct = false;
  // Channel 0 asks for the default grey channel; the colour branch below overrides the choice with
  // 0.
  s.greyChannel = channel != 0 ? channel : RXT_DEFAULT_GREY_CHANNEL;
  if (color) {
    s.color = true;
    s.correct = correct != 0;
    s.greyChannel = 0;
  }
  RXT_SetColorPreviewFlag(s.color);
  // The options are stored even when the missing colour file is reported.
  return s.correct && !RXT_IsColorProcessingLoaded() ? RXTERR_NOCOLORFILE : 0;
}

int RXT_SetPreviewWindow(CameraHandle* h, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  const int type = h->modelType;
  if (!HasPreview(type)) return RXTERR_NOTSUPPORTED;
  // Sensor pixels per preview pixel: 2 across and 3 down for the EKMV, 5 or 7 both ways for the 2K
  // family.
  const long sx = RXT_IsKMV2KFamily(type) ? RXT_GetPreviewScale(type) : 2;
  const long sy = RXT_IsKMV2KFamily(type) ? RXT_GetPreviewScale(type) : 3;
  const long previewWidth = RXT_GetPreviewWidth(type), previewHeight = RXT_GetPreviewHeight(type);
  // Origin and size in sensor pixels; the zoomed frame is read at one sensor pixel per preview
  // pixel, so it is no larger than the preview.
  auto place = [](long origin, long size, long scale, long limitSize, long area, uint16_t* o, uint16_t* s) {
    origin *= scale;
    // The size is at least the minimum and at most the preview's own. For type 6, x = 300 and
    // width = 40 give origin 1500 and size 200; the area ends at 1600, so the size is cut to 100.
    size = std::min(std::max(size * scale, long{RXT_MIN_ZOOM_SIZE}), limitSize);
    // An origin beyond the preview area would leave no window: the last 20 pixels are taken.
    if (origin >= area) origin = std::max(0L, area - RXT_MIN_ZOOM_SIZE);
    if (origin + size > area) size = area - origin;
    *o = static_cast<uint16_t>(origin);
    *s = static_cast<uint16_t>(size);
  };
  RxtPreviewState& s = g_preview.state;
  place(x, width, sx, previewWidth, sx * previewWidth, &s.zoomX, &s.zoomWidth);
  place(y, height, sy, previewHeight, sy * previewHeight, &s.zoomY, &s.zoomHeight);
  // Only x and width both 0 turn the zoom off; y and height are not asked.
  s.zoom = !(x == 0 && width == 0);
  return 0;
}

int RXT_AllocPreviewBuffers() {
  // Allocating again replaces the old buffer, so image pointers handed out earlier become invalid.
  RXT_FreePreviewBuffers();
  g_preview.buffer = static_cast<uint8_t*>(RXT_AllocBuffer(RXT_PREVIEW_BUFFER_SIZE));
  if (!g_preview.buffer) return RXTERR_NOMEMORY;
  std::memset(g_preview.buffer, 0, RXT_PREVIEW_BUFFER_SIZE);
  // The data area is empty at first: its start stands at the buffer's end until RXT_StartPreview
  // moves it behind the image.
  g_preview.data = g_preview.buffer + RXT_PREVIEW_BUFFER_SIZE;
  return 0;
}

int RXT_FreePreviewBuffers() {
  RXT_FreeBuffer(g_preview.buffer);
  g_preview.buffer = nullptr;
  g_preview.data = nullptr;
  // The image lay in the freed buffer; EKMV_ReadPreviewFrame takes the null as "not started".
  g_preview.state.image = nullptr;
  g_preview.state.width = g_preview.state.height = 0;
  return 0;
}

int RXT_StartPreview(CameraHandle* h) {
  const int type = h->modelType;
  if (!HasPreview(type)) return RXTERR_NOTSUPPORTED;
  if (!g_preview.buffer)
    if (const int r = RXT_AllocPreviewBuffers()) return r;
  const int width = RXT_GetPreviewWidth(type), height = RXT_GetPreviewHeight(type);
  // The data begin behind the header and the full-size image plus two spare rows: for 320 x 240
  // that is 40 + 242 * 960 = 232360 bytes into the buffer.
  g_preview.data =
      g_preview.buffer + sizeof(BITMAPINFOHEADER) + static_cast<size_t>(height + 2) * RXT_DibStride(24, width);
  LayOut(width, height);
  // Set before the command is sent, so it stays set even if the command fails.
  g_preview.state.setUp = true;
  return RXT_StartPreviewCommand(h);
}

int RXT_StopPreview(CameraHandle* h) {
  const int result = RXT_StopPreviewCommand(h);
  // Only the zoom is dropped; buffer, image and options stay for the next start.
  g_preview.state.zoom = false;
  return result;
}

CameraImage* RXT_GetPreviewFrame(CameraHandle* h, int* level, int* result) {
  return EKMV_ReadPreviewFrame(h, level, result);
}

void RXT_WritePreviewRows(const uint8_t* data, CameraImage* image, int color) {
  const size_t width = RXT_DibWidth(image), height = RXT_DibRows(image);
  const size_t stride = RXT_DibStride(image);
  uint8_t* bits = RXT_GetDibBits(image);
  for (size_t r = 0; r < height; ++r) {
    // The data run from the top down and the DIB from the bottom up: of 240 rows, data row 0 goes
    // to DIB row 239.
    uint8_t* row = bits + (height - 1 - r) * stride;
    if (color) {
      const uint8_t* in = data + r * width * 3;
      for (size_t x = 0; x < width; ++x) {
        // The first and third bytes change places because a 24-bit DIB stores blue first.
        row[3 * x] = in[3 * x + 2];
        row[3 * x + 1] = in[3 * x + 1];
        row[3 * x + 2] = in[3 * x];
      }
    } else {
      const uint8_t* in = data + r * width;
      for (size_t x = 0; x < width; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = in[x];
    }
  }
}

int RXT_ConvertColorPreview(const uint8_t* raw, CameraImage* image, int* level) {
  if (level) {
    const auto* header = reinterpret_cast<const RawImageHeader*>(raw);
    const size_t n = size_t{header->lines} * header->pixels;
    // The tone curve works in place, so it gets a copy; the demosaic below still needs the samples
    // as they were read.
    std::vector<uint8_t> copy;
    try {
      copy.assign(raw + RXT_RAW_HEADER_SIZE, raw + RXT_RAW_HEADER_SIZE + n);
    } catch (const std::bad_alloc&) {
      return RXTERR_NOMEMORY;
    }
    // The mean level of the samples as the sensor gave them (the camera's tone curve undone).
    if (const int r = RXT_ApplyToneCurve(copy.data(), copy.size())) return r;
    *level = RXT_MeanLevel(copy.data(), static_cast<uint32_t>(copy.size()), 0, nullptr);
  }
  return RXTIO_FastDemosaicDib(raw, image, 1);
}

int EKMV_ReadPreviewPlanes(CameraHandle* h, uint8_t* destination) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return refused;
  const ScanWindowRecord& w = rec->previewWindow;
  if (w.hStep == 0 || w.vStep == 0) return RXTERR_INVALIDPARAMETER;
  // The same divisions as in SetUpFrame, so one plane has as many bytes as the image has pixels
  // when no border is left out.
  const uint32_t plane = static_cast<uint32_t>(w.pixels / w.hStep) * static_cast<uint32_t>(w.lines / w.vStep);
  const int planes = g_preview.state.color ? 3 : 1;
  // The first read carries qualifier 1 and the following ones 0, as with the chunks of the raw
  // readout.
  for (int p = 0; p < planes; ++p)
    if (const int r = RXTS_Read(h, RXT_DT_IMAGE, p == 0 ? 1 : 0, destination + size_t{plane} * p, plane)) return r;
  return 0;
}

int RXT_ReadPreviewData(CameraHandle* h, uint8_t* destination) {
  if (h->state != RXT_STATE_OPEN) return RXTERR_NOTOPEN;
  // The earliest models' preview frame has no size the library knows.
  if (!HasPreview(h->modelType)) return RXTERR_NOTSUPPORTED;
  return EKMV_ReadPreviewPlanes(h, destination);
}

CameraImage* EKMV_ReadPreviewFrame(CameraHandle* h, int* level, int* result) {
  // -1 stands for "not measured yet": the common measurement after the reads runs only while it is
  // still there, so a level taken by one of the branches is kept.
  if (level) *level = -1;
  *result = 0;
  if (!HasPreview(h->modelType)) return rxt::Fail(result, RXTERR_NOTSUPPORTED);
  if (h->state != RXT_STATE_OPEN) return rxt::Fail(result, RXTERR_NOTOPEN);
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return rxt::Fail(result, refused);
  // No buffer: the preview was not started.
  if (!g_preview.buffer || !g_preview.state.image) return rxt::Fail(result, RXTERR_INVALIDPARAMETER);
  RxtPreviewState& s = g_preview.state;
  if (s.setUp) {
    if (const int r = SetUpFrame(h, rec)) return rxt::Fail(result, r);
  }
  // Reached only after a successful setup or when none was due.
  s.setUp = false;

  const bool raw = RXT_IsKMV2KFamily(h->modelType);
  CameraImage* image = s.image;
  const size_t pixels = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
  bool throughData = false;
  int r = 0;
  if (raw && s.color && level) {
    // The level needs the raw samples, so the whole block is fetched first; without a level the
    // next branch lets the transport demosaic directly.
    uint8_t* block = RXTIO_ReadRawImage8(&r);
    rxt::TakeClientSense();
    if (r == 0) r = block ? RXT_ConvertColorPreview(block, image, level) : RXTERR_INVALIDPARAMETER;
    // The block can exist even when the read failed, so it is released in either case.
    RXT_ReleaseRawImage8(block);
  } else if (raw && s.color) {
    r = RXTIO_ReadColorPreviewDib(image, 1);
    rxt::TakeClientSense();
  } else if (raw && s.width == RXT_GetPreviewWidth(h->modelType) && s.height == RXT_GetPreviewHeight(h->modelType)) {
    // Only the full preview size comes this way; a zoomed grey frame goes through the data area.
    r = RXTIO_ReadGreyPreviewDib(image, 1);
    rxt::TakeClientSense();
    // Each grey value stands three times in the DIB, which leaves the mean unchanged. The full
    // widths, 320 and 284, make rows of 960 and 852 bytes, both multiples of 4, so no padding
    // bytes get into it.
    if (r == 0 && level) *level = RXT_MeanLevel(RXT_GetDibBits(image), static_cast<uint32_t>(pixels * 3), 0, nullptr);
  } else {
    throughData = true;
    const size_t bytes = pixels * (s.color ? 3 : 1);
    // Colour takes three bytes per pixel; a frame larger than the room up to the buffer's end is
    // refused before anything is read.
    r = bytes <= static_cast<size_t>(BufferEnd() - g_preview.data) ? RXT_ReadPreviewData(h, g_preview.data)
                                                                   : RXTERR_INVALIDPARAMETER;
  }
  if (r == 0 && level && *level == -1)
    *level = RXT_MeanLevel(g_preview.data, static_cast<uint32_t>(pixels * (s.color ? 3 : 1)), 0, nullptr);
  // The sense data tell a remote trigger apart; every other cause stays the general check
  // condition.
  if (r == scERR_CHECK_CONDITION)
    r = RXTS_GetCurrentSenseError(nullptr) == RXTSENSEERR_REMOTETRIGGER ? RXTSENSEERR_REMOTETRIGGER
                                                                        : scERR_CHECK_CONDITION;
  if (r != 0) return rxt::Fail(result, r);
  // Done after the error check, so a failed read by this path leaves the last image as it was.
  if (throughData) RXT_WritePreviewRows(g_preview.data, image, s.color);
  // `correct` is set only together with colour, so grey frames do not get here.
  if (s.correct && h->modelType == RXT_MODEL_EKMV) {
    RXT_ColorCorrectDib(image, 1, &r);
    if (r != 0) return rxt::Fail(result, r);
  }
  return image;
}
