// DAT_CAPABILITY: a small table-driven engine. Every capability is one record of a few kinds; the
// same code answers MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_QUERYSUPPORT, MSG_SET and
// MSG_RESET for all of them, builds the containers in the source manager's memory (the
// application owns and frees them) and reads the application's containers back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "twain/twain_strings.h"
#include "twain_internal.h"
#include "winplat/resources.h"

namespace {

// kReal and kFrame hold what the camera's state gives at each call: a FIX32 value, a TW_FRAME.
enum class Kind : uint8_t { kSingle, kConstant, kText, kEnumeration, kRange, kList, kReal, kFrame };

struct CapabilityItem {
  int16_t value;
  uint16_t enabled;  // 0 disabled, 1 enabled, 2 marked while a MSG_SET is applied
};

struct CapabilityRecord {
  TW_UINT16 id = 0;
  Kind kind = Kind::kConstant;
  bool exactOnly = false;  // no nearest value
  TW_UINT16 itemType = TWTY_UINT16;
  int16_t current = 0;
  int16_t def = 0;
  int16_t minimum = 0, maximum = 0, step = 1;  // range kind
  std::vector<CapabilityItem> items;           // enumeration and list kinds
  std::string text;                            // text kind
  double real = 0;                             // real kind
  TW_FRAME frame{};                            // frame kind
};

// The capabilities, in the order of CAP_SUPPORTEDCAPS and of a reset of all. Those after
// CAP_INDICATORS are the ones TWAIN 2 asks of every image source (the source speaks 2.1), and the
// file formats and frames that applications read before they acquire.
constexpr TW_UINT16 kSupported[] = {
    CAP_AUTHOR,        CAP_EXTENDEDCAPS, CAP_SUPPORTEDCAPS,  CAP_XFERCOUNT,        ICAP_BITORDER,      ICAP_COMPRESSION,
    ICAP_MAXFRAMES,    ICAP_ORIENTATION, ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT,  ICAP_PIXELFLAVOR,   ICAP_PIXELTYPE,
    ICAP_PLANARCHUNKY, ICAP_UNITS,       ICAP_XFERMECH,      CAP_INDICATORS,       CAP_UICONTROLLABLE, CAP_DEVICEONLINE,
    ICAP_BITDEPTH,     ICAP_XRESOLUTION, ICAP_YRESOLUTION,   ICAP_IMAGEFILEFORMAT, ICAP_FRAMES};
constexpr size_t kCapabilityCount = std::size(kSupported);

// MSG_SET refuses these whatever the value.
constexpr TW_UINT16 kReadOnly[] = {CAP_FEEDERLOADED,       CAP_SUPPORTEDCAPS,  CAP_TIMEDATE,
                                   ICAP_PHYSICALHEIGHT,    ICAP_PHYSICALWIDTH, ICAP_XNATIVERESOLUTION,
                                   ICAP_YNATIVERESOLUTION, CAP_UICONTROLLABLE, CAP_DEVICEONLINE};
// MSG_SET takes these only in a TW_ONEVALUE.
constexpr TW_UINT16 kOneValueOnly[] = {CAP_AUTHOR,        CAP_AUTOFEED,     CAP_CAPTION,           CAP_CLEARPAGE,
                                       CAP_FEEDERENABLED, CAP_FEEDPAGE,     CAP_INDICATORS,        CAP_REWINDPAGE,
                                       CAP_XFERCOUNT,     ICAP_BITORDER,    ICAP_BITORDERCODES,    ICAP_CCITTKFACTOR,
                                       ICAP_FLASHUSED,    ICAP_GAMMA,       ICAP_LAMPSTATE,        ICAP_LIGHTPATH,
                                       ICAP_MAXFRAMES,    ICAP_PIXELFLAVOR, ICAP_PIXELFLAVORCODES, ICAP_ROTATION,
                                       ICAP_TILES,        ICAP_TIMEFILL,    ICAP_BITDEPTH,         ICAP_XRESOLUTION,
                                       ICAP_YRESOLUTION,  ICAP_FRAMES};

constexpr double kCentimetresPerInch = 2.54;

// An application's container holds at most this many items where its block's size is unknown.
constexpr uint32_t kMaxContainerItems = 4096;

std::vector<CapabilityRecord> g_records;

template <size_t N>
bool Contains(const TW_UINT16 (&list)[N], TW_UINT16 id) {
  return std::find(std::begin(list), std::end(list), id) != std::end(list);
}

CapabilityRecord* Find(TW_UINT16 id) {
  for (auto& r : g_records)
    if (r.id == id) return &r;
  return nullptr;
}

std::vector<CapabilityItem> Items(std::initializer_list<int16_t> values) {
  std::vector<CapabilityItem> out;
  for (int16_t v : values) out.push_back({v, 1});
  return out;
}

// The bit depths the camera delivers a pixel type in: the first is the default.
std::vector<CapabilityItem> BitDepthsOf(int16_t pixelType) {
  return pixelType == TWPT_GRAY ? Items({8, 16}) : Items({24, 48});
}

bool IsDeep(int16_t bitDepth) {
  return bitDepth == 16 || bitDepth == 48;
}

CapabilityRecord MakeRecord(TW_UINT16 id) {
  CapabilityRecord r;
  r.id = id;
  switch (id) {
    case CAP_AUTHOR:
      r.kind = Kind::kText;
      r.itemType = TWTY_STR128;
      r.text = winplat::LoadResString(IDS_TW_PRODUCT_NAME).substr(0, 128);
      break;
    case CAP_EXTENDEDCAPS:
      r.kind = Kind::kList;
      r.items = Items({ICAP_XFERMECH, CAP_XFERCOUNT});
      break;
    case CAP_SUPPORTEDCAPS:
      r.kind = Kind::kList;
      for (TW_UINT16 c : kSupported) r.items.push_back({static_cast<int16_t>(c), 1});
      break;
    case CAP_XFERCOUNT:
      r.kind = Kind::kSingle;
      r.itemType = TWTY_INT16;
      r.current = r.def = -1;
      break;
    case ICAP_BITORDER:
      r.current = TWBO_MSBFIRST;
      break;
    case ICAP_MAXFRAMES:
      r.current = 1;
      break;
    case ICAP_COMPRESSION:
    case ICAP_ORIENTATION:
    case ICAP_PIXELFLAVOR:
    case ICAP_PLANARCHUNKY:
      r.current = 0;  // TWCP_NONE, TWOR_ROT0, TWPF_CHOCOLATE, TWPC_CHUNKY
      break;
    case ICAP_PHYSICALWIDTH:
    case ICAP_PHYSICALHEIGHT:
      r.kind = Kind::kReal;
      r.itemType = TWTY_FIX32;
      break;
    case ICAP_PIXELTYPE:
      r.kind = Kind::kEnumeration;
      r.exactOnly = true;
      r.items = Items({TWPT_RGB, TWPT_GRAY});
      r.current = r.def = TWPT_RGB;
      break;
    case ICAP_UNITS:
      r.kind = Kind::kEnumeration;
      r.exactOnly = true;
      r.items = Items({TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS});
      r.current = r.def = TWUN_INCHES;
      break;
    case ICAP_XFERMECH:
      r.kind = Kind::kEnumeration;
      r.exactOnly = true;
      r.items = Items({TWSX_NATIVE, TWSX_MEMORY});
      r.current = r.def = TWSX_NATIVE;
      break;
    case CAP_INDICATORS:
      r.kind = Kind::kSingle;
      r.itemType = TWTY_BOOL;
      r.current = r.def = 1;
      break;
    case CAP_UICONTROLLABLE:  // the source acquires without its window too
    case CAP_DEVICEONLINE:    // asked of the camera at each call
      r.itemType = TWTY_BOOL;
      r.current = 1;
      break;
    case ICAP_BITDEPTH: {
      // The depths of the current pixel type (the pixel type is made before).
      const CapabilityRecord* pixelType = Find(ICAP_PIXELTYPE);
      r.kind = Kind::kEnumeration;
      r.exactOnly = true;
      r.items = BitDepthsOf(pixelType ? pixelType->current : TWPT_RGB);
      r.current = r.def = r.items.front().value;
      break;
    }
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
      r.kind = Kind::kReal;
      r.itemType = TWTY_FIX32;
      break;
    case ICAP_IMAGEFILEFORMAT:
      // The formats of the file transfer; the file setup's format is the current one.
      r.kind = Kind::kEnumeration;
      r.exactOnly = true;
      r.items = Items({TWFF_TIFF, TWFF_BMP});
      r.current = r.def = TWFF_TIFF;
      break;
    case ICAP_FRAMES:
      r.kind = Kind::kFrame;
      r.itemType = TWTY_FRAME;
      break;
    default:
      break;
  }
  return r;
}

// What follows from a record's current value once it changed: the bit depths of the pixel type
// (the depth kept deep or not as it was), the file transfer's format.
void Applied(const CapabilityRecord& r) {
  if (r.id == ICAP_PIXELTYPE) {
    CapabilityRecord* depth = Find(ICAP_BITDEPTH);
    if (!depth) return;
    const bool deep = IsDeep(depth->current);
    depth->items = BitDepthsOf(r.current);
    depth->def = depth->items.front().value;
    depth->current = depth->items[deep ? 1 : 0].value;
  } else if (r.id == ICAP_IMAGEFILEFORMAT) {
    TwainSource& s = twSource();
    if (s.fileSetup.FileName[0] != '\0') s.fileSetup.Format = static_cast<TW_UINT16>(r.current);
  }
}

// Sets one record to its reset values with every item enabled.
void ResetCapability(CapabilityRecord* r) {
  *r = MakeRecord(r->id);
  Applied(*r);
}

void ResetAll() {
  if (g_records.size() != kCapabilityCount) {
    g_records.clear();
    for (TW_UINT16 id : kSupported) g_records.push_back(MakeRecord(id));
  }
  for (auto& r : g_records) ResetCapability(&r);
}

// The records as the library starts with them: reset, once.
void EnsureRecords() {
  if (g_records.size() != kCapabilityCount) ResetAll();
}

// The values that follow the camera's state, as they are now.
void Refresh(CapabilityRecord* r) {
  switch (r->id) {
    case ICAP_PHYSICALWIDTH:
    case ICAP_PHYSICALHEIGHT: {
      const TransferFrame& f = twRefreshTransferFrame();
      const int32_t pixels = r->id == ICAP_PHYSICALWIDTH ? f.right - f.left : f.bottom - f.top;
      r->real = pixels / twPixelsPerUnit();
      break;
    }
    case ICAP_XRESOLUTION:
    case ICAP_YRESOLUTION:
      r->real = twPixelsPerUnit();
      break;
    case ICAP_FRAMES:
      r->frame = twImageFrame();
      break;
    case CAP_DEVICEONLINE: {
      CTwainApplication* app = twSource().app;
      r->current = app && app->CameraOnline() ? 1 : 0;
      break;
    }
    case ICAP_IMAGEFILEFORMAT: {
      const TW_SETUPFILEXFER& setup = twSource().fileSetup;
      r->current = static_cast<int16_t>(setup.FileName[0] != '\0' ? setup.Format : TWFF_TIFF);
      break;
    }
    default:
      break;
  }
}

void PutU16(uint8_t* p, TW_UINT16 v) {
  std::memcpy(p, &v, 2);
}
void PutU32(uint8_t* p, TW_UINT32 v) {
  std::memcpy(p, &v, 4);
}
TW_UINT16 GetU16(const uint8_t* p) {
  TW_UINT16 v;
  std::memcpy(&v, p, 2);
  return v;
}
TW_UINT32 GetU32(const uint8_t* p) {
  TW_UINT32 v;
  std::memcpy(&v, p, 4);
  return v;
}

TW_UINT32 Fix32Bits(TW_FIX32 f) {
  return static_cast<TW_UINT16>(f.Whole) | static_cast<TW_UINT32>(f.Frac) << 16;
}

// An integer item as it stands in a container of its type.
void PutItem(uint8_t* p, TW_UINT16 type, int32_t value) {
  switch (TwainItemSize(type)) {
    case 1:
      *p = static_cast<uint8_t>(value);
      break;
    case 2:
      PutU16(p, static_cast<TW_UINT16>(value));
      break;
    case 4:
      PutU32(p, type == TWTY_FIX32 ? Fix32Bits(TW_FIX32{static_cast<TW_INT16>(value), 0})
                                   : static_cast<TW_UINT32>(value));
      break;
    default:
      break;
  }
}

// A container of `bytes` in the manager's memory, cleared; null when none could be had.
TW_HANDLE NewContainer(size_t bytes, uint8_t** data) {
  TW_HANDLE h = twAlloc(static_cast<TW_UINT32>(bytes));
  *data = h ? static_cast<uint8_t*>(twLock(h)) : nullptr;
  if (h && !*data) {
    twFree(h);
    return nullptr;
  }
  if (*data) std::memset(*data, 0, bytes);
  return h;
}

TW_UINT16 Finish(TW_CAPABILITY* cap, TW_UINT16 conType, TW_HANDLE h) {
  if (!h) return twFail(TWCC_LOWMEMORY);
  twUnlock(h);
  cap->ConType = conType;
  cap->hContainer = h;
  return twSucceed();
}

TW_UINT16 BuildOneValue(TW_CAPABILITY* cap, TW_UINT16 type, int32_t value) {
  uint8_t* p = nullptr;
  TW_HANDLE h = NewContainer(sizeof(TW_ONEVALUE), &p);
  if (h) {
    PutU16(p, type);
    PutItem(p + 2, type, value);
  }
  return Finish(cap, TWON_ONEVALUE, h);
}

TW_UINT16 BuildContainer(TW_UINT16 msg, const CapabilityRecord& r, TW_CAPABILITY* cap) {
  uint8_t* p = nullptr;
  if (r.kind == Kind::kList) {
    std::vector<int16_t> values;
    for (const auto& item : r.items)
      if (msg != MSG_GETCURRENT || item.enabled) values.push_back(item.value);
    const size_t size = TwainItemSize(r.itemType);
    TW_HANDLE h = NewContainer(offsetof(TW_ARRAY, ItemList) + std::max<size_t>(values.size() * size, 1), &p);
    if (h) {
      PutU16(p, r.itemType);
      PutU32(p + 2, static_cast<TW_UINT32>(values.size()));
      for (size_t i = 0; i < values.size(); ++i) PutItem(p + 6 + i * size, r.itemType, values[i]);
    }
    return Finish(cap, TWON_ARRAY, h);
  }
  if (r.kind == Kind::kText) {
    // The text stands in the container in place of the item (an address would not fit it).
    TW_HANDLE h = NewContainer(2 + TwainItemSize(r.itemType), &p);
    if (h) {
      PutU16(p, r.itemType);
      std::memcpy(p + 2, r.text.data(), std::min(r.text.size(), TwainItemSize(r.itemType) - 1));
    }
    return Finish(cap, TWON_ONEVALUE, h);
  }
  if (r.kind == Kind::kReal) {
    TW_HANDLE h = NewContainer(sizeof(TW_ONEVALUE), &p);
    if (h) {
      PutU16(p, TWTY_FIX32);
      PutU32(p + 2, Fix32Bits(FloatToFix32(r.real)));
    }
    return Finish(cap, TWON_ONEVALUE, h);
  }
  if (r.kind == Kind::kFrame) {
    // The frame stands in the container in place of the item, as TWAIN lays out a one-value frame.
    TW_HANDLE h = NewContainer(2 + sizeof(TW_FRAME), &p);
    if (h) {
      PutU16(p, TWTY_FRAME);
      std::memcpy(p + 2, &r.frame, sizeof(TW_FRAME));
    }
    return Finish(cap, TWON_ONEVALUE, h);
  }
  const bool oneValue = r.kind == Kind::kSingle || r.kind == Kind::kConstant || msg != MSG_GET;
  if (oneValue) return BuildOneValue(cap, r.itemType, msg == MSG_GETDEFAULT && r.kind != Kind::kConstant ? r.def : r.current);
  if (r.kind == Kind::kEnumeration) {
    std::vector<int16_t> values;
    TW_UINT32 currentIndex = 0, defaultIndex = 0;
    for (const auto& item : r.items) {
      if (!item.enabled) continue;
      if (item.value == r.current) currentIndex = static_cast<TW_UINT32>(values.size());
      if (item.value == r.def) defaultIndex = static_cast<TW_UINT32>(values.size());
      values.push_back(item.value);
    }
    const size_t size = TwainItemSize(r.itemType);
    TW_HANDLE h = NewContainer(offsetof(TW_ENUMERATION, ItemList) + std::max<size_t>(values.size() * size, 1), &p);
    if (h) {
      PutU16(p, r.itemType);
      PutU32(p + 2, static_cast<TW_UINT32>(values.size()));
      PutU32(p + 6, currentIndex);
      PutU32(p + 10, defaultIndex);
      for (size_t i = 0; i < values.size(); ++i) PutItem(p + 14 + i * size, r.itemType, values[i]);
    }
    return Finish(cap, TWON_ENUMERATION, h);
  }
  TW_HANDLE h = NewContainer(sizeof(TW_RANGE), &p);  // range kind
  if (h) {
    PutU16(p, r.itemType);
    const int32_t fields[5] = {r.minimum, r.maximum, r.step, r.def, r.current};
    for (int i = 0; i < 5; ++i) PutU32(p + 2 + 4 * i, static_cast<TW_UINT32>(fields[i]));
  }
  return Finish(cap, TWON_RANGE, h);
}

// ---- Reading the application's containers ----

struct Value {
  int32_t value = 0;
  bool rounded = false;  // a FIX32 with a fraction
  double real = 0;       // the value itself, fraction and all
};

// One item of the application's type; nullopt for a type that is no number or a value outside
// the 16-bit range of the records.
std::optional<Value> ReadItem(const uint8_t* p, TW_UINT16 type) {
  int64_t v = 0;
  bool rounded = false;
  double real = 0;
  switch (type) {
    case TWTY_INT8:
      v = static_cast<int8_t>(*p);
      break;
    case TWTY_UINT8:
      v = *p;
      break;
    case TWTY_INT16:
      v = static_cast<int16_t>(GetU16(p));
      break;
    case TWTY_UINT16:
    case TWTY_BOOL:
      v = GetU16(p);
      break;
    case TWTY_INT32:
      v = static_cast<int32_t>(GetU32(p));
      break;
    case TWTY_UINT32:
      v = GetU32(p);
      break;
    case TWTY_FIX32: {
      TW_FIX32 f;
      std::memcpy(&f, p, 4);
      real = Fix32ToFloat(f);
      v = static_cast<int64_t>(real < 0 ? std::ceil(real - 0.5) : std::floor(real + 0.5));
      rounded = f.Frac != 0;
      break;
    }
    default:
      return std::nullopt;
  }
  if (type != TWTY_FIX32) real = static_cast<double>(v);
  if (v < INT16_MIN || v > INT16_MAX) return std::nullopt;
  return Value{static_cast<int32_t>(v), rounded, real};
}

struct Container {
  TW_UINT16 failure = 0;  // a condition code when the container cannot be read
  std::vector<Value> values;
  std::optional<Value> current;
};

// The values of the application's container. Its items are read by their own type; a container
// never reads beyond its block where the block's size is known, and never more than
// kMaxContainerItems items where it is not.
Container ReadContainer(TW_UINT16 conType, const uint8_t* p, size_t known) {
  Container c;
  auto fits = [known](size_t bytes) { return known == 0 || bytes <= known; };
  auto bad = [&c]() {
    c.failure = TWCC_BADVALUE;
    return c;
  };
  if (!fits(2)) return bad();
  const TW_UINT16 type = GetU16(p);
  const size_t size = TwainItemSize(type);
  if (size == 0 || size > 4) return bad();
  switch (conType) {
    case TWON_ONEVALUE: {
      if (!fits(2 + size)) return bad();
      auto v = ReadItem(p + 2, type);
      if (!v) return bad();
      c.values.push_back(*v);
      return c;
    }
    case TWON_ARRAY:
    case TWON_ENUMERATION: {
      const size_t header = conType == TWON_ARRAY ? offsetof(TW_ARRAY, ItemList) : offsetof(TW_ENUMERATION, ItemList);
      if (!fits(header)) return bad();
      const TW_UINT32 n = GetU32(p + 2);
      if ((known == 0 && n > kMaxContainerItems) || !fits(header + size_t{n} * size)) return bad();
      for (TW_UINT32 i = 0; i < n; ++i) {
        auto v = ReadItem(p + header + size_t{i} * size, type);
        if (!v) return bad();
        c.values.push_back(*v);
      }
      if (conType == TWON_ENUMERATION) {
        const TW_UINT32 index = GetU32(p + 6);
        if (index < n) c.current = c.values[index];
      }
      return c;
    }
    case TWON_RANGE: {
      if (!fits(sizeof(TW_RANGE))) return bad();
      auto lo = ReadItem(p + offsetof(TW_RANGE, MinValue), type), hi = ReadItem(p + offsetof(TW_RANGE, MaxValue), type),
           cur = ReadItem(p + offsetof(TW_RANGE, CurrentValue), type);
      if (lo && hi && cur && cur->value >= lo->value && cur->value <= hi->value) c.current = cur;
      return c;
    }
    default:
      return bad();
  }
}

struct Match {
  bool accepted = false;
  bool nearest = false;
  int32_t value = 0;
  size_t item = 0;
};

Match MatchValue(int32_t value, const CapabilityRecord& r) {
  Match m;
  switch (r.kind) {
    case Kind::kSingle:
      m.accepted = r.itemType != TWTY_BOOL || value == 0 || value == 1;
      m.value = value;
      return m;
    case Kind::kConstant:
      m.accepted = value == r.current;
      m.value = value;
      return m;
    case Kind::kEnumeration:
    case Kind::kList:
      for (size_t i = 0; i < r.items.size(); ++i)
        if (r.items[i].enabled && r.items[i].value == value) return Match{true, false, value, i};
      if (r.kind == Kind::kEnumeration && !r.exactOnly)
        for (size_t i = 0; i < r.items.size(); ++i)
          if (r.items[i].enabled && std::abs(r.items[i].value - value) <= 2) return Match{true, true, r.items[i].value, i};
      return m;
    case Kind::kRange:
      if (value >= r.minimum && value <= r.maximum && r.step != 0 && (value - r.minimum) % r.step == 0)
        m.accepted = true;
      m.value = std::clamp<int32_t>(value, r.minimum, r.maximum);
      return m;
    case Kind::kText:
    case Kind::kReal:
    case Kind::kFrame:
      return m;
  }
  return m;
}

// The resolution is the image's: the value it reports is taken back as it stands, any other is
// answered with a look at the status (the image's resolution stays).
TW_UINT16 SetResolution(const CapabilityRecord& r, const Value& v) {
  if (!(v.real > 0)) return twFail(TWCC_BADVALUE);
  const bool same = Fix32Bits(FloatToFix32(v.real)) == Fix32Bits(FloatToFix32(r.real));
  return twSucceed(same ? TWRC_SUCCESS : TWRC_CHECKSTATUS);
}

TW_UINT16 SetFromOneValue(CapabilityRecord* r, const Value& v) {
  if (r->kind == Kind::kReal) return SetResolution(*r, v);
  if (r->id == CAP_XFERCOUNT && v.value != 1 && v.value != -1) {
    // One image comes at each enabling: any other count is answered with the one the source uses.
    r->current = 1;
    return twSucceed(TWRC_CHECKSTATUS);
  }
  const Match m = MatchValue(v.value, *r);
  if (!m.accepted) return twFail(TWCC_BADVALUE);
  if (r->kind == Kind::kSingle || r->kind == Kind::kRange) r->current = static_cast<int16_t>(m.value);
  if (r->kind == Kind::kEnumeration) r->current = r->items[m.item].value;
  return twSucceed(m.nearest || v.rounded ? TWRC_CHECKSTATUS : TWRC_SUCCESS);
}

TW_UINT16 SetFromList(CapabilityRecord* r, TW_UINT16 conType, const Container& c) {
  switch (r->kind) {
    case Kind::kConstant:
      return twSucceed();
    case Kind::kList:
    case Kind::kEnumeration:
      break;
    default:
      return twFail(TWCC_BADVALUE);
  }
  // A range names no values of a list.
  if (conType == TWON_RANGE) return twFail(TWCC_BADVALUE);
  for (auto& item : r->items) item.enabled = 1;
  bool inexact = false;
  for (const Value& v : c.values) {
    const Match m = MatchValue(v.value, *r);
    if (!m.accepted || (r->kind == Kind::kList && m.nearest)) {
      inexact = true;
      continue;
    }
    inexact = inexact || m.nearest || v.rounded;
    r->items[m.item].enabled = 2;
  }
  for (auto& item : r->items) item.enabled = item.enabled == 2 ? 1 : 0;
  if (r->kind == Kind::kEnumeration) {
    auto first = std::find_if(r->items.begin(), r->items.end(), [](const CapabilityItem& i) { return i.enabled; });
    if (first == r->items.end()) {
      ResetCapability(r);
      return twFail(TWCC_BADVALUE);
    }
    r->def = first->value;
    if (!twApplicationIsOurs() && c.current) r->current = static_cast<int16_t>(c.current->value);
    const Match current = MatchValue(r->current, *r);
    r->current = current.accepted ? static_cast<int16_t>(current.value) : r->def;
  }
  return twSucceed(inexact ? TWRC_CHECKSTATUS : TWRC_SUCCESS);
}

// A frame in a one-value container (the frame in place of the item); nullopt when it is none.
std::optional<TW_FRAME> ReadFrame(const uint8_t* p, size_t known) {
  if ((known != 0 && known < 2 + sizeof(TW_FRAME)) || GetU16(p) != TWTY_FRAME) return std::nullopt;
  TW_FRAME frame;
  std::memcpy(&frame, p + 2, sizeof frame);
  return frame;
}

TW_UINT16 SetFrom(CapabilityRecord* r, TW_UINT16 conType, const uint8_t* p, size_t known) {
  if (r->kind == Kind::kFrame) {
    const std::optional<TW_FRAME> frame = ReadFrame(p, known);
    if (!frame) return twFail(TWCC_BADVALUE);
    const TW_UINT16 rc = twMatchFrame(*frame);
    return rc == TWRC_FAILURE ? twFail(TWCC_BADVALUE) : twSucceed(rc);
  }
  const Container c = ReadContainer(conType, p, known);
  if (c.failure) return twFail(c.failure);
  if (conType == TWON_ONEVALUE) return SetFromOneValue(r, c.values.front());
  return SetFromList(r, conType, c);
}

TW_UINT16 Set(CapabilityRecord* r, TW_CAPABILITY* cap) {
  if (Contains(kReadOnly, r->id)) return twFail(TWCC_BADVALUE);
  if (Contains(kOneValueOnly, r->id) && cap->ConType != TWON_ONEVALUE) return twFail(TWCC_BADVALUE);
  if (twSource().state != 4) {
    const CapabilityRecord* extended = Find(CAP_EXTENDEDCAPS);
    const bool allowed = std::any_of(extended->items.begin(), extended->items.end(), [r](const CapabilityItem& i) {
      return i.enabled && static_cast<TW_UINT16>(i.value) == r->id;
    });
    if (!allowed) return twFail(TWCC_SEQERROR);
  }
  if (!cap->hContainer) return twFail(TWCC_BADVALUE);
  const auto* p = static_cast<const uint8_t*>(twLock(cap->hContainer));
  if (!p) return twFail(TWCC_BADVALUE);
  Refresh(r);
  const TW_UINT16 rc = SetFrom(r, cap->ConType, p, twKnownSize(cap->hContainer));
  twUnlock(cap->hContainer);
  if (rc != TWRC_FAILURE) {
    if (r->id == ICAP_IMAGEFILEFORMAT) twStoredFileSetup();  // the format goes into a stored setup
    Applied(*r);
  }
  return rc;
}

// The operations MSG_QUERYSUPPORT reports.
TW_INT32 Operations(const CapabilityRecord& r) {
  TW_INT32 ops = TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT | TWQC_RESET;
  if (!Contains(kReadOnly, r.id) && r.kind != Kind::kText) ops |= TWQC_SET;
  return ops;
}

}  // namespace

