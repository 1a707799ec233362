// The white-balance measurements of the models read out line by line (white_balance_lines.cpp),
// for RXT_MeasureWhiteBalance, and the exposure of the reference all measurements share.
#pragma once

#include "camera/records.h"

namespace rxt {

// The reference of a measurement of types 4, 6 and 8 exposed: the capture window of the full frame
// with white-balance mode 3, remote capture off, unity channel gains. The first failure.
int ExposeReference(CameraHandle* handle, CalibrationRecord* record);
// Type 4: a 16-bit frame with unity gains, lines 100-199 averaged per channel, user gains from
// them (*state 1 too bright, -1 too dark, 0 measured).
int MeasureWhiteBalanceEkmv(CameraHandle* handle, int* state);
// Types 1-3: an 8-bit frame at 18 % of the exposure, lines 100-199 averaged, one step of the
// active row's red and blue gains towards green; exposure block and constants put back.
int MeasureWhiteBalanceEarliest(CameraHandle* handle, int* state);

}  // namespace rxt
