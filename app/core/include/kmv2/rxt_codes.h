// Result codes of the camera control library that the application's core names, with the
// library's own names and numbers. The application's own codes are in kmv2/app_codes.h.
#pragma once

inline constexpr int RXT_OK = 0;
inline constexpr int RXT_CANCELLED = 1;

// The device reported CHECK CONDITION: the library's current sense data tell why.
inline constexpr int scERR_CHECK_CONDITION = 10024;

inline constexpr int RXTERR_NOMEMORY = 10137;
inline constexpr int RXTERR_INVALIDPARAMETER = 10139;
inline constexpr int RXTERR_NOTSUPPORTED = 10140;
inline constexpr int RXTERR_NOTOPEN = 10141;
inline constexpr int RXTERR_NOCOLORFILE = 10142;

inline constexpr int RXTSENSEERR_NOSENSE = 10100;