void twResetAllCapabilities() {
  ResetAll();
}

TW_UINT16 twCapability(TW_UINT16 msg, TW_CAPABILITY* cap) {
  EnsureRecords();
  if (msg == MSG_RESETALL) {  // whatever capability the record names
    ResetAll();
    return twSucceed();
  }
  if (!cap) {
    if (msg == MSG_RESET) {
      ResetAll();
      return twSucceed();
    }
    if (msg == MSG_SYNCPIXELTYPE) {
      twSyncPixelTypeFromFrame();
      return twSucceed();
    }
    return twFail(TWCC_BADCAP);
  }
  CapabilityRecord* r = Find(cap->Cap);
  if (!r) return twFail(TWCC_BADCAP);
  switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
      Refresh(r);
      return BuildContainer(msg, *r, cap);
    case MSG_QUERYSUPPORT:
      return BuildOneValue(cap, TWTY_INT32, Operations(*r));
    case MSG_SET:
      return Set(r, cap);
    case MSG_RESET:
      ResetCapability(r);
      Refresh(r);
      return BuildContainer(MSG_GET, *r, cap);
    default:  // MSG_GETFIRST, MSG_GETNEXT and messages the source does not know
      return twFail(TWCC_BADPROTOCOL);
  }
}

void twSyncPixelTypeFromFrame() {
  // Codes without a pixel type and depth of the camera's leave the negotiation as it is.
  (void)twSetPixelTypeCode(twRefreshTransferFrame().pixelCode);
}

