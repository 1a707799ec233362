#include "tiff/tiff_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

// Pixel data is written as the caller holds it: 16-bit samples in host order, which the file's
// "II" header declares little-endian.
static_assert(std::endian::native == std::endian::little, "16-bit samples are written in host order");

namespace {

constexpr uint16_t kEntryCount = 18;
constexpr uint32_t kFixedBlockBytes = 248;  // pad, count, entries, next IFD, bits, pad, resolutions
constexpr uint64_t kMaxFileOffset = 0xFFFFFFFFu;
constexpr size_t kWriteBufferBytes = size_t{1} << 20;

enum : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };
constexpr uint16_t kResolutionNone = 1;  // ResolutionUnit: no absolute unit

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Text {
  const char* s;
  size_t count;   // length + 1
  size_t padded;  // count rounded up to even
};

Text MakeText(const char* s) {
  if (!s) s = "";
  size_t n = std::strlen(s) + 1;
  return {s, n, (n + 1) & ~size_t{1}};
}

}  // namespace

unsigned CTiffFileWriter::BytesPerPixel(int kind) {
  static const unsigned kBytes[] = {3, 1, 6, 2};
  return kind >= 0 && kind <= 3 ? kBytes[kind] : 0;
}

CTiffFileWriter::CTiffFileWriter(const char* path, int kind) : kind_(static_cast<uint8_t>(kind)) {
  if (kind < 0 || kind > 3) {
    error_ = 1;
    return;
  }
  if (path && *path) replacement_ = std::make_unique<winplat::FileReplacement>(path);
  file_ = replacement_ ? replacement_->Stream() : nullptr;
  if (!file_) {
    error_ = 3;
    return;
  }
  // Rows and pieces of a few kilobytes go out in few large writes (same bytes); refused, stdio's
  // own buffer does the same work more slowly.
  (void)std::setvbuf(file_, nullptr, _IOFBF, kWriteBufferBytes);
  static const uint8_t header[8] = {'I', 'I', 42, 0, 10, 0, 0, 0};
  if (!Put(header, sizeof header)) error_ = 3;
}

CTiffFileWriter::CTiffFileWriter(std::vector<uint8_t>* memory, int kind) : kind_(static_cast<uint8_t>(kind)) {
  if (kind < 0 || kind > 3 || !memory) {
    error_ = 1;
    return;
  }
  memory_ = memory;
  memory_->clear();
  static const uint8_t header[8] = {'I', 'I', 42, 0, 10, 0, 0, 0};
  if (!Put(header, sizeof header)) error_ = 2;
}

CTiffFileWriter::~CTiffFileWriter() {
  Close();
}

