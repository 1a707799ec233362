// CSettingsStore: the camera application's configuration on disk. It finds (and creates) the
// settings folder in the documents folder, keeps the master INI (current set, list of sets,
// camera gains, auto-exposure target) and the current set file, reads and writes every setting
// through the private-profile functions (integers as decimal text), restores defaults, chooses
// the colour-processing files of the camera model, and keeps the camera's flat-field table and
// its file.
//
// The numbers live in the application's KmvSettings (KmvAppContext); the texts and file paths are
// fields of the store. Every other piece reads and changes those fields directly and asks the
// store to load or save them. Paths use '/'; folders end with '/'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kmv2/app_context.h"
#include "winplat/profile.h"

class CSettingsStore {
 public:
  explicit CSettingsStore(KmvAppContext& app);
  ~CSettingsStore();
  CSettingsStore(const CSettingsStore&) = delete;
  CSettingsStore& operator=(const CSettingsStore&) = delete;

  // Names of the master INI's list of sets, shared with the settings-set dialogs.
  const std::string FilesSection = "Files";
  const std::string DefaultKey = "Default";

  // Reads the current set: folders, master INI, first-run handling, then every key. A non-zero
  // skip flag leaves the control-panel block (capture, viewfinder, remote, camera gains) as it is.
  void ReadSettings(int skip);
  // Writes every key into the current set file and the master-INI keys into the master INI, each
  // file replaced once, as a whole (a reader, or the next start after the program was killed,
  // finds the old file or the new one). Does nothing before the master INI path is known. Returns
  // false when a file could not be written (a full disk, a folder that cannot be written): the
  // other is still tried, the fields stay as they are, and a file not written keeps what it held.
  [[nodiscard]] bool WriteSettings();
  // What ReadSettings and WriteSettings do with the keys, on the texts of the set file and the
  // master INI (the folders and files as they are): every key read with its default and its
  // clamp, or written as it is in effect.
  void ReadValues(const winplat::ProfileText& setFile, const winplat::ProfileText& masterIni, int skip);
  void WriteValues(winplat::ProfileText& setFile, winplat::ProfileText& masterIni) const;
  // Folders and set file as ReadSettings finds them, then SetDefaults(imageOnly, settings folder, 0).
  void ResetToDefaults(int imageOnly);
  // Every setting to its default (imageOnly 0), or only the image adjustments (imageOnly 1).
  void SetDefaults(int imageOnly, const std::string& folder, int resetGains);
  // First run: when the master INI names no existing set file, "Settings 0.ini" is written with
  // every default and recorded in the master INI.
  void EnsureSettingsFile();
  // Asks for a set file (open dialog owned by the main window). On OK it becomes the current set
  // (OpenSettingsFile) and the result is 1; on Cancel, or a path too long for the system
  // (IDS_NAME_TOO_LONG), nothing changes and the result is 0.
  int ChooseSettingsFile(int skip);
  // The chosen set file becomes the current set (recorded in the master INI) and is read with the
  // skip flag.
  void OpenSettingsFile(const std::string& path, int skip);
  // Set file of a named set in the settings folder ("<folder><name>.INI"); an existing file whose
  // extension differs only in case is that set's file.
  std::string SetFileOfName(const std::string& name) const;

  // Builds (and creates when missing) the settings folder: documents folder + program title + '/'.
  // A folder that cannot be created, or is too long for the names of its files, is reported
  // (message 57676) and the work goes on.
  void GetSettingsFolder(std::string* folder);
  // Program folder with a trailing '/'.
  static std::string GetModuleFolder();
  void BuildMasterIniPath();
  // File name without folder and extension.
  static std::string GetBaseFileName(const std::string& path);
  // 1 when path names a file that can be opened for reading, else 0 (also for "").
  static int FileExists(const std::string& path);

  void ReadAutoExpTarget();
  void WriteAutoExpTarget();
  void ReadCameraGains();
  void WriteCameraGains();
  // Stores the serial text and writes it into the set file at once.
  void WriteSerialNumber(const std::string& serial);
  // Reads [Settings] SharpenIdx again with the connected model's default, clamped to 0..100.
  void ReadSharpenIdx();
  int GetMonoViewfinderChannel() const;
  void SetMonoViewfinderChannel(int channel);

