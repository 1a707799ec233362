#!/usr/bin/env python3
"""Ratios of one run of bench_kmv: ours against the outside peer measured beside it.

Reads the JSON that bench_kmv wrote with --benchmark_repetitions and random interleaving, pairs
the repetitions of the two sides round by round and prints the median of the per-round ratios of
their real times, with the goal beside it. Usage: ratios.py bench.json [load-before load-after]
"""
import json
import os
import statistics
import sys

# (what is compared, ours, the peer, goal: the ratio must be at most this[, the measure: a counter
# instead of the real time])
COMPARISONS = [
    ("demosaic 2000x1600 -> 48-bit, 1 thread : OpenCV edge-aware, 1 thread",
     "BM_Camera_DemosaicFull48/vector:1/threads:1", "BM_Camera_OpenCV_Bayer16/edgeaware:1/threads:1", 1.0),
    ("demosaic, all cores : OpenCV edge-aware, 1 thread",
     "BM_Camera_DemosaicFull48/vector:1/threads:0", "BM_Camera_OpenCV_Bayer16/edgeaware:1/threads:1", 0.3),
    ("demosaic, all cores : OpenCV edge-aware, all cores",
     "BM_Camera_DemosaicFull48/vector:1/threads:0", "BM_Camera_OpenCV_Bayer16/edgeaware:1/threads:0", None),
    ("ipRxt 2000x1600 14-bit -> 24-bit, 1 thread : OpenCV convert+LUT+transform+LUT, 1 thread",
     "BM_ipRxt_554to792_LinesOnly/w:2000/h:1600/sharpen:0/threads:1",
     "BM_OpenCV_LutTransformLut/w:2000/h:1600/threads:1", 1.1),
    ("ipRxt, all cores : OpenCV, 1 thread",
     "BM_ipRxt_554to792_LinesOnly/w:2000/h:1600/sharpen:0/threads:0",
     "BM_OpenCV_LutTransformLut/w:2000/h:1600/threads:1", 0.3),
    ("ipRxt, all cores : OpenCV, all cores",
     "BM_ipRxt_554to792_LinesOnly/w:2000/h:1600/sharpen:0/threads:0",
     "BM_OpenCV_LutTransformLut/w:2000/h:1600/threads:0", None),
    ("ipRxt sharpening on : sharpening off, 1 thread",
     "BM_ipRxt_554to792_LinesOnly/w:2000/h:1600/sharpen:8/threads:1",
     "BM_ipRxt_554to792_LinesOnly/w:2000/h:1600/sharpen:0/threads:1", 1.5),
    ("capture type 8, the library's own work : the demosaic alone, 1 thread",
     "BM_Camera_CaptureLibraryWork/threads:1", "BM_Camera_DemosaicFull48/vector:1/threads:1", 1.3),
    ("capture type 8, the library's own work : the demosaic alone, all cores",
     "BM_Camera_CaptureLibraryWork/threads:0", "BM_Camera_DemosaicFull48/vector:1/threads:0", 1.3),
    ("TIFF writer 48-bit 2000x1600 : libtiff TIFFWriteScanline",
     "BM_Tiff_Write48/writer:0", "BM_Tiff_Write48/writer:1", 0.85),
    ("Tintpile composite 3 x 4000x3000 16-bit, wall : ImageMagick -combine",
     "BM_Composite3x16bit_Tintpile", "BM_Composite3x16bit_ImageMagick", None),
    ("Tintpile composite, CPU of the whole process : ImageMagick",
     "BM_Composite3x16bit_Tintpile", "BM_Composite3x16bit_ImageMagick", None, "process_cpu_ms"),
]


def plain(name):
    """A benchmark's name without what Google Benchmark adds for its options."""
    return "/".join(p for p in name.split("/") if p != "real_time" and not p.startswith("iterations:"))


def rounds(runs, name, measure="real_time"):
    """One measure of each repetition of one benchmark, by repetition index."""
    return {r["repetition_index"]: r[measure] for r in runs
            if r.get("run_type") == "iteration" and plain(r["run_name"]) == name and "error_occurred" not in r
            and measure in r}


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    with open(sys.argv[1]) as f:
        data = json.load(f)
    runs = data.get("benchmarks", [])
    context = data.get("context", {})
    cores = len(os.sched_getaffinity(0))
    loads = sys.argv[2:4]
    print()
    print("Ratios (median of per-round ratios of real time; below 1: ours is faster)")
    print(f"machine: {context.get('num_cpus', cores)} cores"
          + (f"; load average before {loads[0]}, after {loads[1]}" if len(loads) == 2 else ""))
    width = max(len(c[0]) for c in COMPARISONS)
    for what, ours, peer, goal, *measure in COMPARISONS:
        measure = measure[0] if measure else "real_time"
        a, b = rounds(runs, ours, measure), rounds(runs, peer, measure)
        both = sorted(set(a) & set(b))
        if not both:
            print(f"  {what:<{width}}  (not measured)")
            continue
        ratio = statistics.median(a[i] / b[i] for i in both)
        verdict = "" if goal is None else (f"  goal <= {goal:.2f}: " + ("met" if ratio <= goal else "NOT met"))
        print(f"  {what:<{width}}  {ratio:5.2f}  ({len(both)} rounds){verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
