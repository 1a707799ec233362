#include "kmv2/settings_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "camera/color_pipeline.h"
#include "kmv/ascii_case.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2_strings.h"
#include "winplat/msgbox.h"
#include "winplat/paths.h"
#include "winplat/profile.h"
#include "winplat/resources.h"

namespace {

constexpr const char* CP = "ControlPanel";
constexpr const char* ST = "Settings";
constexpr const char* kFirstSetFile = "Settings 0.ini";
constexpr const char* kFirstSetName = "Settings 0";

constexpr const char* kColorMatrixFiles[] = {"crt.mtx", "identity.mtx", "portrait.mtx", "fluores.mtx"};
constexpr const char* kMonoMatrixFiles[] = {"r_bias.mtx", "g_bias.mtx", "b_bias.mtx", "c_bias.mtx",
                                            "m_bias.mtx", "y_bias.mtx", "luma.mtx"};
constexpr int kUserMatrix = 4;
constexpr int kIdentityMatrix = 1;
constexpr int kLumaChannel = 6;

using winplat::ProfileText;

int ReadInt(const ProfileText& ini, const char* section, const char* key, int def) {
  return static_cast<int>(ini.GetInt(section, key, def));
}

int Clamp(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

// Whether a write changed the text does not matter: the file is replaced when anything did.
void WriteInt(ProfileText& ini, const char* section, const char* key, long long value) {
  (void)ini.Write(section, key, std::to_string(value).c_str());
}

void WriteText(ProfileText& ini, const char* section, const char* key, const std::string& value) {
  (void)ini.Write(section, key, value.c_str());
}

// A file's text; one that is missing or cannot be read gives every key its default.
ProfileText Load(const std::string& path) {
  ProfileText ini;
  (void)winplat::LoadProfile(path, &ini);
  return ini;
}

// A folder or file path of the settings: whole, or the default when it is longer than a path can
// be (never cut, which would name another place).
std::string ReadPath(const ProfileText& ini, const char* section, const char* key, const std::string& def) {
  std::string path = ini.GetText(section, key, def, winplat::kMaxPathBytes + 1);
  return path.size() > winplat::kMaxPathBytes ? def : path;
}

// The longest name the store gives a file of the settings folder: "FF_", a serial text of 19
// characters and ".fcal" (the master INI, "Settings 0.ini", KMV.cal and the user matrices are
// shorter).
constexpr size_t kLongestOwnFileName = 27;

// The value in effect of three keys that hold one common value: their mean, truncated toward zero.
int CommonValue(int a, int b, int c) {
  return static_cast<int>((static_cast<long long>(a) + b + c) / 3);
}

int SharpenDefault(int modelType) {
  return IsModel2K(modelType) ? 10 : 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// path itself when it exists; else a file in its folder with the same name whose ".ini" extension
// differs only in case (the set dialogs name set files "<name>.INI", the first run "Settings
// 0.ini"); else path.
std::string ResolveSetFile(const std::string& path) {
  if (IsRegularFile(path)) return path;
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (slash == std::string::npos || dot == std::string::npos || dot < slash ||
      !kmv::EqualsNoCaseAscii(std::string_view(path).substr(dot), ".ini"))
    return path;
  const std::string folder = path.substr(0, slash + 1);
  const std::string stem = path.substr(slash + 1, dot - slash - 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return path;
  std::vector<std::string> found;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() == stem.size() + 4 && name.compare(0, stem.size(), stem) == 0 &&
        kmv::EqualsNoCaseAscii(std::string_view(name).substr(stem.size()), ".ini") && IsRegularFile(folder + name))
      found.push_back(folder + name);
  }
  closedir(dir);
  if (found.empty()) return path;
  std::sort(found.begin(), found.end());
  return found.front();
}

}  // namespace

CSettingsStore::CSettingsStore(KmvAppContext& app) : app_(app), s_(app.settings) {}

CSettingsStore::~CSettingsStore() = default;

std::string CSettingsStore::GetModuleFolder() {
  return winplat::ProgramFolder() + "/";
}

void CSettingsStore::GetSettingsFolder(std::string* folder) {
  const std::string documents = winplat::DocumentsFolder();
  if (documents.empty()) return;
  *folder = documents + "/" + ProgramTitle();
  // The documents folder always exists on Windows; here it may not, so it is created as well. A
  // folder too long to hold the store's files is no settings folder either.
  std::error_code ec;
  const bool fits = winplat::PathFits(*folder + "/" + std::string(kLongestOwnFileName, 'x'));
  if (fits) std::filesystem::create_directories(*folder, ec);
  if (!fits || ec || !std::filesystem::is_directory(*folder)) {
    std::string text = ReplaceFirst(winplat::LoadResString(IDS_SETTINGS_FOLDER_ERROR), "%s", *folder);
    MessageBoxA(nullptr, text.c_str(), ProgramTitle().c_str(), MB_TASKMODAL);
  }
  *folder += "/";
}

void CSettingsStore::BuildMasterIniPath() {
  masterIniPath = settingsFolder + ProgramTitle() + ".INI";
}

std::string CSettingsStore::GetBaseFileName(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

int CSettingsStore::FileExists(const std::string& path) {
  if (path.empty() || !IsRegularFile(path)) return 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

std::string CSettingsStore::SetFileOfName(const std::string& name) const {
  return ResolveSetFile(settingsFolder + name + ".INI");
}

void CSettingsStore::EnsureSettingsFile() {
  std::string named = ReadPath(Load(masterIniPath), CP, "SettingsFilename", "");
  if (!named.empty()) named = ResolveSetFile(named);
  if (FileExists(named)) {
    setFilePath = named;
    return;
  }
  setFilePath = ResolveSetFile(settingsFolder + kFirstSetFile);
  s_.ActiveViewfinder = 1;
  SetDefaults(0, settingsFolder, 1);
  // The first start goes on with the defaults in memory when they cannot be written.
  (void)WriteFiles(true);
}

void CSettingsStore::OpenSettingsFile(const std::string& path, int skip) {
  setFilePath = path;
  WritePrivateProfileStringA(CP, "SettingsFilename", setFilePath.c_str(), masterIniPath.c_str());
  ReadSettings(skip);
}

int CSettingsStore::ChooseSettingsFile(int skip) {
  winplat::FileDialogRequest request;
  request.open = true;
  request.defaultExt = "ini";
  request.fileName = setFilePath;
  request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST;
  request.filter = "Settings Files (*.ini)|*.ini||";
  std::string chosen;
  if (winplat::CurrentModalUi().FileDialog(app_.mainWindow, request, &chosen) != IDOK || chosen.empty()) return 0;
  if (!winplat::PathFits(chosen)) {
    ShowNameTooLong();
    return 0;
  }
  OpenSettingsFile(chosen, skip);
  return 1;
}

namespace {

// How a number is taken from the file.
enum class Rule : uint8_t {
  kAsIs,
  kLowByte,       // only the low 8 bits count
  kByte,          // low 8 bits; outside lo..hi the default
  kClamp,         // clamped to lo..hi
  kSpeed,         // exposure index: above 26 becomes 17, below 0 becomes 0
  kTimeout,       // seconds: above 300 becomes 300, below 10 becomes the default
  kNonZeroIsOne,  // a flag
  kDefault,       // the value read is ignored: always the default
  kInt16,         // kept to 16 bits, written as the unsigned 16-bit value
  kWindowState,   // read for nothing; written from the Histogram window's state
};

enum Flags : uint16_t {
  kMaster = 1,          // in the master INI
  kGain = 2,            // a camera gain (master INI)
  kKeep = 4,            // the defaults leave it as it is
  kResetWithGains = 8,  // reset by the defaults only with the reset-gains flag
  kImageAdjust = 16,    // reset with the image adjustments
  kOffsetGroup = 32,    // RedOffset .. BlueOffset: one common value
  kGammaGroup = 64,     // RedGamma .. BlueGamma: one common value
  kModelDefault = 128,  // default depends on the camera model (SharpenIdx)
  kSourceOff = 256,     // the data source's default is 0 (LocalizationSystemFont)
};

enum class Block : uint8_t { kPanel, kImage, kTail };

struct IntKey {
  Block block;
  const char* section;
  const char* key;
  int KmvSettings::*field;
  int def;
  Rule rule;
  int lo, hi;
  uint16_t flags;
};

using S = KmvSettings;

// Every number of the settings, in reading order: the control-panel block (skipped on request),
// the image settings, then the keys read on every read.
constexpr IntKey kIntKeys[] = {
    {Block::kPanel, CP, "LocalizationSystemFont", &S::LocalizationSystemFont, 1, Rule::kAsIs, 0, 0, kSourceOff},
    {Block::kPanel, CP, "UseMicronMarker", &S::UseMicronMarker, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "DefaultMicronMarker", &S::DefaultMicronMarker, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "UseCustomWhiteBalance", &S::UseCustomWhiteBalance, 0, Rule::kAsIs, 0, 0, kResetWithGains},
    {Block::kPanel, CP, "RedCameraGain", &S::RedCameraGain, 0, Rule::kAsIs, 0, 0, kGain | kResetWithGains},
    {Block::kPanel, CP, "Green1CameraGain", &S::Green1CameraGain, 0, Rule::kAsIs, 0, 0, kGain | kResetWithGains},
    {Block::kPanel, CP, "Green2CameraGain", &S::Green2CameraGain, 0, Rule::kAsIs, 0, 0, kGain | kResetWithGains},
    {Block::kPanel, CP, "BlueCameraGain", &S::BlueCameraGain, 0, Rule::kAsIs, 0, 0, kGain | kResetWithGains},
    {Block::kPanel, CP, "KMVJxRedCameraGain", &S::KMVJxRedCameraGain, 0, Rule::kAsIs, 0, 0, kGain | kResetWithGains},
    {Block::kPanel, CP, "KMVJxGreenCameraGain", &S::KMVJxGreenCameraGain, 0, Rule::kAsIs, 0, 0,
     kGain | kResetWithGains},
    {Block::kPanel, CP, "KMVJxBlueCameraGain", &S::KMVJxBlueCameraGain, 0, Rule::kAsIs, 0, 0, kGain | kResetWithGains},
    {Block::kPanel, CP, "ZoomFactor", &S::ZoomFactor, 3, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "ShutterSpeedIdx", &S::ShutterSpeedIdx, 5, Rule::kSpeed, 0, 0, 0},
    {Block::kPanel, CP, "ShowViewfinder", &S::ShowViewfinder, 1, Rule::kDefault, 0, 0, 0},
    {Block::kPanel, CP, "ViewFinderTimeout", &S::ViewFinderTimeout, 180, Rule::kTimeout, 0, 0, 0},
    {Block::kPanel, CP, "ColorViewfinder", &S::ColorViewfinder, 0, Rule::kNonZeroIsOne, 0, 0, 0},
    {Block::kPanel, CP, "RotateImage", &S::RotateImage, 0, Rule::kLowByte, 0, 0, 0},
    {Block::kPanel, CP, "AnalysisLeft", &S::AnalysisLeft, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "AnalysisTop", &S::AnalysisTop, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "VFROISave", &S::VFROISave, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "VFROILeft", &S::VFROILeft, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "VFROITop", &S::VFROITop, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "VFROIRight", &S::VFROIRight, 100, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "VFROIBottom", &S::VFROIBottom, 100, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "JPGSaveQuality", &S::JPGSaveQuality, 75, Rule::kClamp, 1, 100, 0},
    {Block::kPanel, CP, "OverwriteInRapidFire", &S::OverwriteInRapidFire, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "FilmSpeed", &S::FilmSpeed, 1, Rule::kByte, 0, 2, 0},
    {Block::kPanel, CP, "Resolution", &S::Resolution, 1, Rule::kByte, 0, 2, 0},
    {Block::kPanel, CP, "ColorTemp", &S::ColorTemp, 1, Rule::kByte, 0, 2, 0},
    {Block::kPanel, CP, "Color", &S::Color, 1, Rule::kByte, 0, 3, 0},
    {Block::kPanel, CP, "Flash", &S::Flash, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "RemoteCapture", &S::RemoteCapture, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "RemoteType", &S::RemoteType, 0, Rule::kLowByte, 0, 0, 0},
    {Block::kPanel, CP, "UseMultiFrame", &S::UseMultiFrame, 1, Rule::kAsIs, 0, 0, 0},
    // A hand-edited count below 0 or above what the preferences offer (32) would have the camera
    // take thousands of frames and the exposure wait run for days without a chance to cancel.
    {Block::kPanel, CP, "NumberLiteFrame", &S::NumberLiteFrame, 1, Rule::kClamp, 0, 32, 0},
    {Block::kPanel, CP, "NumberDarkFrame", &S::NumberDarkFrame, 1, Rule::kClamp, 0, 32, 0},
    {Block::kPanel, CP, "DefectCorrection", &S::DefectCorrection, 0, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "ThresholdFactor", &S::ThresholdFactor, 6, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "ActiveViewfinder", &S::ActiveViewfinder, 1, Rule::kAsIs, 0, 0, 0},
    {Block::kPanel, CP, "CaptureType", &S::CaptureType, 0, Rule::kByte, 0, 2, 0},
    {Block::kPanel, CP, "CastRemoval", &S::CastRemoval, 2, Rule::kByte, 0, 2, 0},
    {Block::kPanel, CP, "AutoExpTarget", &S::AutoExpTarget, 130, Rule::kAsIs, 0, 0, kMaster | kResetWithGains},
    {Block::kImage, ST, "ContrastIdx", &S::ContrastIdx, 50, Rule::kClamp, 0, 100, kImageAdjust},
    {Block::kImage, ST, "BrightnessIdx", &S::BrightnessIdx, 50, Rule::kClamp, 0, 100, kImageAdjust},
    {Block::kImage, ST, "GammaIdx", &S::GammaIdx, 50, Rule::kClamp, 0, 100, kImageAdjust},
    {Block::kImage, ST, "SharpenIdx", &S::SharpenIdx, 0, Rule::kClamp, 0, 100, kImageAdjust | kModelDefault},
    {Block::kImage, ST, "RedIdx", &S::RedIdx, 50, Rule::kClamp, 0, 100, kImageAdjust},
    {Block::kImage, ST, "GreenIdx", &S::GreenIdx, 50, Rule::kClamp, 0, 100, kImageAdjust},
    {Block::kImage, ST, "BlueIdx", &S::BlueIdx, 50, Rule::kClamp, 0, 100, kImageAdjust},
    {Block::kImage, ST, "RedOffset", &S::RedOffset, 0, Rule::kAsIs, 0, 0, kImageAdjust | kOffsetGroup},
    {Block::kImage, ST, "GreenOffset", &S::GreenOffset, 0, Rule::kAsIs, 0, 0, kImageAdjust | kOffsetGroup},
    {Block::kImage, ST, "BlueOffset", &S::BlueOffset, 0, Rule::kAsIs, 0, 0, kImageAdjust | kOffsetGroup},
    {Block::kImage, ST, "RedGamma", &S::RedGamma, 10000, Rule::kAsIs, 0, 0, kImageAdjust | kGammaGroup},
    {Block::kImage, ST, "GreenGamma", &S::GreenGamma, 10000, Rule::kAsIs, 0, 0, kImageAdjust | kGammaGroup},
    {Block::kImage, ST, "BlueGamma", &S::BlueGamma, 10000, Rule::kAsIs, 0, 0, kImageAdjust | kGammaGroup},
    {Block::kImage, ST, "MicronMarkerIndex", &S::MicronMarkerIndex, -1, Rule::kAsIs, 0, 0, kKeep},
    {Block::kImage, ST, "SampleType", &S::SampleType, 1, Rule::kLowByte, 0, 0, 0},
    // The file selectors: a value without a file of its own takes the default.
    {Block::kImage, ST, "MonoVFChannel", &S::MonoVFChannel, kLumaChannel, Rule::kByte, 0, 6, 0},
    {Block::kImage, ST, "KMVJxMonoVFChannel", &S::KMVJxMonoVFChannel, kLumaChannel, Rule::kByte, 0, 6, 0},
    {Block::kImage, ST, "Color Matrix", &S::ColorMatrix, 0, Rule::kByte, 0, kUserMatrix, 0},
    {Block::kImage, ST, "ColorLut", &S::ColorLut, 0, Rule::kByte, 0, 2, 0},
    {Block::kImage, ST, "MonoLut", &S::MonoLut, 0, Rule::kByte, 0, 2, 0},
    {Block::kTail, CP, "LaunchExternalApp", &S::LaunchExternalApp, 0, Rule::kAsIs, 0, 0, kKeep},
    {Block::kTail, CP, "ShowHistDlg", &S::ShowHistDlg, 0, Rule::kWindowState, 0, 0, kKeep},
    {Block::kTail, CP, "HistDlgLeft", &S::HistDlgLeft, 0, Rule::kInt16, 0, 0, 0},
    {Block::kTail, CP, "HistDlgTop", &S::HistDlgTop, 0, Rule::kInt16, 0, 0, 0},
    {Block::kTail, CP, "FlatFieldcalibrationOn", &S::FlatFieldcalibrationOn, 0, Rule::kAsIs, 0, 0, 0},
    // The flat-field grid is 3..200 in each direction.
    {Block::kTail, CP, "NumberDataPointsRows", &S::NumberDataPointsRows, 20, Rule::kClamp, 3, 200, 0},
    {Block::kTail, CP, "NumberDataPointsCols", &S::NumberDataPointsCols, 20, Rule::kClamp, 3, 200, 0},
};

int DefaultOf(const IntKey& k, const KmvAppContext& app) {
  if ((k.flags & kSourceOff) && app.dataSource) return 0;
  return (k.flags & kModelDefault) ? SharpenDefault(app.camera.modelType) : k.def;
}

// The value in effect of a key read as v (def: its default).
int Apply(const IntKey& k, int v, int current, int def) {
  switch (k.rule) {
    case Rule::kAsIs:
      return v;
    case Rule::kLowByte:
      return v & 0xFF;
    case Rule::kByte:
      return (v & 0xFF) >= k.lo && (v & 0xFF) <= k.hi ? (v & 0xFF) : def;
    case Rule::kClamp:
      return Clamp(v, k.lo, k.hi);
    case Rule::kSpeed:
      return v > 26 ? 17 : std::max(v, 0);
    case Rule::kTimeout:
      return v > 300 ? 300 : (v < 10 ? k.def : v);
    case Rule::kNonZeroIsOne:
      return v != 0 ? 1 : 0;
    case Rule::kDefault:
      return k.def;
    case Rule::kInt16:
      return static_cast<int16_t>(v);
    case Rule::kWindowState:
      return current;
  }
  return v;
}

}  // namespace

bool CSettingsStore::InMaster(unsigned flags) {
  return (flags & (kMaster | kGain)) != 0;
}

void CSettingsStore::ReadIntKeys(int block, unsigned withFlags, const ProfileText& setFile,
                                 const ProfileText& masterIni) {
  for (const IntKey& k : kIntKeys) {
    if (static_cast<int>(k.block) != block || (withFlags && !(k.flags & withFlags))) continue;
    int& field = s_.*(k.field);
    const int def = DefaultOf(k, app_);
    field = Apply(k, ReadInt(InMaster(k.flags) ? masterIni : setFile, k.section, k.key, def), field, def);
  }
}

void CSettingsStore::WriteIntKeys(ProfileText& ini, bool master, unsigned withFlags) const {
  const int offset = CommonValue(s_.RedOffset, s_.GreenOffset, s_.BlueOffset);
  const int gamma = CommonValue(s_.RedGamma, s_.GreenGamma, s_.BlueGamma);
  for (const IntKey& k : kIntKeys) {
    if ((withFlags && !(k.flags & withFlags)) || InMaster(k.flags) != master) continue;
    long long v = s_.*(k.field);
    if (k.flags & kOffsetGroup) v = offset;
    if (k.flags & kGammaGroup) v = gamma;
    if (k.rule == Rule::kDefault) v = k.def;
    if (k.rule == Rule::kInt16) v = static_cast<uint16_t>(v);
    if (k.rule == Rule::kWindowState) v = app_.histogramWindowOpen ? 1 : 0;
    WriteInt(ini, k.section, k.key, v);
  }
}

void CSettingsStore::ReadAutoExpTarget() {
  s_.AutoExpTarget = ReadInt(Load(masterIniPath), CP, "AutoExpTarget", 130);
}

void CSettingsStore::WriteAutoExpTarget() {
  // Its callers go on either way.
  (void)winplat::EditProfile(masterIniPath,
                             [this](ProfileText& m) { WriteInt(m, CP, "AutoExpTarget", s_.AutoExpTarget); });
}

void CSettingsStore::ReadCameraGains() {
  ReadIntKeys(static_cast<int>(Block::kPanel), kGain, ProfileText(), Load(masterIniPath));
}

void CSettingsStore::WriteCameraGains() {
  // Its callers go on either way.
  (void)winplat::EditProfile(masterIniPath, [this](ProfileText& m) { WriteIntKeys(m, true, kGain); });
}

void CSettingsStore::WriteSerialNumber(const std::string& serial) {
  SerialNumber = serial.substr(0, 29);
  // The camera start goes on either way.
  (void)winplat::EditProfile(setFilePath, [this](ProfileText& f) { WriteText(f, CP, "SerialNumber", SerialNumber); });
}

void CSettingsStore::ReadSharpenIdx() {
  s_.SharpenIdx = Clamp(ReadInt(Load(setFilePath), ST, "SharpenIdx", SharpenDefault(app_.camera.modelType)), 0, 100);
}

void CSettingsStore::LocateSetFile() {
  programFolder = GetModuleFolder();
  GetSettingsFolder(&settingsFolder);
  BuildMasterIniPath();
  EnsureSettingsFile();
  setName = GetBaseFileName(setFilePath);
}

void CSettingsStore::ReadSettings(int skip) {
  LocateSetFile();
  ReadValues(Load(setFilePath), Load(masterIniPath), skip);
}

void CSettingsStore::ReadValues(const ProfileText& f, const ProfileText& master, int skip) {
  app_.calibrations.loaded = false;
  const std::string name = ProgramName();
  BaseFileName = f.GetText(ST, "BaseFileName", name, 16);
  DefaultFilePath = ReadPath(f, ST, "DefaultFilePath", settingsFolder);
  ThumbnailFileExt = f.GetText(ST, "ThumbnailFileExt", name, 260);
  ThumbnailBase = f.GetText(ST, "ThumbnailBase", "TIF", 260);
  ThumbnailFilePath = ReadPath(f, ST, "ThumbnailFilePath", settingsFolder);
  RemoteFileExtension = f.GetText(ST, "RemoteFileExtension", "TIF", 9);
  DefaultFileExtension = kmv::AsciiUpper(f.GetText(ST, "DefaultFileExtension", "TIF", 9));
  SerialNumber = f.GetText(ST, "SerialNumber", "", 29);

  if (!skip) {
    ReadIntKeys(static_cast<int>(Block::kPanel), 0, f, master);
    // Capture area: all zero means the whole picture; otherwise at least one percent wide and high.
    int& l = s_.VFROILeft;
    int& t = s_.VFROITop;
    int& r = s_.VFROIRight;
    int& b = s_.VFROIBottom;
    if (l == 0 && t == 0 && r == 0 && b == 0) {
      r = b = 100;
    } else {
      l = Clamp(l, 0, 98);
      t = Clamp(t, 0, 98);
      r = std::min(r, 100);
      b = std::min(b, 100);
      if (r <= l) r = l + 1;
      if (b <= t) b = t + 1;
    }
    if (s_.ShutterSpeedIdx >= 17) s_.UseMultiFrame = 1;  // exposures of a second and more
  }

  ReadIntKeys(static_cast<int>(Block::kImage), 0, f, master);
  MicronMarkerLabel = f.GetText(ST, "MicronMarkerLabel", "", 259);
  s_.RedOffset = s_.GreenOffset = s_.BlueOffset = CommonValue(s_.RedOffset, s_.GreenOffset, s_.BlueOffset);
  s_.RedGamma = s_.GreenGamma = s_.BlueGamma = CommonValue(s_.RedGamma, s_.GreenGamma, s_.BlueGamma);
  ChooseColourFiles();

  ReadIntKeys(static_cast<int>(Block::kTail), 0, f, master);
  ExternalAppPath = ReadPath(f, CP, "ExternalAppPath", "");
  app_.mainWindowRect.left = ReadInt(f, CP, "MWinLeft", 0);
  app_.mainWindowRect.top = ReadInt(f, CP, "MWinTop", 0);
  app_.mainWindowRect.right = ReadInt(f, CP, "MWinRight", 0);
  app_.mainWindowRect.bottom = ReadInt(f, CP, "MWinBottom", 0);
}

void CSettingsStore::ChooseColourFiles() {
  SelectLmlFile(s_.SampleType);
  SelectMonoMatrixFile(GetMonoViewfinderChannel());
  SelectColorMatrixFile(s_.ColorMatrix);
  SelectColorLutFile(s_.ColorLut, s_.SampleType);
  SelectMonoLutFile(s_.MonoLut, s_.SampleType);
}

bool CSettingsStore::WriteSettings() {
  return WriteFiles(false);
}

void CSettingsStore::WriteValues(ProfileText& f, ProfileText& master) const {
  WriteSetKeys(f);
  WriteMasterKeys(master);
}

void CSettingsStore::WriteSetKeys(ProfileText& f) const {
  WriteText(f, CP, "SettingsFilename", setFilePath);
  WriteText(f, ST, "BaseFileName", BaseFileName);
  WriteText(f, ST, "DefaultFilePath", DefaultFilePath);
  WriteText(f, ST, "ThumbnailFileExt", ThumbnailFileExt);
  WriteText(f, ST, "ThumbnailBase", ThumbnailBase);
  WriteText(f, ST, "ThumbnailFilePath", ThumbnailFilePath);
  WriteText(f, ST, "RemoteFileExtension", RemoteFileExtension);
  WriteText(f, ST, "DefaultFileExtension", DefaultFileExtension);
  WriteText(f, ST, "SerialNumber", SerialNumber);
  WriteText(f, CP, "SerialNumber", SerialNumber);
  WriteIntKeys(f, false, 0);
  WriteText(f, ST, "MicronMarkerLabel", MicronMarkerLabel);
  WriteText(f, CP, "ExternalAppPath", ExternalAppPath);
  WriteInt(f, CP, "MWinLeft", app_.mainWindowRect.left);
  WriteInt(f, CP, "MWinTop", app_.mainWindowRect.top);
  WriteInt(f, CP, "MWinRight", app_.mainWindowRect.right);
  WriteInt(f, CP, "MWinBottom", app_.mainWindowRect.bottom);
}

void CSettingsStore::WriteMasterKeys(ProfileText& master) const {
  WriteText(master, CP, "SettingsFilename", setFilePath);
  WriteIntKeys(master, true, 0);
}

bool CSettingsStore::WriteFiles(bool firstRun) {
  if (masterIniPath.empty()) return true;  // nothing to write yet
  // Each file is replaced once, as a whole. The set file goes first, so that the master INI never
  // names a set file that is not there yet; the first run's list of sets comes with its name.
  const bool set = winplat::EditProfile(setFilePath, [this](ProfileText& f) { WriteSetKeys(f); }) == 0;
  const bool master = winplat::EditProfile(masterIniPath, [this, firstRun](ProfileText& m) {
                        if (firstRun) {
                          WriteText(m, FilesSection.c_str(), DefaultKey.c_str(), kFirstSetName);
                          WriteText(m, FilesSection.c_str(), "0", kFirstSetName);
                        }
                        WriteMasterKeys(m);
                      }) == 0;
  return set && master;
}

void CSettingsStore::ResetToDefaults(int imageOnly) {
  LocateSetFile();
  SetDefaults(imageOnly, settingsFolder, 0);
}

void CSettingsStore::SetDefaults(int imageOnly, const std::string& folder, int resetGains) {
  if (!imageOnly) {
    const std::string name = ProgramName();
    BaseFileName = name.substr(0, 16);
    DefaultFilePath = folder;
    ThumbnailFileExt = name;
    ThumbnailBase = "TIF";
    ThumbnailFilePath = folder;
    RemoteFileExtension = "TIF";
    DefaultFileExtension = "TIF";
    SerialNumber.clear();
    for (const IntKey& k : kIntKeys) {
      if ((k.flags & kKeep) || ((k.flags & kResetWithGains) && !resetGains)) continue;
      s_.*(k.field) = DefaultOf(k, app_);
    }
    app_.calibrations.loaded = false;
    ChooseColourFiles();
  }
  ProcessingState& p = app_.processing;
  for (int c = 0; c < 3; ++c) {
    p.brightnessStops[c] = 0;
    p.colorStops[c] = 0;
    p.tone.offset[c] = 0;
    p.tone.gain[c] = 1.0f;
    p.tone.gamma[c] = 1.0f;
  }
  for (const IntKey& k : kIntKeys)
    if (k.flags & kImageAdjust) s_.*(k.field) = DefaultOf(k, app_);
}

int CSettingsStore::GetMonoViewfinderChannel() const {
  return IsModel2K(app_.camera.modelType) ? s_.MonoVFChannel : s_.KMVJxMonoVFChannel;
}

void CSettingsStore::SetMonoViewfinderChannel(int channel) {
  if (IsModel2K(app_.camera.modelType)) {
    s_.MonoVFChannel = channel > 2 ? kLumaChannel : channel;
  } else {
    s_.KMVJxMonoVFChannel = channel;
  }
  SelectMonoMatrixFile(GetMonoViewfinderChannel());
}

std::string CSettingsStore::ModelFolderName() const {
  const int model = app_.camera.modelType;
  return IsModel2K(model) || model == 0 ? "Matrix2K" : "MatrixJx";
}

void CSettingsStore::SelectColorMatrixFile(int index) {
  const std::string folder = ModelFolderName();
  const std::string identity = programFolder + folder + "/" + kColorMatrixFiles[kIdentityMatrix];
  if (index == kUserMatrix) {
    colorMatrixFilePath = settingsFolder + folder + "user.mtx";
    if (!FileExists(colorMatrixFilePath)) {
      std::error_code ec;
      std::filesystem::copy_file(identity, colorMatrixFilePath, std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) {
        ShowErrorMessage(KMVERR_USERMATRIX, colorMatrixFilePath.c_str());
        colorMatrixFilePath = identity;
      }
    }
  } else {
    // A value outside the list (possible only in a hand-edited file) takes the first matrix.
    colorMatrixFilePath = programFolder + folder + "/" + kColorMatrixFiles[index >= 0 && index < 4 ? index : 0];
  }
  // The library's Bayer matrix follows the choice (the camera's own unless the identity is chosen).
  // Dropped on purpose: a matrix the camera cannot give leaves the one in force.
  if (app_.camera.modelType != 0) (void)RXT_SetColorMatrixMode(index == kIdentityMatrix ? 1 : 0);
}

void CSettingsStore::SelectMonoMatrixFile(int channel) {
  monoMatrixFilePath =
      programFolder + ModelFolderName() + "/" + kMonoMatrixFiles[channel >= 0 && channel <= 6 ? channel : kLumaChannel];
}

namespace {
std::string LutFileName(int scale, int sampleType) {
  if (scale == 1) return "linear.lut";
  if (scale == 2) return "log.lut";
  return sampleType == 0 ? "trc_s.lut" : "trc_ns.lut";
}
}  // namespace

void CSettingsStore::SelectColorLutFile(int scale, int sampleType) {
  colorLutFilePath = programFolder + LutFileName(scale, sampleType);
}

void CSettingsStore::SelectMonoLutFile(int scale, int sampleType) {
  monoLutFilePath = programFolder + LutFileName(scale, sampleType);
}

void CSettingsStore::SelectLmlFile(int sampleType) {
  lmlFilePath = programFolder + (sampleType == 0 ? "EKMV_S.lml" : "EKMV_NS.lml");
}
