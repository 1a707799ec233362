// The tables the resource compiler made from the fixture program's script (program.rc).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "program_ids.h"
#include "testsupport/temp_dir.h"
#include "winplat/resources.h"

namespace {

// Compares the resource tables built into this test program with the values expected from
// program.rc. Strings, version information and data entries are read straight from the directory
// that Dir() returns, while dialogs, menus and accelerators go through the winplat lookup
// functions. Small case structs hold the expected fields, and helpers walk the expected and actual
// arrays in step, so the order of the entries is checked too. Embedded files are compared with the
// fixture files, read again when the test runs. The tests only read the tables and do not depend
// on each other's order.
const KmvResourceDirectory& Dir() {
  const KmvResourceDirectory* d = winplat::ModuleResources(nullptr);
  // Throws because the ASSERT macros work only in functions returning void. GoogleTest reports the
  // exception as a failure of the running test.
  if (!d) throw std::runtime_error("the program's tables are not registered");
  return *d;
}

std::string Fixture(const char* name) {
  return testsupport::ReadFile(std::string(KMV_RES_FIXTURES) + "/" + name);
}

// Scans from the start and does not rely on the ids being sorted, which has its own test. Null
// means the id is absent, while a string defined as empty gives "".
const char* Text(UINT id) {
  const KmvResourceDirectory& d = Dir();
  for (size_t i = 0; i < d.stringCount; ++i)
    if (d.strings[i].id == id) return d.strings[i].text;
  return nullptr;
}

TEST(RcTables, DirectoryIsRegisteredBeforeMain) {
  // The constants come from the header this test was compiled with, so a generator that writes
  // another format is noticed here.
  EXPECT_EQ(Dir().magic, KMV_RESOURCE_MAGIC);
  EXPECT_EQ(Dir().formatVersion, KMV_RESOURCE_FORMAT);
}

TEST(RcTables, StringsWithEscapesAndPreprocessing) {
  // Expected texts are UTF-8, also for the wide string. The IDS_UTF8 literal is split before its
  // final "e" because a hex escape takes as many hex digits as follow, and "\x9Fe" would be read
  // as one escape.
  struct Case {
    UINT id;
    const char* text;
  } const cases[] = {
      {IDS_HELLO, "Hello"},
      {IDS_ESCAPES, "Tab\there|nl\n|quote \"q\"|backslash \\|hex A|octal A|bell\b|cr\r|end"},
      {IDS_UTF8,
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {IDS_COMMENT_LIKE, "http://host/*not a comment*/"},
      {IDS_WIDE, "\xC3\xA9t\xC3\xA9"},
      {IDS_CONCAT, "abcd"},
      {IDS_EXPR, "expression id"},
      {IDS_CONTINUED, "continued line"},
      {0x401, "private message base"},  // (WM_USER + 1)
      {IDS_EMPTY, ""},
      {IDS_EXTRA, "from the -I folder"},
      {0x7F, "hex id"},
      {0x1FF, "masked id"},
      {IDS_FEATURE, "feature on"},
      {IDS_CONDITIONS, "conditions taken"},
  };
  for (const auto& c : cases) {
    const char* t = Text(c.id);
    // Stops at a missing id, which keeps a lookup failure apart from a wrong text.
    ASSERT_NE(t, nullptr) << c.id;
    EXPECT_STREQ(t, c.text) << c.id;
  }
}

TEST(RcTables, StringsAreSortedById) {
  const KmvResourceDirectory& d = Dir();
  // Without a minimum count, the loop below would pass on an empty table.
  ASSERT_GT(d.stringCount, 10u);
  // Strictly less, so a repeated id fails as well as a wrong order.
  for (size_t i = 1; i < d.stringCount; ++i) EXPECT_LT(d.strings[i - 1].id, d.strings[i].id);
}

// A null name in KmvResName selects lookup by number, and the null module stands for the program
// itself, as in Dir().
const KmvDialogTemplate* Dialog(UINT id) {
  return winplat::FindDialogTemplate(nullptr, KmvResName{id, nullptr});
}

// Expected fields of one control, without position and size, which the tests check separately
// where they matter. The id is signed because a group box uses -1. For icons and bitmaps the text
// is the resource, "#403" for a number or the plain name.
struct ControlCase {
  const char* keyword;
  const char* className;
  const char* text;
  int id;
  DWORD style;
  DWORD exStyle;
};

void ExpectControls(const KmvDialogTemplate& d, const std::vector<ControlCase>& expected) {
  // Equal counts are required first, so that the index stays inside both arrays.
  ASSERT_EQ(d.controlCount, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const KmvDialogControl& c = d.controls[i];
    const ControlCase& e = expected[i];
    EXPECT_STREQ(c.keyword, e.keyword) << i;
    EXPECT_STREQ(c.className, e.className) << i;
    EXPECT_STREQ(c.text, e.text) << i;
    EXPECT_EQ(c.id, e.id) << i;
    // Printed in hex so that the wrong style bit can be picked out.
    EXPECT_EQ(c.style, e.style) << e.keyword << " style 0x" << std::hex << c.style;
    EXPECT_EQ(c.exStyle, e.exStyle) << i;
  }
}

// Each statement's default style with WS_CHILD | WS_VISIBLE (0x50000000).
TEST(RcTables, DialogStatementsGetTheirDefaultStyles) {
  const KmvDialogTemplate* d = Dialog(IDD_PLAIN);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->extended);
  EXPECT_EQ(d->x, 10);
  EXPECT_EQ(d->y, 20);
  EXPECT_EQ(d->cx, 200);
  EXPECT_EQ(d->cy, 100);
  // WS_POPUP | WS_BORDER | WS_SYSMENU, with WS_CAPTION for CAPTION and DS_SETFONT for FONT.
  EXPECT_EQ(d->style, 0x80C80040u);
  EXPECT_STREQ(d->caption, "Plain");
  EXPECT_STREQ(d->fontName, "MS Sans Serif");
  EXPECT_EQ(d->fontSize, 8);
  // A dialog without a menu has both id 0 and a null name.
  EXPECT_EQ(d->menu.id, 0u);
  EXPECT_EQ(d->menu.name, nullptr);
  EXPECT_EQ(d->className, nullptr);
  // The low bits hold the control's type and the high ones the window styles. AUTORADIOBUTTON, for
  // example, is 0x50000000 | WS_TABSTOP (0x10000) | BS_AUTORADIOBUTTON (9) = 0x50010009.
  ExpectControls(*d, {
                         {"LTEXT", "STATIC", "Left", IDC_LEFT, 0x50020000, 0},       // SS_LEFT | WS_GROUP
                         {"RTEXT", "STATIC", "Right", IDC_RIGHT, 0x50020002, 0},     // SS_RIGHT | WS_GROUP
                         {"CTEXT", "STATIC", "Center", IDC_CENTER, 0x50020001, 0},   // SS_CENTER | WS_GROUP
                         {"PUSHBUTTON", "BUTTON", "Push", IDC_PUSH, 0x50010000, 0},  // | WS_TABSTOP
                         {"DEFPUSHBUTTON", "BUTTON", "OK", 1, 0x50010001, 0},        // BS_DEFPUSHBUTTON
                         {"CHECKBOX", "BUTTON", "Check", IDC_CHECK, 0x50010002, 0},  // BS_CHECKBOX
                         {"AUTOCHECKBOX", "BUTTON", "Auto check", IDC_AUTOCHECK, 0x50010003, 0},
                         {"RADIOBUTTON", "BUTTON", "Radio", IDC_RADIO, 0x50010004, 0},
                         {"AUTORADIOBUTTON", "BUTTON", "Auto radio", IDC_AUTORADIO, 0x50010009, 0},
                         {"GROUPBOX", "BUTTON", "Group", -1, 0x50000007, 0},         // no tab stop
                         {"EDITTEXT", "EDIT", "", IDC_EDIT, 0x50810000, 0},          // WS_BORDER | WS_TABSTOP
                         {"LISTBOX", "LISTBOX", "", IDC_LIST, 0x50800001, 0},        // LBS_NOTIFY | WS_BORDER
                         {"COMBOBOX", "COMBOBOX", "", IDC_COMBO, 0x50010001, 0},     // CBS_SIMPLE | WS_TABSTOP
                         {"SCROLLBAR", "SCROLLBAR", "", IDC_SCROLL, 0x50000000, 0},  // SBS_HORZ
                         {"ICON", "STATIC", "#403", IDC_ICON, 0x50000003, 0},        // SS_ICON
                     });
  // Entry 14 is the ICON statement, the last row above. A width of 0 is what the table holds here,
  // unlike the icon in the styled dialog, which has 20.
  const KmvDialogControl& icon = d->controls[14];
  EXPECT_EQ(icon.x, 60);
  EXPECT_EQ(icon.cx, 0);
}

// Written styles are OR-ed onto the defaults; NOT removes bits, defaults included.
TEST(RcTables, WrittenStylesCombineWithDefaults) {
  const KmvDialogTemplate* d = Dialog(IDD_STYLED);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->extended);
  EXPECT_EQ(d->style, 0x80C800C0u);  // exactly the STYLE line (with WS_CAPTION and DS_SETFONT already in it)
  EXPECT_EQ(d->exStyle, 0x80u);      // WS_EX_TOOLWINDOW
  EXPECT_STREQ(d->caption, "Styled");
  EXPECT_STREQ(d->fontName, "MS Shell Dlg");
  EXPECT_EQ(d->menu.id, static_cast<UINT>(IDR_MAINMENU));
  EXPECT_STREQ(d->className, "KmvDialogClass");
  // EDITTEXT starts from 0x50810000, gains 0x80 and loses WS_BORDER (0x800000), giving 0x50010080.
  // The second combo box shows why a type must replace the default: OR-ing CBS_DROPDOWN (2) onto
  // CBS_SIMPLE (1) would give 3, which is CBS_DROPDOWNLIST.
  ExpectControls(*d, {
                         {"EDITTEXT", "EDIT", "", IDC_EDIT, 0x50010080, 0x200},        // ES_AUTOHSCROLL, NOT WS_BORDER
                         {"PUSHBUTTON", "BUTTON", "Hidden", IDC_PUSH, 0x48010000, 0},  // NOT WS_VISIBLE | WS_DISABLED
                         {"LTEXT", "STATIC", "No group", IDC_LEFT, 0x50000080, 0},     // SS_NOPREFIX, NOT WS_GROUP
                         {"COMBOBOX", "COMBOBOX", "", IDC_COMBO, 0x50210003, 0},       // CBS_DROPDOWNLIST | WS_VSCROLL
                         // A written type replaces the default CBS_SIMPLE: CBS_DROPDOWN | CBS_AUTOHSCROLL.
                         {"COMBOBOX", "COMBOBOX", "", IDC_EDIT_COMBO, 0x50010042, 0},
                         {"CONTROL", "msctls_trackbar32", "", IDC_SLIDER, 0x50010009, 0},
                         {"CONTROL", "BUTTON", "Check", IDC_CHECK, 0x50010003, 0x20000},
                         {"CONTROL", "STATIC", "#402", IDC_PICTURE, 0x5000000E, 0},  // SS_BITMAP, by resource id
                         {"ICON", "STATIC", "named_icon", IDC_ICON, 0x50000203, 0},  // SS_ICON | SS_CENTERIMAGE
                     });
  EXPECT_EQ(d->controls[8].cx, 20);
  EXPECT_EQ(d->controls[8].cy, 20);
}

