#!/usr/bin/env bash
# Builds the TIFF reader's fuzz target with clang (libFuzzer, ASan, UBSan) and runs it for a
# bounded time on a seed corpus made with ImageMagick and libtiff.
#   tests/stacker/fuzz/run.sh [seconds] [build folder]     (defaults: 60, build-fuzz)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
seconds=${1:-60}
out=${2:-$root/build-fuzz}
mkdir -p "$out/corpus" "$out/artifacts"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I "$root/stacker" "$here/fuzz_tiff_reader.cpp" "$root/stacker/tiff_reader.cpp" -o "$out/fuzz_tiff_reader"

# Seeds: small files of each layout the reader knows, when the tools are there.
if command -v convert >/dev/null && command -v tiffcp >/dev/null; then
  seed=$out/corpus
  convert -size 7x5 gradient: -depth 8 -compress none "$seed/grey8.tif"
  convert -size 7x5 gradient:red-blue -depth 16 -compress none "$seed/rgb16.tif"
  tiffcp -B -r 2 "$seed/rgb16.tif" "$seed/rgb16-mm.tif"
  tiffcp -r 1 "$seed/grey8.tif" "$seed/grey8-strips.tif"
  convert -size 7x5 gradient:red-blue -depth 8 -compress none "$seed/rgb8.tif"
  tiffcp -p separate "$seed/rgb8.tif" "$seed/planar.tif"
fi

ASAN_OPTIONS=detect_leaks=1 "$out/fuzz_tiff_reader" -max_total_time="$seconds" -rss_limit_mb=2048 \
  -artifact_prefix="$out/artifacts/" "$out/corpus"
