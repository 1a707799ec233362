// CCompositeBuilder: one RGB TIFF file from up to three TIFF files, red samples from the first,
// green from the second, blue from the third. Sources of different sizes are scaled to the
// smallest width and height by nearest-neighbour sampling; a missing source gives a zero channel.
#pragma once

#include <cstdint>
#include <vector>

#include "tiff_reader.h"

// True for a source the tool can use: one or three samples of 8 or 16 bits, uncompressed,
// PhotometricInterpretation 0, 1 or 2.
bool IsAcceptedSource(const TiffImageInfo& info);

class CCompositeBuilder {
 public:
  // Why the last build failed.
  enum class Failure {
    kNone,
    kNoSource,        // no source, or no output path
    kSource,          // a source that cannot be read or used (FailedChannel() tells which)
    kOutputIsSource,  // the output is one of the sources
    kWrite,           // the output file could not be written
  };

  // Paths may be null or empty (no source). Returns 0 when the file was written, 1 when it failed:
  // no source, an unusable source, an output that is one of the sources, or a read or write error
  // (the new file is then removed and an earlier file of that name stays as it was). LastFailure()
  // then says which.
  int BuildComposite(const char* red, const char* green, const char* blue, const char* out);

  Failure LastFailure() const { return failure_; }
  // The channel (0 red, 1 green, 2 blue) of the source that failed, -1 when it was none.
  int FailedChannel() const { return failedChannel_; }

  // One output row from the source rows as read (null: a missing source, channel 0). Returns 0, or
  // 1 for an output depth other than 3 or 6 bytes. Set up by BuildComposite.
  int MergeRow(const uint8_t* rowR, const uint8_t* rowG, const uint8_t* rowB, uint8_t* out) const;

  // The source pixel (column or row) of an output pixel: trunc(index x source / output size),
  // never past the source's last one. outputSize and sourceSize are at least 1.
  static uint32_t SourceIndex(uint32_t outputIndex, uint32_t sourceSize, uint32_t outputSize);

  // Gives every null pointer the first non-null one (red, then green, then blue).
  static void FillMissingInfo(const TiffImageInfo* info[3]);

 private:
  int Build(const char* const paths[3], const char* out);

  int Fail(Failure failure, int channel = -1);

  Failure failure_ = Failure::kNone;
  int failedChannel_ = -1;
  uint16_t outputBytesPerPixel_ = 0;
  int outputWidth_ = 0;
  // Per channel: where its sample starts in a source pixel, its size, and the source pixel of
  // every output column.
  unsigned sampleOffset_[3] = {0, 0, 0};
  unsigned sampleBytes_[3] = {0, 0, 0};
  unsigned sourcePixelBytes_[3] = {0, 0, 0};
  std::vector<uint32_t> sourceColumn_[3];
};
