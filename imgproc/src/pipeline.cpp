// The conversion: per-image tables (stage 1, 2, 3 and output) and the per-line passes over them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "iprxt_internal.h"

namespace iprxt {

namespace {

constexpr PixelFormatCode kDibCode = 792;
constexpr PixelFormatCode kGreyTripleCode = 280;

// ITU-R BT.601, row-major.
constexpr double kRgbToYcc[9] = {0.299, 0.587, 0.114, -0.169, -0.331, 0.5, 0.5, -0.419, -0.081};
constexpr double kYccToRgb[9] = {1, 0, 1.402, 1, -0.344, -0.714, 1, 1.772, 0};

// Stage-1 entries are limited so that a sum of three never overflows.
constexpr int64_t kStageOneLimit = int64_t{1} << 29;

// Low byte of the mode word.
constexpr unsigned kGreyOut = 0x11;
constexpr unsigned kGreyOutSharpen = 0x12;
constexpr unsigned kColourOut = 0x21;
constexpr unsigned kColourOutSharpen = 0x22;

// Larger requests come only from formats no camera delivers; refuse them before asking for memory.
constexpr uint64_t kLargestAllocation = uint64_t{1} << 30;

AllocateFn g_allocate = nullptr;

inline int32_t Limit(int32_t v, int32_t hi) {
  return v < 0 ? 0 : (v > hi ? hi : v);
}

template <typename Sample>
inline uint32_t ReadSample(const uint8_t* p, int k, uint32_t shift, uint32_t max) {
  uint32_t s;
  if constexpr (sizeof(Sample) == 1) {
    s = p[k];
  } else {
    uint16_t w;
    std::memcpy(&w, p + 2 * k, 2);
    s = static_cast<uint32_t>(w) >> shift;
  }
  return s < max ? s : max;  // samples above the input range would index past the tables
}

// Luminance-chroma tables carry kFractionBits more bits; entries are limited so that a sum of three
// never overflows.
constexpr int kFractionBits = 8;
constexpr int64_t kFixedLimit = int64_t{1} << 29;

inline uint16_t FixedToInternal(int32_t sum, int32_t maxL) {
  return static_cast<uint16_t>(Limit((sum + (1 << (kFractionBits - 1))) >> kFractionBits, maxL));
}

inline void Store16(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, 2);
}

uint64_t AlignUp(uint64_t v) {
  return (v + 15) & ~uint64_t{15};
}

}  // namespace

ImageFormatRecord DeriveFormat(PixelFormatCode code, uint32_t width, uint32_t height, bool msbAligned) {
  ImageFormatRecord r;
  r.code = code;
  r.width = width;
  r.lines = height;
  const uint32_t b = code & 0x7F;
  r.bytesPerPixel = b <= 8 ? 1 : (b <= 16 ? 2 : (b <= 24 ? 3 : 6));
  r.lineBytes = r.bytesPerPixel * width;
  if (code == kDibCode) {
    r.lineBytes = (r.lineBytes + 3) & ~3u;
  }
  // Grey written as three equal bytes has 8 bits per channel, not the 24 its low bits claim.
  r.bitsPerChannel = code == kGreyTripleCode ? 8 : (IsGreyCode(code) ? b : b / 3);
  r.levels = uint64_t{1} << std::min<uint32_t>(r.bitsPerChannel, 40);
  r.maxValue = r.levels - 1;
  r.shift = (msbAligned && r.bitsPerChannel > 8 && r.bitsPerChannel < 16) ? 16 - r.bitsPerChannel : 0;
  return r;
}

void SetAllocator(AllocateFn allocate) {
  g_allocate = allocate;
}

void* Allocate(size_t bytes) {
  if (bytes > kLargestAllocation) {
    return nullptr;
  }
  return g_allocate != nullptr ? g_allocate(bytes) : std::calloc(1, bytes);
}

void Conversion::Free() {
  std::free(work_);
  std::free(ringBlock_);
  work_ = nullptr;
  ringBlock_ = nullptr;
  line_ = nullptr;
  q_ = nullptr;
  std::fill(std::begin(s1_), std::end(s1_), nullptr);
  std::fill(std::begin(s2_), std::end(s2_), nullptr);
  std::fill(std::begin(c2_), std::end(c2_), nullptr);
  std::fill(std::begin(c3_), std::end(c3_), nullptr);
  std::fill(std::begin(ring_), std::end(ring_), nullptr);
  colSum_ = nullptr;
  sqSum_ = nullptr;
  gain_ = nullptr;
  sharpen_ = SharpenSettings{};
  filtering_ = false;
}

