#!/usr/bin/env bash
# Builds the fuzz targets of this folder with clang (libFuzzer, ASan, UBSan), makes each a small
# seed corpus, runs each for a bounded time and prints the executions of every target.
#   tests/fuzz/run.sh [seconds per target] [build folder] [target...]
#     defaults: 60 seconds, build-fuzz, every target
# The corpora grow in <build folder>/corpus/<target> from run to run; a finding is written to
# <build folder>/artifacts/ and makes the script fail at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
out=${2:-$root/build-fuzz}
shift $(( $# > 2 ? 2 : $# ))
mkdir -p "$out"
out=$(cd "$out" && pwd)

CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKMV_SANITIZE=ON \
  -DKMV_FUZZ=ON -DKMV_GUI=OFF -DKMV_TESTS=OFF -DKMV_BENCH=OFF >/dev/null
cmake --build "$out" --target fuzz_targets -j "$(nproc 2>/dev/null || echo 2)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_profile fuzz_registry fuzz_rc fuzz_settings fuzz_calibrations fuzz_flat_field fuzz_colour_files
    fuzz_lml fuzz_firmware_lines fuzz_sim_config fuzz_sense fuzz_tiff_reader)
fi

# Seeds: small inputs of each form, made here from the project's own files and tools.
seed() {  # seed <target> <name> <printf format and arguments...>
  local dir=$out/corpus/$1 name=$2
  shift 2
  mkdir -p "$dir"
  # shellcheck disable=SC2059
  printf "$@" >"$dir/$name"
}
copy_seed() {  # copy_seed <target> <file...>
  local dir=$out/corpus/$1
  shift
  mkdir -p "$dir"
  cp "$@" "$dir/"
}
seed fuzz_profile plain '[Section]\nKey=Value\n; a comment\n[Other]\n  Spaced = "quoted value"  \nEmpty=\n'
seed fuzz_profile bom '\xEF\xBB\xBF[Files]\r\nDefault=Settings 0\r\n0=Settings 0\r\n'
seed fuzz_registry store '[HKEY_CURRENT_USER\\Software\\Veldmark\\Tintpile\\Settings]\n@=sz:"default"\n"Image Path"=sz:"/home/lab/images"\n"ImagePreview"=dword:00000001\n"Table"=hex:00,1f,ff\n"Odd"=hex(1):41,42\n'
seed fuzz_registry classes '[HKEY_CLASSES_ROOT\\CLSID\\{40071B80-BF33-11D1-BF71-00104B291C47}\\InprocServer32]\n@=sz:"/opt/kmv/zr_RodEZ.so"\n"ThreadingModel"=sz:"Apartment"\n'
copy_seed fuzz_rc "$root/resources/stacker/Tintpile.rc" "$root/resources/shutter/"*.rc
seed fuzz_rc strings '#define IDS_A 101\nSTRINGTABLE\nBEGIN\n    IDS_A "A text"\n    102 "Another"\nEND\n'
seed fuzz_settings set '[ControlPanel]\nShutterSpeedIdx=27\nViewFinderTimeout=5\nVFROILeft=50\nVFROIRight=40\nFilmSpeed=258\n[Settings]\nBaseFileName=A name longer than sixteen\nRedOffset=3\nGreenOffset=4\nBlueOffset=-9\n'
seed fuzz_calibrations two '2       \nScope A 40x                          80.00 micron\nScope B 10x                        1234.57 mm\n'
seed fuzz_flat_field grid '3\n3\n1.000000,2.000000,3.000000,4.000000\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3,4\n1,2,3,4\n0.0000004,2,3e-3,4\n'
copy_seed fuzz_colour_files "$root/resources/kmv2/data/Matrix2K/r_bias.mtx" "$root/resources/kmv2/data/linear.lut"
copy_seed fuzz_lml "$root/resources/kmv2/data/EKMV_S.lml"
seed fuzz_firmware_lines image '\000S00F000068656C6C6F202020202000003C\r\nS11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026\r\nS9030000FC\r\n'
seed fuzz_firmware_lines list '\001300123450\t0012\t0034\r\n20054321\t0001\t0002\r\n'
seed fuzz_firmware_lines srecord '\002S11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026'
seed fuzz_firmware_lines hex '\003:10010000214601360121470136007EFE09D2190140'
copy_seed fuzz_sim_config "$root/sim/run-camera.conf"
seed fuzz_sim_config two '[camera]\nmodel = KMV 3K\nadapter = 0\ntarget = 2\n[camera]\nmodel = KMV 2K\nadapter = 1\ntarget = 4\nsti = usb\n'
seed fuzz_sense attention '\160\000\006\000\000\000\000\012\000\000\000\000\051\000\000\000\000\000'
seed fuzz_sense hardware '\160\000\004\000\000\000\000\012\000\000\000\000\200\003\000\000\000\000'
if command -v convert >/dev/null && command -v tiffcp >/dev/null; then
  dir=$out/corpus/fuzz_tiff_reader
  mkdir -p "$dir"
  convert -size 7x5 gradient: -depth 8 -compress none "$dir/grey8.tif"
  convert -size 7x5 gradient:red-blue -depth 16 -compress none "$dir/rgb16.tif"
  tiffcp -B -r 2 "$dir/rgb16.tif" "$dir/rgb16-mm.tif"
  tiffcp -r 1 "$dir/grey8.tif" "$dir/grey8-strips.tif"
  convert -size 7x5 gradient:red-blue -depth 8 -compress none "$dir/rgb8.tif"
  tiffcp -p separate "$dir/rgb8.tif" "$dir/planar.tif"
fi

mkdir -p "$out/artifacts" "$out/logs"
summary=$out/fuzz-summary.txt
: >"$summary"
failed=0
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  log=$out/logs/$t.log
  status=ok
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/bin/$t" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -timeout=20 \
    -artifact_prefix="$out/artifacts/$t-" "$out/corpus/$t" >"$log" 2>&1 || status=FAILED
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf '%-22s %12s executions  %s\n' "$t" "${runs:-?}" "$status" | tee -a "$summary"
  if [ "$status" != ok ]; then
    failed=1
    tail -n 40 "$log"
  fi
done
exit $failed