TEST(RcTables, DialogWithoutStyleOrCaption) {
  const KmvDialogTemplate* d = Dialog(IDD_BARE);
  ASSERT_NE(d, nullptr);
  // The WS_DLGFRAME half of WS_CAPTION (0x400000) and DS_SETFONT (0x40) are absent, since the
  // script has neither statement.
  EXPECT_EQ(d->style, 0x80880000u);  // WS_POPUP | WS_BORDER | WS_SYSMENU
  // An absent caption is an empty string, but an absent font name is null, so code reading the
  // template has to treat the two differently.
  EXPECT_STREQ(d->caption, "");
  EXPECT_EQ(d->fontName, nullptr);
  EXPECT_EQ(d->controlCount, 0u);
}

// Menus are stored flat, in script order. A popup's items follow it with a depth one higher, and
// the next entry with a lower depth ends the popup.
struct ItemCase {
  int depth;
  const char* text;
  UINT id;
  UINT flags;
};

// Checks the whole menu, entry by entry. The ASSERT lines return from this helper only, so they
// protect the indexing below and not any code after the call.
void ExpectMenu(UINT id, const std::vector<ItemCase>& expected) {
  const KmvMenuTemplate* m = winplat::FindMenuTemplate(nullptr, KmvResName{id, nullptr});
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->itemCount, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m->items[i].depth, expected[i].depth) << i;
    EXPECT_STREQ(m->items[i].text, expected[i].text) << i;
    EXPECT_EQ(m->items[i].id, expected[i].id) << i;
    EXPECT_EQ(m->items[i].flags, expected[i].flags) << i;
  }
}

