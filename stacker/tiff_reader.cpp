#include "tiff_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// Sizes of the TIFF field types 1..12; 0 for unknown types.
unsigned TypeSize(uint16_t type) {
  static const unsigned kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < sizeof kSizes / sizeof kSizes[0] ? kSizes[type] : 0;
}

// A row buffer of more than this is refused: it keeps every size the users compute from a row
// (several rows, a row times a pixel size) far from overflowing.
constexpr uint64_t kMaxRowBytes = uint64_t{1} << 28;

}  // namespace

struct CTiffReader::Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint8_t value[4];  // as in the file
};

CTiffReader::~CTiffReader() {
  Close();
}

uint16_t CTiffReader::U16(const uint8_t* p) const {
  return littleEndian_ ? static_cast<uint16_t>(p[0] | p[1] << 8) : static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t CTiffReader::U32(const uint8_t* p) const {
  uint32_t a = p[0], b = p[1], c = p[2], d = p[3];
  return littleEndian_ ? (a | b << 8 | c << 16 | d << 24) : (a << 24 | b << 16 | c << 8 | d);
}

void CTiffReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  stripOffsets_.clear();
  stripByteCounts_.clear();
  for (auto& t : texts_) t.clear();
}

int CTiffReader::Open(const char* path) {
  Close();
  // Only a regular file is an image. A named pipe is opened without waiting for a writer (which
  // would hold the program until one came) and then refused, like a device or a folder.
  const int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) return kIoError;
  struct stat st;
  FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    close(fd);
    return kIoError;
  }
  return OpenStream(f);
}

int CTiffReader::OpenStream(FILE* stream) {
  Close();
  if (!stream) return kIoError;
  file_ = stream;
  int rc = ReadHeaderAndDirectory();
  if (rc) Close();
  return rc;
}

int CTiffReader::ReadHeaderAndDirectory() {
  info_ = TiffImageInfo{};
  rowsPerStrip_ = 0;
  haveByteCounts_ = false;
  largestByteCount_ = 0;
  rowBytes_ = 0;
  nextRow_ = 0;
  if (std::fseek(file_, 0, SEEK_END) != 0) return kIoError;
  long size = std::ftell(file_);
  if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return kIoError;
  fileSize_ = static_cast<uint64_t>(size);
  filePos_ = 0;

  uint8_t header[8];
  if (!ReadAt(0, header, sizeof header)) return kIoError;
  littleEndian_ = header[0] == 'I' && header[1] == 'I';
  if (U16(header + 2) != 42) return kUnsupported;
  nextIfd_ = U32(header + 4);
  return ReadDirectory();
}

bool CTiffReader::ReadAt(uint64_t offset, void* out, size_t size) {
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  if (filePos_ != offset) {
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    filePos_ = offset;
  }
  size_t got = std::fread(out, 1, size, file_);
  filePos_ += got;
  if (got != size) {
    filePos_ = UINT64_MAX;  // unknown: seek next time
    return false;
  }
  return true;
}

// An array of unsigned integers (BYTE, SHORT or LONG: TIFF readers take any of the three for an
// unsigned integer field): from the value field when it fits in four bytes, else from the offset.
// False when the values cannot be fetched.
bool CTiffReader::FetchArray(const Entry& e, std::vector<uint32_t>* out) {
  const unsigned size = TypeSize(e.type);
  const uint64_t bytes = uint64_t{e.count} * size;
  std::vector<uint8_t> raw;
  const uint8_t* p = e.value;
  if (bytes > 4) {
    if (bytes > fileSize_) return false;
    raw.resize(bytes);
    if (!ReadAt(U32(e.value), raw.data(), raw.size())) return false;
    p = raw.data();
  }
  out->resize(e.count);
  for (uint32_t i = 0; i < e.count; ++i)
    (*out)[i] = e.type == kByte ? p[i] : e.type == kShort ? U16(p + 2 * i) : U32(p + 4 * i);
  return true;
}

bool CTiffReader::FetchBytes(const Entry& e, std::string* out) {
  const uint64_t bytes = uint64_t{e.count} * TypeSize(e.type);
  if (bytes <= 4) {
    out->assign(reinterpret_cast<const char*>(e.value), bytes);
    return true;
  }
  if (bytes > fileSize_) return false;
  std::string s(bytes, '\0');
  if (!ReadAt(U32(e.value), s.data(), s.size())) return false;
  *out = std::move(s);
  return true;
}

