// twainacquire: a TWAIN application for the command line. It loads a source manager (ours by
// default, or the one --dsm names), lists the sources or opens one, negotiates the transfer, pixel
// type, units and indicators, enables the source with or without its user interface, waits for
// the source's MSG_XFERREADY through its callback, and transfers the image natively (a TIFF file
// in a handle, written to --out as it came) or in memory strips (written to --out as a PNM file),
// then ends the transfer, disables and closes the source. Each step is reported on stdout. With
// --leave-open it ends after the transfer as a program may end, leaving the transfer, the source
// and the manager as they are.
// --caps opens the source and lists every capability it supports with its current value (and the
// values it offers, where it offers a choice), then closes it.
//
//   twainacquire --list
//   twainacquire [--source NAME] --caps
//   twainacquire [--source NAME] [--xfer native|memory] [--ui] [--pixel rgb|gray]
//                [--indicators 0|1] [--out FILE] [--buffer BYTES] [--handle] [--timeout SECONDS]
//                [--leave-open]
//
// Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong command line.
// It uses nothing of the KMV platform: it is any TWAIN application on Linux.
#include <dlfcn.h>

#include <algorithm>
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
  bool caps = false;  // list the capabilities instead of acquiring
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

// Bytes of one item of a container (4 for a type this program does not know).
size_t ItemSize(TW_UINT16 type) {
  const size_t size = TwainItemSize(type);
  return size ? size : 4;
}

