// Composite of three 4000 x 3000 16-bit grey TIFF files: Tintpile's composite builder against
// ImageMagick's "convert a b c -combine -type TrueColor out.tif" (the same job: one RGB file),
// each a whole process on the same files: wall time, and the process's CPU time (user and system,
// all its threads) in the counter process_cpu_ms.
// Built twice: into the benchmark binary, and with KMV_STACKER_DRIVER as stacker_composite, the
// process the benchmark starts for Tintpile's side.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "composite_builder.h"

#ifdef KMV_STACKER_DRIVER

// stacker_composite red.tif green.tif blue.tif out.tif: 0 written, 1 failed.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: stacker_composite red.tif green.tif blue.tif out.tif\n");
    return 2;
  }
  CCompositeBuilder builder;
  return builder.BuildComposite(argv[1], argv[2], argv[3], argv[4]);
}

#else

#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>

#include "tiff/tiff_writer.h"

extern char** environ;

namespace {

constexpr uint32_t kWidth = 4000, kHeight = 3000;

// The three sources, written once per run into a temporary folder.
struct Sources {
  std::string dir, paths[3], out;
  bool ok = false;
  Sources() {
    char templ[] = "/tmp/kmv-bench-stacker-XXXXXX";
    if (!mkdtemp(templ)) return;
    dir = templ;
    std::vector<uint16_t> row(kWidth);
    for (int c = 0; c < 3; ++c) {
      paths[c] = dir + "/src" + std::to_string(c) + ".tif";
      CTiffFileWriter w(paths[c].c_str(), CTiffFileWriter::kGrey16);
      if (w.AddImage(kWidth, kHeight, 0, 0, nullptr, nullptr, nullptr, nullptr, 2, 0) != 0) return;
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) row[x] = static_cast<uint16_t>(x * 13 + y * 7 + c * 4099);
        if (w.WriteData(row.data(), row.size() * 2) != 0) return;
      }
    }
    out = dir + "/out.tif";
    ok = true;
  }
  ~Sources() {
    for (const auto& p : paths) unlink(p.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
  }
};

Sources& TheSources() {
  static Sources s;
  return s;
}

// Runs a program to its end, adding its CPU time (ms) to *cpu; true when it exited with 0.
bool Run(const std::vector<std::string>& argv, double* cpu) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  *cpu += ms(usage.ru_utime) + ms(usage.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the process once per iteration; the counter process_cpu_ms is its CPU time per run.
void RunProcess(benchmark::State& state, const std::vector<std::string>& argv, const char* failure) {
  double cpu = 0;
  for (auto _ : state)
    if (!Run(argv, &cpu)) return state.SkipWithError(failure);
  state.counters["process_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 6);
}

// The driver lives beside the benchmark binary.
std::string Driver() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "stacker_composite";
  std::string path(self, n);
  return path.substr(0, path.find_last_of('/') + 1) + "stacker_composite";
}

// ImageMagick's own convert (not a wrapper in front of it, when there is one).
std::string Convert() {
  return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

void BM_Composite3x16bit_Tintpile(benchmark::State& state) {
  Sources& s = TheSources();
  if (!s.ok) return state.SkipWithError("cannot write the sources");
  RunProcess(state, {Driver(), s.paths[0], s.paths[1], s.paths[2], s.out}, "stacker_composite failed");
}

void BM_Composite3x16bit_ImageMagick(benchmark::State& state) {
  Sources& s = TheSources();
  if (!s.ok) return state.SkipWithError("cannot write the sources");
  RunProcess(state, {Convert(), s.paths[0], s.paths[1], s.paths[2], "-combine", "-type", "TrueColor", s.out},
             "convert failed (is ImageMagick installed?)");
}

}  // namespace

BENCHMARK(BM_Composite3x16bit_Tintpile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Composite3x16bit_ImageMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

#endif