// "First" and "Second" at depth 2 belong to "&Recent", and "E&xit" back at depth 1 belongs to
// "&File" again. Popups and separators have id 0 here.
TEST(RcTables, MenuWithNestedPopups) {
  ExpectMenu(IDR_MAINMENU, {
                               {0, "&File", 0, KMV_MENU_POPUP},
                               {1, "&Open...\tCtrl+O", ID_FILE_OPEN, 0},
                               {1, "", 0, KMV_MENU_SEPARATOR},
                               {1, "&Recent", 0, KMV_MENU_POPUP},
                               {2, "First", ID_RECENT_1, KMV_MENU_CHECKED},
                               {2, "Second", ID_RECENT_2, KMV_MENU_GRAYED | KMV_MENU_INACTIVE},
                               {1, "E&xit", ID_APP_EXIT, 0},
                               {0, "&Help", 0, KMV_MENU_POPUP | KMV_MENU_HELP},
                               {1, "&About", ID_HELP_ABOUT, KMV_MENU_MENUBREAK},
                           });
}

// In an extended menu a popup can carry an id of its own, as "&Tools" does. A disabled item gets
// both the grayed and the inactive flag, like GRAYED in the plain menu.
TEST(RcTables, ExtendedMenu) {
  ExpectMenu(IDR_EXMENU, {
                             {0, "&Tools", ID_TOOLS_POPUP, KMV_MENU_POPUP},
                             {1, "&Calibrate", ID_TOOLS_CALIBRATE, KMV_MENU_CHECKED},
                             {1, "", 0, KMV_MENU_SEPARATOR},
                             {1, "&Disabled", ID_TOOLS_DISABLED, KMV_MENU_GRAYED | KMV_MENU_INACTIVE},
                         });
}

