#include "composite_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "tiff/tiff_writer.h"

namespace {

constexpr uint16_t kResolutionInch = 2;

bool SameFile(const char* a, const struct stat& b) {
  struct stat sa;
  return stat(a, &sa) == 0 && sa.st_dev == b.st_dev && sa.st_ino == b.st_ino;
}

// Bits of the sample that a source gives its channel: a grey source's only sample, an RGB
// source's own channel.
uint32_t ChannelBits(const TiffImageInfo& info, int channel) {
  return info.bitsPerSample[info.samplesPerPixel == 1 ? 0 : channel];
}

}  // namespace

bool IsAcceptedSource(const TiffImageInfo& info) {
  if (info.samplesPerPixel != 1 && info.samplesPerPixel != 3) return false;
  if (info.compression != 1 || info.photometric > 2) return false;
  for (uint32_t i = 0; i < info.samplesPerPixel; ++i)
    if (info.bitsPerSample[i] != 8 && info.bitsPerSample[i] != 16) return false;
  return true;
}

uint32_t CCompositeBuilder::SourceIndex(uint32_t outputIndex, uint32_t sourceSize, uint32_t outputSize) {
  // trunc(index x source size / output size) in whole numbers: exact at every size, where a float
  // scale is off by several pixels beyond 2^24.
  const uint64_t index = uint64_t{outputIndex} * sourceSize / outputSize;
  return static_cast<uint32_t>(std::min<uint64_t>(index, sourceSize - 1));
}

void CCompositeBuilder::FillMissingInfo(const TiffImageInfo* info[3]) {
  const TiffImageInfo* first = info[0] ? info[0] : info[1] ? info[1] : info[2];
  for (int c = 0; c < 3; ++c)
    if (!info[c]) info[c] = first;
}

int CCompositeBuilder::Fail(Failure failure, int channel) {
  failure_ = failure;
  failedChannel_ = channel;
  return 1;
}

int CCompositeBuilder::BuildComposite(const char* red, const char* green, const char* blue, const char* out) {
  failure_ = Failure::kNone;
  failedChannel_ = -1;
  const char* paths[3] = {red, green, blue};
  for (auto& p : paths)
    if (p && !*p) p = nullptr;  // an empty path counts as no source
  if (!paths[0] && !paths[1] && !paths[2]) return Fail(Failure::kNoSource);
  if (!out || !*out) return Fail(Failure::kNoSource);
  try {
    return Build(paths, out);
  } catch (const std::bad_alloc&) {
    return Fail(Failure::kSource);
  }
}

