// Line conversion of the earlier models: stripe expansion, chroma median, size, colour correction
// and sharpening.
#include "camera/line_conversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "camera/color_processing.h"
#include "camera/result.h"

namespace {

// Turns camera lines of red, green and blue triplets into finished RGB lines.
// RXT_SetupLineConversion checks the request and sizes the buffers of the single g_converter.
// RXT_ConvertLines then expands each line it uses to three pixels per triplet, smooths the colour
// differences in the base and double modes, and averages, interpolates or picks pixels to reach
// the output width. 8-bit output can finally be colour corrected and sharpened. The double mode
// carries the last line over to the next call, so blocks must arrive in picture order. After
// RXT_FreeLineConversion a new setup is needed.
struct ThirdTable {
  uint8_t v[766];
  ThirdTable() {
    // The 766 entries cover the sums 0 to 765, three times 255. Adding 0.5 before the cut rounds
    // to nearest: 2 gives 1.17 and becomes 1, while 1 gives 0.83 and becomes 0.
    for (int i = 0; i < 766; ++i) v[i] = static_cast<uint8_t>(i / 3.0 + 0.5);
  }
};
const ThirdTable g_third;

// Division by 3 of a weighted sum of two samples: 8-bit rounded through the table, 16-bit truncated.
inline uint8_t Third(const uint8_t*, int sum) {
  return g_third.v[sum];
}
// The unnamed pointer only selects the overload by sample type. The largest sum, 3 x 65535 =
// 196605, fits an int.
inline uint16_t Third(const uint16_t*, int sum) {
  return static_cast<uint16_t>(sum / 3);
}

// Each triplet yields three pixels: red is kept at the first, green at the second, blue at the
// third, and the other six values are interpolated. `out` needs room for 3 * width + 1 pixels,
// because the last pixel is written twice.
template <typename T>
void Expand(const T* in, size_t width, T* out) {
  // Without triplets the closing copy would read in front of `out`.
  if (width == 0) return;
  for (size_t k = 0; k < width; ++k) {
    const T* t = in + 3 * k;
    const T* before = k > 0 ? t - 3 : t;  // a missing neighbour is the sample itself
    const T* after = k + 1 < width ? t + 3 : t;
    const int r = t[0], g = t[1], b = t[2];
    T* o = out + 9 * k;
    o[0] = t[0];
    // The nearer sample of a colour counts double. Green lies one pixel away in this triplet and
    // two away in the previous one, so 40 before and 100 here give 240 / 3 = 80.
    o[1] = Third(in, before[1] + 2 * g);
    o[2] = Third(in, 2 * before[2] + b);
    o[3] = Third(in, 2 * r + after[0]);
    o[4] = t[1];
    o[5] = Third(in, before[2] + 2 * b);
    o[6] = Third(in, r + 2 * after[0]);
    o[7] = Third(in, 2 * g + after[1]);
    o[8] = t[2];
  }
  std::memcpy(out + 9 * width, out + 9 * width - 3, 3 * sizeof(T));
}

// Nine values in ascending order as a doubly linked list between two sentinels; the ring index
// names the node that leaves the window next. Each step relinks one node instead of sorting.
class MedianList {
 public:
  static constexpr int kCount = RXT_CHROMA_WINDOW;

  // `sentinel` must exceed the magnitude of every value, now and in later calls of Replace,
  // because the walks have no other end test. `values` holds kCount entries, oldest first, as the
  // ring starts at 0.
  void Build(const int* values, int sentinel) {
    value_[kTop] = sentinel;
    value_[kBottom] = -sentinel;
    up_[kBottom] = kTop;
    down_[kTop] = kBottom;
    for (int k = 0; k < kCount; ++k) {
      value_[k] = values[k];
      int p = kBottom;
      while (value_[up_[p]] < values[k]) p = up_[p];
      Link(k, p);
    }
    ring_ = 0;
    FindMedian();
  }