int CTiffReader::ReadDirectory() {
  uint8_t countBytes[2];
  if (!ReadAt(nextIfd_, countBytes, 2)) return kIoError;
  const uint16_t n = U16(countBytes);
  std::vector<uint8_t> raw(size_t{n} * 12 + 4);
  if (!ReadAt(uint64_t{nextIfd_} + 2, raw.data(), raw.size())) return kIoError;
  std::vector<Entry> entries(n);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* p = raw.data() + 12 * i;
    entries[i] = {U16(p), U16(p + 2), U32(p + 4), {p[8], p[9], p[10], p[11]}};
  }
  nextIfd_ = U32(raw.data() + 12 * n);

  Fields f;
  for (const Entry& e : entries)
    if (int rc = Interpret(e, &f)) return rc;
  // Without SamplesPerPixel a file has one sample per pixel.
  if (!f.haveSamplesPerPixel) info_.samplesPerPixel = 1;
  // One BitsPerSample value stands for every sample; otherwise there is one per sample.
  if (const size_t n = f.bitsPerSample.size()) {
    if (n != 1 && n != info_.samplesPerPixel) return kUnsupported;
    for (uint32_t i = 0; i < 3; ++i)
      info_.bitsPerSample[i] = i >= info_.samplesPerPixel ? 0 : f.bitsPerSample[n == 1 ? 0 : i];
  }

  // What the rows of this reader cannot be read from: refused here, never guessed at.
  if (info_.width == 0 || info_.height == 0 || stripOffsets_.empty()) return kUnsupported;
  if (info_.compression != 0 && info_.compression != 1) return kUnsupported;
  if (f.planar != 1 && !(f.planar == 2 && info_.samplesPerPixel == 1)) return kUnsupported;
  // Bits in reversed order within a byte, and samples that are not unsigned integers.
  if (f.fillOrder != 1) return kUnsupported;
  for (uint32_t format : f.sampleFormat)
    if (format != 1) return kUnsupported;
  // Without RowsPerStrip (or with 0) the whole image is one strip.
  if (!f.haveRowsPerStrip || rowsPerStrip_ == 0) rowsPerStrip_ = info_.height;

  uint32_t bits = 0;
  for (uint32_t i = 0; i < std::min<uint32_t>(info_.samplesPerPixel, 3); ++i) bits += info_.bitsPerSample[i];
  info_.bytesPerPixel = static_cast<uint16_t>((bits + 7) / 8);
  const uint64_t rowBytes = uint64_t{info_.width} * info_.bytesPerPixel;
  if (rowBytes == 0 || rowBytes > kMaxRowBytes) return kUnsupported;
  rowBytes_ = static_cast<size_t>(rowBytes);
  Rewind();
  return 0;
}

