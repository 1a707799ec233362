// Thread counts of the benchmarks: ours (the row bands) and OpenCV's, each set for one benchmark
// and put back afterwards, and told in the counter `threads`.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "kmv/bands.h"

#ifdef KMV_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

namespace kmvbench {

// The threads of "all of the machine's": what the row bands use without an override.
inline unsigned MachineThreads() {
  const kmv::ScopedBandThreads automatic(0);
  return kmv::BandThreads();
}

// Our row bands on `threads` threads (0: all of the machine's).
class OurThreads {
 public:
  OurThreads(benchmark::State& state, int64_t threads)
      : pin_(threads > 0 ? static_cast<unsigned>(threads) : MachineThreads()) {
    state.counters["threads"] = kmv::BandThreads();
  }

 private:
  kmv::ScopedBandThreads pin_;
};

#ifdef KMV_HAVE_OPENCV
// OpenCV on `threads` threads (0: all of the machine's).
class OpenCvThreads {
 public:
  OpenCvThreads(benchmark::State& state, int64_t threads) : was_(cv::getNumThreads()) {
    cv::setNumThreads(threads > 0 ? static_cast<int>(threads) : static_cast<int>(MachineThreads()));
    state.counters["threads"] = cv::getNumThreads();
  }
  ~OpenCvThreads() { cv::setNumThreads(was_); }
  OpenCvThreads(const OpenCvThreads&) = delete;
  OpenCvThreads& operator=(const OpenCvThreads&) = delete;

 private:
  int was_;
};
#endif

}  // namespace kmvbench
