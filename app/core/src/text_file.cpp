#include "kmv2/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <vector>

namespace kmvtext {

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

const char* SkipBlanksAndSign(const char* p, const char* end, bool* negative) {
  while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  *negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    *negative = *p == '-';
    ++p;
  }
  // A second sign is no number (from_chars would take a '-').
  return p < end && *p == '-' ? end : p;
}

}  // namespace

int ReplaceFile(const std::string& path, const std::string& contents) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = mkstemp(temp.data());
  if (fd < 0) return errno;
  struct stat old;
  mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  int err = 0;
  if (fchmod(fd, mode) != 0 || !WriteAll(fd, contents.data(), contents.size()) || fsync(fd) != 0)
    err = errno ? errno : EIO;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.data(), path.c_str()) != 0) err = errno;
  if (err) unlink(temp.data());
  return err;
}

int ReadWholeFile(const std::string& path, size_t maxBytes, std::string* contents) {
  contents->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    if (contents->size() + static_cast<size_t>(n) > maxBytes) {
      err = EFBIG;
      break;
    }
    contents->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (err) contents->clear();
  return err;
}

// Numbers beyond the range of their type count as no number: the files that use them take only
// finite values of ordinary size.
const char* ParseReal(const char* p, const char* end, double* value) {
  bool negative;
  p = SkipBlanksAndSign(p, end, &negative);
  double v = 0;
  auto [next, ec] = std::from_chars(p, end, v, std::chars_format::general);
  if (next == p || ec != std::errc()) return nullptr;
  *value = negative ? -v : v;
  return next;
}

const char* ParseInt(const char* p, const char* end, long* value) {
  bool negative;
  p = SkipBlanksAndSign(p, end, &negative);
  long v = 0;
  auto [next, ec] = std::from_chars(p, end, v, 10);
  if (next == p || ec != std::errc()) return nullptr;
  *value = negative ? -v : v;
  return next;
}

std::string FormatFixed(double value, int decimals) {
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

}  // namespace kmvtext