int Conversion::Initialize(const Parameters& p, const ipRxtSource& source, const ipRxtTarget& target) {
  Free();
  delivered_ = 0;
  row_ = 0;
  source_ = static_cast<const uint8_t*>(source.pixels);
  in_ = DeriveFormat(source.code, source.width, source.height, source.msbAligned != 0);
  out_ = DeriveFormat(target.code, source.width, source.height, target.msbAlign != 0);
  int64_t d =
      p.internalBitsSet ? p.internalBits : static_cast<int64_t>(std::max(in_.bitsPerChannel, out_.bitsPerChannel)) + 2;
  d_ = static_cast<int>(std::clamp<int64_t>(d, 9, 14));
  internal_ = DeriveFormat(static_cast<PixelFormatCode>(0x200 + 3 * d_), source.width, source.height, false);
  maxL_ = static_cast<int32_t>(internal_.maxValue);
  mode_ =
      (IsGreyCode(in_.code) ? 0x100 : 0x200) + (IsGreyCode(out_.code) ? 0x10 : 0x20) + (p.sharpen.level > 0 ? 2 : 1);

  // One block: internal line, output table, stage-1 tables, then the stage-2 tables (mode 0x22:
  // the luminance-chroma tables and the stage-3 tables).
  const bool ycc = (mode_ & 0xFF) == kColourOutSharpen;
  const uint64_t L = internal_.levels;
  const uint64_t lineOff = 0;
  const uint64_t qOff = AlignUp(lineOff + 6 * uint64_t{in_.width});
  const uint64_t s1Off = AlignUp(qOff + 2 * L);
  const uint64_t s1Bytes = AlignUp(4 * in_.levels);
  const uint64_t s2Off = s1Off + 9 * s1Bytes;
  const uint64_t s2Bytes = AlignUp((ycc ? 4 : 2) * L);
  const uint64_t s3Off = s2Off + 9 * s2Bytes;
  const uint64_t total = s3Off + (ycc ? 9 * s2Bytes : 0) + 32;
  work_ = Allocate(static_cast<size_t>(total));
  if (work_ == nullptr) {
    return IPRXT_ERR_NOMEM;
  }
  auto* base = static_cast<uint8_t*>(work_);
  line_ = reinterpret_cast<uint16_t*>(base + lineOff);
  q_ = reinterpret_cast<uint16_t*>(base + qOff);
  for (int k = 0; k < 9; ++k) {
    s1_[k] = reinterpret_cast<int32_t*>(base + s1Off + k * s1Bytes);
    if (ycc) {
      c2_[k] = reinterpret_cast<int32_t*>(base + s2Off + k * s2Bytes);
      c3_[k] = reinterpret_cast<int32_t*>(base + s3Off + k * s2Bytes);
    } else {
      s2_[k] = reinterpret_cast<int16_t*>(base + s2Off + k * s2Bytes);
    }
  }

  BuildStageOne(p);
  BuildOutputTable();
  if (ycc) {
    BuildLumaChroma(p);
  } else {
    BuildStageTwo(p);
  }
  const int rc = SetUpSharpening(p);
  if (rc != 0) {
    Free();
  }
  return rc;
}

void Conversion::BuildStageOne(const Parameters& p) {
  // k1 = 2^(d-8): the tables span the internal range that the stage-2 tables are indexed with.
  const double k1 = std::ldexp(1.0, d_ - 8);
  const bool swap = in_.code == kDibCode;  // B, G, R samples
  double curve[256];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      StageOneCurve(p, r * 3 + c, curve);
      ExpandCurve(curve, in_.levels, k1, -kStageOneLimit, kStageOneLimit, s1_[r * 3 + (swap ? 2 - c : c)]);
    }
  }
  if (IsGreyCode(in_.code)) {
    for (int r = 0; r < 3; ++r) {
      for (uint64_t v = 0; v < in_.levels; ++v) {
        s1_[r][v] = Limit(s1_[3 * r][v] + s1_[3 * r + 1][v] + s1_[3 * r + 2][v], maxL_);
      }
    }
  }
}

void Conversion::BuildOutputTable() {
  const double sOut = std::ldexp(1.0, static_cast<int>(out_.bitsPerChannel) - d_);
  const double a = static_cast<double>(std::min<uint64_t>(out_.maxValue << out_.shift, 0xFFFF));
  const double shift = std::ldexp(1.0, static_cast<int>(out_.shift));
  for (int32_t v = 0; v <= maxL_; ++v) {
    const double x = std::floor(v * sOut + 0.5) * shift;
    q_[v] = static_cast<uint16_t>(x >= a ? a : x);
  }
}