  // The oldest value leaves and `v` enters.
  void Replace(int v) {
    const int k = ring_;
    ring_ = ring_ + 1 == kCount ? 0 : ring_ + 1;
    // An equal value needs no relinking: the node keeps its place, and since the ring has moved on
    // it already counts as the newest.
    if (value_[k] == v) return;
    // The walk must not start at the node being unlinked, so its upper neighbour serves when the
    // median itself leaves.
    int start = median_ != k ? median_ : up_[k];
    up_[down_[k]] = up_[k];
    down_[up_[k]] = down_[k];
    value_[k] = v;
    int p = start;
    // Either walk ends with p at or below v and the next node up at or above it, which is the gap
    // Link fills.
    if (value_[p] <= v) {
      while (value_[up_[p]] < v) p = up_[p];
    } else {
      while (value_[p] > v) p = down_[p];
    }
    Link(k, p);
    FindMedian();
  }

  int Median() const { return value_[median_]; }

 private:
  static constexpr int kTop = kCount, kBottom = kCount + 1;

  // k goes directly above p.
  void Link(int k, int p) {
    const int q = up_[p];
    up_[p] = k;
    down_[k] = p;
    up_[k] = q;
    down_[q] = k;
  }
  void FindMedian() {
    int p = down_[kTop];
    for (int i = 0; i < kCount / 2; ++i) p = down_[p];
    median_ = p;
  }

