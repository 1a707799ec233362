// Captures of the earlier models (type 4 and types 1-3): the picture comes through the line
// transfer, block by block, and each converted line is placed into the image by the rotation.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "camera/capture.h"
#include "camera/exposure.h"
#include "camera/line_transfer.h"
#include "camera/models.h"
#include "camera/progress.h"
#include "camera/result.h"
#include "capture_support.h"
#include "line_geometry.h"

namespace rxt {

namespace {

constexpr int kEarlyBaseWidth = 800, kEarlyBaseHeight = 600;

// Types 1-4 deliver stripe lines; the others have no line path.
bool HasLinePath(int type) {
  return type >= RXT_MODEL_RXT && type <= RXT_MODEL_EKMV;
}

// Puts `count` converted lines (R, G, B samples of `bytes` each), the first being camera line
// `first`, into the image turned by `degrees`: 24-bit as B, G, R bytes bottom-up, 48-bit as the
// R, G, B words they are, top row first.
void PlaceLines(CameraImage* image, const uint8_t* lines, size_t first, size_t count, size_t cameraWidth, int degrees) {
  const bool deep = image->biBitCount == 48;
  const size_t pixel = deep ? 6 : 3;
  const size_t width = static_cast<size_t>(image->biWidth), height = RXT_DibRows(image);
  const size_t stride = RXT_DibStride(image);
  uint8_t* bits = RXT_GetDibBits(image);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* line = lines + i * cameraWidth * pixel;
    for (size_t x = 0; x < cameraWidth; ++x) {
      size_t row, column;
      RXT_PlaceCameraPixel(degrees, x, first + i, width, height, &row, &column);
      const uint8_t* src = line + x * pixel;
      if (deep) {
        std::memcpy(bits + row * stride + column * 6, src, 6);
      } else {
        uint8_t* dst = bits + (height - 1 - row) * stride + column * 3;
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    }
  }
}

}  // namespace

int ScaleByMode(int size, int mode) {
  switch (mode) {
    case RXT_LINES_DOUBLE:
      return size * 2;
    case RXT_LINES_HALF:
      return size / 2;
    case RXT_LINES_QUARTER:
      return size / 4;
    default:
      return size;
  }
}

int LineBaseGeometry(CameraHandle* h, int* width, int* height, int* bytesPerPixel) {
  if (!RXT_IsEKMVFamily(h->modelType)) {
    *width = kEarlyBaseWidth;
    *height = kEarlyBaseHeight;
    *bytesPerPixel = 3;
    return 0;
  }
  int bits = 0, planes = 0;
  if (const int r = RXT_QueryImageGeometry(h, width, height, &bits, &planes, RXT_MODE_HALF)) return r;
  *bytesPerPixel = (bits + 7) / 8 * planes;
  return 0;
}

int LineWidths(CameraHandle* h, int mode, int* inputWidth, int* outputWidth) {
  int base = kEarlyBaseWidth;
  *inputWidth = RXT_EARLY_WIDTH;
  if (RXT_IsEKMVFamily(h->modelType)) {
    int height = 0;
    if (const int r = RXT_GetImageGeometry(h, inputWidth, &height, nullptr, nullptr, RXT_MODE_PREVIEW)) return r;
    if (const int r = RXT_GetImageGeometry(h, &base, &height, nullptr, nullptr, RXT_MODE_HALF)) return r;
  }
  *outputWidth = ScaleByMode(base, mode);
  return 0;
}

CameraImage* CaptureLineDib(RxtCaptureArgs args, int bitCount) {
  CameraHandle* h = args.handle;
  int degrees;
  if (const int refused = RXT_CheckRotation(args.rotation, &degrees)) return Fail(args.result, refused);
  if (!HasLinePath(h->modelType)) return Fail(args.result, RXTERR_NOTSUPPORTED);
  const int mode = args.resolutionMode;
  if (mode < RXT_LINES_BASE || mode > RXT_LINES_QUARTER) return Fail(args.result, RXTERR_INVALIDPARAMETER);
  int baseWidth, baseHeight, bytesPerPixel;
  if (const int r = LineBaseGeometry(h, &baseWidth, &baseHeight, &bytesPerPixel)) return Fail(args.result, r);
  // 24-bit pictures come from 8-bit samples, 48-bit ones from 16-bit samples (the earliest models
  // send 8-bit lines only).
  const int pixelBytes = bitCount / 8;
  if (bytesPerPixel != pixelBytes) return Fail(args.result, RXTERR_INVALIDPARAMETER);
  const int cameraWidth = ScaleByMode(baseWidth, mode), cameraHeight = ScaleByMode(baseHeight, mode);
  if (cameraWidth <= 0 || cameraHeight <= 0) return Fail(args.result, RXTERR_INVALIDPARAMETER);
  const bool turned = degrees == 90 || degrees == 270;
  CameraImage* image =
      RXT_NewDib(static_cast<unsigned>(turned ? cameraHeight : cameraWidth),
                 static_cast<unsigned>(turned ? cameraWidth : cameraHeight), static_cast<unsigned>(bitCount));
  if (!image) return Fail(args.result, RXTERR_NOMEMORY);

  int linesPerRead = 0;
  if (const int r = RXT_BeginImageTransfer(h, bitCount == 24 ? args.options : 0, mode, &linesPerRead)) {
    RXT_FreeBuffer(image);
    RXT_EndImageTransfer();
    return Fail(args.result, r);
  }
  auto finish = [&](int code, bool keep) {
    RXT_EndImageTransfer();
    if (!keep) {
      RXT_FreeBuffer(image);
      image = nullptr;
    }
    *args.result = code;
    return image;
  };
  std::vector<uint8_t> lines;
  try {
    lines.resize(static_cast<size_t>(pixelBytes) * static_cast<size_t>(linesPerRead) *
                 static_cast<size_t>(cameraWidth));
  } catch (const std::bad_alloc&) {
    return finish(RXTERR_NOMEMORY, false);
  }
  RXT_ReportProgress(0);
  RXT_ClearCancel();
  for (int done = 0; done < cameraHeight;) {
    int count = std::min(linesPerRead, cameraHeight - done);
    if (const int r = RXT_ReadImageLines(h, lines.data(), &count)) return finish(r, false);
    // A transfer that delivers nothing more would never end.
    if (count <= 0) return finish(RXTERR_INVALIDPARAMETER, false);
    count = std::min(count, cameraHeight - done);
    PlaceLines(image, lines.data(), static_cast<size_t>(done), static_cast<size_t>(count),
               static_cast<size_t>(cameraWidth), degrees);
    done += count;
    RXT_ReportProgress(static_cast<int>(static_cast<long long>(done) * 100 / cameraHeight));
    if (RXT_CancelRequested()) {
      RXT_ClearCancel();
      if (bitCount == 48) RXT_ReportProgress(100);
      return finish(0, false);
    }
  }
  RXT_ReportProgress(100);
  return finish(0, true);
}

}  // namespace rxt

CameraImage* RXT_CaptureDib24(RxtCaptureArgs args) {
  return rxt::CaptureLineDib(args, 24);
}