void Conversion::BuildStageTwo(const Parameters& p) {
  double m[9];
  if ((mode_ & 0xFF) == kColourOut) {
    std::copy(std::begin(p.colorMatrix), std::end(p.colorMatrix), m);
  } else {
    std::copy(std::begin(kRgbToYcc), std::end(kRgbToYcc), m);
  }
  const bool swapRows = (mode_ & 0xFF) == kColourOut && out_.code == kDibCode;
  int16_t expanded[1 << 14];
  for (int c = 0; c < 3; ++c) {
    ExpandToneCurve(p, c, expanded);
    for (int r = 0; r < 3; ++r) {
      int16_t* t = s2_[(swapRows ? 2 - r : r) * 3 + c];
      for (int32_t v = 0; v <= maxL_; ++v) {
        t[v] = static_cast<int16_t>(RoundLimit(expanded[v] * m[r * 3 + c], -32768, 32767));
      }
    }
  }
}

void Conversion::ExpandToneCurve(const Parameters& p, int c, int16_t* expanded) const {
  double curve[256];
  std::copy(std::begin(p.toneCurves[c]), std::end(p.toneCurves[c]), curve);
  ExpandCurve(curve, internal_.levels, std::ldexp(1.0, d_ - 8), -32768, 32767, expanded);
}

void Conversion::BuildLumaChroma(const Parameters& p) {
  const double unit = std::ldexp(1.0, kFractionBits);
  const int64_t half = static_cast<int64_t>(internal_.levels / 2);
  // Stage 2: tone curves times RGB to YCbCr. Cb and Cr are centred on L/2: the offset goes into
  // one entry of each row, so that each sum carries it once.
  int16_t expanded[1 << 14];
  for (int c = 0; c < 3; ++c) {
    ExpandToneCurve(p, c, expanded);
    for (int r = 0; r < 3; ++r) {
      const double offset = (r > 0 && c == 0) ? static_cast<double>(half) : 0.0;
      int32_t* t = c2_[r * 3 + c];
      for (int32_t v = 0; v <= maxL_; ++v) {
        t[v] = static_cast<int32_t>(
            RoundLimit((expanded[v] * kRgbToYcc[r * 3 + c] + offset) * unit, -kFixedLimit, kFixedLimit));
      }
    }
  }
  // Stage 3: back to RGB times the colour matrix, M3 = colour matrix x (YCbCr to RGB).
  double m3[9];
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) {
        s += p.colorMatrix[r * 3 + k] * kYccToRgb[k * 3 + j];
      }
      m3[r * 3 + j] = s;
    }
  }
  const bool swapRows = out_.code == kDibCode;
  for (int r = 0; r < 3; ++r) {
    const int dst = swapRows ? 2 - r : r;
    for (int32_t v = 0; v <= maxL_; ++v) {
      c3_[dst * 3][v] = static_cast<int32_t>(RoundLimit(v * m3[r * 3] * unit, -kFixedLimit, kFixedLimit));
      for (int j = 1; j < 3; ++j) {
        c3_[dst * 3 + j][v] =
            static_cast<int32_t>(RoundLimit((v - half) * m3[r * 3 + j] * unit, -kFixedLimit, kFixedLimit));
      }
    }
  }
}

namespace {

template <typename Sample>
void StageOneColour(const uint8_t* src, const ImageFormatRecord& in, int32_t* const* s, int32_t maxL, uint16_t* line) {
  const uint32_t bpp = in.bytesPerPixel;
  const uint32_t shift = in.shift;
  const auto max = static_cast<uint32_t>(in.maxValue);
  for (uint32_t i = 0; i < in.width; ++i, src += bpp, line += 3) {
    const uint32_t s0 = ReadSample<Sample>(src, 0, shift, max);
    const uint32_t s1 = ReadSample<Sample>(src, 1, shift, max);
    const uint32_t s2 = ReadSample<Sample>(src, 2, shift, max);
    line[0] = static_cast<uint16_t>(Limit(s[0][s0] + s[1][s1] + s[2][s2], maxL));
    line[1] = static_cast<uint16_t>(Limit(s[3][s0] + s[4][s1] + s[5][s2], maxL));
    line[2] = static_cast<uint16_t>(Limit(s[6][s0] + s[7][s1] + s[8][s2], maxL));
  }
}

template <typename Sample>
void StageOneGrey(const uint8_t* src, const ImageFormatRecord& in, int32_t* const* s, uint16_t* line) {
  const uint32_t bpp = in.bytesPerPixel;
  const uint32_t shift = in.shift;
  const auto max = static_cast<uint32_t>(in.maxValue);
  for (uint32_t i = 0; i < in.width; ++i, src += bpp, line += 3) {
    const uint32_t v = ReadSample<Sample>(src, 0, shift, max);
    line[0] = static_cast<uint16_t>(s[0][v]);
    line[1] = static_cast<uint16_t>(s[1][v]);
    line[2] = static_cast<uint16_t>(s[2][v]);
  }
}

}  // namespace