bool CTiffFileWriter::Put(const void* bytes, size_t count) {
  position_ += count;
  if (memory_) {
    try {
      const auto* b = static_cast<const uint8_t*>(bytes);
      memory_->insert(memory_->end(), b, b + count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  return std::fwrite(bytes, 1, count, file_) == count;
}

bool CTiffFileWriter::Patch(uint64_t position, const void* bytes, size_t count) {
  if (memory_) {
    if (position + count > memory_->size()) return false;
    std::memcpy(memory_->data() + position, bytes, count);
    return true;
  }
  return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0 &&
         std::fwrite(bytes, 1, count, file_) == count && std::fseek(file_, static_cast<long>(position_), SEEK_SET) == 0;
}

int CTiffFileWriter::AddImage(uint32_t width, uint32_t height, uint32_t xDpi, uint32_t yDpi, const char* documentName,
                              const char* imageDescription, const char* make, const char* model,
                              uint16_t resolutionUnit, uint32_t maxStripBytes) {
  if (error_) return error_;
  if (!file_ && !memory_) return error_ = 3;
  if (position_ & 1) {
    static const uint8_t zero = 0;
    if (!Put(&zero, 1)) return error_ = 3;
  }
  const uint64_t p = position_;
  const bool rgb = kind_ == kRgb8 || kind_ == kRgb16;
  const uint16_t bits = (kind_ == kRgb16 || kind_ == kGrey16) ? 16 : 8;
  const Text texts[4] = {MakeText(documentName), MakeText(imageDescription), MakeText(make), MakeText(model)};

  // Strips: about maxStripBytes each, or about half of a small image.
  const uint64_t rowBytes = uint64_t{width} * BytesPerPixel(kind_);
  const uint64_t total = rowBytes * height;
  if (width == 0 || height == 0) return error_ = 1;
  const uint64_t maxStrip = maxStripBytes ? maxStripBytes : kDefaultStripBytes;
  const uint64_t stripBytes = maxStrip <= total ? maxStrip : total / 64 * 32;
  // RowsPerStrip is a SHORT field.
  const uint32_t rowsPerStrip = static_cast<uint32_t>(std::clamp<uint64_t>(stripBytes / rowBytes, 1, 0xFFFF));
  const uint32_t strips = static_cast<uint32_t>((uint64_t{height} + rowsPerStrip - 1) / rowsPerStrip);

  uint64_t blockBytes = kFixedBlockBytes + uint64_t{8} * strips;
  for (const Text& t : texts) blockBytes += t.padded;
  // Every offset of a TIFF file is 32-bit: an image that ends beyond that is refused, never wrapped.
  if (p + blockBytes + total > kMaxFileOffset) return error_ = 1;

  std::vector<uint8_t> block;
  try {
    block.assign(blockBytes, 0);
  } catch (const std::bad_alloc&) {
    return error_ = 2;
  }

  if (nextIfdField_) {
    uint8_t link[4];
    PutU32(link, static_cast<uint32_t>(p + 2));
    if (!Patch(nextIfdField_, link, sizeof link)) return error_ = memory_ ? 2 : 3;
  }

  uint8_t* b = block.data();
  PutU16(b + 2, kEntryCount);
  uint8_t* entry = b + 4;
  auto add = [&entry](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutU16(entry, tag);
    PutU16(entry + 2, type);
    PutU32(entry + 4, count);
    PutU32(entry + 8, value);  // a SHORT stands in the low two bytes
    entry += 12;
  };
  const auto at = [p](uint64_t blockOffset) { return static_cast<uint32_t>(p + blockOffset); };

  // Texts follow the fixed part; a text of four bytes or less also stands in its entry's value.
  uint32_t textValue[4];
  uint64_t textOffset = kFixedBlockBytes;
  for (int i = 0; i < 4; ++i) {
    std::memcpy(b + textOffset, texts[i].s, texts[i].count);
    textValue[i] = at(textOffset);
    if (texts[i].count <= 4) {
      textValue[i] = 0;
      std::memcpy(&textValue[i], texts[i].s, texts[i].count);  // the bytes as they stand in the file
    }
    textOffset += texts[i].padded;
  }
  const uint64_t offsetsAt = textOffset, countsAt = textOffset + uint64_t{4} * strips;
  const uint64_t dataStart = p + blockBytes;
  for (uint32_t i = 0; i < strips; ++i) {
    const uint32_t rows = i + 1 < strips ? rowsPerStrip : height - (strips - 1) * rowsPerStrip;
    PutU32(b + offsetsAt + 4 * i, static_cast<uint32_t>(dataStart + uint64_t{i} * rowsPerStrip * rowBytes));
    PutU32(b + countsAt + 4 * i, static_cast<uint32_t>(rows * rowBytes));
  }

  add(255, kShort, 1, 1);
  add(256, kLong, 1, width);
  add(257, kLong, 1, height);
  add(258, kShort, rgb ? 3 : 1, rgb ? at(224) : bits);
  add(259, kShort, 1, 1);
  add(262, kShort, 1, rgb ? 2 : 1);
  for (int i = 0; i < 4; ++i)
    add(static_cast<uint16_t>(269 + i), kAscii, static_cast<uint32_t>(texts[i].count), textValue[i]);
  add(273, kLong, strips, strips == 1 ? static_cast<uint32_t>(dataStart) : at(offsetsAt));
  add(277, kShort, 1, rgb ? 3 : 1);
  add(278, kShort, 1, rowsPerStrip);
  add(279, kLong, strips, strips == 1 ? static_cast<uint32_t>(total) : at(countsAt));
  add(282, kRational, 1, at(232));
  add(283, kRational, 1, at(240));
  add(284, kShort, 1, 1);
  // A resolution of 0 is no resolution: TIFF says so with no absolute unit and a square pixel
  // (1/1), since readers take a 0/1 inch resolution for one pixel per inch.
  const bool resolutionKnown = xDpi != 0 && yDpi != 0;
  add(296, kShort, 1, resolutionKnown ? resolutionUnit : kResolutionNone);
  // Next IFD at 220 stays 0 until another image follows.
  for (int i = 0; i < 3; ++i) PutU16(b + 224 + 2 * i, bits);
  PutU32(b + 232, resolutionKnown ? xDpi : 1);
  PutU32(b + 236, 1);
  PutU32(b + 240, resolutionKnown ? yDpi : 1);
  PutU32(b + 244, 1);
  nextIfdField_ = p + 220;

  if (!Put(b, block.size())) return error_ = memory_ ? 2 : 3;
  return 0;
}

int CTiffFileWriter::WriteData(const void* bytes, size_t count) {
  if (error_) return error_;
  if (!file_ && !memory_) return error_ = 3;
  if (!Put(bytes, count)) error_ = memory_ ? 2 : 3;
  return error_;
}

void CTiffFileWriter::Close() {
  if (memory_) {
    if (error_) memory_->clear();
    memory_ = nullptr;
  }
  if (!replacement_) return;
  if (error_)
    replacement_->Abandon();
  else if (replacement_->Commit() != 0)
    error_ = 3;
  replacement_.reset();
  file_ = nullptr;
}

void CTiffFileWriter::Discard() {
  if (!error_) error_ = 3;
  Close();
}
