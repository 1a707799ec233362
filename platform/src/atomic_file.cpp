#include "winplat/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "winplat/errors.h"

namespace winplat {

namespace {

// Closes a descriptor at the end of a scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link is followed, so that the link stays and its file changes.
std::string ResolveLink(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return path;
  return buf;
}

int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Creates a fresh temporary file next to the target; never opens an existing one or a link.
int CreateTemp(const std::string& folder, const std::string& name, mode_t mode, std::string* tempPath) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char rnd[8];
    if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) {
      for (auto& b : rnd) b = static_cast<unsigned char>(std::rand());
    }
    std::string candidate = folder + "/." + name + ".";
    for (unsigned char b : rnd) candidate += kDigits[b % 36];
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      *tempPath = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int ReplaceFile(const std::string& path, int folderFd, const std::string& text) {
  struct stat st;
  bool existed = stat(path.c_str(), &st) == 0;
  std::string folder = FolderOf(path), temp;
  Fd fd(CreateTemp(folder, NameOf(path), existed ? 0600 : 0666, &temp));
  if (fd.get() < 0) return errno;
  int err = 0;
  if (existed && fchmod(fd.get(), st.st_mode & 07777) != 0) err = errno;
  if (!err) err = WriteAll(fd.get(), text);
  if (!err && fsync(fd.get()) != 0) err = errno;
  if (!err && close(fd.release()) != 0) err = errno;
  if (!err && rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    unlink(temp.c_str());
    return err;
  }
  fsync(folderFd);  // the rename itself reaches the disk
  return 0;
}

}  // namespace

DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_WRITE_FAULT;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_BAD_PATHNAME;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    default:
      return ERROR_GEN_FAILURE;
  }
}

int ReadWholeFile(const std::string& path, std::string* text, size_t maxBytes) {
  text->clear();
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    int err = n < 0 ? errno : 0;
    if (!err && static_cast<size_t>(n) > maxBytes - text->size()) err = EFBIG;
    if (err) {
      text->clear();
      return err;
    }
    if (n == 0) return 0;
    text->append(buf, static_cast<size_t>(n));
  }
}

namespace {

// Runs change(path, folder descriptor) with the file's folder locked; path has its link resolved.
template <class Change>
int UnderFolderLock(const std::string& givenPath, const Change& change) {
  std::string path = ResolveLink(givenPath);
  std::string folder = FolderOf(path);
  Fd folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() < 0) return errno == ENOENT ? ENOTDIR : errno;  // a missing folder is a bad path
  // Where folders cannot be locked (NFS answers EBADF or ENOLCK for a read-only descriptor), the
  // change goes on unlocked: the replace is still atomic, only a racing writer's change may be lost.
  // The lock goes with the descriptor when it is closed.
  while (flock(folderFd.get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  return change(path, folderFd.get());
}

}  // namespace

int EditFileAtomically(const std::string& givenPath, const FileEditor& editor) {
  return UnderFolderLock(givenPath, [&](const std::string& path, int folderFd) {
    std::string text;
    int err = ReadWholeFile(path, &text);
    if (err && err != ENOENT) return err;
    if (editor(text, err == 0) == Edit::kKeep) return 0;
    return ReplaceFile(path, folderFd, text);
  });
}

int WriteFileAtomically(const std::string& givenPath, const std::string& text) {
  return UnderFolderLock(givenPath,
                         [&](const std::string& path, int folderFd) { return ReplaceFile(path, folderFd, text); });
}

int MakeFolders(const std::string& folder) {
  if (folder.empty()) return 0;
  struct stat st;
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  std::string parent = FolderOf(folder);
  if (parent != folder && parent != "." && parent != "/") {
    if (int err = MakeFolders(parent)) return err;
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace winplat