PixelFormatCode twPixelTypeCode() {
  EnsureRecords();
  const bool deep = IsDeep(Find(ICAP_BITDEPTH)->current);
  switch (Find(ICAP_PIXELTYPE)->current) {
    case TWPT_GRAY:
      return deep ? 270 : 264;
    default:
      return deep ? 554 : 536;
  }
}

bool twSetPixelTypeCode(PixelFormatCode code) {
  EnsureRecords();
  struct Layout {
    PixelFormatCode code;
    int16_t pixelType, bitDepth;
  };
  constexpr Layout kLayouts[] = {
      {264, TWPT_GRAY, 8}, {270, TWPT_GRAY, 16}, {536, TWPT_RGB, 24}, {792, TWPT_RGB, 24}, {554, TWPT_RGB, 48}};
  const auto layout =
      std::find_if(std::begin(kLayouts), std::end(kLayouts), [code](const Layout& l) { return l.code == code; });
  CapabilityRecord* pixelType = Find(ICAP_PIXELTYPE);
  if (layout == std::end(kLayouts) || !MatchValue(layout->pixelType, *pixelType).accepted) return false;
  pixelType->current = layout->pixelType;
  Applied(*pixelType);
  Find(ICAP_BITDEPTH)->current = layout->bitDepth;
  return true;
}