int CCompositeBuilder::Build(const char* const paths[3], const char* out) {
  std::unique_ptr<CTiffReader> readers[3];
  const TiffImageInfo* info[3] = {nullptr, nullptr, nullptr};
  struct stat outStat;
  const bool outExists = stat(out, &outStat) == 0;
  for (int c = 0; c < 3; ++c) {
    if (!paths[c]) continue;
    // Writing over a source would destroy it while it is read.
    if (outExists && SameFile(paths[c], outStat)) return Fail(Failure::kOutputIsSource, c);
    readers[c] = std::make_unique<CTiffReader>();
    if (readers[c]->Open(paths[c]) != 0) return Fail(Failure::kSource, c);
    info[c] = readers[c]->GetInfo();
  }
  FillMissingInfo(info);
  for (int c = 0; c < 3; ++c)
    if (readers[c] && !IsAcceptedSource(*info[c])) return Fail(Failure::kSource, c);

  uint32_t bits = std::min({ChannelBits(*info[0], 0), ChannelBits(*info[1], 1), ChannelBits(*info[2], 2)});
  outputBytesPerPixel_ = static_cast<uint16_t>(bits * 3 / 8);
  if (outputBytesPerPixel_ != 3 && outputBytesPerPixel_ != 6) return Fail(Failure::kSource);

  uint32_t width = UINT32_MAX, height = UINT32_MAX;
  for (int c = 0; c < 3; ++c)
    if (readers[c]) {
      width = std::min(width, info[c]->width);
      height = std::min(height, info[c]->height);
    }
  outputWidth_ = static_cast<int>(width);  // the reader bounds widths far below INT_MAX

  std::vector<uint8_t> rows[3];
  std::vector<uint8_t> outRow(size_t{width} * outputBytesPerPixel_, 0);
  for (int c = 0; c < 3; ++c) {
    sourcePixelBytes_[c] = info[c]->bytesPerPixel;
    sampleBytes_[c] = ChannelBits(*info[c], c) / 8;
    sampleOffset_[c] = 0;
    if (info[c]->samplesPerPixel == 3)
      for (int k = 0; k < c; ++k) sampleOffset_[c] += info[c]->bitsPerSample[k] / 8;
    // Column of the source pixel of every output pixel; never past the source's last pixel.
    sourceColumn_[c].resize(width);
    for (uint32_t x = 0; x < width; ++x) sourceColumn_[c][x] = SourceIndex(x, info[c]->width, width);
    if (readers[c]) rows[c].assign(readers[c]->RowBytes(), 0);
  }

  auto writer = std::make_unique<CTiffFileWriter>(
      out, outputBytesPerPixel_ == 3 ? CTiffFileWriter::kRgb8 : CTiffFileWriter::kRgb16);
  if (writer->Error() != 0 ||
      writer->AddImage(width, height, 0, 0, nullptr, nullptr, nullptr, nullptr, kResolutionInch, 0) != 0)
    return Fail(Failure::kWrite);  // the writer removes its new file

  // A read error leaves no partial file behind, and an earlier file of that name as it was.
  const auto discard = [&](int channel) {
    writer->Discard();
    return Fail(Failure::kSource, channel);
  };
  int64_t rowInBuffer[3] = {-1, -1, -1};
  for (int c = 0; c < 3; ++c)
    if (readers[c]) readers[c]->Rewind();
  for (uint32_t y = 0; y < height; ++y) {
    for (int c = 0; c < 3; ++c) {
      if (!readers[c]) continue;
      const int64_t sy = SourceIndex(y, info[c]->height, height);
      while (rowInBuffer[c] < sy) {  // rows between are read and dropped
        uint32_t one = 1;
        if (readers[c]->ReadRows(rows[c].data(), &one) != 0 || one != 1) return discard(c);
        ++rowInBuffer[c];
      }
    }
    MergeRow(readers[0] ? rows[0].data() : nullptr, readers[1] ? rows[1].data() : nullptr,
             readers[2] ? rows[2].data() : nullptr, outRow.data());
    if (writer->WriteData(outRow.data(), outRow.size()) != 0)
      return Fail(Failure::kWrite);  // the writer removes its new file
  }
  writer->Close();
  return writer->Error() == 0 ? 0 : Fail(Failure::kWrite);
}

int CCompositeBuilder::MergeRow(const uint8_t* rowR, const uint8_t* rowG, const uint8_t* rowB, uint8_t* out) const {
  if (outputBytesPerPixel_ != 3 && outputBytesPerPixel_ != 6) return 1;
  const uint8_t* rows[3] = {rowR, rowG, rowB};
  const bool wide = outputBytesPerPixel_ == 6;
  const size_t width = static_cast<size_t>(outputWidth_);
  for (int c = 0; c < 3; ++c) {
    uint8_t* o = out + (wide ? 2 * c : c);
    const uint8_t* row = rows[c];
    if (!row) {
      for (size_t x = 0; x < width; ++x, o += outputBytesPerPixel_) {
        o[0] = 0;
        if (wide) o[1] = 0;
      }
      continue;
    }
    const uint32_t* column = sourceColumn_[c].data();
    const uint8_t* base = row + sampleOffset_[c];
    const unsigned step = sourcePixelBytes_[c];
    if (wide) {  // every source is 16-bit: both bytes of the sample
      for (size_t x = 0; x < width; ++x, o += 6) std::memcpy(o, base + size_t{column[x]} * step, 2);
    } else {  // 8-bit output: the sample, or the high byte of a 16-bit sample
      const unsigned high = sampleBytes_[c] - 1;
      for (size_t x = 0; x < width; ++x, o += 3) o[0] = base[size_t{column[x]} * step + high];
    }
  }
  return 0;
}
