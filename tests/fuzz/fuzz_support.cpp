/*
 * Gives the fuzz targets scratch files in one folder per process, its path fixed on first use, and
 * answers message boxes without a user.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include "winplat/msgbox.h"

namespace fuzzsupport {

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    struct stat st;
    const char* base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : nullptr;
    if (!base) base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/kmvfuzz-XXXXXX";
    // mkdtemp overwrites the six X's in place, so templ then holds the real path.
    if (!mkdtemp(templ.data())) std::abort();
    return templ;
  }();
  return folder;
}

std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = ScratchFolder() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  // Empty input skips fwrite and leaves an empty file.
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

namespace {

class QuietUi : public winplat::ModalUi {
 public:
  int MessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
};

}  // namespace

void QuietMessageBoxes() {
  // Static because SetModalUi takes its address, which must outlive this call.
  static QuietUi ui;
  winplat::SetModalUi(&ui);
}

std::string FileText(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  // As an int, byte 0xFF (255) stays distinct from EOF; a null f ends the loop at once.
  for (int c; f && (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  if (f) std::fclose(f);
  return text;
}

}  // namespace fuzzsupport