void Conversion::ReadLine(uint16_t* line) {
  const bool bytes = in_.bitsPerChannel <= 8;
  if (IsGreyCode(in_.code)) {
    bytes ? StageOneGrey<uint8_t>(source_, in_, s1_, line) : StageOneGrey<uint16_t>(source_, in_, s1_, line);
  } else {
    bytes ? StageOneColour<uint8_t>(source_, in_, s1_, maxL_, line)
          : StageOneColour<uint16_t>(source_, in_, s1_, maxL_, line);
  }
  source_ += in_.lineBytes;

  const uint32_t w = in_.width;
  if ((mode_ & 0xFF) == kColourOutSharpen) {
    const int32_t* const* t = c2_;
    for (uint32_t i = 0; i < w; ++i, line += 3) {
      const uint16_t i0 = line[0], i1 = line[1], i2 = line[2];
      line[0] = FixedToInternal(t[0][i0] + t[1][i1] + t[2][i2], maxL_);
      line[1] = FixedToInternal(t[3][i0] + t[4][i1] + t[5][i2], maxL_);
      line[2] = FixedToInternal(t[6][i0] + t[7][i1] + t[8][i2], maxL_);
    }
    return;
  }
  const int16_t* const* t = s2_;
  if ((mode_ & 0xF0) == 0x10) {
    for (uint32_t i = 0; i < w; ++i, line += 3) {
      line[0] = static_cast<uint16_t>(Limit(t[0][line[0]] + t[1][line[1]] + t[2][line[2]], maxL_));
    }
  } else {
    for (uint32_t i = 0; i < w; ++i, line += 3) {
      const uint16_t i0 = line[0], i1 = line[1], i2 = line[2];
      line[0] = static_cast<uint16_t>(Limit(t[0][i0] + t[1][i1] + t[2][i2], maxL_));
      line[1] = static_cast<uint16_t>(Limit(t[3][i0] + t[4][i1] + t[5][i2], maxL_));
      line[2] = static_cast<uint16_t>(Limit(t[6][i0] + t[7][i1] + t[8][i2], maxL_));
    }
  }
}

void Conversion::WriteLine(uint16_t* line, uint8_t* out) {
  const uint32_t w = in_.width;
  if ((mode_ & 0xFF) == kColourOutSharpen) {
    const int32_t* const* u = c3_;
    uint16_t* px = line;
    for (uint32_t i = 0; i < w; ++i, px += 3) {
      const uint16_t y = px[0], cb = px[1], cr = px[2];
      px[0] = FixedToInternal(u[0][y] + u[1][cb] + u[2][cr], maxL_);
      px[1] = FixedToInternal(u[3][y] + u[4][cb] + u[5][cr], maxL_);
      px[2] = FixedToInternal(u[6][y] + u[7][cb] + u[8][cr], maxL_);
    }
  }
  const uint16_t* q = q_;
  switch (out_.bytesPerPixel) {
    case 1:
      for (uint32_t i = 0; i < w; ++i) {
        out[i] = static_cast<uint8_t>(q[line[3 * i]]);
      }
      break;
    case 2:
      for (uint32_t i = 0; i < w; ++i) {
        Store16(out + 2 * i, q[line[3 * i]]);
      }
      break;
    case 3:
      if (out_.code == kGreyTripleCode) {
        for (uint32_t i = 0; i < w; ++i) {
          const auto v = static_cast<uint8_t>(q[line[3 * i]]);
          out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
        }
      } else {
        for (uint32_t i = 0; i < 3 * w; ++i) {
          out[i] = static_cast<uint8_t>(q[line[i]]);
        }
      }
      break;
    case 6:
      for (uint32_t i = 0; i < 3 * w; ++i) {
        Store16(out + 2 * i, q[line[i]]);
      }
      break;
    default:
      break;  // no other output size is written
  }
}

int Conversion::GetImageData(uint8_t* buffer, uint32_t lines) {
  if (!active() || delivered_ >= in_.lines) {
    return IPRXT_ERR_NO_MORE_LINES;
  }
  const uint32_t count = std::min(lines, in_.lines - delivered_);
  for (uint32_t k = 0; k < count; ++k, buffer += out_.lineBytes, ++delivered_) {
    if (filtering_) {
      SharpenRow(buffer);
    } else {
      ReadLine(line_);
      WriteLine(line_, buffer);
    }
  }
  return 0;
}

}  // namespace iprxt
