/*
 * Builds a Script from the token stream by recursive descent. Parse takes one statement at a time:
 * string tables and common options are recognised by their first word, and anything else goes to
 * Resource, which reads a name and a type and picks the method for the body. These methods share
 * the stream position and script_, and a finished resource is added to script_ only after its body
 * has been read. An error throws through Fail, so parsing ends at the first one. Token references
 * stay usable after the stream moves on, because moving changes only an index.
 */
#include "rc_parser.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "kmv/ascii_case.h"
#include "rc_constants.h"
#include "rc_preprocessor.h"

namespace kmvrc {

namespace {

constexpr uint32_t kWsChild = 0x40000000, kWsVisible = 0x10000000, kWsTabstop = 0x00010000, kWsGroup = 0x00020000;
constexpr uint32_t kWsBorder = 0x00800000, kWsPopup = 0x80000000, kWsSysmenu = 0x00080000, kWsCaption = 0x00C00000;
constexpr uint32_t kDsSetfont = 0x40;
// A combo box's type: CBS_SIMPLE, CBS_DROPDOWN or CBS_DROPDOWNLIST (both bits).
constexpr uint32_t kCbsSimple = 0x1, kCbsTypeMask = 0x3;

// Menu item flags (the values of the platform's MF_ flags).
constexpr uint32_t kMfGrayed = 0x1, kMfInactive = 0x2, kMfChecked = 0x8, kMfPopup = 0x10, kMfMenuBarBreak = 0x20,
                   kMfMenuBreak = 0x40, kMfSeparator = 0x800, kMfHelp = 0x4000;
// Accelerator flags.
constexpr uint32_t kFVirtKey = 0x1, kFNoInvert = 0x2, kFShift = 0x4, kFControl = 0x8, kFAlt = 0x10;

// One row for each control statement whose layout is fixed. Without hasText the statement starts
// directly with the control id, as EDITTEXT does; reading a text there would take the id for it.
struct ControlKind {
  const char* keyword;
  const char* className;
  uint32_t style;  // besides WS_CHILD | WS_VISIBLE
  bool hasText;
};
const ControlKind kControls[] = {
    {"LTEXT", "STATIC", 0x0000 | kWsGroup, true},
    {"RTEXT", "STATIC", 0x0002 | kWsGroup, true},
    {"CTEXT", "STATIC", 0x0001 | kWsGroup, true},
    {"PUSHBUTTON", "BUTTON", 0x0000 | kWsTabstop, true},
    {"DEFPUSHBUTTON", "BUTTON", 0x0001 | kWsTabstop, true},
    {"CHECKBOX", "BUTTON", 0x0002 | kWsTabstop, true},
    {"AUTOCHECKBOX", "BUTTON", 0x0003 | kWsTabstop, true},
    {"RADIOBUTTON", "BUTTON", 0x0004 | kWsTabstop, true},
    {"STATE3", "BUTTON", 0x0005 | kWsTabstop, true},
    {"AUTO3STATE", "BUTTON", 0x0006 | kWsTabstop, true},
    {"GROUPBOX", "BUTTON", 0x0007, true},
    {"AUTORADIOBUTTON", "BUTTON", 0x0009 | kWsTabstop, true},
    {"PUSHBOX", "BUTTON", 0x000A | kWsTabstop, true},
    {"EDITTEXT", "EDIT", 0x0000 | kWsBorder | kWsTabstop, false},
    {"LISTBOX", "LISTBOX", 0x0001 | kWsBorder, false},
    {"COMBOBOX", "COMBOBOX", kCbsSimple | kWsTabstop, false},
    {"SCROLLBAR", "SCROLLBAR", 0x0000, false},
};

// The predefined window classes are named in upper case whatever the script wrote.
std::string ClassName(const std::string& written) {
  // Only the spelling of these six is changed: "button" becomes BUTTON, while any other class name
  // is returned as written.
  for (const char* c : {"BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX", "SCROLLBAR"})
    if (kmv::EqualsNoCaseAscii(written, c)) return c;
  return written;
}

// Standard types by keyword; any other word is a user-defined type kept as text.
bool StandardType(const std::string& upper, uint32_t* id) {
  // Expects the word in upper case. DIALOG, MENU and the other types with a syntax of their own
  // are missing because Resource takes them before it asks for a type name.
  static const struct {
    const char* name;
    uint32_t id;
  } kTypes[] = {{"CURSOR", 1},        {"BITMAP", 2}, {"ICON", 3},      {"FONT", 8},     {"RCDATA", 10},
                {"MESSAGETABLE", 11}, {"HTML", 23},  {"MANIFEST", 24}, {"DLGINIT", 240}};
  for (const auto& t : kTypes)
    if (upper == t.name) {
      *id = t.id;
      return true;
    }
  return false;
}

// Writes the lowest byte first and drops what does not fit: 0x12345 in two bytes gives 45 23.
void AppendLE(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// UTF-8 text as UTF-16LE code units (wide strings of inline data).
void AppendUtf16(std::string& out, const std::string& s) {
  // The first byte gives the length n, and the mask 0x3F >> (n - 1) leaves its payload bits: E2 82
  // AC has n = 3 and mask 0x0F, and yields 0x20AC. A sequence cut off at the end of the text stops
  // at the last byte. No terminating zero is added, so a script that needs one has to write it.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n > 1) {
      cp = c & (0x3F >> (n - 1));
      for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += n;
    if (cp >= 0x10000) {
      // Code points above 0xFFFF take two units. U+1F600 becomes 0xF600 after the subtraction; its
      // upper ten bits give 0xD83D and its lower ten 0xDE00.
      cp -= 0x10000;
      AppendLE(out, 0xD800 | (cp >> 10), 2);
      AppendLE(out, 0xDC00 | (cp & 0x3FF), 2);
    } else {
      AppendLE(out, cp, 2);
    }
  }
}

// Resources of one kind are told apart by name.
template <class T>
void CheckUnique(const std::vector<T>& all, const ResName& name, const char* what, const Loc& loc) {
  // A stored entry must have a location with a file, since the message names the earlier
  // definition.
  for (const auto& r : all)
    if (r.name == name)
      Fail(loc, std::string(what) + " " + name.Text() + " is already defined at " + *r.loc.file + ":" +
                    std::to_string(r.loc.line));
}

uint64_t FileSize(const std::string& path) {
  // A failed stat gives 0, the same as an empty file.
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

// Each pass consumes at least one token or throws, so the loop ends. The result is moved out of
// script_, so a parser serves for a single call.
Script Parser::Parse() {
  while (!ts_.AtEnd()) {
    const Token& t = ts_.Peek();
    if (t.IsKeyword("STRINGTABLE")) {
      ts_.Next();
      StringTable();
    } else if (!CommonOption()) {
      Resource();
    }
  }
  // Tables may be scattered over the script with their ids in any order; sorting by id here gives
  // the writer one ordered list. Ids are already unique, so the order is fully determined.
  std::sort(script_.strings.begin(), script_.strings.end(),
            [](const StringRes& a, const StringRes& b) { return a.id < b.id; });
  return std::move(script_);
}

// Returns true after consuming an option, so callers can loop until it returns false. The values
// are dropped, but they still have to be valid expressions: an unknown name in LANGUAGE is an
// error.
bool Parser::CommonOption() {
  const Token& t = ts_.Peek();
  if (t.IsKeyword("LANGUAGE")) {
    ts_.Next();
    ParseExpr(ts_, IdentMode::Constant);
    ts_.Expect(",");
    ParseExpr(ts_, IdentMode::Constant);
    return true;
  }
  if (t.IsKeyword("VERSION") || t.IsKeyword("CHARACTERISTICS")) {
    ts_.Next();
    ParseExpr(ts_, IdentMode::Constant);
    return true;
  }
  return false;
}

// The flags are accepted in any number and order and have no effect on the result.
void Parser::SkipMemoryFlags() {
  static const char* const kFlags[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                       "PURE",    "IMPURE",     "SHARED", "NONSHARED"};
  for (;;) {
    const Token& t = ts_.Peek();
    bool flag = false;
    for (const char* f : kFlags) flag = flag || t.IsKeyword(f);
    if (!flag) return;
    ts_.Next();
  }
}

// BEGIN and { are equal, and AtEnd accepts END or } for either of them.
void Parser::Begin() {
  const Token& t = ts_.Peek();
  if (t.IsKeyword("BEGIN") || t.IsPunct("{")) {
    ts_.Next();
    return;
  }
  Fail(t.loc, "expected BEGIN before " + Describe(t));
}

// Consumes the closing word when it returns true, so it must be asked once per block and not again
// after that. Throwing at the end of the input is what ends the block loops when END is missing,
// because the stream would repeat its last token forever.
bool Parser::AtEnd() {
  const Token& t = ts_.Peek();
  if (t.IsKeyword("END") || t.IsPunct("}")) {
    ts_.Next();
    return true;
  }
  if (t.kind == Tok::End) Fail(t.loc, "missing END");
  return false;
}

std::string Parser::String() {
  const Token& t = ts_.Peek();
  if (t.kind != Tok::String) Fail(t.loc, "expected a string, found " + Describe(t));
  // Joining makes "ab" "cd" one string abcd. The wide flag of the parts is lost, which is why
  // inline data reads its literals one by one.
  std::string s;
  while (ts_.Peek().kind == Tok::String) s += ts_.Next().text;  // adjacent strings are joined
  return s;
}

// Keeps the low 32 bits, so 0xFFFFFFFF and -1 both give -1. Callers that need a range check it
// themselves.
int32_t Parser::Int() {
  return static_cast<int32_t>(static_cast<uint32_t>(ParseExpr(ts_, IdentMode::Constant).value));
}

// A style: the statement's default, then each term OR-ed in order; "NOT x" clears x.
uint32_t Parser::Style(uint32_t base, uint32_t* written) {
  // With a base of 0x50000000, "NOT WS_VISIBLE | WS_TABSTOP" first clears 0x10000000 and then sets
  // 0x00010000, giving 0x40010000. written collects only the terms that were set, here 0x00010000,
  // so a caller can tell them from its own defaults.
  uint32_t v = base;
  if (written) *written = 0;
  for (;;) {
    bool negate = false;
    if (ts_.Peek().IsKeyword("NOT")) {
      ts_.Next();
      negate = true;
    }
    // The expression has to stop at the bar, since NOT may come after it and is no operator of
    // ParseExpr. In parentheses the bar belongs to the expression again, so NOT (A | B) clears
    // both.
    uint32_t term = static_cast<uint32_t>(ParseExpr(ts_, IdentMode::Constant, kPrecAboveOr).value);
    if (negate) {
      v &= ~term;
    } else {
      v |= term;
      if (written) *written |= term;
    }
    if (!ts_.Accept("|")) return v;
  }
}

ResName Parser::Name() {
  const Token& t = ts_.Peek();
  ResName n;
  int64_t value;
  // A word that is a built-in constant counts as a number and falls through to the expression; any
  // other word is a text name. The looked-up value is not used here, as ParseExpr finds it again.
  if (t.kind == Tok::String || (t.kind == Tok::Ident && !LookupConstant(t.text, &value))) {
    n.isId = false;
    n.name = kmv::AsciiUpper(ts_.Next().text);
    if (n.name.empty()) Fail(t.loc, "empty resource name");
    return n;
  }
  // An expression such as 100+5 is allowed. It ends before the type that follows, because a word
  // is not an operator.
  Loc loc = t.loc;
  int64_t id = ParseExpr(ts_, IdentMode::Constant).value;
  if (id < 0 || id > 0xFFFF) Fail(loc, "resource id " + std::to_string(id) + " is outside 0..65535");
  n.id = static_cast<uint32_t>(id);
  return n;
}

// The caller has already consumed the token. A quoted word stays text even when it spells a
// standard type: only the bare word ICON becomes the number 3.
ResName Parser::TypeName(const Token& t) {
  ResName n;
  if (t.kind == Tok::Ident || t.kind == Tok::String) {
    std::string upper = kmv::AsciiUpper(t.text);
    if (t.kind == Tok::Ident && StandardType(upper, &n.id)) return n;
    n.isId = false;
    n.name = upper;
    return n;
  }
  Fail(t.loc, "expected a resource type, found " + Describe(t));
}

std::string Parser::ControlText() {
  const Token& t = ts_.Peek();
  // Strings are tested first, because Name would upper-case them and refuse an empty one, while a
  // control may well have mixed case or no text.
  if (t.kind == Tok::String) return String();
  // A resource name (icons and bitmaps of statics): "#id" or the name.
  ResName n = Name();
  return n.isId ? "#" + std::to_string(n.id) : n.name;
}

std::string Parser::ResolveFile(const std::string& written, const Loc& loc) {
  // Backslashes are turned into slashes for the lookup only; the error shows the path as the
  // script wrote it.
  std::string name = written;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!name.empty() && name[0] == '/') {
    if (IsFile(name)) return AbsolutePath(name);
  } else {
    // A relative path is tried first beside the file that holds the statement, which may be an
    // included one, and then in the search directories in their order. The first hit wins.
    std::vector<std::string> dirs{DirName(*loc.file)};
    dirs.insert(dirs.end(), searchDirs_.begin(), searchDirs_.end());
    for (const auto& d : dirs)
      if (IsFile(d + "/" + name)) return AbsolutePath(d + "/" + name);
  }
  Fail(loc, "cannot find file '" + written + "'");
}

void Parser::StringTable() {
  SkipMemoryFlags();
  while (CommonOption()) {
  }
  Begin();
  while (!AtEnd()) {
    // Taken before the expression is read, so that errors point to the start of the entry.
    Loc loc = ts_.Where();
    int64_t id = ParseExpr(ts_, IdentMode::Constant).value;
    // Checked in 64 bits, before the cast below could fold a negative or too large id into the
    // range.
    if (id < 0 || id > 0xFFFF) Fail(loc, "string id " + std::to_string(id) + " is outside 0..65535");
    // The comma between id and text is optional.
    ts_.Accept(",");
    std::string text = String();
    // script_.strings holds the entries of the tables read so far, so an id must be unique across
    // the whole script and not just within its table.
    for (const auto& s : script_.strings)
      if (s.id == id)
        Fail(loc, "string id " + std::to_string(id) + " is already defined at " + *s.loc.file + ":" +
                      std::to_string(s.loc.line));
    script_.strings.push_back(StringRes{static_cast<uint32_t>(id), std::move(text), loc});
  }
}

// The location is that of the name and later serves in messages about duplicates. VERSIONINFO
// drops the name, since a script holds at most one version block.
void Parser::Resource() {
  Loc loc = ts_.Where();
  ResName name = Name();
  const Token& typeTok = ts_.Next();
  if (typeTok.IsKeyword("DIALOG") || typeTok.IsKeyword("DIALOGEX")) {
    DialogResource(name, typeTok.IsKeyword("DIALOGEX"), loc);
  } else if (typeTok.IsKeyword("MENU") || typeTok.IsKeyword("MENUEX")) {
    MenuResource(name, typeTok.IsKeyword("MENUEX"), loc);
  } else if (typeTok.IsKeyword("ACCELERATORS")) {
    Accelerators(name, loc);
  } else if (typeTok.IsKeyword("VERSIONINFO")) {
    VersionResource(loc);
  } else if (typeTok.IsKeyword("TOOLBAR")) {
    ToolbarResource(name, loc);
  } else if (typeTok.IsKeyword("STRINGTABLE")) {
    Fail(typeTok.loc, "unsupported statement " + kmv::AsciiUpper(typeTok.text));
  } else if (typeTok.kind == Tok::Number) {
    // An integer type.
    if (typeTok.value < 1 || typeTok.value > 0xFFFF)
      Fail(typeTok.loc, "resource type " + std::to_string(typeTok.value) + " is outside 1..65535");
    ResName type;
    // ResName starts out as a number, so setting id is enough. Type 2 written as a number is
    // treated exactly like BITMAP, as DataResource looks at the id and not at the word.
    type.id = static_cast<uint32_t>(typeTok.value);
    DataResource(type, name, loc);
  } else {
    DataResource(TypeName(typeTok), name, loc);
  }
}

// Type and name must both match for a duplicate, so icon 1 and bitmap 1 can stand side by side.
// Toolbars are checked here too because they end up in the same list.
void Parser::CheckUniqueData(const ResName& type, const ResName& name, const Loc& loc) const {
  for (const auto& d : script_.data)
    if (d.type == type && d.name == name)
      Fail(loc, "resource " + name.Text() + " of type " + type.Text() + " is already defined at " + *d.loc.file + ":" +
                    std::to_string(d.loc.line));
}

// The body is either a quoted file name, of which only path, offset and size are recorded, or a
// block of inline data, whose bytes are built here.
void Parser::DataResource(ResName type, ResName name, const Loc& loc) {
  SkipMemoryFlags();
  while (CommonOption()) {
  }
  CheckUniqueData(type, name, loc);
  DataRes r;
  r.type = type;
  r.name = name;
  r.loc = loc;
  const Token& t = ts_.Peek();
  if (t.kind == Tok::String) {
    // Copied before String moves on, so that a missing or bad file is reported at its own name.
    Loc fileLoc = t.loc;
    r.fromFile = true;
    r.file = ResolveFile(String(), fileLoc);
    uint64_t size = FileSize(r.file);
    if (type.isId && type.id == 2) {
      // A bitmap resource is the file without its 14-byte file header: a packed DIB.
      std::ifstream in(r.file, std::ios::binary);
      // Starts as zeros, so a file too short or unreadable fails the BM test below.
      char magic[2] = {0, 0};
      in.read(magic, 2);
      if (size < 14 + 12 || magic[0] != 'B' || magic[1] != 'M') Fail(fileLoc, "'" + r.file + "' is not a BMP file");
      r.offset = 14;
    }
    // The offset is 0 except for bitmaps, and the size test above keeps this subtraction from
    // wrapping.
    r.size = size - r.offset;
    // A file used by several resources is listed once; the comparison works because ResolveFile
    // has already replaced the written name by the resolved path.
    if (std::find(script_.embeddedFiles.begin(), script_.embeddedFiles.end(), r.file) == script_.embeddedFiles.end())
      script_.embeddedFiles.push_back(r.file);
  } else if (t.IsKeyword("BEGIN") || t.IsPunct("{")) {
    Begin();
    while (!AtEnd()) {
      const Token& item = ts_.Peek();
      if (item.kind == Tok::String) {
        // Taken for each literal, so wide and narrow strings can be mixed in one block.
        bool wide = item.wide;
        std::string s = ts_.Next().text;
        if (wide)
          AppendUtf16(r.bytes, s);
        else
          r.bytes += s;
      } else if (StartsExpr(item)) {
        ExprValue v = ParseExpr(ts_, IdentMode::Constant);
        // A number is a 16-bit word unless it has an L suffix: 1 gives 01 00 and 1L gives 01 00 00
        // 00. Higher bits are dropped.
        AppendLE(r.bytes, static_cast<uint32_t>(v.value), v.isLong ? 4 : 2);
      } else {
        Fail(item.loc, "expected data, found " + Describe(item));
      }
      // Commas are optional, but they do separate expressions: "1, -2" is two words, while "1 -2"
      // is a single word holding -1.
      ts_.Accept(",");
    }
    r.size = r.bytes.size();
  } else {
    Fail(t.loc, "expected a file name in quotes or BEGIN, found " + Describe(t));
  }
  script_.data.push_back(std::move(r));
}

void Parser::DialogResource(ResName name, bool extended, const Loc& loc) {
  CheckUnique(script_.dialogs, name, "dialog", loc);
  Dialog d;
  d.name = name;
  d.extended = extended;
  d.loc = loc;
  SkipMemoryFlags();
  d.x = Int();
  ts_.Expect(",");
  d.y = Int();
  ts_.Expect(",");
  d.cx = Int();
  ts_.Expect(",");
  d.cy = Int();
  // Read only to get past it; the model has no place for it. The same goes for the help id of
  // controls.
  if (extended && ts_.Accept(",")) Int();  // help id
  bool styleSet = false, hasCaption = false;
  uint32_t style = 0;
  for (;;) {
    const Token& t = ts_.Peek();
    // The opening word is left in the stream for Begin below. If the input ends here, the End
    // token reaches the last branch and is reported.
    if (t.IsKeyword("BEGIN") || t.IsPunct("{")) break;
    if (CommonOption()) continue;
    ts_.Next();
    if (t.IsKeyword("STYLE")) {
      styleSet = true;
      // Starts from 0 and not from the default, so STYLE replaces the default completely, and a
      // second STYLE replaces the first.
      style = Style(0);
    } else if (t.IsKeyword("EXSTYLE")) {
      d.exStyle = Style(0);
    } else if (t.IsKeyword("CAPTION")) {
      hasCaption = true;
      d.caption = String();
    } else if (t.IsKeyword("FONT")) {
      d.hasFont = true;
      // The size comes before the name. The optional values after it are checked as expressions
      // and dropped.
      d.fontSize = Int();
      ts_.Expect(",");
      d.fontName = String();
      // weight, italic, character set
      for (int i = 0; i < 3 && ts_.Accept(","); ++i) Int();
    } else if (t.IsKeyword("MENU")) {
      d.hasMenu = true;
      d.menu = Name();
    } else if (t.IsKeyword("CLASS")) {
      d.hasClass = true;
      // A class may be a string or a number; the number 5 is kept as "#5".
      d.className = ControlText();
    } else {
      Fail(t.loc, "unexpected " + Describe(t) + " in dialog " + name.Text());
    }
  }
  // Without STYLE a dialog is a bordered popup with a system menu; CAPTION adds a title bar and
  // FONT the font flag, as the template format requires.
  d.style = styleSet ? style : (kWsPopup | kWsBorder | kWsSysmenu);
  // Added after STYLE has been applied, so a script cannot switch these bits off while it has the
  // statements. With neither STYLE nor FONT, CAPTION turns the default 0x80880000 into 0x80C80000;
  // FONT adds 0x40 to that.
  if (hasCaption) d.style |= kWsCaption;
  if (d.hasFont) d.style |= kDsSetfont;
  Begin();
  Controls(d);
  script_.dialogs.push_back(std::move(d));
}

// There are three layouts. CONTROL names its class and gives its style before the position, ICON
// may omit its size, and the others get class and default style from kControls. All of them meet
// again at the position, so each branch must consume the comma before it.
void Parser::Controls(Dialog& d) {
  while (!AtEnd()) {
    const Token& kw = ts_.Next();
    if (kw.kind != Tok::Ident) Fail(kw.loc, "expected a control statement, found " + Describe(kw));
    Control c;
    c.keyword = kmv::AsciiUpper(kw.text);
    uint32_t base = kWsChild | kWsVisible;
    // sized says that the size is mandatory. haveSize matters for ICON only: without a size
    // nothing but a help id can follow, so the style is not looked for.
    bool sized = true, haveSize = true;
    if (c.keyword == "CONTROL") {
      c.text = ControlText();
      ts_.Expect(",");
      c.id = Int();
      ts_.Expect(",");
      const Token& cls = ts_.Next();
      if (cls.kind != Tok::String && cls.kind != Tok::Ident) Fail(cls.loc, "expected a window class name");
      c.className = ClassName(cls.text);
      ts_.Expect(",");
      // The terms are added to child and visible, so a hidden control has to say NOT WS_VISIBLE.
      c.style = Style(base);
      ts_.Expect(",");
    } else if (c.keyword == "ICON") {
      c.className = "STATIC";
      c.text = ControlText();
      ts_.Expect(",");
      c.id = Int();
      ts_.Expect(",");
      c.style = base | 0x0003;  // SS_ICON
      sized = false;
    } else {
      const ControlKind* kind = nullptr;
      for (const auto& k : kControls)
        if (c.keyword == k.keyword) kind = &k;
      if (!kind) Fail(kw.loc, "unknown control statement " + kw.text);
      c.className = kind->className;
      c.style = base | kind->style;
      if (kind->hasText) {
        c.text = ControlText();
        ts_.Expect(",");
      }
      // The id follows the text, or comes first for the kinds without one.
      c.id = Int();
      ts_.Expect(",");
    }
    c.x = Int();
    ts_.Expect(",");
    c.y = Int();
    if (sized) {
      ts_.Expect(",");
      c.cx = Int();
      ts_.Expect(",");
      c.cy = Int();
    } else if ((haveSize = ts_.Accept(","))) {
      c.cx = Int();
      ts_.Expect(",");
      c.cy = Int();
    }
    // CONTROL has had its style already, so what follows its size is the extended style; for the
    // other statements it is the style first.
    if (c.keyword == "CONTROL") {
      if (ts_.Accept(",")) c.exStyle = Style(0);
    } else if (haveSize && ts_.Accept(",")) {
      // The written terms are needed apart from the result: CBS_DROPDOWN (2) added to the default
      // CBS_SIMPLE (1) gives 3, which means CBS_DROPDOWNLIST. With written at 2 the default bit is
      // cleared and 2 remains, while a written 3 stays 3.
      uint32_t written = 0;
      c.style = Style(c.style, &written);
      // CBS_SIMPLE is a combo box's type only when the script names none: CBS_DROPDOWN stays a
      // drop-down with an edit.
      if (c.keyword == "COMBOBOX" && (written & kCbsTypeMask) && !(written & kCbsSimple)) c.style &= ~kCbsSimple;
      if (ts_.Accept(",")) c.exStyle = Style(0);
    }
    if (d.extended && ts_.Accept(",")) Int();  // help id
    d.controls.push_back(std::move(c));
  }
}

void Parser::MenuResource(ResName name, bool extended, const Loc& loc) {
  CheckUnique(script_.menus, name, "menu", loc);
  Menu m;
  m.name = name;
  m.loc = loc;
  SkipMemoryFlags();
  while (CommonOption()) {
  }
  MenuItems(m, 0, extended);
  script_.menus.push_back(std::move(m));
}

// Calls itself for each popup with the depth raised by one. The whole tree goes into the one list
// of m.
void Parser::MenuItems(Menu& m, int depth, bool extended) {
  Begin();
  while (!AtEnd()) {
    const Token& kw = ts_.Next();
    bool popup = kw.IsKeyword("POPUP");
    if (!popup && !kw.IsKeyword("MENUITEM")) Fail(kw.loc, "expected MENUITEM or POPUP, found " + Describe(kw));
    MenuItem item{depth, "", 0, popup ? kMfPopup : 0};
    // A separator has no text, id or options and is finished here; its id stays 0.
    if (!popup && ts_.Peek().IsKeyword("SEPARATOR")) {
      ts_.Next();
      item.flags = kMfSeparator;
      m.items.push_back(item);
      continue;
    }
    item.text = String();
    if (extended) {
      // "text" [, id [, type [, state [, help id (popups)]]]]
      uint32_t values[4] = {0, 0, 0, 0};
      // A value may be left out between commas and then stays 0: "Cut", 40, , 8 gives id 40, type
      // 0 and state 8, which is the checked flag.
      for (int i = 0; i < (popup ? 4 : 3) && ts_.Accept(","); ++i)
        if (StartsExpr(ts_.Peek())) values[i] = static_cast<uint32_t>(ParseExpr(ts_, IdentMode::Constant).value);
      // Type and state are masked separately, so each can set only its own flags and no other bit
      // of theirs gets into the model. The help id of a popup is dropped.
      item.id = values[0];
      item.flags |= (values[1] & (kMfSeparator | kMfMenuBarBreak | kMfMenuBreak | kMfHelp)) |
                    (values[2] & (kMfGrayed | kMfInactive | kMfChecked));
    } else {
      // In a plain menu a popup has no id, so its options follow the text directly.
      if (!popup) {
        ts_.Expect(",");
        item.id = static_cast<uint32_t>(Int());
      }
      // Options may be separated by commas, by spaces or by both. The first other token ends the
      // list and is left for the caller's loop.
      for (;;) {
        if (ts_.Accept(",")) continue;
        const Token& o = ts_.Peek();
        if (o.IsKeyword("GRAYED"))
          item.flags |= kMfGrayed;
        else if (o.IsKeyword("INACTIVE"))
          item.flags |= kMfInactive;
        else if (o.IsKeyword("CHECKED"))
          item.flags |= kMfChecked;
        else if (o.IsKeyword("HELP"))
          item.flags |= kMfHelp;
        else if (o.IsKeyword("MENUBARBREAK"))
          item.flags |= kMfMenuBarBreak;
        else if (o.IsKeyword("MENUBREAK"))
          item.flags |= kMfMenuBreak;
        else
          break;
        ts_.Next();
      }
    }
    // The popup must be stored before the call below adds its items, since only order and depth
    // tell which popup they belong to.
    m.items.push_back(item);
    if (popup) MenuItems(m, depth + 1, extended);
  }
}

// A key is a number, one character or "^X". Its meaning depends on options that come later, so it
// is stored as written first and adjusted at the end of the entry: "a" stays 0x61 as a character,
// but becomes 0x41 with VIRTKEY.
void Parser::Accelerators(ResName name, const Loc& loc) {
  CheckUnique(script_.accelerators, name, "accelerator table", loc);
  AccelTable table;
  table.name = name;
  table.loc = loc;
  SkipMemoryFlags();
  while (CommonOption()) {
  }
  Begin();
  while (!AtEnd()) {
    Loc entryLoc = ts_.Where();
    const Token& ev = ts_.Peek();
    bool fromString = ev.kind == Tok::String, caret = false;
    uint32_t key = 0;
    if (fromString) {
      std::string s = ts_.Next().text;
      if (s.size() == 2 && s[0] == '^') {
        // Upper-cased, so "^a" and "^A" are both 1. The allowed range from @ to _ gives the
        // control codes 0 to 31.
        char c = kmv::AsciiUpper(s[1]);
        if (c < '@' || c > '_') Fail(entryLoc, "bad control character \"" + s + "\"");
        key = static_cast<uint32_t>(c - '@');
        caret = true;
      } else if (s.size() == 1) {
        // The length is counted in bytes, so a character that takes several bytes in UTF-8 ends in
        // the error below.
        key = static_cast<unsigned char>(s[0]);
      } else {
        Fail(entryLoc, "an accelerator key is one character or \"^X\", not \"" + s + "\"");
      }
    } else {
      key = static_cast<uint32_t>(Int());
    }
    ts_.Expect(",");
    Accel a{key, static_cast<uint32_t>(Int()), 0};
    // ASCII is the default and has no flag; it is remembered only to refuse it together with
    // VIRTKEY.
    bool ascii = false;
    while (ts_.Accept(",")) {
      const Token& o = ts_.Next();
      if (o.IsKeyword("VIRTKEY"))
        a.flags |= kFVirtKey;
      else if (o.IsKeyword("ASCII"))
        ascii = true;
      else if (o.IsKeyword("NOINVERT"))
        a.flags |= kFNoInvert;
      else if (o.IsKeyword("SHIFT"))
        a.flags |= kFShift;
      else if (o.IsKeyword("CONTROL"))
        a.flags |= kFControl;
      else if (o.IsKeyword("ALT"))
        a.flags |= kFAlt;
      else
        Fail(o.loc, "unknown accelerator option " + Describe(o));
    }
    // The options come in any order, so the combinations can be checked only when all of them have
    // been read. ALT is the one modifier allowed without VIRTKEY.
    bool virtkey = a.flags & kFVirtKey;
    if (virtkey && ascii) Fail(entryLoc, "an accelerator cannot be both VIRTKEY and ASCII");
    if (caret && virtkey) Fail(entryLoc, "a \"^X\" accelerator cannot be VIRTKEY");
    if (!virtkey && (a.flags & (kFShift | kFControl))) Fail(entryLoc, "SHIFT and CONTROL need VIRTKEY");
    // Virtual keys of letters are their upper-case codes.
    if (virtkey && fromString && a.key < 0x80) a.key = static_cast<uint8_t>(kmv::AsciiUpper(static_cast<char>(a.key)));
    table.entries.push_back(a);
  }
  script_.accelerators.push_back(std::move(table));
}

// A toolbar: the button size and the buttons' commands in order, a separator as 0. Kept as the
// system keeps it, a resource of type 241: version 1, width, height, count, then the commands,
// 16-bit little-endian words.
void Parser::ToolbarResource(ResName name, const Loc& loc) {
  ResName type;
  // The number has no keyword in StandardType, so a resource written with type 241 as a number
  // goes through DataResource and collides with a toolbar of the same name.
  type.id = 241;
  CheckUniqueData(type, name, loc);
  SkipMemoryFlags();
  const int32_t width = Int();
  ts_.Expect(",");
  const int32_t height = Int();
  // Both are stored as 16-bit words, so a larger value would lose its upper bits.
  if (width < 1 || width > 0xFFFF || height < 1 || height > 0xFFFF)
    Fail(loc, "toolbar button size " + std::to_string(width) + " x " + std::to_string(height) + " is outside 1..65535");
  while (CommonOption()) {
  }
  Begin();
  std::vector<uint32_t> items;
  while (!AtEnd()) {
    const Token& t = ts_.Next();
    if (t.IsKeyword("SEPARATOR")) {
      // The 0 cannot be mistaken for a command, because the range check below refuses ids under 1.
      items.push_back(0);
    } else if (t.IsKeyword("BUTTON")) {
      Loc idLoc = ts_.Where();
      const int32_t id = Int();
      if (id < 1 || id > 0xFFFF) Fail(idLoc, "toolbar command " + std::to_string(id) + " is outside 1..65535");
      items.push_back(static_cast<uint32_t>(id));
    } else {
      Fail(t.loc, "expected BUTTON or SEPARATOR, found " + Describe(t));
    }
  }
  DataRes r;
  r.type = type;
  r.name = name;
  r.loc = loc;
  // Buttons of 16 x 15 with BUTTON 100, SEPARATOR and BUTTON 101 give the words 1, 16, 15, 3, 100,
  // 0, 101, which is 14 bytes. The count includes the separators.
  AppendLE(r.bytes, 1, 2);
  AppendLE(r.bytes, static_cast<uint32_t>(width), 2);
  AppendLE(r.bytes, static_cast<uint32_t>(height), 2);
  AppendLE(r.bytes, static_cast<uint32_t>(items.size()), 2);
  for (uint32_t id : items) AppendLE(r.bytes, id, 2);
  r.size = r.bytes.size();
  script_.data.push_back(std::move(r));
}

void Parser::VersionResource(const Loc& loc) {
  if (script_.version) Fail(loc, "VERSIONINFO is already defined");
  VersionInfo v;
  v.loc = loc;
  // The fixed fields may come in any order and default to 0; if one is repeated, the last value
  // counts.
  for (;;) {
    const Token& t = ts_.Peek();
    if (t.IsKeyword("BEGIN") || t.IsPunct("{")) break;
    ts_.Next();
    if (t.IsKeyword("FILEVERSION") || t.IsKeyword("PRODUCTVERSION")) {
      uint32_t parts[4] = {0, 0, 0, 0};
      // Each part is cut to 16 bits so that it cannot spill into its neighbour. Parts left out are
      // 0: 1,2 gives 0x00010002 and 0.
      parts[0] = static_cast<uint32_t>(Int()) & 0xFFFF;
      for (int i = 1; i < 4 && ts_.Accept(","); ++i) parts[i] = static_cast<uint32_t>(Int()) & 0xFFFF;
      uint32_t ms = (parts[0] << 16) | parts[1], ls = (parts[2] << 16) | parts[3];
      // t still refers to the keyword, although the stream is already past the numbers.
      if (t.IsKeyword("FILEVERSION")) {
        v.fileMS = ms;
        v.fileLS = ls;
      } else {
        v.productMS = ms;
        v.productLS = ls;
      }
    } else if (t.IsKeyword("FILEFLAGSMASK")) {
      v.flagsMask = static_cast<uint32_t>(Int());
    } else if (t.IsKeyword("FILEFLAGS")) {
      v.flags = static_cast<uint32_t>(Int());
    } else if (t.IsKeyword("FILEOS")) {
      v.os = static_cast<uint32_t>(Int());
    } else if (t.IsKeyword("FILETYPE")) {
      v.type = static_cast<uint32_t>(Int());
    } else if (t.IsKeyword("FILESUBTYPE")) {
      v.subtype = static_cast<uint32_t>(Int());
    } else {
      Fail(t.loc, "unexpected " + Describe(t) + " in VERSIONINFO");
    }
  }
  Begin();
  while (!AtEnd()) {
    const Token& kw = ts_.Next();
    if (!kw.IsKeyword("BLOCK")) Fail(kw.loc, "expected BLOCK, found " + Describe(kw));
    Loc blockLoc = kw.loc;
    std::string block = String();
    if (kmv::EqualsNoCaseAscii(block, "StringFileInfo")) {
      StringFileInfo(v);
    } else if (kmv::EqualsNoCaseAscii(block, "VarFileInfo")) {
      // The translation list is derived from the string block's name.
      Begin();
      // The values are checked for syntax and dropped.
      while (!AtEnd()) {
        const Token& val = ts_.Next();
        if (!val.IsKeyword("VALUE")) Fail(val.loc, "expected VALUE, found " + Describe(val));
        String();
        while (ts_.Accept(",")) ParseExpr(ts_, IdentMode::Constant);
      }
    } else {
      Fail(blockLoc, "unknown block \"" + block + "\" in VERSIONINFO");
    }
  }
  // Set only now, so an unfinished block never counts as the script's version.
  script_.version = std::move(v);
}

void Parser::StringFileInfo(VersionInfo& v) {
  Begin();
  while (!AtEnd()) {
    const Token& kw = ts_.Next();
    if (!kw.IsKeyword("BLOCK")) Fail(kw.loc, "expected BLOCK, found " + Describe(kw));
    Loc blockLoc = kw.loc;
    std::string lang = String();
    // An empty block name means that no string block has been seen yet. That holds because the
    // check below lets only names of eight digits through.
    if (!v.block.empty()) Fail(blockLoc, "only one string block is supported in VERSIONINFO");
    if (lang.size() != 8 || lang.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      Fail(blockLoc, "a string block is named by 8 hexadecimal digits (language and code page)");
    v.block = lang;
    Begin();
    while (!AtEnd()) {
      const Token& val = ts_.Next();
      if (!val.IsKeyword("VALUE")) Fail(val.loc, "expected VALUE, found " + Describe(val));
      std::string key = String();
      ts_.Expect(",");
      // "1.0\0" arrives here with a real zero byte, which the lexer made from the escape, and is
      // stored as 1.0. Only zeros at the end are removed; those inside the value stay.
      std::string value = String();
      // Scripts often end values with an explicit "\0".
      while (!value.empty() && value.back() == '\0') value.pop_back();
      // Pairs keep the order of the script, and a repeated key is kept as a second entry.
      v.strings.emplace_back(std::move(key), std::move(value));
    }
  }
}

}  // namespace kmvrc
