// The parameter set: reset, parameter ids and the input curves with exposure and offset.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "iprxt_internal.h"

namespace iprxt {

namespace {

void IdentityCurve(float* curve) {
  for (int i = 0; i < 256; ++i) {
    curve[i] = static_cast<float>(i);
  }
}

void IdentityMatrix(float* m) {
  for (int k = 0; k < 9; ++k) {
    m[k] = (k % 4 == 0) ? 1.0f : 0.0f;
  }
}

}  // namespace

void ResetParameters(Parameters* p) {
  for (int k = 0; k < 9; ++k) {
    // Entries 0, 4 and 8 pair an output row with its own input channel; zero curves elsewhere keep
    // the channels from mixing.
    if (k % 4 == 0) {
      IdentityCurve(p->lutMatrix[k]);
    } else {
      std::fill(std::begin(p->lutMatrix[k]), std::end(p->lutMatrix[k]), 0.0f);
    }
  }
  for (auto& curve : p->toneCurves) {
    IdentityCurve(curve);
  }
  IdentityMatrix(p->colorMatrix);
  std::fill(std::begin(p->exposure), std::end(p->exposure), 0.0f);
  std::fill(std::begin(p->offset), std::end(p->offset), 0.0f);
  std::memset(&p->sharpen, 0, sizeof(p->sharpen));
  p->negate = 0;
}

void SetParameter(Parameters* p, uint16_t id, const void* data) {
  const auto* f = static_cast<const float*>(data);
  switch (id) {
    case IPRXT_LUT_MATRIX:
      std::memcpy(p->lutMatrix, data, sizeof(p->lutMatrix));
      break;
    case IPRXT_CURVES_AND_MATRIX: {
      float curves[3][256];
      float matrix[9];
      std::memcpy(curves, f, sizeof(curves));
      std::memcpy(matrix, f + 3 * 256, sizeof(matrix));
      for (int k = 0; k < 9; ++k) {
        for (int i = 0; i < 256; ++i) {
          // Folds matrix and curves into the same nine tables that IPRXT_LUT_MATRIX fills, so the
          // later of the two ids wins. The column picks the curve: entry 5 (row 1, column 2) is
          // matrix[5] times curve 2.
          p->lutMatrix[k][i] = matrix[k] * curves[k % 3][i];
        }
      }
      break;
    }
    case IPRXT_EXPOSURE:
      std::memcpy(p->exposure, data, sizeof(p->exposure));
      break;
    case IPRXT_OFFSET:
      std::memcpy(p->offset, data, sizeof(p->offset));
      break;
    case IPRXT_TONE_CURVES:
      std::memcpy(p->toneCurves, data, sizeof(p->toneCurves));
      break;
    case IPRXT_TONE_GAMMA: {
      float v[9];  // offsets, gains, gammas
      std::memcpy(v, data, sizeof(v));
      for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
          // With offset 0, gain 1 and gamma 2, entry 64 becomes about 127.7. Nothing is limited
          // here, so gains and offsets can take entries outside 0-255.
          p->toneCurves[c][i] = std::pow(i / 255.0f, 1.0f / v[6 + c]) * (v[3 + c] * 255.0f) + v[c];
        }
      }
      break;
    }
    case IPRXT_SHARPEN:
      std::memcpy(&p->sharpen, data, sizeof(p->sharpen));
      break;
    // Overwrites the whole colour matrix, as IPRXT_COLOR_MATRIX does: the two do not combine, and
    // the last one given counts.
    case IPRXT_SATURATION: {
      float s[3];
      std::memcpy(s, data, sizeof(s));
      float* m = p->colorMatrix;
      for (int r = 0; r < 3; ++r) {
        // Diagonal s, the neighbour named by the row (1-s)/2, the third entry what makes the row 1.
        const int other = (r == 1) ? 0 : 1;
        // The column indices of a row add up to 3, which leaves the remaining one: row 0 gives 1
        // then 2, row 1 gives 0 then 2, row 2 gives 1 then 0.
        const int rest = 3 - r - other;
        m[r * 3 + r] = s[r];
        m[r * 3 + other] = (1.0f - s[r]) / 2.0f;
        // Taken as the remainder so that the row adds up to 1 and equal inputs stay grey; s = 1.5
        // gives 1.5, -0.25, -0.25.
        m[r * 3 + rest] = 1.0f - s[r] - m[r * 3 + other];
      }
      break;
    }
    case IPRXT_COLOR_MATRIX:
      std::memcpy(p->colorMatrix, data, sizeof(p->colorMatrix));
      break;
    case IPRXT_INTERNAL_BITS: {
      uint16_t bits;
      std::memcpy(&bits, data, sizeof(bits));
      // Out-of-range requests are moved to the nearest limit: 8 becomes 9, 16 becomes 14.
      p->internalBits = std::clamp<int>(bits, 9, 14);
      p->internalBitsSet = true;
      break;
    }
    case IPRXT_EXPOSURE_NEGATE:
      std::memcpy(&p->negate, data, sizeof(p->negate));
      break;
    default:
      break;  // 2, 7 and unknown ids carry nothing
  }
}

// Resamples the stored curve instead of changing it: each input level is moved by the offset,
// scaled by the exposure, and looked up at the resulting position. The parameters stay as given,
// so repeated calls do not accumulate.
void StageOneCurve(const Parameters& p, int k, double* curve) {
  const float* q = p.lutMatrix[k];
  const int c = k % 3;  // input channel
  const float exposure = p.exposure[c];
  const float offset = p.offset[c];
  if (exposure == 0.0f && offset == 0.0f) {
    for (int i = 0; i < 256; ++i) {
      curve[i] = q[i];
    }
    return;
  }
  // One stop doubles the factor, or halves it when negate is set.
  const double factor = std::exp2(p.negate ? -static_cast<double>(exposure) : static_cast<double>(exposure));
  for (int i = 0; i < 256; ++i) {
    const double x = (i + static_cast<double>(offset)) * factor;
    // Written as a negated test so that NaN also ends here and never reaches the conversion to
    // int.
    if (!(x > 0.0)) {
      curve[i] = q[0];
    } else if (x >= 255.0) {
      curve[i] = q[255];
    } else {
      // x lies strictly between 0 and 255, so j is at most 254 and q[j + 1] exists. Exposure 1 and
      // offset 0.25 take level 10 to x = 20.5, midway between q[20] and q[21].
      const int j = static_cast<int>(x);
      const double t = x - j;
      curve[i] = q[j] + t * (static_cast<double>(q[j + 1]) - q[j]);
    }
  }
}

}  // namespace iprxt