  // Choice of the colour-processing files (paths below).
  void SelectColorMatrixFile(int index);
  void SelectMonoMatrixFile(int channel);
  void SelectColorLutFile(int scale, int sampleType);
  void SelectMonoLutFile(int scale, int sampleType);
  void SelectLmlFile(int sampleType);

  // Flat-field table and file (one per camera, named after its serial text).
  // Stores FlatFieldcalibrationOn and switches the camera library's correction.
  void SetFlatFieldOn(int on);
  // Takes a copy of a NumberDataPointsRows x NumberDataPointsCols table (cells of four floats) and
  // registers it for the open camera. 1, or 0 for a null table or no memory.
  int TakeFlatFieldTable(const float* table);
  // Writes the held table into the camera's file. 1 written, 0 failed (no table, no serial text,
  // or a write failure, which keeps the file that was there).
  int WriteFlatFieldFile();
  // Reads the camera's file, registers its table and switches correction to
  // FlatFieldcalibrationOn. 1, or 0 (correction off) when there is no serial text, no file, or the
  // file is malformed (rows and columns 3..200, rows x cols cells of four finite positive values).
  int ReadFlatFieldFile();
  // The camera's flat-field file, "" when the camera gives no usable serial text.
  std::string FlatFieldFilePath();
  const std::vector<float>& FlatFieldTable() const { return flatFieldTable_; }
  int FlatFieldRows() const { return flatFieldRows_; }
  int FlatFieldCols() const { return flatFieldCols_; }

  // Folders and files.
  std::string setName;         // file name of the set file without folder and extension
  std::string settingsFolder;  // with a trailing '/'
  std::string programFolder;   // with a trailing '/'
  std::string setFilePath;
  std::string masterIniPath;  // empty until BuildMasterIniPath ran

  // [Settings] texts of the set file (cut to the lengths the keys allow; the paths are whole, up
  // to winplat::kMaxPathBytes: a longer one in the file reads as the default).
  std::string BaseFileName;          // at most 16 characters
  std::string DefaultFilePath;       // a path
  std::string ThumbnailFileExt;      // base name of gallery files, at most 260
  std::string ThumbnailBase;         // extension of gallery files, at most 260
  std::string ThumbnailFilePath;     // a path
  std::string RemoteFileExtension;   // at most 9
  std::string DefaultFileExtension;  // at most 9, upper case
  std::string SerialNumber;          // at most 29
  std::string MicronMarkerLabel;     // at most 259
  std::string ExternalAppPath;       // [ControlPanel], a path

  // Colour-processing files chosen for the model and the settings.
  std::string lmlFilePath;
  std::string colorMatrixFilePath;
  std::string monoMatrixFilePath;
  std::string colorLutFilePath;
  std::string monoLutFilePath;

 private:
  // Steps shared by reading and resetting: folders, master INI, set file.
  void LocateSetFile();
  // The numbers of one block (or only those with one of the flags), read as listed; written: those
  // of one file (the master INI's or the set file's), or only those with one of the flags.
  void ReadIntKeys(int block, unsigned withFlags, const winplat::ProfileText& setFile,
                   const winplat::ProfileText& masterIni);
  void WriteIntKeys(winplat::ProfileText& ini, bool master, unsigned withFlags) const;
  // Whether a key of these flags lives in the master INI.
  static bool InMaster(unsigned flags);
  void WriteSetKeys(winplat::ProfileText& setFile) const;
  void WriteMasterKeys(winplat::ProfileText& masterIni) const;
  // WriteSettings; on the first run the master INI's list of sets as well ("Settings 0").
  [[nodiscard]] bool WriteFiles(bool firstRun);
  void ChooseColourFiles();
  std::string ModelFolderName() const;
  void DropFlatFieldTable();
  // Registers the held table for the open camera with the camera library.
  void RegisterFlatFieldTable();

  KmvAppContext& app_;
  KmvSettings& s_;
  std::vector<float> flatFieldTable_;
  int flatFieldRows_ = 0;
  int flatFieldCols_ = 0;
};
