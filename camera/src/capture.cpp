// Full-image capture of the newer models and rotations of a finished picture.
#include "camera/capture.h"

#include <cstring>

#include "calibration_access.h"
#include "camera/color_pipeline.h"
#include "camera/raw_readout.h"
#include "capture_support.h"
#include "line_geometry.h"

namespace {

// 8- and 24-bit images are stored bottom-up, 16- and 48-bit ones top row first.
bool TopRowFirst(const CameraImage* image) {
  return image->biBitCount == 16 || image->biBitCount == 48;
}

}  // namespace

// Only one turn is added to a negative angle: -90 becomes 270, but -450 becomes -90 and is
// refused, as is 360. On refusal *degrees is not written.
int RXT_CheckRotation(int rotation, int* degrees) {
  if (rotation < 0) rotation += 360;
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return RXTERR_INVALIDPARAMETER;
  *degrees = rotation;
  return 0;
}

// Here width and height are those of the turned picture, and rows count from the top. A picture 3
// wide and 2 high turned by 90 has width 2 and height 3, so its top left pixel (0, 0) lands in row
// 0, column 1: the turn is clockwise.
void RXT_PlaceCameraPixel(int degrees, size_t x, size_t y, size_t width, size_t height, size_t* row, size_t* column) {
  switch (degrees) {
    case 90:
      *row = x;
      *column = width - 1 - y;
      break;
    case 180:
      *row = height - 1 - y;
      *column = width - 1 - x;
      break;
    case 270:
      *row = height - 1 - x;
      *column = y;
      break;
    default:
      *row = y;
      *column = x;
      break;
  }
}

CameraImage* RXT_RotateDib(const CameraImage* image, int degrees) {
  // Depths below 8 bits are refused because pixels are moved as whole bytes.
  if (!image || (degrees != 90 && degrees != 180 && degrees != 270) || image->biBitCount < 8) return nullptr;
  const size_t width = RXT_DibWidth(image), height = RXT_DibRows(image);
  const bool turn = degrees != 180;
  const size_t newWidth = turn ? height : width, newHeight = turn ? width : height;
  // The colour table, four bytes an entry, is copied along with the header, so palette indexes
  // keep their meaning.
  const size_t head = image->biSize + size_t{4} * image->biClrUsed;
  // The stride is computed anew because a turn changes the row width and with it the padding.
  const size_t stride = RXT_DibStride(image->biBitCount, static_cast<long>(newWidth));
  auto* out = static_cast<CameraImage*>(RXT_AllocBuffer(head + stride * newHeight));
  if (!out) return nullptr;
  std::memcpy(out, image, head);
  out->biWidth = static_cast<LONG>(newWidth);
  out->biHeight = static_cast<LONG>(newHeight);
  out->biSizeImage = static_cast<DWORD>(stride * newHeight);
  const size_t bytes = image->biBitCount / 8, srcStride = RXT_DibStride(image);
  const bool topFirst = TopRowFirst(image);
  const uint8_t* src = RXT_GetDibBits(image);
  uint8_t* dst = RXT_GetDibBits(out);
  // The loop below writes every pixel but no padding, which would otherwise keep whatever the
  // buffer held.
  for (size_t r = 0; r < newHeight; ++r) std::memset(dst + r * stride, 0, stride);
  for (size_t y = 0; y < height; ++y) {
    // Both sides are addressed by rows counted from the top and converted to storage order here
    // and at the copy, so one mapping serves both layouts.
    const uint8_t* line = src + (topFirst ? y : height - 1 - y) * srcStride;
    for (size_t x = 0; x < width; ++x) {
      size_t row, column;
      RXT_PlaceCameraPixel(degrees, x, y, newWidth, newHeight, &row, &column);
      std::memcpy(dst + (topFirst ? row : newHeight - 1 - row) * stride + column * bytes, line + x * bytes, bytes);
    }
  }
  return out;
}

CameraImage* RXT_CaptureDib48(RxtCaptureArgs args) {
  if (RXT_IsKMV2KFamily(args.handle->modelType)) return EKMV_CaptureDib2K(args);
  return rxt::CaptureLineDib(args, 48);
}

// Runs the capture in a fixed order: checks, raw readout, demosaic, reduction, turn. Each later
// stage replaces the image and frees the one before it, so one picture is left at the end and it
// belongs to the caller.
CameraImage* EKMV_CaptureDib2K(RxtCaptureArgs args) {
  CameraHandle* h = args.handle;
  int degrees;
  // Checked before the readout, so a bad angle is refused without fetching the image.
  if (const int refused = RXT_CheckRotation(args.rotation, &degrees)) return rxt::Fail(args.result, refused);
  CalibrationRecord* rec;
  if (const int refused = rxt::CalibrationOf(h, &rec)) return rxt::Fail(args.result, refused);
  // Mode 0 reduces by 2 and mode 2 by 4; any other value keeps full size.
  const int factor = args.resolutionMode == 0 ? 2 : args.resolutionMode == 2 ? 4 : 1;

  HGLOBAL block = nullptr;
  int result = rxt::ReadCapturedImage(*rec, &block);
  if (result != 0) return rxt::Fail(args.result, result);
  auto* raw = static_cast<uint8_t*>(GlobalLock(block));
  const auto* header = reinterpret_cast<const RawImageHeader*>(raw);
  // The picture of the window that was read, less the demosaic's border.
  CameraImage* image = nullptr;
  // The test keeps the subtraction from wrapping below zero. A block of 1290 lines and 1608 pixels
  // gives a picture 1600 wide and 1282 high.
  if (header->lines > 8 && header->pixels > 8) image = RXT_NewDib(header->pixels - 8u, header->lines - 8u, 48);
  if (!image) {
    // A missing image has two causes; repeating the size test tells a window that is too small
    // from a failed allocation.
    result = header->lines > 8 && header->pixels > 8 ? RXTERR_NOMEMORY : RXTERR_INVALIDPARAMETER;
  } else {
    // The raw block is freed right after: the flat field need not be written back into it.
    result = RXTIO_DemosaicDibLeavingRaw(raw, image, degrees == 180 ? 1 : 0);
    if (result != 0) rxt::TakeClientSense();
  }
  // The header points into this block, so it must not be used from here on.
  GlobalUnlock(block);
  GlobalFree(block);
  if (result != 0) {
    RXT_FreeBuffer(image);
    return rxt::Fail(args.result, result);
  }
  if (factor > 1) {
    // Reducing first leaves the turn a smaller picture to copy.
    CameraImage* reduced = RXT_ReduceDib(image, factor, 1);
    RXT_FreeBuffer(image);
    if (!reduced) return rxt::Fail(args.result, RXTERR_NOMEMORY);
    image = reduced;
  }
  // 90 and 270 degrees are not the demosaic's: the finished picture is turned.
  if (degrees == 90 || degrees == 270) {
    CameraImage* turned = RXT_RotateDib(image, degrees);
    // The unturned picture is freed before the check, so a failed turn does not leak it.
    RXT_FreeBuffer(image);
    if (!turned) return rxt::Fail(args.result, RXTERR_NOMEMORY);
    image = turned;
  }
  *args.result = 0;
  return image;
}