int CTiffReader::Interpret(const Entry& e, Fields* f) {
  const bool isUnsigned = e.type == kByte || e.type == kShort || e.type == kLong;
  // One unsigned value, in any of the three integer types.
  const auto single = [&](uint32_t* out) {
    if (!isUnsigned || e.count != 1) return false;
    *out = e.type == kByte ? e.value[0] : e.type == kShort ? U16(e.value) : U32(e.value);
    return true;
  };
  uint32_t v = 0;
  switch (e.tag) {
    case 256:
      if (!single(&info_.width)) return kUnsupported;
      break;
    case 257:
      if (!single(&info_.height)) return kUnsupported;
      break;
    case 258:
    case 339: {  // BitsPerSample, SampleFormat: one value per sample (or one for all)
      if (!isUnsigned || e.count == 0) return kUnsupported;
      std::vector<uint32_t>& values = e.tag == 258 ? f->bitsPerSample : f->sampleFormat;
      try {
        if (!FetchArray(e, &values)) return kUnsupported;
      } catch (const std::bad_alloc&) {
        return kOutOfMemory;
      }
      break;
    }
    case 259:
      if (!single(&v)) return kUnsupported;
      info_.compression = static_cast<uint16_t>(v);
      break;
    case 262:
      if (!single(&v)) return kUnsupported;
      info_.photometric = static_cast<uint8_t>(v);
      break;
    case 266:
      if (!single(&f->fillOrder)) return kUnsupported;
      break;
    case 269:
    case 270:
    case 271:
    case 272:
      FetchBytes(e, &texts_[e.tag - 269]);
      break;
    case 273:
    case 279: {
      if (!isUnsigned || e.count == 0) return kUnsupported;
      std::vector<uint32_t> values;
      try {
        // Arrays that cannot be fetched stay empty: the row reads then fail.
        if (!FetchArray(e, &values)) values.clear();
      } catch (const std::bad_alloc&) {
        return kOutOfMemory;
      }
      if (e.tag == 273) {
        stripOffsets_ = std::move(values);
      } else {
        haveByteCounts_ = true;
        largestByteCount_ = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
        stripByteCounts_ = std::move(values);
      }
      break;
    }
    case 277:
      if (!single(&info_.samplesPerPixel)) return kUnsupported;
      f->haveSamplesPerPixel = true;
      break;
    case 278:
      if (!single(&rowsPerStrip_)) return kUnsupported;
      f->haveRowsPerStrip = true;
      break;
    case 282:
    case 283: {
      uint8_t r[8];
      if (e.type == kRational && e.count == 1 && ReadAt(U32(e.value), r, sizeof r)) {
        uint32_t* out = e.tag == 282 ? info_.xResolution : info_.yResolution;
        out[0] = U32(r);
        out[1] = U32(r + 4);
      }
      break;
    }
    case 284:
      // The layout of the pixels: a form that cannot be read is no guess at chunky pixels.
      if (!single(&f->planar)) return kUnsupported;
      break;
    case 296:
      if (single(&v)) info_.resolutionUnit = static_cast<uint16_t>(v);
      break;
    default:
      break;
  }
  return 0;
}

void CTiffReader::Rewind() {
  nextRow_ = 0;
}

void CTiffReader::SwapSamples(uint8_t* rows, uint32_t count) const {
  const size_t pixels = size_t{count} * info_.width;
  if (info_.bytesPerPixel == 2 || (info_.bytesPerPixel == 6 && info_.bitsPerSample[1] == 16)) {
    for (size_t i = 0, n = pixels * info_.bytesPerPixel; i < n; i += 2) std::swap(rows[i], rows[i + 1]);
    return;
  }
  // Mixed depths: only the 16-bit samples are turned.
  const uint32_t samples = std::min<uint32_t>(info_.samplesPerPixel, 3);
  for (size_t px = 0; px < pixels; ++px) {
    uint8_t* p = rows + px * info_.bytesPerPixel;
    for (uint32_t s = 0; s < samples; ++s) {
      if (info_.bitsPerSample[s] == 16) std::swap(p[0], p[1]);
      p += info_.bitsPerSample[s] / 8;
    }
  }
}

int CTiffReader::ReadRows(void* buffer, uint32_t* count) {
  if (!file_ || !count) return kIoError;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint32_t wanted = std::min(*count, info_.height - std::min(nextRow_, info_.height));
  uint32_t done = 0;
  *count = 0;
  while (done < wanted) {
    const uint32_t strip = nextRow_ / rowsPerStrip_;
    // The strip must be in both arrays. Its byte count is not held against the rows (as libtiff,
    // which reads a file whose RowsPerStrip was lost as one strip); the file's end is.
    if (strip >= stripOffsets_.size() || (haveByteCounts_ && strip >= stripByteCounts_.size())) return kIoError;
    const uint32_t rowInStrip = nextRow_ - strip * rowsPerStrip_;
    const uint32_t n = std::min(wanted - done, rowsPerStrip_ - rowInStrip);
    const uint64_t bytes = uint64_t{n} * rowBytes_;
    const uint64_t start = uint64_t{rowInStrip} * rowBytes_;
    if (!ReadAt(stripOffsets_[strip] + start, out, bytes)) return kIoError;
    if (!littleEndian_) SwapSamples(out, n);
    out += bytes;
    done += n;
    nextRow_ += n;
    *count = done;
  }
  return 0;
}

int CTiffReader::ReadRowsAt(void* buffer, uint32_t row, uint32_t* count) {
  if (!file_ || !count) return kIoError;
  if (row >= info_.height) return kOutOfMemory;
  *count = std::min(*count, info_.height - row);
  const uint32_t saved = nextRow_;
  nextRow_ = row;
  int rc = ReadRows(buffer, count);
  nextRow_ = saved;  // a failed read leaves the sequential position where it was, too
  return rc;
}
