// The image triplets: the description of the image (DAT_IMAGEINFO, DAT_IMAGELAYOUT, DAT_PALETTE8)
// and the three ways of handing it over. The image is always the pending transfer image, in the
// layout it has: 8-bit grey, 16-bit grey, 24-bit colour or 48-bit colour.
//
// Native: a TIFF file in one handle of the source manager's memory (the Linux form of the native
// image), 8 or 16 bits per sample as the image holds them. Memory: strips of whole rows, top row
// first, R, G, B, copied out of the image without changing it. File: the application's writers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "tiff/tiff_save.h"
#include "twain_internal.h"

namespace {

constexpr TW_UINT32 kLimitMin = 16383;
constexpr TW_UINT32 kLimitMax = 32767;
constexpr const char kTransferFileName[] = "twain.tif";

// The rows of an image as a transfer reads them.
struct SourceRows {
  PixelFormatCode code = 0;
  uint32_t width = 0, height = 0;
  const uint8_t* bits = nullptr;  // first stored row
  size_t stride = 0;              // bytes from one stored row to the next
  bool bottomUp = false;          // stored rows run from the bottom of the picture
  bool swapRedBlue = false;       // stored B, G, R
  uint32_t dataBytes = 0;         // bytes of one row's pixels
};

bool DescribeImage(const CameraImage* image, SourceRows* out) {
  if (!image || image->biWidth <= 0 || image->biHeight == 0) return false;
  SourceRows& r = *out;
  r.code = twImagePixelCode(image);
  if (r.code == 0) return false;
  r.width = static_cast<uint32_t>(image->biWidth);
  r.height = static_cast<uint32_t>(RXT_DibRows(image));
  r.bits = DibPixels(image);
  r.stride = RXT_DibStride(image);
  r.bottomUp = image->biBitCount == 8 || image->biBitCount == 24;
  r.swapRedBlue = image->biBitCount == 24;
  r.dataBytes = static_cast<uint32_t>(r.width * (image->biBitCount / 8));
  return true;
}

// The limits of a memory transfer. In state 6 they follow the image's rows: Preferred whole rows
// up to 32767 bytes, Min the whole rows just above 16383 bytes; a row longer than 32767 bytes
// makes every limit that row, so that a buffer always holds a row.
void ComputeMemLimits(bool forImage) {
  MemoryLimits& l = twSource().limits;
  if (!forImage) {
    l.min = kLimitMin;
    l.max = kLimitMax;
    l.preferred = kLimitMax;
    return;
  }
  const TransferFrame& f = twRefreshTransferFrame();
  const uint32_t r = twPaddedRowBytes(f.pixelCode, static_cast<uint32_t>(std::max(f.right - f.left, 1)));
  if (r == 0 || r > kLimitMax) {
    l.min = l.max = l.preferred = std::max<uint32_t>(r, 1);
    return;
  }
  l.max = kLimitMax;
  l.preferred = kLimitMax / r * r;
  l.min = std::min((kLimitMin / r + 1) * r, l.preferred);
}

TW_SETUPFILEXFER DefaultFileSetup() {
  TW_SETUPFILEXFER setup{};
  std::string folder = twSource().app ? twSource().app->ImagesFolder() : std::string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // The record holds 255 characters: an images folder too long for it is not cut (which would name
  // another place) but left out, and the file goes to the application's current folder.
  std::string name = folder + kTransferFileName;
  if (name.size() >= sizeof setup.FileName) name = kTransferFileName;
  std::strncpy(setup.FileName, name.c_str(), sizeof setup.FileName - 1);
  setup.Format = TWFF_TIFF;
  return setup;
}

// One strip of the memory transfer into dest (length bytes). The strip's answer fields are set. A
// call after the last strip delivers no rows.
void NextStrip(const SourceRows& src, uint8_t* dest, TW_UINT32 length, TW_IMAGEMEMXFER* xfer) {
  StripPosition& pos = twSource().strip;
  const uint32_t rowBytes = twPaddedRowBytes(src.code, src.width);
  uint32_t rows = 0;
  if (!pos.done) {
    rows = std::min<uint32_t>(length / rowBytes, src.height - pos.row);
    for (uint32_t i = 0; i < rows; ++i) {
      const uint32_t y = pos.row + i;  // row of the picture, top first
      const uint8_t* in = src.bits + (src.bottomUp ? src.height - 1 - y : y) * src.stride;
      uint8_t* out = dest + size_t{i} * rowBytes;
      if (src.swapRedBlue) {
        for (uint32_t x = 0; x < src.dataBytes; x += 3) {
          out[x] = in[x + 2];
          out[x + 1] = in[x + 1];
          out[x + 2] = in[x];
        }
      } else {
        std::memcpy(out, in, src.dataBytes);
      }
    }
  }
  xfer->Compression = TWCP_NONE;
  xfer->BytesPerRow = rowBytes;
  xfer->Columns = src.width;
  xfer->Rows = rows;
  xfer->XOffset = 0;
  xfer->YOffset = pos.done ? src.height : pos.row;
  xfer->BytesWritten = rows * rowBytes;
  pos.row += rows;
  if (pos.row >= src.height) pos.done = true;
}

}  // namespace

