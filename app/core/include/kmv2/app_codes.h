// The camera application's own result codes (shown by ShowErrorMessage like the camera
// library's).
#pragma once

inline constexpr int KMVERR_WRITEFILE = 10158;        // an image file could not be written
inline constexpr int KMVERR_USEBLACKDROPPER = 10159;  // question: the point looks black
inline constexpr int KMVERR_USEWHITEDROPPER = 10160;  // question: the point looks white
inline constexpr int KMVERR_PRINT = 10161;            // printing failed
inline constexpr int KMVERR_SELECTPOINTS = 10162;     // calibration points missing
inline constexpr int KMVERR_CALIBRATIONFILE = 10163;  // KMV.cal cannot be opened or created
inline constexpr int KMVERR_NOCALIBRATION = 10164;    // no KMV.cal yet
inline constexpr int KMVERR_NOCUSTOMWB = 10165;       // no custom colour temperature
inline constexpr int KMVERR_CALIBRATIONDISTANCE = 10166;
inline constexpr int KMVERR_REMOTECONFLICT = 10167;
inline constexpr int KMVERR_CALIBRATIONTOOBRIGHT = 10168;
inline constexpr int KMVERR_CALIBRATIONTOODARK = 10169;
inline constexpr int KMVERR_USERMATRIX = 10170;  // the user matrix file cannot be created
inline constexpr int KMVERR_OUTOFMEMORY = 10171;
inline constexpr int KMVERR_BADHANDLE = 10172;
inline constexpr int KMVERR_THUMBNAILDIALOG = 10174;
// The TWAIN data source's own failures.
inline constexpr int KMVERR_TWAINTWOAPPLICATIONS = 9504;   // a second application was refused
inline constexpr int KMVERR_TWAINAPPBUFFER = 9505;         // the application's buffer is unusable
inline constexpr int KMVERR_TWAINNOSOURCEMANAGER = 9506;   // the source manager's entry is missing
// A capture whose processing gave no image (the processing has shown why) ends with RXTERR_OTHER
// (camera/result.h), whose text asks the user to report the failure.

// Not a code with a message of its own: an image copy could not be made (shown as an unhandled
// code with its number).
inline constexpr int KMVERR_IMAGECOPY = 68;