bool twIndicatorsOn() {
  EnsureRecords();
  return Find(CAP_INDICATORS)->current != 0;
}

bool twApplicationIsOurs() {
  const auto& maker = twSource().application.Manufacturer;
  return std::string(maker, strnlen(maker, sizeof maker)).find("Veldmark") != std::string::npos;
}

double twPixelsPerUnit() {
  EnsureRecords();
  const double dotsPerInch = twRefreshTransferFrame().resolution;
  switch (Find(ICAP_UNITS)->current) {
    case TWUN_CENTIMETERS:
      return dotsPerInch / kCentimetresPerInch;
    case TWUN_PIXELS:
      return 1;
    default:
      return dotsPerInch;
  }
}

TW_FRAME twImageFrame() {
  const TransferFrame f = twRefreshTransferFrame();
  const double perUnit = twPixelsPerUnit();
  return TW_FRAME{FloatToFix32(f.left / perUnit), FloatToFix32(f.top / perUnit), FloatToFix32(f.right / perUnit),
                  FloatToFix32(f.bottom / perUnit)};
}

TW_UINT16 twMatchFrame(const TW_FRAME& frame) {
  const double left = Fix32ToFloat(frame.Left), top = Fix32ToFloat(frame.Top);
  const double right = Fix32ToFloat(frame.Right), bottom = Fix32ToFloat(frame.Bottom);
  if (!(left >= 0 && top >= 0 && left < right && top < bottom)) return TWRC_FAILURE;
  const TransferFrame f = twRefreshTransferFrame();
  const double perUnit = twPixelsPerUnit();
  auto pixel = [perUnit](double v) { return std::lround(v * perUnit); };
  const bool image =
      pixel(left) == f.left && pixel(top) == f.top && pixel(right) == f.right && pixel(bottom) == f.bottom;
  return image ? TWRC_SUCCESS : TWRC_CHECKSTATUS;
}

bool twFileFormatOffered(TW_UINT16 format) {
  EnsureRecords();
  const CapabilityRecord* r = Find(ICAP_IMAGEFILEFORMAT);
  return format <= INT16_MAX && MatchValue(static_cast<int16_t>(format), *r).accepted;
}