PixelFormatCode twImagePixelCode(const CameraImage* image) {
  if (!image) return 0;
  switch (image->biBitCount) {
    case 8:
      return 264;
    case 16:
      return 270;
    case 24:
      return 536;
    case 48:
      return 554;
    default:
      return 0;
  }
}

uint32_t twPaddedRowBytes(PixelFormatCode code, uint32_t width) {
  uint32_t bytes = 0;
  switch (code) {
    case 264:
    case 648:
      bytes = width;
      break;
    case 270:
      bytes = 2 * width;
      break;
    case 385:
      bytes = (width + 7) / 8;
      break;
    case 388:
    case 644:
      bytes = (width + 1) / 2;
      break;
    case 536:
    case 792:
      bytes = 3 * width;
      break;
    case 554:
      bytes = 6 * width;
      break;
    default:
      return 0;
  }
  return (bytes + 3) & ~uint32_t{3};
}

TW_UINT16 twImageInfo(TW_IMAGEINFO* info) {
  if (!info) return twFail(TWCC_BADVALUE);
  *info = TW_IMAGEINFO{};
  const TransferFrame& f = twRefreshTransferFrame();
  info->ImageWidth = f.right - f.left;
  info->ImageLength = f.bottom - f.top;
  // Pixels per unit of the negotiated units, as ICAP_XRESOLUTION and ICAP_YRESOLUTION say.
  info->XResolution = info->YResolution = FloatToFix32(twPixelsPerUnit());
  info->Planar = 0;
  info->Compression = TWCP_NONE;
  auto set = [info](TW_INT16 type, TW_INT16 samples, TW_INT16 bits, TW_INT16 perSample, int filled) {
    info->PixelType = type;
    info->SamplesPerPixel = samples;
    info->BitsPerPixel = bits;
    for (int i = 0; i < filled; ++i) info->BitsPerSample[i] = perSample;
  };
  switch (f.pixelCode) {
    case 264:
      set(TWPT_GRAY, 1, 8, 8, 1);
      break;
    case 270:
      set(TWPT_GRAY, 1, 16, 16, 1);
      break;
    case 385:
      set(TWPT_BW, 1, 1, 1, 1);
      break;
    case 536:
    case 792:
      set(TWPT_RGB, 3, 24, 8, 3);
      break;
    case 554:
      set(TWPT_RGB, 3, 48, 16, 3);
      break;
    case 648:
      set(TWPT_PALETTE, 1, 8, 8, 1);
      break;
    default:
      break;
  }
  return twSucceed();
}

TW_UINT16 twImageLayout(TW_UINT16 msg, TW_IMAGELAYOUT* layout) {
  if (!layout) return twFail(TWCC_BADVALUE);
  layout->DocumentNumber = layout->PageNumber = layout->FrameNumber = 1;
  switch (msg) {
    case MSG_SET: {
      // The camera has no frame to crop to: every transfer delivers the whole image. Its frame is
      // taken as it was reported; another frame is answered with the frame used.
      const TW_UINT16 rc = twMatchFrame(layout->Frame);
      if (rc == TWRC_FAILURE) return twFail(TWCC_BADVALUE);
      layout->Frame = twImageFrame();
      return twSucceed(rc);
    }
    default:  // MSG_GET, MSG_GETDEFAULT, MSG_RESET: the whole image, which is also the default
      layout->Frame = twImageFrame();
      return twSucceed();
  }
}

TW_UINT16 twImageNativeXfer(TW_HANDLE* handle) {
  if (!handle) return twFail(TWCC_BADVALUE);
  TwainSource& s = twSource();
  *handle = nullptr;
  const TransferFrame& f = twRefreshTransferFrame();
  s.state = 7;
  CameraImage* image = s.PendingTransferImage;
  if (!image) return twSucceed(TWRC_CANCEL);
  std::vector<uint8_t> tiff;
  if (!WriteTiffToMemory(&tiff, image, static_cast<uint32_t>(f.resolution))) return twFail(TWCC_LOWMEMORY);
  TW_HANDLE h = twAlloc(static_cast<TW_UINT32>(tiff.size()));
  void* p = h ? twLock(h) : nullptr;
  if (!p) {
    twFree(h);
    return twFail(TWCC_LOWMEMORY);
  }
  std::memcpy(p, tiff.data(), tiff.size());
  twUnlock(h);
  *handle = h;  // the application owns it from here on
  twFreePendingImage();
  return twSucceed(TWRC_XFERDONE);
}

