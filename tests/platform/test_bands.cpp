// Row bands: every row once, bands in order, progress on the caller's thread, stopping, and the
// thread count from the machine or KMV_THREADS.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kmv/bands.h"
#include "testsupport/temp_dir.h"

namespace {

// Exercises kmv::RunBands and the thread count behind it. Visits is the shared probe: its Run
// passes a callback that records each band's range and counts each row before reporting it done.
// The tests then compare the counts, the ranges and the progress reports with what the row total,
// the minimum band size and the pinned thread count allow. The last test sets KMV_THREADS and the
// explicit setting in turn to see which one decides.
struct Visits {
  explicit Visits(size_t rows) : count(std::make_unique<std::atomic<int>[]>(rows)) {
    for (size_t i = 0; i < rows; ++i) count[i] = 0;
  }
  std::unique_ptr<std::atomic<int>[]> count;
  std::mutex lock;
  // Filled under the lock, in the order bands start. The tests read it without the lock, after Run
  // has returned.
  std::vector<std::pair<size_t, size_t>> bands;

  // Runs bands over the rows, counting each row as it is done and stopping when told to.
  bool Run(size_t rows, size_t minRows, const kmv::BandProgress* progress = nullptr) {
    return kmv::RunBands(
        rows, minRows,
        [&](kmv::BandRows& band) {
          {
            std::lock_guard<std::mutex> hold(lock);
            bands.emplace_back(band.first, band.last);
          }
          for (size_t r = band.first; r < band.last; ++r) {
            // Counted before RowDone, so a progress report that covers this row already finds its
            // count at 1.
            ++count[r];
            if (!band.RowDone()) return;
          }
        },
        progress);
  }
};

}  // namespace

TEST(Bands, EveryRowOnceInBandsOfAtLeastTheMinimum) {
  struct Case {
    unsigned threads;
    // With {8, 5, 16} there are fewer rows than the minimum, so one band of 5 rows has to do.
    size_t rows, minRows;
  } cases[] = {{1, 100, 8}, {4, 100, 8}, {8, 1600, 32}, {3, 7, 1}, {8, 5, 16}, {16, 1000, 1}, {2, 1, 1}};
  for (const Case& c : cases) {
    kmv::ScopedBandThreads pin(c.threads);
    Visits v(c.rows);
    ASSERT_TRUE(v.Run(c.rows, c.minRows));
    for (size_t r = 0; r < c.rows; ++r) {
      ASSERT_EQ(v.count[r], 1) << "row " << r << " threads " << c.threads;
    }
    std::sort(v.bands.begin(), v.bands.end());
    ASSERT_FALSE(v.bands.empty());
    EXPECT_EQ(v.bands.front().first, 0u);
    EXPECT_EQ(v.bands.back().second, c.rows);
    for (size_t i = 0; i < v.bands.size(); ++i) {
      EXPECT_LT(v.bands[i].first, v.bands[i].second);
      // The last band may be shorter than the minimum, so the size is checked just for bands with
      // a successor.
      if (i + 1 < v.bands.size()) {
        EXPECT_EQ(v.bands[i].second, v.bands[i + 1].first);
        EXPECT_GE(v.bands[i].second - v.bands[i].first, c.minRows);
      }
    }
    if (c.threads == 1) {
      EXPECT_EQ(v.bands.size(), 1u);
    }
    // Rows divided by the minimum, rounded up: 100 rows of at least 8 allow (100 + 7) / 8 = 13
    // bands, whatever the thread count.
    EXPECT_LE(v.bands.size(), std::max<size_t>(1, (c.rows + c.minRows - 1) / c.minRows));
  }
}

TEST(Bands, SeveralThreadsWorkAtOnce) {
  kmv::ScopedBandThreads pin(4);
  std::atomic<int> inside{0}, most{0};
  std::atomic<bool> release{false};
  // The first band waits until a second thread is inside too (a broken pool gives up after a long
  // spin and fails).
  kmv::RunBands(400, 10, [&](kmv::BandRows& band) {
    const int now = ++inside;
    int seen = most.load();
    // Raises the maximum. A failed exchange reloads seen, so the loop ends once most is at least
    // now.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Waits on most, not inside, because most keeps its 2 even after the other thread has left.
    for (int spin = 0; spin < 50000000 && most.load() < 2 && !release.load(); ++spin) std::this_thread::yield();
    release = true;
    for (size_t r = band.first; r < band.last; ++r) band.RowDone();
    --inside;
  });
  EXPECT_GE(most.load(), 2);
}