// A message of a capability; the container's bytes.
std::vector<uint8_t> GetCapability(TW_UINT16 capId, TW_UINT16 msg, TW_UINT16* conType, TW_UINT16* rc) {
  TW_CAPABILITY cap{capId, TWON_DONTCARE16, nullptr};
  *rc = Call(&g_source, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
  std::vector<uint8_t> bytes;
  if (*rc != TWRC_SUCCESS || !cap.hContainer) return bytes;
  *conType = cap.ConType;
  const auto* p = static_cast<const uint8_t*>(Lock(cap.hContainer));
  TW_UINT16 type;
  std::memcpy(&type, p, 2);
  const size_t size = ItemSize(type);
  size_t n = 0;
  TW_UINT32 items = 0;
  switch (cap.ConType) {
    case TWON_ONEVALUE:
      n = 2 + std::max<size_t>(size, 4);
      break;
    case TWON_ARRAY:
      std::memcpy(&items, p + 2, 4);
      n = 6 + items * size;
      break;
    case TWON_ENUMERATION:
      std::memcpy(&items, p + 2, 4);
      n = 14 + items * size;
      break;
    case TWON_RANGE:
      n = sizeof(TW_RANGE);
      break;
    default:
      break;
  }
  bytes.assign(p, p + n);
  Unlock(cap.hContainer);
  Free(cap.hContainer);
  return bytes;
}

// The capabilities' names, where this program knows them.
struct CapabilityName {
  TW_UINT16 id;
  const char* name;
};
constexpr CapabilityName kCapabilityNames[] = {
    {CAP_XFERCOUNT, "CAP_XFERCOUNT"},
    {ICAP_COMPRESSION, "ICAP_COMPRESSION"},
    {ICAP_PIXELTYPE, "ICAP_PIXELTYPE"},
    {ICAP_UNITS, "ICAP_UNITS"},
    {ICAP_XFERMECH, "ICAP_XFERMECH"},
    {CAP_AUTHOR, "CAP_AUTHOR"},
    {CAP_CAPTION, "CAP_CAPTION"},
    {CAP_FEEDERENABLED, "CAP_FEEDERENABLED"},
    {CAP_FEEDERLOADED, "CAP_FEEDERLOADED"},
    {CAP_TIMEDATE, "CAP_TIMEDATE"},
    {CAP_SUPPORTEDCAPS, "CAP_SUPPORTEDCAPS"},
    {CAP_EXTENDEDCAPS, "CAP_EXTENDEDCAPS"},
    {CAP_AUTOFEED, "CAP_AUTOFEED"},
    {CAP_CLEARPAGE, "CAP_CLEARPAGE"},
    {CAP_FEEDPAGE, "CAP_FEEDPAGE"},
    {CAP_REWINDPAGE, "CAP_REWINDPAGE"},
    {CAP_INDICATORS, "CAP_INDICATORS"},
    {CAP_UICONTROLLABLE, "CAP_UICONTROLLABLE"},
    {CAP_DEVICEONLINE, "CAP_DEVICEONLINE"},
    {ICAP_FLASHUSED, "ICAP_FLASHUSED"},
    {ICAP_GAMMA, "ICAP_GAMMA"},
    {ICAP_IMAGEFILEFORMAT, "ICAP_IMAGEFILEFORMAT"},
    {ICAP_LAMPSTATE, "ICAP_LAMPSTATE"},
    {ICAP_ORIENTATION, "ICAP_ORIENTATION"},
    {ICAP_PHYSICALWIDTH, "ICAP_PHYSICALWIDTH"},
    {ICAP_PHYSICALHEIGHT, "ICAP_PHYSICALHEIGHT"},
    {ICAP_FRAMES, "ICAP_FRAMES"},
    {ICAP_XNATIVERESOLUTION, "ICAP_XNATIVERESOLUTION"},
    {ICAP_YNATIVERESOLUTION, "ICAP_YNATIVERESOLUTION"},
    {ICAP_XRESOLUTION, "ICAP_XRESOLUTION"},
    {ICAP_YRESOLUTION, "ICAP_YRESOLUTION"},
    {ICAP_MAXFRAMES, "ICAP_MAXFRAMES"},
    {ICAP_TILES, "ICAP_TILES"},
    {ICAP_BITORDER, "ICAP_BITORDER"},
    {ICAP_CCITTKFACTOR, "ICAP_CCITTKFACTOR"},
    {ICAP_LIGHTPATH, "ICAP_LIGHTPATH"},
    {ICAP_PIXELFLAVOR, "ICAP_PIXELFLAVOR"},
    {ICAP_PLANARCHUNKY, "ICAP_PLANARCHUNKY"},
    {ICAP_ROTATION, "ICAP_ROTATION"},
    {ICAP_BITORDERCODES, "ICAP_BITORDERCODES"},
    {ICAP_PIXELFLAVORCODES, "ICAP_PIXELFLAVORCODES"},
    {ICAP_TIMEFILL, "ICAP_TIMEFILL"},
    {ICAP_BITDEPTH, "ICAP_BITDEPTH"},
};

std::string CapabilityText(TW_UINT16 id) {
  for (const CapabilityName& c : kCapabilityNames)
    if (c.id == id) return c.name;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04x", id);
  return hex;
}

// A fixed-point value in decimals, whatever the user's locale: at most four places, no trailing
// zeros.
std::string FixText(TW_FIX32 fix) {
  const int64_t units = int64_t{fix.Whole} * 65536 + fix.Frac;  // in 1/65536
  const int64_t magnitude = units < 0 ? -units : units;
  const int64_t tenThousandths = (magnitude * 10000 + 32768) / 65536;
  std::string text = (units < 0 ? "-" : "") + std::to_string(tenThousandths / 10000);
  std::string places = std::to_string(10000 + tenThousandths % 10000).substr(1);
  while (!places.empty() && places.back() == '0') places.pop_back();
  return places.empty() ? text : text + "." + places;
}

// One item of a container as text.
std::string ItemText(TW_UINT16 type, const uint8_t* p, bool capabilityIds) {
  auto read = [p](auto value) {
    std::memcpy(&value, p, sizeof value);
    return value;
  };
  switch (type) {
    case TWTY_INT8:
      return std::to_string(read(int8_t{}));
    case TWTY_UINT8:
      return std::to_string(read(uint8_t{}));
    case TWTY_INT16:
      return std::to_string(read(int16_t{}));
    case TWTY_UINT16:
      return capabilityIds ? CapabilityText(read(uint16_t{})) : std::to_string(read(uint16_t{}));
    case TWTY_INT32:
      return std::to_string(read(int32_t{}));
    case TWTY_UINT32:
      return std::to_string(read(uint32_t{}));
    case TWTY_BOOL:
      return read(uint16_t{}) ? "TRUE" : "FALSE";
    case TWTY_FIX32:
      return FixText(read(TW_FIX32{}));
    case TWTY_FRAME: {
      const auto frame = read(TW_FRAME{});
      return FixText(frame.Left) + " " + FixText(frame.Top) + " " + FixText(frame.Right) + " " + FixText(frame.Bottom);
    }
    default:  // a string
      return "\"" + Text(reinterpret_cast<const char*>(p), ItemSize(type)) + "\"";
  }
}

// The items of a container as text, each with the separator before it.
std::string ItemsText(TW_UINT16 conType, const std::vector<uint8_t>& c, bool capabilityIds) {
  if (c.size() < 2) return "";
  TW_UINT16 type;
  std::memcpy(&type, c.data(), 2);
  const size_t size = ItemSize(type);
  size_t first = 2, n = 1;
  if (conType == TWON_ARRAY || conType == TWON_ENUMERATION) {
    TW_UINT32 items;
    std::memcpy(&items, c.data() + 2, 4);
    n = items;
    first = conType == TWON_ARRAY ? 6 : 14;
  } else if (conType == TWON_RANGE) {
    // Minimum, maximum and step, each in a 32-bit field.
    return " " + ItemText(type, c.data() + 2, false) + ".." + ItemText(type, c.data() + 6, false) + " step " +
           ItemText(type, c.data() + 10, false);
  }
  std::string text;
  for (size_t i = 0; i < n && first + (i + 1) * size <= c.size(); ++i)
    text += " " + ItemText(type, c.data() + first + i * size, capabilityIds);
  return text;
}

// Every capability the source supports with its current value, and the values it offers where
// it offers a choice.
bool ListCapabilities() {
  TW_UINT16 rc = 0, conType = 0;
  const std::vector<uint8_t> caps = GetCapability(CAP_SUPPORTEDCAPS, MSG_GET, &conType, &rc);
  if (rc != TWRC_SUCCESS || caps.size() < 6) return Failed("supportedcaps", rc, &g_source);
  TW_UINT32 n = 0;
  std::memcpy(&n, caps.data() + 2, 4);
  bool ok = true;
  for (TW_UINT32 i = 0; i < n && 6 + 2 * (i + 1) <= caps.size(); ++i) {
    TW_UINT16 id;
    std::memcpy(&id, caps.data() + 6 + 2 * i, 2);
    const bool ids = id == CAP_SUPPORTEDCAPS || id == CAP_EXTENDEDCAPS;
    const std::string name = CapabilityText(id);
    const std::vector<uint8_t> current = GetCapability(id, MSG_GETCURRENT, &conType, &rc);
    if (rc != TWRC_SUCCESS) {
      ok = Failed(name.c_str(), rc, &g_source);
      continue;
    }
    std::string line = name + ":" + ItemsText(conType, current, ids);
    const std::vector<uint8_t> all = GetCapability(id, MSG_GET, &conType, &rc);
    if (rc == TWRC_SUCCESS && (conType == TWON_ENUMERATION || conType == TWON_RANGE))
      line += " (of" + ItemsText(conType, all, ids) + ")";
    std::printf("%s\n", line.c_str());
  }
  return ok;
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
  const std::vector<uint8_t> caps = GetCapability(CAP_SUPPORTEDCAPS, MSG_GET, &conType, &rc);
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
  // The resolution reported below is per inch.
  if ((rc = SetOneValue(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES)) != TWRC_SUCCESS) return Failed("units", rc, &g_source);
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
      ok = o.caps ? ListCapabilities() : Acquire(o);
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
    else if (a == "--caps")
      o.caps = true;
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
