// The state of the camera application that outlives every window, as the application object
// holds it: the camera handle, the settings numbers, the processing state of the capture path, the
// objective calibrations and what the windows report to the settings. The pieces of the core (settings
// store, image tools, capture processing, calibration file) work on one KmvAppContext.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/records.h"
#include "iprxt/iprxt.h"
#include "iprxt/loader.h"
#include "kmv2/settings.h"
#include "winplat/types.h"

// Offsets (output levels), gains and gammas of the three tone curves, R, G, B.
struct ToneInputs {
  float offset[3];
  float gain[3];
  float gamma[3];
};

// Processing state of the capture path (channel order R, G, B).
struct ProcessingState {
  float brightnessStops[3] = {0, 0, 0};  // exposure change from the brightness slider
  float colorStops[3] = {0, 0, 0};       // per channel, from the colour sliders or the colour balance
  ToneInputs tone = {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}};
  SharpenBlock sharpen = {0, 1, 5, 0, {0, 0, 0, 0}, 0, 0, 0, 0, 0, 0};
  float displayToneLut[3][256] = {};  // tone-scale curve of the current .lut file
  float displayMatrix[9] = {};        // matrix of the current .mtx file
  float darkLevelLut[3][256] = {};    // input curves removing the camera's dark level
  float cameraMatrix[9] = {};         // colour matrix file's matrix for the camera's raw pipeline
  float cameraColorLut[3][256] = {};
  float cameraGreyLut[3][256] = {};
  uint8_t colorToneTable[65] = {};  // the 65-point tables the camera applies
  uint8_t greyToneTable[65] = {};
  // Flag of MakeGrey8Dib: the source rows of the next grey copy are not padded.
  bool greyRowsUnpadded = false;
};

// One objective calibration of KMV.cal.
struct ObjectiveCalibration {
  std::string description;  // 30 characters, trailing blanks kept
  float pixelsPerUnit = 0;
  std::string unit;  // at most 11 characters
};

struct ObjectiveCalibrationList {
  std::vector<ObjectiveCalibration> entries;
  bool loaded = false;  // cleared whenever the file is to be read again at its next use
};

struct KmvAppContext {
  // The camera every camera-library call of the application takes: zero (model type 0, never
  // opened) until RXT_Init fills it at camera start.
  CameraHandle camera = {};
  KmvSettings settings;
  HWND mainWindow = nullptr;  // owner of the core's questions and file dialogs
  ProcessingState processing;
  ObjectiveCalibrationList calibrations;
  RECT mainWindowRect = {0, 0, 0, 0};  // kept by the main window; MWinLeft .. MWinBottom
  bool histogramWindowOpen = false;    // written as ShowHistDlg
  const ipRxtModule* ipRxt = nullptr;  // the loaded image-processing library
  // The TWAIN data source's build of the application (some defaults differ).
  bool dataSource = false;
};

// Model types of the second and third generation (the "2K" family), which share the files of
// Matrix2K, the flat-field correction and the camera gains RedCameraGain .. BlueCameraGain.
inline bool IsModel2K(int modelType) {
  return modelType == 6 || modelType == 8;
}
