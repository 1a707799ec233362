// CTiffFileWriter: baseline little-endian TIFF, uncompressed, chunky pixels, one 18-entry IFD per
// image, several images per file. Used by the camera application's image saving and by the colour
// stacking tool for its composites.
//
// The file goes to a path or into memory.
//
// Calling order: construct; per image AddImage, then WriteData until width x bytes per pixel x
// height bytes were given (rows top to bottom); Close once (the destructor closes as well).
//
// A file to a path is written beside its target (a temporary file in the same folder) and replaces
// the target only when Close finds no error: a failed or abandoned write leaves an earlier file of
// that name as it was.
//
// Error codes (sticky: after the first one AddImage only returns it and Close removes the new file):
//   0 none
//   1 unsupported: a kind above 3, an empty image, or an image that does not fit the 32-bit
//     offsets of a TIFF file
//   2 out of memory
//   3 file error (open, write or seek)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "winplat/atomic_file.h"

class CTiffFileWriter {
 public:
  // Kinds: 0 RGB 8 bits per sample, 1 grey 8 bits, 2 RGB 16 bits per sample, 3 grey 16 bits.
  enum : uint8_t { kRgb8 = 0, kGrey8 = 1, kRgb16 = 2, kGrey16 = 3 };
  static constexpr uint32_t kDefaultStripBytes = 8192;

  // Opens the new file for path and writes the header; Error() tells whether that worked. A kind
  // above 3 gives error 1 and creates no file.
  CTiffFileWriter(const char* path, int kind);
  // Writes the file into memory: *memory receives its bytes (emptied when an error was recorded).
  CTiffFileWriter(std::vector<uint8_t>* memory, int kind);
  virtual ~CTiffFileWriter();
  CTiffFileWriter(const CTiffFileWriter&) = delete;
  CTiffFileWriter& operator=(const CTiffFileWriter&) = delete;

  // Starts the next image: writes its IFD block and links it from the previous image's IFD. Texts
  // may be null (written as empty texts). maxStripBytes 0 means kDefaultStripBytes. A resolution
  // of 0 in either direction means none: ResolutionUnit 1 (no unit) with 1/1 is written instead.
  // Returns 0 or the error code.
  virtual int AddImage(uint32_t width, uint32_t height, uint32_t xDpi, uint32_t yDpi, const char* documentName,
                       const char* imageDescription, const char* make, const char* model, uint16_t resolutionUnit,
                       uint32_t maxStripBytes);
  // Appends pixel bytes of the current image. Returns 0, or 3 after a short write.
  virtual int WriteData(const void* bytes, size_t count);
  // Closes the new file and, when no error was recorded, puts it in place of path (a failure to do
  // so is error 3); otherwise removes it (in memory: empties it).
  void Close();
  // Removes the new file without putting it in place (a write that cannot be completed).
  void Discard();

  int Error() const { return error_; }
  // Bytes per pixel of a kind: 3, 1, 6, 2 (0 for an unknown kind).
  static unsigned BytesPerPixel(int kind);

 private:
  bool Put(const void* bytes, size_t count);
  // Writes bytes at a position before the current one (the link to the next IFD).
  bool Patch(uint64_t position, const void* bytes, size_t count);

  uint8_t kind_;
  std::unique_ptr<winplat::FileReplacement> replacement_;
  FILE* file_ = nullptr;  // the replacement's stream
  std::vector<uint8_t>* memory_ = nullptr;
  uint8_t error_ = 0;
  uint64_t nextIfdField_ = 0;  // file position of the last IFD's next-IFD offset; 0 before the first image
  uint64_t position_ = 0;      // file position as counted by the writer
};