  int value_[kCount + 2];
  int up_[kCount + 2];    // towards the next larger value
  int down_[kCount + 2];  // towards the next smaller value
  int ring_ = 0;
  int median_ = 0;
};

template <typename T>
T Clamp(int v, int largest) {
  return static_cast<T>(std::clamp(v, 0, largest));
}

// Keeps one sample of each pixel and rebuilds the other two from the medians of red minus green
// and green minus blue around it. Both differences are taken for the whole line first, so
// rewritten pixels do not influence later medians. `work` needs 2 * n ints. Half a window at each
// end stays unchanged, as does a line shorter than the window.
template <typename T>
void ChromaMedian(T* px, size_t n, int* work, int largest, int sentinel) {
  constexpr size_t w = RXT_CHROMA_WINDOW, half = w / 2;
  if (n < w) return;
  int* rg = work;
  int* gb = work + n;
  for (size_t i = 0; i < n; ++i) {
    rg[i] = px[3 * i] - px[3 * i + 1];
    gb[i] = px[3 * i + 1] - px[3 * i + 2];
  }
  MedianList mrg, mgb;
  mrg.Build(rg, sentinel);
  mgb.Build(gb, sentinel);
  for (size_t i = half; i + half < n; ++i) {
    const int a = mrg.Median(), b = mgb.Median();
    T* p = px + 3 * i;
    // The remainder tells which sample Expand copied: 0 red, 1 green, 2 blue. With red 100 and
    // medians a = 30 and b = 5, green becomes 70 and blue 65.
    switch (i % 3) {
      case 0: {
        const int r = p[0];
        p[1] = Clamp<T>(r - a, largest);
        p[2] = Clamp<T>(r - a - b, largest);
        break;
      }
      case 1: {
        const int g = p[1];
        p[0] = Clamp<T>(g + a, largest);
        p[2] = Clamp<T>(g - b, largest);
        break;
      }
      default: {
        const int bl = p[2];
        p[1] = Clamp<T>(bl + b, largest);
        p[0] = Clamp<T>(bl + b + a, largest);
        break;
      }
    }
    // After the last pixel the entering index would be n, past the end of both differences.
    if (i + half + 1 < n) {
      mrg.Replace(rg[i + half + 1]);
      mgb.Replace(gb[i + half + 1]);
    }
  }
}

template <typename T>
void InBetween(const T* p, const int* ps, const T* c, const int* cs, size_t n, T* out) {
  if (n == 0) return;
  auto rounded = [&](size_t i) {
    for (int ch = 0; ch < 3; ++ch) out[3 * i + ch] = static_cast<T>((p[3 * i + ch] + c[3 * i + ch] + 1) >> 1);
  };
  // The end pixels lack a neighbour on one side and take the vertical mean, rounded up: 10 and 11
  // give 11, where the inner pixels truncate to 10.
  rounded(0);
  if (n == 1) return;
  for (size_t i = 1; i + 1 < n; ++i) {
    int v = 0, da = 0, dl = 0;
    for (int ch = 0; ch < 3; ++ch) {
      v += std::abs(p[3 * i + ch] - c[3 * i + ch]);
      da += std::abs(p[3 * (i - 1) + ch] - c[3 * (i + 1) + ch]);
      dl += std::abs(c[3 * (i - 1) + ch] - p[3 * (i + 1) + ch]);
    }
    const int centre = (ps[i] + cs[i]) / 2;
    const int a = std::abs((cs[i + 1] + ps[i - 1]) / 2 - centre) + da;
    const int l = std::abs((ps[i + 1] + cs[i - 1]) / 2 - centre) + dl;
    const T *x, *y;
    // A diagonal must beat the vertical difference outright, and equal diagonals take the second.
    // For greys 10, 10, 200 above 200, 200, 200: v = 570, a = 0 + 570 and l = 285 + 0, so the
    // result is 200 instead of the vertical mean 105.
    if (std::min(a, l) >= v) {
      x = p + 3 * i;
      y = c + 3 * i;
    } else if (a < l) {
      x = p + 3 * (i - 1);
      y = c + 3 * (i + 1);
    } else {
      x = c + 3 * (i - 1);
      y = p + 3 * (i + 1);
    }
    for (int ch = 0; ch < 3; ++ch) out[3 * i + ch] = static_cast<T>((x[ch] + y[ch]) >> 1);
  }
  rounded(n - 1);
}

template <typename T>
void Sums(const T* line, size_t n, int* sums) {
  for (size_t i = 0; i < n; ++i) sums[i] = line[3 * i] + line[3 * i + 1] + line[3 * i + 2];
}

// The conversion of the running transfer.
class LineConverter {
 public:
  int Setup(int mode, int options, size_t inputWidth, int bytes, size_t outputWidth) {
    mode_ = mode;
    options_ = options;
    width_ = inputWidth;
    bytes_ = bytes;
    outWidth_ = outputWidth;
    expandedPixels_ = RXT_ExpandedPixels(inputWidth);
    // The first line of a new picture must not be interpolated with the last line of the one
    // before.
    havePrevious_ = false;
    const size_t sampleBytes = static_cast<size_t>(bytes);
    try {
      expanded_.assign(expandedPixels_ * 3 * sampleBytes, 0);
      work_.assign(2 * expandedPixels_, 0);
      if (mode == RXT_LINES_DOUBLE) {
        previous_.assign(outWidth_ * 3 * sampleBytes, 0);
        previousSums_.assign(outWidth_, 0);
        currentSums_.assign(outWidth_, 0);
      }
    } catch (const std::bad_alloc&) {
      // Free also leaves ready_ false, so Convert refuses after a failed setup.
      Free();
      return RXTERR_NOMEMORY;
    }
    ready_ = true;
    return 0;
  }

  void Free() {
    ready_ = false;
    std::vector<uint8_t>().swap(expanded_);
    std::vector<int>().swap(work_);
    std::vector<uint8_t>().swap(previous_);
    std::vector<int>().swap(previousSums_);
    std::vector<int>().swap(currentSums_);
  }

  bool Ready() const { return ready_; }
  size_t OutLineBytes() const { return ready_ ? outWidth_ * 3 * static_cast<size_t>(bytes_) : 0; }

