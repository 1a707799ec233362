// The file side of CImageTools: writer by extension, BMP, JPEG through ZrJpg, the 8-bit grey copy,
// the Save dialog, numbered names and the external application.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kmv/ascii_case.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2/image_tools.h"
#include "kmv2/settings_store.h"
#include "kmv2_strings.h"
#include "tiff/tiff_save.h"
#include "winplat/atomic_file.h"
#include "winplat/errors.h"
#include "winplat/module.h"
#include "winplat/msgbox.h"
#include "winplat/paths.h"
#include "winplat/registry.h"
#include "winplat/resources.h"

namespace {

// Numbers of remote-capture file names: never reused within the process.
unsigned g_numberedNameCounter = 0;

constexpr const char* kCommonFilesKey = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kJpegModule = "Veldmark Imaging/ZrJpg.dll";

// The extension of the file name (from its last dot), "" when it has none.
std::string Extension(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool WriteBytes(std::FILE* file, const void* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// The common-files folder from the registry, "" when it is not recorded.
std::string CommonFilesFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommonFilesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0, size = 0;
  std::string folder;
  if (RegQueryValueExA(key, "CommonFilesDir", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0 &&
      size <= MAX_PATH) {
    std::vector<char> value(size + 1, '\0');
    if (RegQueryValueExA(key, "CommonFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) ==
        ERROR_SUCCESS)
      folder = value.data();
  }
  RegCloseKey(key);
  return folder;
}

// Starts program with one argument, without a shell, and does not wait for it: a child starts
// the program as its own child and exits at once, so nothing is left to reap. 0, or the errno of
// the start (the program not found, not executable ...).
int SpawnDetached(const std::string& program, const std::string& argument) {
  std::vector<char> prog(program.begin(), program.end()), arg(argument.begin(), argument.end());
  prog.push_back('\0');
  arg.push_back('\0');
  char* argv[] = {prog.data(), arg.data(), nullptr};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = fork();
  if (child < 0) {
    const int e = errno;
    close(report[0]);
    close(report[1]);
    return e;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    close(report[0]);
    const pid_t program_pid = fork();
    if (program_pid == 0) {
      setsid();
      execvp(argv[0], argv);
      const int e = errno;
      (void)!write(report[1], &e, sizeof e);
      _exit(127);
    }
    if (program_pid < 0) {
      const int e = errno;
      (void)!write(report[1], &e, sizeof e);
    }
    _exit(0);
  }
  close(report[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without data when exec succeeded.
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

CImageTools::CImageTools(KmvAppContext& app, CSettingsStore& store) : app_(app), store_(store) {}

CImageTools::~CImageTools() {
  if (jpegModule_) FreeLibrary(jpegModule_);
}

int CImageTools::ClassifyExtension(const std::string& fileName) {
  const std::string ext = kmv::AsciiUpper(Extension(fileName)).substr(0, 4);
  if (ext == ".TIF") return kFileTiff;
  if (ext == ".BMP") return kFileBmp;
  if (ext == ".JPE" || ext == ".JPG") return kFileJpeg;
  if (ext.empty()) return kFileNoExtension;
  return kFileOther;
}

int CImageTools::WriteImageFile(const std::string& path, CameraImage* image) {
  int result;
  switch (ClassifyExtension(path)) {
    case kFileBmp:
      result = WriteBmp(path, image);
      break;
    case kFileJpeg:
      result = WriteJpeg(path, image, app_.settings.JPGSaveQuality);
      break;
    default:
      if (app_.settings.Color == 0 || app_.settings.Color == 2)
        result = WriteTiff16(path.c_str(), image);
      else if (app_.settings.Color == 3)
        result = SaveGreyTiff(path.c_str(), image, true);
      else
        result = SaveColorTiff(path.c_str(), image, true);
      break;
  }
  if (result == 0) ShowErrorMessage(KMVERR_WRITEFILE);
  return result;
}

CameraImage* CImageTools::MakeGrey8Dib(const CameraImage* image) {
  if (!image) return nullptr;
  const size_t width = image->biWidth > 0 ? static_cast<size_t>(image->biWidth) : 0;
  const size_t rows = RXT_DibRows(image);
  const size_t stride = RXT_DibStride(8, image->biWidth);
  auto* grey = static_cast<CameraImage*>(RXT_AllocBuffer(sizeof(BITMAPINFOHEADER) + 1024 + rows * stride));
  if (!grey) return nullptr;
  std::memcpy(grey, image, sizeof(BITMAPINFOHEADER));
  grey->biSize = sizeof(BITMAPINFOHEADER);
  grey->biBitCount = 8;
  grey->biClrUsed = 256;
  grey->biSizeImage = static_cast<DWORD>(rows * stride);
  auto* table = reinterpret_cast<RGBQUAD*>(grey + 1);
  for (int i = 0; i < 256; ++i) table[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  const uint8_t* src = reinterpret_cast<const uint8_t*>(image) + image->biSize;
  uint8_t* dst = DibPixels(grey);
  if (app_.processing.greyRowsUnpadded) {
    for (size_t y = 0; y < rows; ++y) {
      std::memcpy(dst + y * stride, src + y * width, width);
      std::memset(dst + y * stride + width, 0, stride - width);
    }
    app_.processing.greyRowsUnpadded = false;
  } else {
    std::memcpy(dst, src, rows * stride);
  }
  return grey;
}

// 16- and 48-bit images become 8 bits per sample in place; an 8-bit image without a colour table
// (what that leaves of a grey one) is written through a grey copy, held by *copy. Returns the
// image to write, or null when it cannot be written.
CameraImage* CImageTools::ReduceForEightBitWriter(CameraImage* image, OwnedImage* copy) {
  // The result is the row flip's, which fails only without memory for one row: dropped on purpose.
  if (image->biBitCount == 16 || image->biBitCount == 48) (void)RXT_ConvertDibTo8Bit(image, 8);
  if (image->biBitCount == 8 && image->biClrUsed == 0) {
    copy->reset(MakeGrey8Dib(image));
    return copy->get();
  }
  if (image->biBitCount != 8 && image->biBitCount != 24) return nullptr;
  return image;
}

int CImageTools::WriteBmp(const std::string& path, CameraImage* image) {
  if (!image || ClassifyExtension(path) != kFileBmp) return 0;
  OwnedImage grey;
  const CameraImage* dib = ReduceForEightBitWriter(image, &grey);
  if (!dib) return 0;
  const size_t colours = dib->biClrUsed;
  const size_t dibBytes = DibTotalBytes(dib);
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;  // "BM"
  header.bfSize = static_cast<DWORD>(sizeof header + dibBytes);
  header.bfOffBits = static_cast<DWORD>(sizeof header + dib->biSize + 4 * colours);
  // Written beside the file and put in its place when complete: a failed write keeps an earlier
  // file of that name as it was.
  winplat::FileReplacement file(path);
  if (file.Error()) return 0;
  if (!WriteBytes(file.Stream(), &header, sizeof header) || !WriteBytes(file.Stream(), dib, dibBytes)) return 0;
  return file.Commit() == 0 ? 1 : 0;
}

int CImageTools::WriteJpeg(const std::string& path, CameraImage* image, int quality) {
  if (!image || ClassifyExtension(path) != kFileJpeg) return 0;
  OwnedImage grey;
  const CameraImage* dib = ReduceForEightBitWriter(image, &grey);
  if (!dib) return 0;
  if (!saveJpg_) {
    const std::string folder = CommonFilesFolder();
    if (folder.empty()) return 0;
    const std::string module = folder + "/" + kJpegModule;
    jpegModule_ = LoadLibraryA(module.c_str());
    if (jpegModule_) {
      saveJpg_ = reinterpret_cast<ZrSaveJpgProc>(GetProcAddress(jpegModule_, "ZrSaveJPG"));
      if (!saveJpg_) {
        FreeLibrary(jpegModule_);
        jpegModule_ = nullptr;
      }
    }
    if (!saveJpg_) {
      MessageBoxA(nullptr, winplat::LoadResString(IDS_JPEG_WRITER_MISSING).c_str(), ProgramTitle().c_str(), MB_OK);
      return 0;
    }
  }
  // The writer writes a file beside the target, which takes the target's place only when the writer
  // says it was written: a failure keeps an earlier file of that name as it was.
  winplat::FileReplacement file(path);
  if (file.Error()) return 0;
  const int result = saveJpg_(dib, file.TempPath().c_str(), quality);
  if (result == 0) return 0;
  return file.Commit() == 0 ? result : 0;
}

int CImageTools::AskSaveFileName(std::string* path, HWND parent) {
  winplat::FileDialogRequest request;
  request.open = false;
  request.defaultExt = store_.DefaultFileExtension;
  request.fileName = "*." + store_.DefaultFileExtension;
  request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  request.filter = "TIFF File (*.tif)|*.tif|BMP File (*.bmp)|*.bmp|JPG File (*.jpg)|*.jpg||";
  request.initialDir = store_.DefaultFilePath;
  // TIF, BMP and JPG start on their own filter; a name without extension or with another one on
  // the first (the filter list has no fourth or fifth entry).
  const int kind = ClassifyExtension(request.fileName);
  request.filterIndex = kind == kFileTiff || kind == kFileBmp || kind == kFileJpeg ? kind + 1 : 1;
  std::string chosen;
  if (winplat::CurrentModalUi().FileDialog(parent, request, &chosen) != IDOK || chosen.empty()) return 0;
  *path = chosen;
  return 1;
}

int CImageTools::SaveAndLaunch(CameraImage* image, HWND parent, std::string path) {
  const bool asked = path.empty();
  for (;;) {
    if (asked && !AskSaveFileName(&path, parent)) return 0;
    // A name the system cannot take whole is refused, never cut (nor is the folder remembered).
    if (!winplat::PathFits(path)) {
      ShowNameTooLong();
      if (!asked) return 0;
      path.clear();
      continue;
    }
    const std::string ext = Extension(path);
    store_.DefaultFileExtension = kmv::AsciiUpper(ext.empty() ? ext : ext.substr(1)).substr(0, 9);
    // The folder with its separator; a name whose only separator is its first character keeps the
    // folder as it was.
    auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos || slash == 0) slash = path.rfind(':');
    if (slash != std::string::npos && slash != 0) store_.DefaultFilePath = path.substr(0, slash + 1);
    if (WriteImageFile(path, image)) break;
    // The picture would be lost with a name the caller gave; with the user's, ask again.
    if (!asked) return 0;
    path.clear();
  }
  // The data source starts no program after a save.
  if (!app_.dataSource && app_.settings.LaunchExternalApp && !store_.ExternalAppPath.empty()) LaunchExternalApp(path);
  return 1;
}

int CImageTools::LaunchExternalApp(const std::string& file) {
  const int error = SpawnDetached(store_.ExternalAppPath, file);
  int result = error;
  if (error == ENOENT) result = 2;
  if (error == ENOTDIR) result = 3;
  if (error == ENOEXEC || error == EACCES) result = 11;
  if (result == 2 || result == 3 || result == 11)
    MessageBoxA(nullptr, winplat::LoadResString(IDS_LAUNCH_FAILED).c_str(), ProgramTitle().c_str(), MB_OK);
  return result;
}

int CImageTools::SaveNumberedFile() {
  if (store_.BaseFileName.empty()) store_.BaseFileName = ProgramName().substr(0, 16);
  auto name = [this] {
    return store_.DefaultFilePath + store_.BaseFileName + std::to_string(g_numberedNameCounter) + "." +
           store_.RemoteFileExtension;
  };
  ++g_numberedNameCounter;
  while (PathExists(name())) ++g_numberedNameCounter;
  // An images folder too long for the name is refused: the picture never goes one folder up
  // under a name made of the cut folder.
  const bool fits = winplat::PathFits(name());
  if (!fits) ShowNameTooLong();
  const int result = fits ? WriteImageFile(name(), lastCapture) : 0;
  if (app_.settings.RemoteCapture && restartRemotePolling) restartRemotePolling();
  return result;
}
