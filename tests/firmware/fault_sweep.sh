#!/usr/bin/env bash
# The whole fault sweep of both firmware downloaders: every command of a download of an outdated
# camera with every kind of fault, each followed by a second download that must repair the camera
# (tests/firmware/test_romload_sweep.cpp; the normal test run sweeps a sample of it).
#   tests/firmware/fault_sweep.sh [build folder] [parallel jobs]
# Build first (./dev test or cmake --build build). Takes about an hour on three processors; prints
# what was not repaired and exits non-zero when anything was not.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
export KMV_REGISTRY=$build/registry/tests.reg KMV_SOURCE_DIR=$root KMV_BIN_DIR=$build/bin KMV_FAULT_SWEEP=full
kinds=(busy busy_forever unit_attention hardware_error half_transfer no_answer unplugged)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# One process per downloader, kind and share of the points.
shares=4
for program in test_romload_sweep_2k test_romload_sweep_jx; do
  for kind in "${kinds[@]}"; do
    for ((i = 0; i < shares; ++i)); do echo "$program $kind $i"; done
  done
done | xargs -P "$jobs" -L 1 bash -c '
  program=$0 kind=$1 share=$2
  KMV_FAULT_SWEEP_SHARD="$share/'"$shares"'" "'"$build"'/bin/$program" --gtest_filter="*/$kind" \
    > "'"$logs"'/$program.$kind.$share.log" 2>&1 && echo "$program $kind $share: repaired" ||
    echo "$program $kind $share: NOT REPAIRED"' | sort
failed=0
for log in "$logs"/*.log; do
  if ! grep -q '\[  PASSED  \] 1 test' "$log"; then
    failed=1
    echo "== $(basename "$log" .log)"
    grep -E 'not repaired|Failure|#[0-9]+ ' "$log" | head -40
  fi
done
exit $failed
