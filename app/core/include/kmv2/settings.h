// The numeric settings of the camera application: one field per INI key, named after the key.
// They live in the application object; the settings store (kmv2/settings_store.h) reads and
// writes them, every other piece reads and changes them directly. Texts and file paths are kept
// by the store itself.
#pragma once

#include <cstdint>

struct KmvSettings {
  // [ControlPanel] of the set file, read unless the reader skips the control-panel block.
  int LocalizationSystemFont = 0;
  int UseMicronMarker = 0;
  int DefaultMicronMarker = 0;
  int UseCustomWhiteBalance = 0;
  int ZoomFactor = 0;
  int ShutterSpeedIdx = 0;    // 0..26, index into the exposure table
  int ShowViewfinder = 0;     // always 1 once read
  int ViewFinderTimeout = 0;  // seconds, 10..300
  int ColorViewfinder = 0;    // 0 or 1
  int RotateImage = 0;        // 8 bits
  int AnalysisLeft = 0;
  int AnalysisTop = 0;
  int VFROISave = 0;
  int VFROILeft = 0;  // capture area in percent
  int VFROITop = 0;
  int VFROIRight = 0;
  int VFROIBottom = 0;
  int JPGSaveQuality = 0;  // 1..100
  int OverwriteInRapidFire = 0;
  int FilmSpeed = 0;   // 0..2
  int Resolution = 1;  // 0..2 (1 from construction on)
  int ColorTemp = 0;   // 0 Daylight, 1 Tungsten, 2 Custom
  int Color = 0;       // image type: 0 48-bit colour, 1 24-bit colour, 2 16-bit grey, 3 8-bit grey
  int Flash = 0;
  int RemoteCapture = 0;
  int RemoteType = 0;  // 0 Enhance window, 1 transfer, 2 save to file
  int UseMultiFrame = 0;
  int NumberLiteFrame = 0;
  int NumberDarkFrame = 0;
  int DefectCorrection = 0;
  int ThresholdFactor = 0;
  int ActiveViewfinder = 0;
  int CaptureType = 0;  // 0 reset to defaults, 1 use existing settings, 2 automatic colour balance
  int CastRemoval = 0;  // 0 remove, 1 keep, 2 ask

  // [ControlPanel] of the master INI.
  int AutoExpTarget = 0;
  int RedCameraGain = 0;  // model types 6 and 8, gain x 10000
  int Green1CameraGain = 0;
  int Green2CameraGain = 0;
  int BlueCameraGain = 0;
  int KMVJxRedCameraGain = 0;  // the other models
  int KMVJxGreenCameraGain = 0;
  int KMVJxBlueCameraGain = 0;

  // [Settings] of the set file, read on every read.
  int ContrastIdx = 0;  // 0..100
  int BrightnessIdx = 0;
  int GammaIdx = 0;
  int SharpenIdx = 0;
  int RedIdx = 0;
  int GreenIdx = 0;
  int BlueIdx = 0;
  int RedOffset = 0;  // offset x 10000; the three keys hold one common value
  int GreenOffset = 0;
  int BlueOffset = 0;
  int RedGamma = 0;  // gamma x 10000; one common value
  int GreenGamma = 0;
  int BlueGamma = 0;
  int MicronMarkerIndex = 0;
  int SampleType = 0;          // 1 non-specular, 0 specular
  int MonoVFChannel = 0;       // grey channel 0..6 of model types 6 and 8
  int KMVJxMonoVFChannel = 0;  // grey channel 0..6 of the other models
  int ColorMatrix = 0;         // key "Color Matrix": 0..4
  int ColorLut = 0;            // 0 tone scale, 1 linear, 2 logarithmic
  int MonoLut = 0;

  // [ControlPanel] of the set file, read on every read.
  int LaunchExternalApp = 0;
  int ShowHistDlg = 0;  // written as 1 while the Histogram window is open
  int HistDlgLeft = 0;  // 16 bits (-32768..32767)
  int HistDlgTop = 0;
  int FlatFieldcalibrationOn = 0;
  int NumberDataPointsRows = 0;  // 3..200
  int NumberDataPointsCols = 0;
};