  // `first` is the picture index of the block's first line. A leftover part of a step still gives
  // a line: 5 input lines in the half mode use 0, 2 and 4 and give 3.
  int Convert(uint8_t* dst, const uint8_t* in, size_t first, size_t count, size_t* outCount) {
    if (!ready_) return RXTERR_INVALIDPARAMETER;
    const size_t step = mode_ == RXT_LINES_HALF ? 2 : mode_ == RXT_LINES_QUARTER ? 4 : 1;
    const size_t inLineBytes = width_ * 3 * static_cast<size_t>(bytes_);
    const size_t outLineBytes = OutLineBytes();
    size_t written = 0;
    for (size_t j = 0; j < count; j += step) {
      const uint8_t* line = in + j * inLineBytes;
      if (bytes_ == 1)
        ConvertOne(line, first + j, dst, &written, uint8_t{});
      else
        ConvertOne(line, first + j, dst, &written, uint16_t{});
    }
    *outCount = written;
    // Both steps run on the finished 8-bit block and change only `dst`. previous_ keeps the
    // uncorrected line, so the next in-between line is not built from corrected pixels.
    if (bytes_ == 1 && written > 0) {
      if (options_ & RXT_LINEOPT_COLORCORRECT) RXT_ColorCorrectPixels(nullptr, dst, outLineBytes, written);
      if (options_ & RXT_LINEOPT_SHARPEN) RXT_SharpenLines(dst, outWidth_, written);
    }
    return 0;
  }

 private:
  template <typename T>
  void ConvertOne(const uint8_t* lineBytes, size_t index, uint8_t* dst, size_t* written, T) {
    T* e = reinterpret_cast<T*>(expanded_.data());
    RXT_ExpandStripeLine(reinterpret_cast<const T*>(lineBytes), width_, e);
    const size_t lineBytesOut = OutLineBytes();
    T* out = reinterpret_cast<T*>(dst + *written * lineBytesOut);
    switch (mode_) {
      case RXT_LINES_BASE:
        RXT_ChromaMedianLine(e, expandedPixels_, work_.data());
        for (size_t j = 0; j < outWidth_; ++j)
          for (int ch = 0; ch < 3; ++ch) out[3 * j + ch] = static_cast<T>((e[6 * j + ch] + e[6 * j + 3 + ch] + 1) >> 1);
        *written += 1;
        break;
      case RXT_LINES_DOUBLE: {
        RXT_ChromaMedianLine(e, expandedPixels_, work_.data());
        T* previous = reinterpret_cast<T*>(previous_.data());
        Sums(e, outWidth_, currentSums_.data());
        T* next = reinterpret_cast<T*>(dst + (*written + 1) * lineBytesOut);
        // A line without a predecessor is written twice, so each input line still gives two output
        // lines.
        if (index == 0 || !havePrevious_)
          std::memcpy(out, e, lineBytesOut);
        else
          RXT_MakeInBetweenLine(previous, previousSums_.data(), e, currentSums_.data(), outWidth_, out);
        std::memcpy(next, e, lineBytesOut);
        std::memcpy(previous, e, lineBytesOut);
        // Hands this line's sums on without a copy; Sums overwrites the other array for the next
        // line.
        previousSums_.swap(currentSums_);
        havePrevious_ = true;
        *written += 2;
        break;
      }
      default: {
        // These modes only pick every fourth or eighth expanded pixel, without median or
        // averaging.
        const size_t every = mode_ == RXT_LINES_HALF ? 4 : 8;
        for (size_t j = 0; j < outWidth_; ++j) std::memcpy(out + 3 * j, e + 3 * every * j, 3 * sizeof(T));
        *written += 1;
        break;
      }
    }
  }

  bool ready_ = false;
  int mode_ = 0, options_ = 0, bytes_ = 1;
  size_t width_ = 0, outWidth_ = 0, expandedPixels_ = 0;
  bool havePrevious_ = false;
  std::vector<uint8_t> expanded_;
  std::vector<int> work_;
  std::vector<uint8_t> previous_;
  std::vector<int> previousSums_, currentSums_;
};

LineConverter g_converter;

// The output line must come from pixels of the expanded line.
bool OutputFits(int mode, size_t width, size_t outWidth) {
  const size_t n = RXT_ExpandedPixels(width);
  // Comes first because outWidth - 1 would wrap around for 0.
  if (outWidth == 0) return false;
  switch (mode) {
    case RXT_LINES_BASE:
      return 2 * outWidth <= n;
    case RXT_LINES_DOUBLE:
      return outWidth <= n;
    case RXT_LINES_HALF:
      // Only the last picked pixel has to exist: of 1600 expanded pixels an output width of 400
      // needs index 1596 and fits, while 401 needs index 1600 and does not.
      return 4 * (outWidth - 1) < n;
    case RXT_LINES_QUARTER:
      return 8 * (outWidth - 1) < n;
    default:
      return false;
  }
}

}  // namespace