TEST(RcTables, Accelerators) {
  const KmvAccelTable* t = winplat::FindAcceleratorTable(nullptr, KmvResName{IDR_ACCEL, nullptr});
  ASSERT_NE(t, nullptr);
  // Without FVIRTKEY the key is a character code, so 'a' and 'A' (65) differ. "^C" becomes the
  // control character: 'C' is 0x43, less 0x40 gives 3.
  const KmvAccelEntry expected[] = {
      {0x70, ID_HELP_KEY, FVIRTKEY},                        // VK_F1
      {'N', ID_FILE_NEW, FVIRTKEY | FCONTROL | FNOINVERT},  //
      {'S', ID_FILE_SAVE, FVIRTKEY | FCONTROL | FSHIFT},    // "s" as a virtual key is 'S'
      {0x2E, ID_EDIT_DELETE, FVIRTKEY | FALT},              // VK_DELETE
      {3, ID_EDIT_COPY, 0},                                 // "^C"
      {'a', ID_LOWER_A, 0},                                 // ASCII keeps the case
      {65, ID_UPPER_A, FALT},                               //
  };
  ASSERT_EQ(t->entryCount, std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(t->entries[i].key, expected[i].key) << i;
    EXPECT_EQ(t->entries[i].id, expected[i].id) << i;
    EXPECT_EQ(t->entries[i].flags, expected[i].flags) << i;
  }
}

TEST(RcTables, VersionInfo) {
  const KmvVersionInfo* v = Dir().version;
  ASSERT_NE(v, nullptr);
  // Version parts are packed two to a word pair, the first in the high half: 1 and 2 make
  // 0x00010002, and the last two parts, both 0, make the LS value.
  EXPECT_EQ(v->fileVersionMS, 0x00010002u);
  EXPECT_EQ(v->fileVersionLS, 0u);
  EXPECT_EQ(v->productVersionMS, 0x00010002u);
  EXPECT_EQ(v->fileFlagsMask, 0x3Fu);
  EXPECT_EQ(v->fileOS, 0x00040004u);  // VOS_NT_WINDOWS32
  EXPECT_EQ(v->fileType, 1u);         // VFT_APP
  // The block name joins two hex numbers: language 0x0409 (US English) and code page 0x04b0 (1200,
  // Unicode).
  EXPECT_STREQ(v->block, "040904b0");
  ASSERT_EQ(v->stringCount, 2u);
  EXPECT_STREQ(v->strings[0].key, "FileDescription");
  EXPECT_STREQ(v->strings[0].value, "KMV test program");  // the written "\0" is dropped
  EXPECT_STREQ(v->strings[1].key, "FileVersion");
  EXPECT_STREQ(v->strings[1].value, "1.2");
}

