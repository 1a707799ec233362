// Files and devices behind handles. Devices ("\\.\name") come from the registered providers;
// other names are files of the Linux file system.
#include "winplat/files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "handles_internal.h"
#include "winplat/text.h"

namespace winplat {

// The defaults for a device: whatever its class does not override is answered with
// ERROR_INVALID_FUNCTION.
DWORD DeviceFile::Read(void*, DWORD, DWORD*) {
  return ERROR_INVALID_FUNCTION;
}
DWORD DeviceFile::Write(const void*, DWORD, DWORD*) {
  return ERROR_INVALID_FUNCTION;
}
DWORD DeviceFile::IoControl(DWORD, void*, DWORD, void*, DWORD, DWORD*) {
  return ERROR_INVALID_FUNCTION;
}

namespace {

using detail::KernelObject;

// What a file handle and a device handle both offer.
class FileObject : public KernelObject {
 public:
  // Keeps the access asked for at opening. Transfer checks it before each read or write;
  // DeviceIoControl does not, so a handle opened with access 0 can still send control codes.
  explicit FileObject(DWORD access) : access_(access) {}
  bool CanRead() const { return (access_ & GENERIC_READ) != 0; }
  bool CanWrite() const { return (access_ & GENERIC_WRITE) != 0; }
  virtual DWORD Read(void* buffer, DWORD length, DWORD* done) = 0;
  virtual DWORD Write(const void* buffer, DWORD length, DWORD* done) = 0;
  virtual DWORD IoControl(DWORD, void*, DWORD, void*, DWORD, DWORD*) { return ERROR_INVALID_FUNCTION; }

 private:
  DWORD access_;
};

// Passes each call to the provider's DeviceFile, which it owns and destroys with itself.
class DeviceObject : public FileObject {
 public:
  DeviceObject(DWORD access, std::unique_ptr<DeviceFile> device) : FileObject(access), device_(std::move(device)) {}
  DWORD Read(void* buffer, DWORD length, DWORD* done) override { return device_->Read(buffer, length, done); }
  DWORD Write(const void* buffer, DWORD length, DWORD* done) override { return device_->Write(buffer, length, done); }
  DWORD IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    return device_->IoControl(code, in, inSize, out, outSize, returned);
  }

