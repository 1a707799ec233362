#!/usr/bin/env python3
"""Writes the colour-processing files of the camera application into data/.

Run it after changing a curve or matrix below; the files it writes are kept in the tree.

  Matrix2K/, MatrixJx/  colour matrices (.mtx) of the newer (2K, 3K) and the earlier models:
                        crt, identity, portrait, fluores, and the grey-channel matrices
  *.lut                 tone curves, output level 0..255 for each linear input level 0..255
  EKMV_NS.lml, EKMV_S.lml  colour-processing files: input curves, matrix, output curves
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

# Colour matrices: output row r = sum over c of m[r][c] x input channel c (R, G, B). Every row sums
# to 1 so that grey stays grey. The newer sensors' Bayer filters overlap more than the earlier
# models' filters, so their corrections are stronger.
COLOUR = {
    "Matrix2K": {
        "crt": [[1.45, -0.32, -0.13], [-0.22, 1.38, -0.16], [-0.05, -0.35, 1.40]],
        "portrait": [[1.20, -0.14, -0.06], [-0.12, 1.18, -0.06], [-0.04, -0.18, 1.22]],
        "fluores": [[1.80, -0.55, -0.25], [-0.35, 1.70, -0.35], [-0.10, -0.50, 1.60]],
    },
    "MatrixJx": {
        "crt": [[1.25, -0.18, -0.07], [-0.12, 1.22, -0.10], [-0.03, -0.20, 1.23]],
        "portrait": [[1.10, -0.07, -0.03], [-0.06, 1.09, -0.03], [-0.02, -0.09, 1.11]],
        "fluores": [[1.50, -0.35, -0.15], [-0.20, 1.45, -0.25], [-0.05, -0.30, 1.35]],
    },
}
TITLES = {
    "crt": "CRT display",
    "identity": "identity",
    "portrait": "portrait (mild correction)",
    "fluores": "fluorescence (strong separation)",
}

# Grey-channel matrices: every row is the same weighting, so the three channels carry one grey.
GREY = {
    "r_bias": ([1.0, 0.0, 0.0], "red channel"),
    "g_bias": ([0.0, 1.0, 0.0], "green channel"),
    "b_bias": ([0.0, 0.0, 1.0], "blue channel"),
    "c_bias": ([0.0, 0.5, 0.5], "cyan (green and blue)"),
    "m_bias": ([0.5, 0.0, 0.5], "magenta (red and blue)"),
    "y_bias": ([0.5, 0.5, 0.0], "yellow (red and green)"),
    "luma": ([0.299, 0.587, 0.114], "luminance"),
}


def write(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def write_matrix(path, title, rows):
    lines = ["KMV colour matrix: " + title, "MATRIX"]
    lines += ["%.6f %.6f %.6f" % tuple(r) for r in rows]
    write(path, lines)


def srgb(x):
    return 12.92 * x if x <= 0.0031308 else 1.055 * x ** (1 / 2.4) - 0.055


# Tone curves over linear input x = i / 255, giving output 0..1.
TONES = {
    "linear": ("linear", lambda x: x),
    "log": ("logarithmic", lambda x: math.log1p(99 * x) / math.log(100)),
    # Tone scale of non-specular samples: the display's transfer curve.
    "trc_ns": ("tone scale, non-specular samples", srgb),
    # Specular samples carry bright reflections: slightly darker mid-tones leave them room.
    "trc_s": ("tone scale, specular samples", lambda x: srgb(x) ** 1.15),
}


def write_lut(path, title, f):
    lines = ["KMV tone curve: " + title, "LUTS"]
    for i in range(256):
        v = max(0.0, min(255.0, 255.0 * f(i / 255.0)))
        lines.append("%.3f %.3f %.3f" % (v, v, v))
    write(path, lines)


def write_lml(path, title, out_curve):
    # Input curves put the 8-bit levels on the 0..4080 scale of the corrected sums; the output
    # curves bring a sum back to a byte.
    lines = ["KMV colour-processing file: " + title, "LUTS"]
    lines += ["%d %d %d" % (16 * v, 16 * v, 16 * v) for v in range(256)]
    lines.append("MATRIX")
    lines += ["1.000000 0.000000 0.000000", "0.000000 1.000000 0.000000", "0.000000 0.000000 1.000000"]
    lines.append("LUTS")
    for s in range(4096):
        b = int(round(255.0 * out_curve(min(s, 4080) / 4080.0)))
        lines.append("%d %d %d" % (b, b, b))
    write(path, lines)


def main():
    for folder, matrices in COLOUR.items():
        base = os.path.join(DATA, folder)
        write_matrix(os.path.join(base, "identity.mtx"), TITLES["identity"], [[1, 0, 0], [0, 1, 0], [0, 0, 1]])
        for name, rows in matrices.items():
            write_matrix(os.path.join(base, name + ".mtx"), TITLES[name], rows)
        for name, (row, title) in GREY.items():
            write_matrix(os.path.join(base, name + ".mtx"), "grey from the " + title, [row, row, row])
    for name, (title, f) in TONES.items():
        write_lut(os.path.join(DATA, name + ".lut"), title, f)
    write_lml(os.path.join(DATA, "EKMV_NS.lml"), "non-specular samples", lambda x: x)
    write_lml(os.path.join(DATA, "EKMV_S.lml"), "specular samples", lambda x: x ** 1.1)


if __name__ == "__main__":
    main()
