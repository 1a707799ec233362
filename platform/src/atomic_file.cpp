#include "winplat/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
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

// This machine's name as it stands in temporary names: letters, digits, dots and dashes.
const std::string& HostTag() {
  static const std::string tag = [] {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return std::string("localhost");
    std::string t;
    for (const char* p = name; *p && t.size() < 64; ++p)
      t += (std::isalnum(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-') ? *p : '_';
    return t;
  }();
  return tag;
}

constexpr const char kTempSuffix[] = ".tmp";
constexpr size_t kRandomChars = 8;

// ".<name>~<pid>-<random>@<host>.tmp"
std::string TempName(const std::string& name, const char* random) {
  return "." + name + "~" + std::to_string(getpid()) + "-" + std::string(random, kRandomChars) + "@" + HostTag() +
         kTempSuffix;
}

// The process id in a temporary name of this machine; 0 when the name is not one.
pid_t TempOwner(const std::string& entry) {
  const std::string tail = "@" + HostTag() + kTempSuffix;
  if (entry.size() <= tail.size() + 2 || entry[0] != '.' ||
      entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
    return 0;
  const size_t end = entry.size() - tail.size();  // after the random part
  if (end < kRandomChars + 3) return 0;
  const size_t dash = end - kRandomChars - 1;
  if (entry[dash] != '-') return 0;
  for (size_t i = dash + 1; i < end; ++i)
    if (!std::isdigit(static_cast<unsigned char>(entry[i])) && !std::islower(static_cast<unsigned char>(entry[i])))
      return 0;
  const size_t tilde = entry.rfind('~', dash);
  if (tilde == std::string::npos || tilde + 1 == dash || tilde == 0) return 0;
  long pid = 0;
  for (size_t i = tilde + 1; i < dash; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(entry[i])) || pid > 100000000) return 0;
    pid = pid * 10 + (entry[i] - '0');
  }
  return static_cast<pid_t>(pid);
}

// Creates a fresh temporary file next to the target; never opens an existing one or a link.
int CreateTemp(const std::string& folder, const std::string& name, mode_t mode, std::string* tempPath) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char rnd[kRandomChars];
    if (getrandom(rnd, sizeof rnd, 0) != static_cast<ssize_t>(sizeof rnd)) {
      for (auto& b : rnd) b = static_cast<unsigned char>(std::rand());
    }
    char random[kRandomChars];
    for (size_t i = 0; i < kRandomChars; ++i) random[i] = kDigits[rnd[i] % 36];
    std::string candidate = folder + "/" + TempName(name, random);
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

int ReplaceFile(const std::string& path, const std::string& text) {
  FileReplacement replacement(path);
  if (int err = replacement.Error()) return err;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), replacement.Stream()) != text.size()) {
    const int err = errno ? errno : EIO;
    replacement.Abandon();
    return err;
  }
  return replacement.Commit();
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
  return UnderFolderLock(givenPath, [&](const std::string& path, int) {
    std::string text;
    int err = ReadWholeFile(path, &text);
    if (err && err != ENOENT) return err;
    if (editor(text, err == 0) == Edit::kKeep) return 0;
    return ReplaceFile(path, text);
  });
}

int WriteFileAtomically(const std::string& givenPath, const std::string& text) {
  return UnderFolderLock(givenPath, [&](const std::string& path, int) { return ReplaceFile(path, text); });
}

void RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const pid_t owner = TempOwner(e->d_name);
    if (owner <= 0 || owner == getpid()) continue;
    // A process of that id is gone; a zombie or a new process of the same id keeps the file.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(dirfd(dir), e->d_name, 0);
  }
  closedir(dir);
}

FileReplacement::FileReplacement(const std::string& path) : target_(ResolveLink(path)) {
  struct stat st;
  existed_ = stat(target_.c_str(), &st) == 0;
  mode_ = existed_ ? (st.st_mode & 07777) : 0;
  const std::string folder = FolderOf(target_);
  RemoveStaleTemporaries(folder);
  // A new file gets 0666 less the umask, as any file created by name; a replaced one its
  // predecessor's bits, set at the end.
  const int fd = CreateTemp(folder, NameOf(target_), existed_ ? 0600 : 0666, &temp_);
  if (fd < 0) {
    error_ = errno;
    temp_.clear();
    return;
  }
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    error_ = errno;
    close(fd);
    unlink(temp_.c_str());
    temp_.clear();
  }
}

FileReplacement::~FileReplacement() {
  Abandon();
}

int FileReplacement::Commit() {
  if (error_) return error_;
  if (temp_.empty()) return error_ = EBADF;  // already committed or abandoned
  int err = 0;
  if (std::fflush(stream_) != 0) err = errno ? errno : EIO;
  // Synced by name: a writer that wrote the file by its path wrote the same file.
  if (!err) {
    Fd file(open(temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0 || fsync(file.get()) != 0) err = errno;
  }
  if (!err && existed_ && chmod(temp_.c_str(), mode_) != 0) err = errno;
  if (std::fclose(stream_) != 0 && !err) err = errno ? errno : EIO;
  stream_ = nullptr;
  if (!err && rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err) {
    unlink(temp_.c_str());
    temp_.clear();
    return error_ = err;
  }
  temp_.clear();
  // The rename itself reaches the disk.
  Fd folder(open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) fsync(folder.get());
  return 0;
}

void FileReplacement::Abandon() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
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