TEST(Bands, ProgressInOrderOnTheCallersThreadAfterTheRowsAbove) {
  for (unsigned threads : {1u, 4u}) {
    kmv::ScopedBandThreads pin(threads);
    const size_t rows = 1200;
    Visits v(rows);
    std::vector<size_t> reports;
    const std::thread::id caller = std::this_thread::get_id();
    kmv::BandProgress progress;
    progress.step = 30;
    progress.report = [&](size_t done) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      for (size_t r = 0; r < done; ++r) {
        EXPECT_EQ(v.count[r], 1) << "row " << r << " before report " << done;
      }
      reports.push_back(done);
      return true;
    };
    ASSERT_TRUE(v.Run(rows, 50, &progress));
    std::vector<size_t> expected;
    // Reports come at 0, 30, up to 1170. The full 1200 is not reported.
    for (size_t r = 0; r < rows; r += 30) expected.push_back(r);
    EXPECT_EQ(reports, expected) << threads << " threads";
  }
}

TEST(Bands, AReportThatSaysNoStopsTheRun) {
  for (unsigned threads : {1u, 4u}) {
    kmv::ScopedBandThreads pin(threads);
    const size_t rows = 3000;
    Visits v(rows);
    std::vector<size_t> reports;
    kmv::BandProgress progress;
    progress.step = 30;
    progress.report = [&](size_t done) {
      reports.push_back(done);
      // Accepts 0 and 30 and refuses 60, so 60 is the last report.
      return done < 60;
    };
    EXPECT_FALSE(v.Run(rows, 100, &progress));
    EXPECT_EQ(reports, (std::vector<size_t>{0, 30, 60})) << threads << " threads";
    for (size_t r = 0; r < 60; ++r) {
      EXPECT_EQ(v.count[r], 1) << r;
    }
    // One thread makes the rows in order and stops right there; with more, rows of other bands
    // may be done already.
    size_t visited = 0;
    for (size_t r = 0; r < rows; ++r) visited += static_cast<size_t>(v.count[r]);
    if (threads == 1) {
      EXPECT_EQ(visited, 60u);
    }
  }
}

TEST(Bands, ThreadCountFromTheEnvironmentOrTheMachine) {
  kmv::ScopedBandThreads automatic(0);
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // Counts the processors this process may run on, not those installed, and caps them at 64.
  const unsigned machine = std::min(64u, static_cast<unsigned>(CPU_COUNT(&set)));
  {
    testsupport::ScopedEnv env("KMV_THREADS", std::nullopt);
    EXPECT_EQ(kmv::BandThreads(), machine);
  }
  struct Case {
    // Text that is not wholly a number from 1 to 64 is ignored: "4x" does not count as 4.
    const char* value;
    unsigned threads;  // 0: the machine's
  } cases[] = {{"3", 3}, {"1", 1}, {"64", 64}, {"0", 0}, {"65", 0}, {"two", 0}, {"4x", 0}, {"", 0}};
  for (const Case& c : cases) {
    testsupport::ScopedEnv env("KMV_THREADS", std::string(c.value));
    EXPECT_EQ(kmv::BandThreads(), c.threads ? c.threads : machine) << c.value;
  }
  testsupport::ScopedEnv env("KMV_THREADS", std::string("5"));
  // SetBandThreads returns the setting it replaces. A nonzero setting wins over the variable's 5,
  // and 0 hands the choice back to it.
  EXPECT_EQ(kmv::SetBandThreads(2), 0u);
  EXPECT_EQ(kmv::BandThreads(), 2u);
  EXPECT_EQ(kmv::SetBandThreads(0), 2u);
  EXPECT_EQ(kmv::BandThreads(), 5u);
}
