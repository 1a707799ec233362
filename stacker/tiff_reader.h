// CTiffReader: the colour stacking tool's reader of baseline, uncompressed TIFF files of either
// byte order. Only the first image (IFD) of a file is used; rows are delivered in file order with
// 16-bit samples in host order. Unsigned integer tags are read as BYTE, SHORT or LONG, as TIFF
// asks of readers; a file without SamplesPerPixel has one sample per pixel.
//
// Result codes (0 success):
//   1 unsupported file or tag form (also: compressed or planar files, bits filled from the low end
//     of a byte (FillOrder 2), samples other than unsigned integers, no strips, empty images)
//   2 out of memory, or a row beyond the image (ReadRowsAt)
//   3 input/output error: missing or unreadable file, truncated data, strips that do not hold
//     the rows asked for
//   4 no further image
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct TiffImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t xResolution[2] = {0, 0};  // numerator, denominator
  uint32_t yResolution[2] = {0, 0};
  uint16_t resolutionUnit = 0;
  uint8_t photometric = 0;  // low byte of PhotometricInterpretation
  uint32_t samplesPerPixel = 0;
  uint32_t bitsPerSample[3] = {0, 0, 0};
  uint16_t bytesPerPixel = 0;
  uint16_t compression = 0;  // 0 when the tag is absent
};

class CTiffReader {
 public:
  enum : int { kUnsupported = 1, kOutOfMemory = 2, kIoError = 3, kNoFurtherImage = 4 };

  CTiffReader() = default;
  virtual ~CTiffReader();
  CTiffReader(const CTiffReader&) = delete;
  CTiffReader& operator=(const CTiffReader&) = delete;

  // Opens the file and reads its first image's description. Returns 0 or the code.
  int Open(const char* path);
  // The same on a stream opened for reading; the reader closes it.
  int OpenStream(FILE* stream);

  // The image description, or null when no file is open.
  const TiffImageInfo* GetInfo() const { return file_ ? &info_ : nullptr; }
  // Bytes of one row: width x bytes per pixel.
  size_t RowBytes() const { return rowBytes_; }

  // The next sequential read starts at row 0 again.
  void Rewind();
  // Reads up to *count rows from the next row on into buffer (RowBytes() each); *count gets the
  // rows delivered. Returns 0 or 3.
  int ReadRows(void* buffer, uint32_t* count);
  // Reads up to *count rows from row on (cut at the last row) without moving the sequential
  // position. Returns 0, 2 for a row beyond the image, or 3.
  int ReadRowsAt(void* buffer, uint32_t row, uint32_t* count);
  // Closes the file and frees the arrays.
  void Close();

  const std::string& DocumentName() const { return texts_[0]; }
  const std::string& ImageDescription() const { return texts_[1]; }
  const std::string& Make() const { return texts_[2]; }
  const std::string& Model() const { return texts_[3]; }
  uint32_t StripCount() const { return static_cast<uint32_t>(stripOffsets_.size()); }
  uint32_t RowsPerStrip() const { return rowsPerStrip_; }
  uint32_t LargestStripByteCount() const { return largestByteCount_; }

 private:
  struct Entry;
  // Fields of the directory that decide how the rows are read, besides TiffImageInfo.
  struct Fields {
    bool haveRowsPerStrip = false;
    bool haveSamplesPerPixel = false;
    uint32_t planar = 1;
    uint32_t fillOrder = 1;
    std::vector<uint32_t> bitsPerSample;  // as the file gives them
    std::vector<uint32_t> sampleFormat;   // empty: unsigned integers
  };
  int ReadHeaderAndDirectory();
  int ReadDirectory();
  int Interpret(const Entry& e, Fields* f);
  bool ReadAt(uint64_t offset, void* out, size_t size);
  bool FetchArray(const Entry& e, std::vector<uint32_t>* out);
  bool FetchBytes(const Entry& e, std::string* out);
  uint16_t U16(const uint8_t* p) const;
  uint32_t U32(const uint8_t* p) const;
  void SwapSamples(uint8_t* rows, uint32_t count) const;

  FILE* file_ = nullptr;
  uint64_t fileSize_ = 0;
  uint64_t filePos_ = 0;  // where the stream stands, so that sequential reads need no seek
  bool littleEndian_ = true;
  TiffImageInfo info_;
  std::string texts_[4];
  std::vector<uint32_t> stripOffsets_;
  std::vector<uint32_t> stripByteCounts_;
  bool haveByteCounts_ = false;
  uint32_t largestByteCount_ = 0;
  uint32_t rowsPerStrip_ = 0;
  uint32_t nextIfd_ = 0;
  size_t rowBytes_ = 0;
  uint32_t nextRow_ = 0;
};