// Finds the first entry whose type and name both match, or returns null. Names are compared with
// case.
const KmvDataResource* Data(KmvResName type, KmvResName name) {
  const KmvResourceDirectory& d = Dir();
  for (size_t i = 0; i < d.dataCount; ++i) {
    const KmvDataResource& r = d.data[i];
    // A wanted name matches only entries that have a name, and the check comes before strcmp
    // because entries identified by number hold a null there. Without a wanted name, the ids are
    // compared.
    bool sameType = type.name ? (r.type.name && std::strcmp(r.type.name, type.name) == 0) : r.type.id == type.id;
    bool sameName = name.name ? (r.name.name && std::strcmp(r.name.name, name.name) == 0) : r.name.id == name.id;
    if (sameType && sameName) return &r;
  }
  return nullptr;
}

// Uses the stored size, so NUL bytes inside the data are kept. A missing resource turns into a
// marker text, and the comparison then fails with a readable message.
std::string Bytes(const KmvDataResource* r) {
  return r ? std::string(reinterpret_cast<const char*>(r->data), r->size) : std::string("<missing>");
}

TEST(RcTables, EmbeddedFilesAreByteExact) {
  // The lookups mix the ways a resource can be identified: number or text for the type, and the
  // same for the name. camlist.txt is embedded under two types, and both entries must hold the
  // full file.
  EXPECT_EQ(Bytes(Data({RT_RCDATA_ID, nullptr}, {IDR_BLOB, nullptr})), Fixture("blob.bin"));
  EXPECT_EQ(Bytes(Data({0, "RT_BINFILE"}, {IDR_FIRMWARE, nullptr})), Fixture("main.s19"));  // CR LF kept
  EXPECT_EQ(Bytes(Data({0, "RT_BINFILE"}, {0, "CAMLIST"})), Fixture("camlist.txt"));
  EXPECT_EQ(Bytes(Data({1234, nullptr}, {IDR_NUMTYPE, nullptr})), Fixture("camlist.txt"));
  EXPECT_EQ(Bytes(Data({RT_ICON_ID, nullptr}, {IDI_APP, nullptr})), Fixture("app.ico"));
  EXPECT_EQ(Bytes(Data({RT_RCDATA_ID, nullptr}, {0, "MORE_DATA"})), Fixture("sub/more.txt"));
  // A bitmap is kept without its file header, as a packed DIB.
  EXPECT_EQ(Bytes(Data({RT_BITMAP_ID, nullptr}, {IDB_SMALL, nullptr})), Fixture("small.bmp").substr(14));
  // Embedded bytes are followed by a NUL.
  const KmvDataResource* s19 = Data({0, "RT_BINFILE"}, {IDR_FIRMWARE, nullptr});
  ASSERT_NE(s19, nullptr);
  // The index is one past the counted bytes: the closing NUL is there to read but is not part of
  // size.
  EXPECT_EQ(s19->data[s19->size], 0);
}

// Expected values are built with an explicit length because they contain NULs. The first is "ab",
// 0x0102, 0x03040506 and U+00E9: 2 + 2 + 4 + 2 = 10 bytes. The toolbar is eight 16-bit words:
// version 1, buttons of 24 by 21, four items, then the commands 0x8034, 0x803C, 0 and 0x0194.
TEST(RcTables, InlineData) {
  // Strings as bytes, numbers as 16-bit words, L-suffixed numbers as 32-bit words, little-endian;
  // wide strings as UTF-16.
  EXPECT_EQ(Bytes(Data({RT_RCDATA_ID, nullptr}, {IDR_INLINE, nullptr})),
            std::string("ab\x02\x01\x06\x05\x04\x03\xE9\x00", 10));
  // A toolbar as the system keeps it: version, button size, count, commands (0: a separator).
  EXPECT_EQ(Bytes(Data({241, nullptr}, {IDR_TOOLBAR, nullptr})),
            std::string("\x01\x00\x18\x00\x15\x00\x04\x00\x34\x80\x3C\x80\x00\x00\x94\x01", 16));
  // Dialog initial data (a combo box item "One").
  std::string dlginit = Bytes(Data({RT_DLGINIT_ID, nullptr}, {IDD_STYLED, nullptr}));
  // One record, then a zero word that ends the list: control id 0x03F2, message 0x0403, a 32-bit
  // length of 4, and "One" with its NUL, which the length counts. That makes 2 + 2 + 4 + 4 + 2 =
  // 14 bytes.
  EXPECT_EQ(dlginit, std::string("\xF2\x03\x03\x04\x04\x00\x00\x00One\x00\x00\x00", 14));
}

}  // namespace
