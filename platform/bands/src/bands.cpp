#include "kmv/bands.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kmv {

namespace {

constexpr unsigned kMostThreads = 64;
// Bands per thread: a few, so that a thread slowed by other work on the machine leaves its share
// to the others; few enough that the rows each band primes stay a small part of the work.
constexpr size_t kBandsPerThread = 3;

std::atomic<unsigned> g_override{0};

unsigned MachineThreads() {
  if (const char* env = std::getenv("KMV_THREADS")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(env, &end, 10);
    if (end != env && *end == 0 && n >= 1 && n <= kMostThreads) return static_cast<unsigned>(n);
  }
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return std::min<unsigned>(static_cast<unsigned>(CPU_COUNT(&set)), kMostThreads);
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

}  // namespace

// One call of RunBands: its bands, their progress and the threads that work on it.
class BandRun {
 public:
  BandRun(size_t rows, size_t bandRows, const std::function<void(BandRows&)>& work, const BandProgress* progress,
          std::mutex& lock, std::condition_variable& idle)
      : rows_(rows),
        bandRows_(bandRows),
        bands_((rows + bandRows - 1) / bandRows),
        work_(work),
        progress_(progress && progress->report ? progress : nullptr),
        done_(std::make_unique<RowCount[]>(bands_)),
        lock_(lock),
        idle_(idle) {}

  // Takes bands until none is left or the run stopped.
  void Work(bool caller) {
    for (;;) {
      if (stop_.load(std::memory_order_acquire)) return;
      const size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= bands_) return;
      BandRows band;
      band.first = i * bandRows_;
      band.last = std::min(rows_, band.first + bandRows_);
      band.run_ = this;
      band.index_ = i;
      band.caller_ = caller;
      work_(band);
      if (!caller) Notify();
    }
  }

  bool RowDone(size_t band, bool caller) {
    if (!progress_) return !stop_.load(std::memory_order_acquire);  // rows are counted for reports only
    const size_t done = done_[band].rows.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (caller)
      Report();
    else if (progress_ && progress_->step && done % progress_->step == 0)
      Notify();
    return !stop_.load(std::memory_order_acquire);
  }

  // Reports every step that the finished leading rows have reached (caller's thread only).
  void Report() {
    if (!progress_ || stop_.load(std::memory_order_acquire)) return;
    while (leading_ < bands_ && done_[leading_].rows.load(std::memory_order_acquire) == BandSize(leading_)) ++leading_;
    const size_t finished =
        leading_ < bands_ ? leading_ * bandRows_ + done_[leading_].rows.load(std::memory_order_acquire) : rows_;
    const size_t step = std::max<size_t>(progress_->step, 1);
    while (nextReport_ < rows_ && nextReport_ <= finished) {
      if (!progress_->report(nextReport_)) {
        stop_.store(true, std::memory_order_release);
        return;
      }
      nextReport_ += step;
    }
  }

  // Under the pool's lock: workers that joined and have not left yet.
  unsigned active = 0;

  bool Stopped() const { return stop_.load(std::memory_order_acquire); }

 private:
  size_t BandSize(size_t i) const { return std::min(rows_, (i + 1) * bandRows_) - i * bandRows_; }
  void Notify() {
    std::lock_guard<std::mutex> hold(lock_);
    idle_.notify_all();
  }

  const size_t rows_, bandRows_, bands_;
  const std::function<void(BandRows&)>& work_;
  const BandProgress* progress_;
  // The rows done of each band, each on a cache line of its own: the bands' threads count at once.
  struct alignas(64) RowCount {
    std::atomic<size_t> rows{0};
  };
  std::unique_ptr<RowCount[]> done_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  // Caller's thread only.
  size_t leading_ = 0, nextReport_ = 0;
  std::mutex& lock_;
  std::condition_variable& idle_;
};

bool BandRows::RowDone() {
  return run_ ? run_->RowDone(index_, caller_) : true;
}

namespace {

// The pool: threads started when a run first needs them, idle between runs, joined at exit.
class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs on the caller and up to `helpers` pool threads; false when another run holds the pool.
  bool Run(BandRun& run, unsigned helpers) {
    std::unique_lock<std::mutex> exclusive(runLock_, std::try_to_lock);
    if (!exclusive) return false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      while (threads_.size() < helpers) threads_.emplace_back([this] { Serve(); });
      job_ = &run;
      seats_ = helpers;
      ++generation_;
    }
    wake_.notify_all();
    run.Report();
    run.Work(true);
    std::unique_lock<std::mutex> hold(lock_);
    job_ = nullptr;  // no thread joins from now on
    while (run.active > 0) {
      hold.unlock();
      run.Report();
      hold.lock();
      if (run.active > 0) idle_.wait(hold);
    }
    hold.unlock();
    run.Report();
    return true;
  }

  std::mutex& Lock() { return lock_; }
  std::condition_variable& Idle() { return idle_; }

 private:
  void Serve() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return quit_ || (job_ && generation_ != seen && seats_ > 0); });
      if (quit_) return;
      seen = generation_;
      --seats_;
      BandRun* run = job_;
      ++run->active;
      hold.unlock();
      run->Work(false);
      hold.lock();
      --run->active;
      idle_.notify_all();
    }
  }

  std::mutex runLock_;
  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::vector<std::thread> threads_;
  BandRun* job_ = nullptr;
  uint64_t generation_ = 0;
  unsigned seats_ = 0;
  bool quit_ = false;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

unsigned BandThreads() {
  const unsigned o = g_override.load(std::memory_order_relaxed);
  return o ? o : MachineThreads();
}

unsigned SetBandThreads(unsigned threads) {
  return g_override.exchange(std::min(threads, kMostThreads));
}

bool RunBands(size_t rows, size_t minRows, const std::function<void(BandRows&)>& work, const BandProgress* progress) {
  if (rows == 0) return true;
  minRows = std::max<size_t>(minRows, 1);
  const size_t threads = std::min<size_t>(BandThreads(), (rows + minRows - 1) / minRows);
  Pool& pool = ThePool();
  if (threads > 1) {
    const size_t bands = std::min((rows + minRows - 1) / minRows, threads * kBandsPerThread);
    BandRun run(rows, (rows + bands - 1) / bands, work, progress, pool.Lock(), pool.Idle());
    if (pool.Run(run, static_cast<unsigned>(threads - 1))) return !run.Stopped();
  }
  // One thread (or the pool is busy with a run of its own): one band on the caller's thread.
  BandRun run(rows, rows, work, progress, pool.Lock(), pool.Idle());
  run.Report();
  run.Work(true);
  return !run.Stopped();
}

}  // namespace kmv
