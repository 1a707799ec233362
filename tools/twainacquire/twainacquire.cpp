// twainacquire: a TWAIN application for the command line. It loads a source manager (ours by
// default, or the one --dsm names), lists the sources or opens one, negotiates the transfer, pixel
// type, units and indicators, enables the source with or without its user interface, waits for
// the source's MSG_XFERREADY through its callback, and transfers the image natively (a TIFF file
// in a handle, written to --out as it came) or in memory strips (written to --out as a PNM file),
// then ends the transfer, disables and closes the source. Each step is reported on stdout. With
// --leave-open it ends after the transfer as a program may end, leaving the transfer, the source
// and the manager as they are.
//
//   twainacquire --list
//   twainacquire [--source NAME] [--xfer native|memory] [--ui] [--pixel rgb|gray]
//                [--indicators 0|1] [--out FILE] [--buffer BYTES] [--handle] [--timeout SECONDS]
//                [--leave-open]
//
// Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong command line.
// It uses nothing of the KMV platform: it is any TWAIN application on Linux.
#include <dlfcn.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "twain/twain.h"

namespace {

struct Options {
  std::string dsm;
  std::string source;
  bool list = false;
  bool memory = false;
  bool ui = false;
  int pixel = -1;       // TWPT_RGB or TWPT_GRAY; -1 leaves it
  int indicators = -1;  // -1 leaves CAP_INDICATORS
  std::string out;
  TW_UINT32 buffer = 0;  // memory transfer buffer; 0: the source's preferred size
  bool handle = false;   // memory transfer into a handle of the manager's memory
  int timeout = 60;      // seconds to wait for the source's notification
  bool leaveOpen = false;  // ends after the transfer without ending anything
};

DSMENTRYPROC g_dsm = nullptr;
TW_ENTRYPOINT g_entry{};
TW_IDENTITY g_app{};
TW_IDENTITY g_source{};

std::mutex g_mutex;
std::condition_variable g_signal;
std::vector<TW_UINT16> g_messages;

TW_UINT16 Callback(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
  std::lock_guard lock(g_mutex);
  g_messages.push_back(msg);
  g_signal.notify_all();
  return TWRC_SUCCESS;
}

TW_UINT16 Call(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  return g_dsm(&g_app, dest, dg, dat, msg, data);
}

TW_UINT16 Condition(pTW_IDENTITY dest) {
  TW_STATUS status{};
  Call(dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
  return status.ConditionCode;
}

// Reports a failed step with the condition code; false.
bool Failed(const char* step, TW_UINT16 rc, pTW_IDENTITY dest) {
  std::printf("%s: rc %u cc %u\n", step, rc, Condition(dest));
  return false;
}

std::string Text(const char* s, size_t n) {
  return std::string(s, strnlen(s, n));
}

void* Lock(TW_HANDLE h) {
  return g_entry.DSM_MemLock ? g_entry.DSM_MemLock(h) : h;
}
void Unlock(TW_HANDLE h) {
  if (g_entry.DSM_MemUnlock) g_entry.DSM_MemUnlock(h);
}
void Free(TW_HANDLE h) {
  if (g_entry.DSM_MemFree) {
    g_entry.DSM_MemFree(h);
  } else {
    std::free(h);
  }
}
TW_HANDLE Allocate(TW_UINT32 size) {
  return g_entry.DSM_MemAllocate ? g_entry.DSM_MemAllocate(size) : std::calloc(size, 1);
}

// MSG_SET of a one-value capability.
TW_UINT16 SetOneValue(TW_UINT16 capId, TW_UINT16 type, TW_UINT32 value) {
  TW_CAPABILITY cap{capId, TWON_ONEVALUE, Allocate(sizeof(TW_ONEVALUE))};
  auto* one = static_cast<TW_ONEVALUE*>(Lock(cap.hContainer));
  one->ItemType = type;
  one->Item = value;
  Unlock(cap.hContainer);
  const TW_UINT16 rc = Call(&g_source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
  Free(cap.hContainer);
  return rc;
}

// MSG_GET of a capability; the container's bytes.
std::vector<uint8_t> GetCapability(TW_UINT16 capId, TW_UINT16* conType, TW_UINT16* rc) {
  TW_CAPABILITY cap{capId, TWON_DONTCARE16, nullptr};
  *rc = Call(&g_source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap);
  std::vector<uint8_t> bytes;
  if (*rc != TWRC_SUCCESS || !cap.hContainer) return bytes;
  *conType = cap.ConType;
  const auto* p = static_cast<const uint8_t*>(Lock(cap.hContainer));
  size_t n = 0;
  TW_UINT32 items = 0;
  switch (cap.ConType) {
    case TWON_ONEVALUE:
      n = sizeof(TW_ONEVALUE);
      break;
    case TWON_ARRAY:
      std::memcpy(&items, p + 2, 4);
      n = 6 + items * 2;
      break;
    case TWON_ENUMERATION:
      std::memcpy(&items, p + 2, 4);
      n = 14 + items * 2;
      break;
    default:
      break;
  }
  bytes.assign(p, p + n);
  Unlock(cap.hContainer);
  Free(cap.hContainer);
  return bytes;
}

// Waits for a notification of the source: MSG_XFERREADY or MSG_CLOSEDSREQ; 0 after the timeout.
TW_UINT16 WaitForSource(int seconds) {
  std::unique_lock lock(g_mutex);
  if (!g_signal.wait_for(lock, std::chrono::seconds(seconds), [] { return !g_messages.empty(); })) return 0;
  const TW_UINT16 msg = g_messages.front();
  g_messages.erase(g_messages.begin());
  return msg;
}

bool NegotiateAndReport(const Options& o) {
  TW_UINT16 rc = 0, conType = 0;
  const std::vector<uint8_t> caps = GetCapability(CAP_SUPPORTEDCAPS, &conType, &rc);
  if (rc != TWRC_SUCCESS) return Failed("supportedcaps", rc, &g_source);
  TW_UINT32 n = 0;
  std::memcpy(&n, caps.data() + 2, 4);
  std::printf("supportedcaps:");
  for (TW_UINT32 i = 0; i < n; ++i) {
    TW_UINT16 id;
    std::memcpy(&id, caps.data() + 6 + 2 * i, 2);
    std::printf(" %04x", id);
  }
  std::printf("\n");

  TW_CAPABILITY author{CAP_AUTHOR, TWON_DONTCARE16, nullptr};
  rc = Call(&g_source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &author);
  if (rc != TWRC_SUCCESS) return Failed("author", rc, &g_source);
  const auto* a = static_cast<const char*>(Lock(author.hContainer));
  std::printf("author: %s\n", Text(a + 2, 130).c_str());
  Unlock(author.hContainer);
  Free(author.hContainer);

  rc = SetOneValue(ICAP_XFERMECH, TWTY_UINT16, o.memory ? TWSX_MEMORY : TWSX_NATIVE);
  if (rc != TWRC_SUCCESS) return Failed("xfermech", rc, &g_source);
  if (o.pixel >= 0 && (rc = SetOneValue(ICAP_PIXELTYPE, TWTY_UINT16, static_cast<TW_UINT32>(o.pixel))) != TWRC_SUCCESS)
    return Failed("pixeltype", rc, &g_source);
  if ((rc = SetOneValue(ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS)) != TWRC_SUCCESS) return Failed("units", rc, &g_source);
  if (o.indicators >= 0 &&
      (rc = SetOneValue(CAP_INDICATORS, TWTY_BOOL, static_cast<TW_UINT32>(o.indicators))) != TWRC_SUCCESS)
    return Failed("indicators", rc, &g_source);
  std::printf("negotiated\n");
  return true;
}

bool WriteFile(const std::string& path, const std::string& header, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out << header;
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

bool NativeTransfer(const Options& o) {
  TW_HANDLE h = nullptr;
  const TW_UINT16 rc = Call(&g_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
  if (rc != TWRC_XFERDONE || !h) return Failed("native", rc, &g_source);
  // The TIFF file's length: the end of its last strip or directory, as its first IFD tells.
  const auto* p = static_cast<const uint8_t*>(Lock(h));
  size_t end = 8;
  uint32_t ifd;
  std::memcpy(&ifd, p + 4, 4);
  uint16_t count;
  std::memcpy(&count, p + ifd, 2);
  end = std::max<size_t>(end, ifd + 2 + count * 12 + 4);
  uint32_t stripOffsets = 0, stripCounts = 0, strips = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = p + ifd + 2 + i * 12;
    uint16_t tag;
    uint32_t n, value;
    std::memcpy(&tag, e, 2);
    std::memcpy(&n, e + 4, 4);
    std::memcpy(&value, e + 8, 4);
    if (tag == 273) stripOffsets = value, strips = n;
    if (tag == 279) stripCounts = value;
  }
  for (uint32_t i = 0; i < strips; ++i) {
    uint32_t off = stripOffsets, len = stripCounts;
    if (strips > 1) {
      std::memcpy(&off, p + stripOffsets + 4 * i, 4);
      std::memcpy(&len, p + stripCounts + 4 * i, 4);
    }
    end = std::max<size_t>(end, size_t{off} + len);
  }
  std::vector<uint8_t> tiff(p, p + end);
  Unlock(h);
  Free(h);  // the application owns the image
  std::printf("native: %zu bytes\n", tiff.size());
  if (!o.out.empty() && !WriteFile(o.out, "", tiff)) return Failed("write", 0, &g_source);
  return true;
}

bool MemoryTransfer(const Options& o, const TW_IMAGEINFO& info) {
  TW_SETUPMEMXFER setup{};
  TW_UINT16 rc = Call(&g_source, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
  if (rc != TWRC_SUCCESS) return Failed("setupmemxfer", rc, &g_source);
  std::printf("memory limits: %u %u %u\n", setup.MinBufSize, setup.MaxBufSize, setup.Preferred);
  const TW_UINT32 length = o.buffer ? o.buffer : setup.Preferred;
  TW_HANDLE buffer = o.handle ? Allocate(length) : std::malloc(length);
  const size_t rowBytes = static_cast<size_t>(info.ImageWidth) * info.BitsPerPixel / 8;
  std::vector<uint8_t> picture(rowBytes * static_cast<size_t>(info.ImageLength));
  int strips = 0;
  for (;;) {
    TW_IMAGEMEMXFER x{};
    x.Compression = TWON_DONTCARE16;
    x.Memory.Flags = TWMF_APPOWNS | (o.handle ? TWMF_HANDLE : TWMF_POINTER);
    x.Memory.Length = length;
    x.Memory.TheMem = buffer;
    rc = Call(&g_source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
    ++strips;
    const auto* mem = static_cast<const uint8_t*>(o.handle ? Lock(buffer) : buffer);
    for (TW_UINT32 r = 0; r < x.Rows && x.YOffset + r < static_cast<TW_UINT32>(info.ImageLength); ++r)
      std::memcpy(picture.data() + (x.YOffset + r) * rowBytes, mem + size_t{r} * x.BytesPerRow, rowBytes);
    if (o.handle) Unlock(buffer);
    if (rc == TWRC_XFERDONE) break;
  }
  if (o.handle) {
    Free(buffer);
  } else {
    std::free(buffer);
  }
  if (rc != TWRC_XFERDONE) return Failed("memory", rc, &g_source);
  std::printf("memory: %d strips\n", strips);
  if (o.out.empty()) return true;
  // PNM: 16-bit samples are big-endian there.
  const bool deep = info.BitsPerSample[0] == 16;
  if (deep)
    for (size_t i = 0; i + 1 < picture.size(); i += 2) std::swap(picture[i], picture[i + 1]);
  const std::string header = std::string(info.SamplesPerPixel == 3 ? "P6" : "P5") + "\n" +
                             std::to_string(info.ImageWidth) + " " + std::to_string(info.ImageLength) + "\n" +
                             (deep ? "65535" : "255") + "\n";
  if (!WriteFile(o.out, header, picture)) return Failed("write", 0, &g_source);
  return true;
}

bool Acquire(const Options& o) {
  TW_CALLBACK cb{reinterpret_cast<TW_MEMREF>(&Callback), 0, 0};
  TW_UINT16 rc = Call(&g_source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb);
  if (rc != TWRC_SUCCESS) return Failed("callback", rc, &g_source);
  if (!NegotiateAndReport(o)) return false;
  TW_USERINTERFACE ui{static_cast<TW_BOOL>(o.ui ? 1 : 0), 0, nullptr};
  rc = Call(&g_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
  if (rc != TWRC_SUCCESS) return Failed("enable", rc, &g_source);
  std::printf("enabled\n");
  const TW_UINT16 msg = WaitForSource(o.timeout);
  if (msg == MSG_CLOSEDSREQ) {
    std::printf("closedsreq\n");
    return true;
  }
  if (msg != MSG_XFERREADY) {
    std::printf("no notification\n");
    return false;
  }
  std::printf("xferready\n");
  TW_IMAGEINFO info{};
  rc = Call(&g_source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
  if (rc != TWRC_SUCCESS) return Failed("imageinfo", rc, &g_source);
  std::printf("imageinfo: %d x %d, %d bits, %d samples, pixel type %d, %d dpi\n", info.ImageWidth, info.ImageLength,
              info.BitsPerPixel, info.SamplesPerPixel, info.PixelType, info.XResolution.Whole);
  if (!(o.memory ? MemoryTransfer(o, info) : NativeTransfer(o))) return false;
  if (o.leaveOpen) return true;
  TW_PENDINGXFERS pending{};
  rc = Call(&g_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  if (rc != TWRC_SUCCESS) return Failed("endxfer", rc, &g_source);
  std::printf("endxfer: %u left\n", pending.Count);
  rc = Call(&g_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
  if (rc != TWRC_SUCCESS) return Failed("disable", rc, &g_source);
  return true;
}

bool Run(const Options& o) {
  void* dsm = dlopen(o.dsm.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dsm) {
    std::printf("source manager %s: %s\n", o.dsm.c_str(), dlerror());
    return false;
  }
  g_dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(dsm, "DSM_Entry"));
  if (!g_dsm) {
    std::printf("source manager %s: no DSM_Entry\n", o.dsm.c_str());
    return false;
  }
  g_app.Version.MajorNum = 1;
  g_app.Version.Language = TWLG_USA;
  g_app.Version.Country = TWCY_USA;
  std::strcpy(g_app.Version.Info, "1.0");
  g_app.ProtocolMajor = 2;
  g_app.ProtocolMinor = 4;
  g_app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
  std::strcpy(g_app.Manufacturer, "KMV tools");
  std::strcpy(g_app.ProductFamily, "Test");
  std::strcpy(g_app.ProductName, "twainacquire");
  TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr);
  if (rc != TWRC_SUCCESS) return Failed("opendsm", rc, nullptr);
  if (g_app.SupportedGroups & DF_DSM2) {
    g_entry.Size = sizeof g_entry;
    if (Call(nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &g_entry) != TWRC_SUCCESS) g_entry = TW_ENTRYPOINT{};
  }
  bool ok = true;
  if (o.list) {
    TW_IDENTITY id{};
    for (rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id); rc == TWRC_SUCCESS;
         rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id))
      std::printf("source: %s (%s, protocol %u.%u)\n", Text(id.ProductName, 34).c_str(),
                  Text(id.Manufacturer, 34).c_str(), id.ProtocolMajor, id.ProtocolMinor);
  } else {
    std::strncpy(g_source.ProductName, o.source.c_str(), sizeof g_source.ProductName - 1);
    rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_source);
    if (rc != TWRC_SUCCESS) {
      ok = Failed("open", rc, nullptr);
    } else {
      std::printf("opened: %s\n", Text(g_source.ProductName, 34).c_str());
      ok = Acquire(o);
      if (o.leaveOpen) {
        std::printf("left open\n");
        return ok;
      }
      rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_source);
      if (rc != TWRC_SUCCESS) ok = Failed("close", rc, nullptr);
      else std::printf("closed\n");
    }
  }
  if (Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr) != TWRC_SUCCESS) ok = false;
  return ok;
}

std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&OwnFolder), &info) || !info.dli_fname) return ".";
  std::string path = info.dli_fname;
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  // A TWAIN application runs in its user's locale; the source works in whatever locale it finds.
  std::setlocale(LC_ALL, "");
  Options o;
  o.dsm = OwnFolder() + "/kmvtwaindsm.so";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "twainacquire: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--dsm") o.dsm = value();
    else if (a == "--source") o.source = value();
    else if (a == "--list") o.list = true;
    else if (a == "--ui") o.ui = true;
    else if (a == "--handle") o.handle = true;
    else if (a == "--leave-open")
      o.leaveOpen = true;
    else if (a == "--out") o.out = value();
    else if (a == "--buffer") o.buffer = static_cast<TW_UINT32>(std::strtoul(value().c_str(), nullptr, 10));
    else if (a == "--timeout") o.timeout = std::atoi(value().c_str());
    else if (a == "--indicators") o.indicators = std::atoi(value().c_str()) != 0;
    else if (a == "--xfer") {
      const std::string v = value();
      if (v != "native" && v != "memory") return 2;
      o.memory = v == "memory";
    } else if (a == "--pixel") {
      const std::string v = value();
      if (v != "rgb" && v != "gray") return 2;
      o.pixel = v == "rgb" ? TWPT_RGB : TWPT_GRAY;
    } else {
      std::fprintf(stderr, "twainacquire: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  const bool ok = Run(o);
  std::fflush(stdout);
  return ok ? 0 : 1;
}