const uint8_t* RXT_ThirdTable() {
  return g_third.v;
}

void RXT_ExpandStripeLine(const uint8_t* triplets, size_t width, uint8_t* out) {
  Expand(triplets, width, out);
}

void RXT_ExpandStripeLine(const uint16_t* triplets, size_t width, uint16_t* out) {
  Expand(triplets, width, out);
}

void RXT_ChromaMedianLine(uint8_t* pixels, size_t n, int* work) {
  // 8-bit differences lie between -255 and 255, so 1024 is outside them, as MedianList requires.
  // The 16-bit variant uses 66000 against 65535.
  ChromaMedian(pixels, n, work, 255, 1024);
}

void RXT_ChromaMedianLine(uint16_t* pixels, size_t n, int* work) {
  ChromaMedian(pixels, n, work, RXT_LARGEST_SAMPLE16, 66000);
}

void RXT_MakeInBetweenLine(const uint8_t* previous, const int* previousSums, const uint8_t* current,
                           const int* currentSums, size_t n, uint8_t* out) {
  InBetween(previous, previousSums, current, currentSums, n, out);
}

void RXT_MakeInBetweenLine(const uint16_t* previous, const int* previousSums, const uint16_t* current,
                           const int* currentSums, size_t n, uint16_t* out) {
  InBetween(previous, previousSums, current, currentSums, n, out);
}

void RXT_SharpenLines(uint8_t* lines, size_t width, size_t count) {
  if (width < 3) return;
  for (size_t line = 0; line < count; ++line) {
    uint8_t* px = lines + line * width * 3;
    for (int ch = 0; ch < 3; ++ch) {
      int left = px[ch];  // the neighbour as it was before sharpening
      for (size_t i = 1; i + 1 < width; ++i) {
        const int v = px[3 * i + ch], right = px[3 * (i + 1) + ch];
        // Works out to about 2.2 * v - 0.6 * (left + right), so flat areas keep their level. With
        // v = 100 and both neighbours 81 it is 122.8, stored as 122. The first and last pixel of a
        // line are not changed.
        const float s = 2.9999995f * static_cast<float>(v) -
                        1.9999994f * (0.3f * static_cast<float>(left + right) + 0.4f * static_cast<float>(v));
        px[3 * i + ch] = static_cast<uint8_t>(std::clamp(s, 0.0f, 255.0f));
        left = v;
      }
    }
  }
}

int RXT_SetupLineConversion(int mode, int options, size_t inputWidth, int bytesPerSample, size_t outputWidth,
                            int window) {
  // Runs before the checks, so a refused setup leaves no conversion behind and RXT_ConvertLines
  // refuses until one succeeds.
  g_converter.Free();
  // The size of MedianList is fixed at compile time, so a positive window must match it; 0 or less
  // accepts it.
  if (window > 0 && window != RXT_CHROMA_WINDOW) return RXTERR_INVALIDPARAMETER;
  if ((options & RXT_LINEOPT_COLORCORRECT) && !RXT_IsColorProcessingLoaded()) return RXTERR_NOCOLORFILE;
  if ((bytesPerSample != 1 && bytesPerSample != 2) || !OutputFits(mode, inputWidth, outputWidth))
    return RXTERR_INVALIDPARAMETER;
  return g_converter.Setup(mode, options, inputWidth, bytesPerSample, outputWidth);
}

int RXT_ConvertLines(uint8_t* destination, const uint8_t* input, size_t first, size_t count, size_t* outCount) {
  *outCount = 0;
  return g_converter.Convert(destination, input, first, count, outCount);
}

size_t RXT_ConvertedLineBytes() {
  return g_converter.OutLineBytes();
}

void RXT_FreeLineConversion() {
  g_converter.Free();
}
