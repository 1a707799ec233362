// White balance: presets and user gains (types 4, 6 and 8 keep four user gains in the calibration
// record and send them at each exposure start; the earliest models keep three rows of R, G, B in
// the camera, READ/SEND 87h/0Ah, the last row active) and the automatic measurement on a neutral
// reference exposed with unity gains.
#pragma once

#include <cstdint>

#include "camera/records.h"

// Measurement limits: green above this is too bright; below black x 4 + 800 too dark.
inline constexpr double RXT_WB_TOO_BRIGHT = 15850;
inline constexpr double RXT_WB_DARK_MARGIN = 800;

// With `reset` the four user gains become 1.0. Types 6 and 8: SEND 87h/02 of the user gains times
// the white-balance factors of mode 0 (four big-endian floats); type 4: its six gain codes. The
// SEND's result.
[[nodiscard]] int EKMV_InitializeUserWhiteBalanceGains(CameraHandle* handle, int reset);
// Types 4, 6, 8: the user gains reset and sent. Earliest models: preset 0 or 1 copied into the
// active row (other presets: RXTERR_INVALIDPARAMETER).
[[nodiscard]] int RXT_SetWhiteBalancePreset(CameraHandle* handle, int preset);
// Types 4, 6, 8: the four user gains (nothing is sent); earliest models: the active row (three
// values).
[[nodiscard]] int RXT_GetWhiteBalanceGains(CameraHandle* handle, float gains[4]);
[[nodiscard]] int RXT_SetWhiteBalanceGains(CameraHandle* handle, const float gains[4]);

// Measures the colour of a neutral reference and sets user gains from it. *state: 1 too bright,
// -1 too dark (a channel at or below black counts as too dark), 0 measured (the result is 0 in all
// three cases; too bright and too dark leave the record as set for the measurement). Types 6 and
// 8: averages R, G1, G2, B of raw lines 10-19 handed back; relative above 0 multiplies the kept
// user gains, else replaces them. Type 4 (relative at most 0; above 0 nothing is done) and the
// earliest models measure lines 100-199 read through the line transfer: type 4 a 16-bit frame with
// unity gains, the earliest models an 8-bit frame at 18 % of their exposure, whose red and blue
// gains of the active row take one step towards green unless they are within 5 levels of it (their
// exposure block and constants are put back). Other models: RXTERR_NOTSUPPORTED. Command failures
// are returned.
[[nodiscard]] int RXT_MeasureWhiteBalance(CameraHandle* handle, int* state, int relative, uint32_t averages[4]);

// The gains of types 6 and 8 from the averages R, G1, G2, B (black on the 14-bit scale; too dark
// below black + 800):
// (G1 - b) / (c - b), then lifted so the smallest (red counted at most 1) is at least 0.3 and
// capped at 5 (blue is not capped). Returns the state as above.
[[nodiscard]] int EKMV_WhiteBalanceGains2K(const double averages[4], double black, double gains[4]);
// The gains of type 4 from the averages R, G, B (14-bit) and its black level block's value (12-bit,
// so black x 4 in the samples; too dark below black x 4 + 800): the same with the limits 0.5 and
// 2.2.
[[nodiscard]] int EKMV_WhiteBalanceGainsEKMV(const double averages[3], double black, double gains[3]);
// One step of the earliest models: a channel `difference` levels away from green changes its gain
// by 2^(difference / 37), down when it is brighter than green.
float RXT_WhiteBalanceStep(float gain, int channel, int green);