 private:
  std::unique_ptr<DeviceFile> device_;
};

// Turns the errno of a failed open, read or write into a Win32 code; what is not listed becomes
// ERROR_GEN_FAILURE.
DWORD Win32ErrorOf(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Owns the descriptor and closes it with the object.
class PosixFile : public FileObject {
 public:
  PosixFile(DWORD access, int fd) : FileObject(access), fd_(fd) {}
  ~PosixFile() override { close(fd_); }
  // One successful read is enough: fewer bytes than asked is no error, and the end of the file is
  // success with a count of 0.
  DWORD Read(void* buffer, DWORD length, DWORD* done) override {
    ssize_t n;
    do n = read(fd_, buffer, length);
    while (n < 0 && errno == EINTR);
    if (n < 0) return Win32ErrorOf(errno);
    *done = static_cast<DWORD>(n);
    return ERROR_SUCCESS;
  }
  // Goes on after partial writes until everything is out. If 60 of 100 bytes are written and the
  // disk is then full, *done is 60 and the result ERROR_WRITE_FAULT.
  DWORD Write(const void* buffer, DWORD length, DWORD* done) override {
    DWORD total = 0;
    while (total < length) {
      ssize_t n = write(fd_, static_cast<const char*>(buffer) + total, length - total);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *done = total;
        // A write that takes nothing and reports no error counts as a full disk; otherwise the
        // loop could run forever.
        return Win32ErrorOf(n < 0 ? errno : ENOSPC);
      }
      total += static_cast<DWORD>(n);
    }
    *done = total;
    return ERROR_SUCCESS;
  }

 private:
  int fd_;
};

struct Providers {
  std::mutex mutex;
  std::vector<DeviceProvider*> list;  // oldest first
};

// Not destroyed at exit, so providers can still be removed from static destructors.
Providers& TheProviders() {
  static Providers* providers = new Providers;
  return *providers;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// Sets the last error on success too, because CreateFileA reports through it that the file was
// already there.
HANDLE Insert(std::shared_ptr<FileObject> object, DWORD successError) {
  HANDLE h = detail::InsertHandle(std::move(object));
  if (!h) return INVALID_HANDLE_VALUE;
  SetLastError(successError);
  return h;
}

// Asks the providers from the newest to the oldest, so a later one can take over a name from an
// earlier one.
HANDLE OpenDevice(const std::string& name, DWORD access) {
  std::vector<DeviceProvider*> providers;
  {
    Providers& p = TheProviders();
    std::lock_guard lock(p.mutex);
    // The copy lets Open run without the lock, so a provider may add or remove providers from
    // inside it.
    providers.assign(p.list.rbegin(), p.list.rend());
  }
  for (DeviceProvider* provider : providers) {
    std::unique_ptr<DeviceFile> file;
    const DWORD error = provider->Open(name, access, &file);
    // Just this code means "not mine" and moves on to the next provider. Any other error ends the
    // search, so that a refusal is not hidden by an older provider.
    if (error == ERROR_FILE_NOT_FOUND) continue;
    if (error != ERROR_SUCCESS) return Fail(error);
    if (!file) return Fail(ERROR_GEN_FAILURE);
    return Insert(std::make_shared<DeviceObject>(access, std::move(file)), ERROR_SUCCESS);
  }
  return Fail(ERROR_FILE_NOT_FOUND);
}

HANDLE OpenFile(const char* path, DWORD access, DWORD disposition) {
  int flags = O_CLOEXEC;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
    flags |= O_RDWR;
  else if (access & GENERIC_WRITE)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  struct stat st;
  // Must be asked before open, which may create the file; afterwards a new file could not be told
  // from an old one.
  const bool existed = lstat(path, &st) == 0;
  switch (disposition) {
    case CREATE_NEW:
      // With O_EXCL an existing name fails with EEXIST, which becomes ERROR_FILE_EXISTS.
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      // Truncating needs write access; POSIX leaves O_TRUNC on a read-only descriptor undefined.
      if (!(access & GENERIC_WRITE)) return Fail(ERROR_INVALID_PARAMETER);
      flags |= O_TRUNC;
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
  // Linux would open a folder for reading, so it is refused here.
  if (existed && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  const int fd = open(path, flags, 0666);
  if (fd < 0) {
    if (errno == ENOENT) {
      // A missing folder on the way is a path error, as Windows tells them apart.
      std::string folder(path);
      const size_t slash = folder.find_last_of('/');
      struct stat fst;
      // For "/a/b/c.txt" this asks about "/a/b". A name without a slash, or directly under the
      // root, has no folder that could be missing, so it stays ERROR_FILE_NOT_FOUND.
      if (slash != std::string::npos && slash > 0 && stat(folder.substr(0, slash).c_str(), &fst) != 0)
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    return Fail(Win32ErrorOf(errno));
  }
  // The handle is valid in both cases; the last error tells the caller that the file was there
  // before. CREATE_NEW cannot get here with an existing file, and the other dispositions expect
  // one.
  const bool reopened = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  return Insert(std::make_shared<PosixFile>(access, fd), reopened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

constexpr char kDevicePrefix[] = "\\\\.\\";

}  // namespace

// Adds the provider at the end, which makes it the first one asked. The list does not own it, so
// the caller must remove it before destroying it.
void AddDeviceProvider(DeviceProvider* provider) {
  if (!provider) return;
  Providers& p = TheProviders();
  std::lock_guard lock(p.mutex);
  p.list.push_back(provider);
}

void RemoveDeviceProvider(DeviceProvider* provider) {
  Providers& p = TheProviders();
  std::lock_guard lock(p.mutex);
  // Takes out every entry of this provider, should it have been added more than once; an unknown
  // one changes nothing.
  p.list.erase(std::remove(p.list.begin(), p.list.end(), provider), p.list.end());
}

}  // namespace winplat

// Share mode, security attributes, flags and template have no effect here, and for a device
// neither has the disposition.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD, HANDLE) {
  if (!lpFileName || !*lpFileName) return winplat::Fail(ERROR_INVALID_PARAMETER);
  // The prefix is four characters without its NUL, so "\\.\COM1" reaches the providers as "COM1".
  const size_t prefix = sizeof winplat::kDevicePrefix - 1;
  if (std::strncmp(lpFileName, winplat::kDevicePrefix, prefix) == 0) {
    if (!lpFileName[prefix]) return winplat::Fail(ERROR_FILE_NOT_FOUND);
    return winplat::OpenDevice(lpFileName + prefix, dwDesiredAccess);
  }
  return winplat::OpenFile(lpFileName, dwDesiredAccess, dwCreationDisposition);
}

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile) {
  // Only null is caught here; an empty name is refused by CreateFileA with the same error.
  if (!lpFileName) return winplat::Fail(ERROR_INVALID_PARAMETER);
  const std::string name = winplat::ToUtf8(lpFileName);
  return CreateFileA(name.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                     dwFlagsAndAttributes, hTemplateFile);
}

namespace winplat {
namespace {
// What ReadFile and WriteFile share: the handle, the arguments, the access, the count.
template <class Op>
BOOL Transfer(HANDLE hFile, bool write, LPCVOID buffer, DWORD length, LPDWORD transferred, LPOVERLAPPED overlapped,
              Op op) {
  // Cleared before the handle is looked up, so the count is defined on each way out.
  if (transferred) *transferred = 0;
  auto file = detail::LookupAs<FileObject>(hFile);
  if (!file) return FALSE;
  DWORD error = ERROR_SUCCESS;
  DWORD done = 0;
  // Overlapped transfers are not supported. A null buffer is accepted when the length is 0.
  if (overlapped || (!buffer && length))
    error = ERROR_INVALID_PARAMETER;
  else if (!(write ? file->CanWrite() : file->CanRead()))
    error = ERROR_ACCESS_DENIED;
  else
    error = op(*file, &done);
  // Reported on failure too, so a caller learns how much of a broken-off write went out. The cap
  // keeps a device that claims more than length from making the caller read past its buffer.
  if (transferred) *transferred = std::min(done, length);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
}  // namespace
}  // namespace winplat

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  return winplat::Transfer(hFile, false, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped,
                           [&](winplat::FileObject& file, DWORD* done) {
                             return file.Read(lpBuffer, nNumberOfBytesToRead, done);
                           });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  return winplat::Transfer(hFile, true, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped,
                           [&](winplat::FileObject& file, DWORD* done) {
                             return file.Write(lpBuffer, nNumberOfBytesToWrite, done);
                           });
}

// Works on files as well, where the inherited IoControl answers ERROR_INVALID_FUNCTION.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped) {
  if (lpBytesReturned) *lpBytesReturned = 0;
  auto file = winplat::detail::LookupAs<winplat::FileObject>(hDevice);
  if (!file) return FALSE;
  DWORD returned = 0;
  const DWORD error = lpOverlapped ? ERROR_INVALID_PARAMETER
                                   : file->IoControl(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                                                     nOutBufferSize, &returned);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  // Unlike in Transfer, the count is passed on only after success; a failed call leaves it 0. It
  // is capped at the size of the output buffer.
  if (lpBytesReturned) *lpBytesReturned = std::min(returned, nOutBufferSize);
  return TRUE;
}
