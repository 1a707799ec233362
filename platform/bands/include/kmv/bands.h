// Row bands over a small pool of threads.
//
// An image kernel whose output rows depend only on its input splits the rows into consecutive
// bands; each band primes its own work rows (the rows its windows reach above its first row) and
// writes its own output rows, so that the result is the same byte for byte whatever the number of
// threads. The caller's thread takes bands too and is the only one that reports progress.
//
// The number of threads follows the machine: the processors this process may run on, or the
// environment variable KMV_THREADS (1..64) when it is set; SetBandThreads overrides both.
#pragma once

#include <cstddef>
#include <functional>

namespace kmv {

class BandRun;

// Threads a run of bands uses (at least 1).
unsigned BandThreads();
// Overrides the thread count (0: back to KMV_THREADS and the machine). Returns the previous
// override (0 when there was none).
unsigned SetBandThreads(unsigned threads);

// Sets the thread count for as long as it lives (tests and benchmarks).
class ScopedBandThreads {
 public:
  explicit ScopedBandThreads(unsigned threads) : was_(SetBandThreads(threads)) {}
  ~ScopedBandThreads() { SetBandThreads(was_); }
  ScopedBandThreads(const ScopedBandThreads&) = delete;
  ScopedBandThreads& operator=(const ScopedBandThreads&) = delete;

 private:
  unsigned was_;
};

// One band's rows [first, last), processed in order.
class BandRows {
 public:
  size_t first = 0, last = 0;
  // Call after each finished row; false: stop now (the run was stopped).
  bool RowDone();

 private:
  friend class BandRun;
  BandRun* run_ = nullptr;
  size_t index_ = 0;
  bool caller_ = false;
};

// Progress of a run, reported on the caller's thread only: report(rows) for rows = 0, step,
// 2 x step ... below the row count, each once and in order, as soon as every row above it is
// done. A report that returns false stops the run: rows already done stay done, bands not yet
// begun are skipped and running ones stop at their next row.
struct BandProgress {
  size_t step = 0;
  std::function<bool(size_t rowsDone)> report;
};

// Runs `work` over bands covering rows [0, rows), handed out in row order, on up to BandThreads()
// threads. Bands have at least `minRows` rows (the last may have fewer); with one thread the whole
// range is one band. Returns false when the progress report stopped the run, else true.
bool RunBands(size_t rows, size_t minRows, const std::function<void(BandRows&)>& work,
              const BandProgress* progress = nullptr);

}  // namespace kmv