TW_UINT16 twSetupMemXfer(TW_SETUPMEMXFER* setup) {
  if (!setup) return twFail(TWCC_BADVALUE);
  ComputeMemLimits(twSource().state == 6);
  const MemoryLimits& l = twSource().limits;
  setup->MinBufSize = l.min;
  setup->MaxBufSize = l.max;
  setup->Preferred = l.preferred;
  return twSucceed();
}

TW_UINT16 twImageMemXfer(TW_IMAGEMEMXFER* xfer) {
  if (!xfer) return twFail(TWCC_BADVALUE);
  TwainSource& s = twSource();
  const bool first = s.state == 6;
  if (first || xfer->Memory.Length != s.limits.acceptedLength) {
    // The limits follow the image being transferred, whatever an earlier setup reported.
    if (first || s.limits.max == 0) ComputeMemLimits(true);
    if (xfer->Memory.Length > s.limits.max || xfer->Memory.Length < s.limits.min) return twFail(TWCC_BADVALUE);
    s.limits.acceptedLength = xfer->Memory.Length;
  }
  s.state = 7;
  SourceRows src;
  if (!DescribeImage(s.PendingTransferImage, &src)) return twSucceed(TWRC_CANCEL);
  if (xfer->Memory.Length < twPaddedRowBytes(src.code, src.width)) return twFail(TWCC_BADVALUE);
  if (first) {
    s.strip = StripPosition{};
    s.memoryTransferStarted = true;
    s.transferInProgress = true;
  }
  const bool pointer = (xfer->Memory.Flags & TWMF_POINTER) != 0;
  auto* dest = static_cast<uint8_t*>(pointer ? xfer->Memory.TheMem : twLock(xfer->Memory.TheMem));
  if (!dest) return twFail(TWCC_BADVALUE);
  NextStrip(src, dest, xfer->Memory.Length, xfer);
  if (!pointer) twUnlock(xfer->Memory.TheMem);
  // The strip that reaches the bottom is the last one: it carries its rows and ends the transfer.
  if (!s.strip.done) return twSucceed();
  s.memoryTransferStarted = false;
  s.pendingDelivered = true;
  return twSucceed(TWRC_XFERDONE);
}

TW_UINT16 twSetupFileXfer(TW_UINT16 msg, TW_SETUPFILEXFER* setup) {
  if (!setup) return twFail(TWCC_BADVALUE);
  TW_SETUPFILEXFER& stored = twSource().fileSetup;
  switch (msg) {
    case MSG_GET:
      *setup = twStoredFileSetup();
      return twSucceed();
    case MSG_GETDEFAULT:
      *setup = DefaultFileSetup();
      return twSucceed();
    case MSG_SET:
      // The format is ICAP_IMAGEFILEFORMAT's current value: one it offers.
      if (!twFileFormatOffered(setup->Format)) return twFail(TWCC_BADVALUE);
      // A name without its terminator would be read beyond the record.
      if (!std::memchr(setup->FileName, '\0', sizeof setup->FileName)) return twFail(TWCC_BADVALUE);
      stored = *setup;
      return twSucceed();
    case MSG_RESET:
      stored = DefaultFileSetup();
      *setup = stored;
      return twSucceed();
    default:
      return twFail(TWCC_BADPROTOCOL);
  }
}

TW_SETUPFILEXFER& twStoredFileSetup() {
  TW_SETUPFILEXFER& stored = twSource().fileSetup;
  if (stored.FileName[0] == '\0') stored = DefaultFileSetup();
  return stored;
}

TW_UINT16 twImageFileXfer() {
  TwainSource& s = twSource();
  twStoredFileSetup();  // the default when the application stored none
  if (s.fileSetup.Format != TWFF_TIFF && s.fileSetup.Format != TWFF_BMP) return twFail(TWCC_OPERATIONERROR);
  s.state = 7;
  if (!s.PendingTransferImage) return twSucceed(TWRC_CANCEL);
  const int result = s.app ? s.app->WriteTransferFile(s.fileSetup.FileName, s.fileSetup.Format, s.PendingTransferImage) : 2;
  if (result == 0) {
    s.pendingDelivered = true;
    return twSucceed(TWRC_XFERDONE);
  }
  if (result == 1) return twSucceed(TWRC_CANCEL);
  return twFail(TWCC_OPERATIONERROR);
}

TW_UINT16 twPalette8(TW_UINT16 /*msg*/, TW_PALETTE8* /*palette*/) {
  // No palette pixel type is offered.
  return twFail(TWCC_BADPROTOCOL);
}
