// The layout check: every dialog of every resource library, built from its template as the
// programs build it (platform/wx), with the fonts of this machine, in the language of the run
// (KMV_LAYOUT_LANGUAGE: test_layout_en checks the English libraries; test_layout_ja, under a
// Japanese locale, the Japanese ones and the English ones too, which a Japanese user sees where a
// program has no translation or does not load it). A dialog fails when a control's text
// does not fit the control, when two controls overlap (or a label touches the control beside it),
// or when a control lies outside the dialog. Each failure names the library, the dialog, the
// control id and the text. KMV_SCREENSHOT_DIR=<dir> saves a picture of every dialog
// (layout_<library>_<dialog>.png).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/ctrlsub.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "kmv/ascii_case.h"
#include "test_wx_support.h"
#include "testsupport/temp_dir.h"
#include "winplat/module.h"
#include "winplat/resources.h"
#include "winplat_wx/template_dialog.h"

namespace {

// A resource library as a program loads it: the English libraries are the programs' own scripts
// compiled by this test's build; the Japanese ones are the programs' own libraries.
struct Library {
  const char* name;      // as a failure names it
  const char* file;      // below the program folder
  const char* language;  // of its texts
};

void PrintTo(const Library& lib, std::ostream* os) {
  *os << lib.name << " (" << lib.language << ")";
}

// Every library of every program; the downloaders and the shutter tool have English texts only.
const Library kAllLibraries[] = {
    {"KMV2", "KmvLayoutKMV2.so", "en"},
    {"EKMVV10", "ja/EKMVV10.so", "ja"},  // KMV2's and EKMV_T's Japanese
    {"EKMV_T", "KmvLayoutEKMV_T.so", "en"},
    {"romload_2K", "KmvLayoutRomload2K.so", "en"},
    {"romload_Jx", "KmvLayoutRomloadJx.so", "en"},
    {"KMVShutterTool", "KmvLayoutShutterTool.so", "en"},
    {"Tintpile", "KmvLayoutTintpile.so", "en"},
    {"TPRCV01", "ja/TPRCV01.so", "ja"},  // Tintpile's Japanese
};

// The Japanese run: a Japanese desktop shows the Japanese libraries, and the English texts of the
// downloaders and the shutter tool, of the data source (whose LocalizationSystemFont is 0 unless
// set) and of KMV2 with its LocalizationSystemFont at 0.
std::vector<Library> LibrariesOfThisRun() {
  std::vector<Library> out;
  for (const Library& lib : kAllLibraries)
    if (std::string(lib.language) == KMV_LAYOUT_LANGUAGE || std::string(KMV_LAYOUT_LANGUAGE) == "ja")
      out.push_back(lib);
  return out;
}

constexpr DWORD kWsBorder = 0x00800000, kWsExEdges = 0x200 | 0x20000;
constexpr DWORD kSsNoPrefix = 0x80, kSsSunken = 0x1000, kSsEllipsisMask = 0xC000;

// What the check knows of a control, from its template entry.
enum class Kind {
  kLabel,    // static text
  kPicture,  // icon, bitmap, line, filled rectangle: no text
  kFrame,    // group box or frame static: holds other controls
  kButton,   // push button, push-like check box or radio button
  kCheck,    // check box or radio button with its indicator
  kList,     // combo box: its items
  kEdit,     // edit: its initial text
  kOther,    // list box, trackbar, tab control, a window of the program's own ...
};

bool ClassIs(const KmvDialogControl& c, const char* name) {
  return c.className && kmv::EqualsNoCaseAscii(c.className, name);
}

Kind KindOf(const KmvDialogControl& c) {
  if (ClassIs(c, "STATIC")) {
    const DWORD type = c.style & 0x1F;
    if (type == 0x7 || type == 0x8 || type == 0x9 || type == 0x12) return Kind::kFrame;
    if (type <= 0x2 || type == 0xB || type == 0xC) return Kind::kLabel;
    return Kind::kPicture;
  }
  if (ClassIs(c, "BUTTON")) {
    const DWORD type = c.style & 0xF;
    if (type == 0x7) return Kind::kFrame;
    const bool checkOrRadio = type == 0x2 || type == 0x3 || type == 0x4 || type == 0x5 || type == 0x6 || type == 0x9;
    return checkOrRadio && !(c.style & 0x1000) ? Kind::kCheck : Kind::kButton;
  }
  if (ClassIs(c, "COMBOBOX")) return Kind::kList;
  if (ClassIs(c, "EDIT")) return Kind::kEdit;
  return Kind::kOther;
}

// The text as the control shows it: "&x" underlines x, "&&" is "&" (not in SS_NOPREFIX statics).
wxString Shown(const KmvDialogControl& c) {
  const wxString text = wxString::FromUTF8(c.text ? c.text : "");
  if (ClassIs(c, "STATIC") && (c.style & kSsNoPrefix)) return text;
  wxString out;
  for (size_t i = 0; i < text.length(); ++i) {
    if (text[i] == '&' && i + 1 < text.length()) ++i;
    out += text[i];
  }
  return out;
}

// Ideographs, kana and their punctuation: a line may break before and after each (Japanese has no
// blanks), except before closing marks and small kana and after opening marks.
bool IsWide(wxUniChar ch) {
  return ch.GetValue() >= 0x2E80;
}
bool NoBreakBefore(wxUniChar ch) {
  return wxString(L"、。，．：；！？）」』】〕ー・ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ").Find(ch) !=
         wxNOT_FOUND;
}
bool NoBreakAfter(wxUniChar ch) {
  return wxString(L"（「『【〔").Find(ch) != wxNOT_FOUND;
}

int TextWidth(wxWindow* w, const wxString& text) {
  int x = 0, y = 0;
  w->GetTextExtent(text, &x, &y);
  return x;
}

// The lines of text in w's font: its own lines, each wrapped at width as the toolkit wraps a label
// (at blanks, and between Japanese characters) when wrap is set. A word wider than width stays
// whole on its line.
std::vector<wxString> Lines(wxWindow* w, const wxString& text, int width, bool wrap) {
  std::vector<wxString> lines;
  for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
    if (!wrap) {
      lines.push_back(paragraph);
      continue;
    }
    // Pieces that stay together: a word with the blanks after it, or one Japanese character.
    std::vector<wxString> pieces;
    for (size_t i = 0; i < paragraph.length(); ++i) {
      const wxUniChar ch = paragraph[i];
      const bool breakBefore = pieces.empty() || (pieces.back().EndsWith(" ") && ch != ' ') ||
                               ((IsWide(ch) || IsWide(pieces.back().Last())) && !NoBreakBefore(ch) &&
                                !NoBreakAfter(pieces.back().Last()) && ch != ' ');
      if (breakBefore)
        pieces.emplace_back(ch);
      else
        pieces.back() += ch;
    }
    wxString line;
    for (const wxString& piece : pieces) {
      const wxString longer = line + piece;
      if (!line.empty() && TextWidth(w, wxString(longer).Strip(wxString::trailing)) > width) {
        lines.push_back(line.Strip(wxString::trailing));
        line = piece;
      } else {
        line = longer;
      }
    }
    lines.push_back(line.Strip(wxString::trailing));
  }
  return lines;
}

// The room lines of text take in w's font: the widest line, and the lines' height. Japanese lines
// are taller than the font's character height by the leading of the Japanese font; the last line
// needs its glyphs only, which the character height holds.
wxSize TextRoom(wxWindow* w, const std::vector<wxString>& lines) {
  const int charHeight = w->GetCharHeight();
  int width = 0, height = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    int x = 0, y = charHeight;
    if (!lines[i].empty()) w->GetTextExtent(lines[i], &x, &y);
    width = std::max(width, x);
    height += i + 1 < lines.size() ? std::max(y, charHeight) : charHeight;
  }
  return {width, height};
}

std::string SizeText(const wxSize& s) {
  return std::to_string(s.x) + " x " + std::to_string(s.y);
}

std::string RectText(const wxRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + SizeText(r.GetSize());
}

// The frame a push button draws around its text: a border and a pixel of room each side (the
// text may use the toolkit's padding, not the border). A group box's caption keeps the same room.
constexpr int kButtonSide = 3, kButtonTopBottom = 1;

// Why a control's text does not fit it; "" when it fits.
std::string TextProblem(const winplat::TemplateControl& c) {
  const KmvDialogControl& item = *c.item;
  wxWindow* w = c.window;
  const wxSize size = w->GetSize();
  const wxString text = Shown(item);
  switch (KindOf(item)) {
    case Kind::kLabel: {
      // Ellipsis statics cut their text by design.
      if (text.empty() || (item.style & kSsEllipsisMask)) return "";
      wxSize room = w->GetClientSize();
      if ((item.style & (kWsBorder | kSsSunken)) || (item.exStyle & kWsExEdges)) room -= wxSize(4, 4);
      // The toolkit wraps a label's lines; a static that reports clicks is drawn line by line.
      const bool wraps = dynamic_cast<wxStaticText*>(w) != nullptr;
      const wxSize need = TextRoom(w, Lines(w, text, room.x, wraps));
      if (need.x > room.x || need.y > room.y)
        return "text needs " + SizeText(need) + ", the label has " + SizeText(room);
      return "";
    }
    case Kind::kButton: {
      if (text.empty()) return "";
      const wxSize room = size - wxSize(2 * kButtonSide, 2 * kButtonTopBottom);
      const wxSize need = TextRoom(w, Lines(w, text, room.x, false));
      if (need.x > room.x || need.y > room.y)
        return "text needs " + SizeText(need) + " inside the button's frame, which leaves " + SizeText(room);
      return "";
    }
    case Kind::kCheck: {
      // The indicator, its spacing and the text: the toolkit's own size for that label.
      wxWindow* probe = dynamic_cast<wxRadioButton*>(w)
                            ? static_cast<wxWindow*>(new wxRadioButton(w->GetParent(), wxID_ANY, w->GetLabel()))
                            : new wxCheckBox(w->GetParent(), wxID_ANY, w->GetLabel());
      probe->SetFont(w->GetFont());
      const wxSize need = probe->GetBestSize();
      probe->Destroy();
      if (need.x > size.x || need.y > size.y)
        return "indicator and text need " + SizeText(need) + ", the control is " + SizeText(size);
      return "";
    }
    case Kind::kFrame: {
      if (text.empty()) return "";
      const wxSize need = TextRoom(w, {text}) + wxSize(2 * kButtonSide, 0);
      if (need.x > size.x || need.y > size.y)
        return "caption needs " + SizeText(need) + ", the box is " + SizeText(size);
      return "";
    }
    case Kind::kList: {
      // Each item of the template, beside the arrow.
      const auto* items = dynamic_cast<wxItemContainer*>(w);
      auto* control = dynamic_cast<wxControl*>(w);
      if (!items || !control) return "";
      for (unsigned i = 0; i < items->GetCount(); ++i) {
        const int need = control->GetSizeFromText(items->GetString(i)).x;
        if (need > size.x)
          return "item \"" + std::string(items->GetString(i).utf8_str()) + "\" needs " + std::to_string(need) +
                 " pixels, the box is " + std::to_string(size.x);
      }
      return "";
    }
    case Kind::kEdit: {
      auto* edit = dynamic_cast<wxTextCtrl*>(w);
      if (!edit || edit->GetValue().empty()) return "";
      const int need = edit->GetSizeFromText(edit->GetValue()).x;
      if (need > size.x) return "text needs " + std::to_string(need) + " pixels, the edit is " + std::to_string(size.x);
      return "";
    }
    case Kind::kPicture:
    case Kind::kOther:
      return "";
  }
  return "";
}

// A control's rectangle in dialog units, as the template gives it.
wxRect TemplateRect(const KmvDialogControl& c) {
  return wxRect(c.x, c.y, c.cx, c.cy);
}

// Rounding dialog units to pixels may move an edge that the template puts on another one by a
// pixel: such a pixel is no overlap.
bool RoundingOnly(const wxRect& a, const wxRect& b, const wxRect& dluA, const wxRect& dluB) {
  const wxRect both = a.Intersect(b);
  return !dluA.Intersects(dluB) && (both.width <= 1 || both.height <= 1);
}
bool ContainsRounded(const wxRect& outer, const wxRect& inner, const wxRect& dluOuter, const wxRect& dluInner) {
  wxRect grown = outer;
  grown.Inflate(1);
  return outer.Contains(inner) || (dluOuter.Contains(dluInner) && grown.Contains(inner));
}

// What is wrong between two controls ("overlaps", "touches", "crosses the edge of" ...), "" when
// nothing is. A hidden control counts: it is shown where its template puts it.
std::string PairProblem(const winplat::TemplateControl& a, const winplat::TemplateControl& b) {
  const wxRect ra = a.window->GetRect(), rb = b.window->GetRect();
  const Kind ka = KindOf(*a.item), kb = KindOf(*b.item);
  // A frame holds the controls inside it; its caption stays clear.
  for (const auto& [frame, inner, kf] : {std::tuple{&a, &b, ka}, std::tuple{&b, &a, kb}}) {
    if (kf != Kind::kFrame) continue;
    const wxRect rf = frame->window->GetRect(), ri = inner->window->GetRect();
    const wxRect df = TemplateRect(*frame->item), di = TemplateRect(*inner->item);
    if (ContainsRounded(rf, ri, df, di)) {
      const wxString caption = Shown(*frame->item);
      if (caption.empty()) return "";
      const wxSize text = TextRoom(frame->window, {caption});
      const wxRect captionRect(rf.x, rf.y, text.x + 2 * kButtonSide, text.y);
      if (!captionRect.Intersects(ri)) return "";
      return frame == &a ? "caption is covered by" : "covers the caption of";
    }
    if (ContainsRounded(ri, rf, di, df) && KindOf(*inner->item) == Kind::kFrame) continue;
    if (!rf.Intersects(ri) || RoundingOnly(rf, ri, df, di)) continue;
    return frame == &a ? "edge is crossed by" : "crosses the edge of";
  }
  if (ra.Intersects(rb)) return RoundingOnly(ra, rb, TemplateRect(*a.item), TemplateRect(*b.item)) ? "" : "overlaps";
  // A label beside its control keeps a pixel between them.
  const bool labelled =
      (ka == Kind::kLabel && !Shown(*a.item).empty()) || (kb == Kind::kLabel && !Shown(*b.item).empty());
  const bool beside = (ka == Kind::kLabel) != (kb == Kind::kLabel) && ka != Kind::kPicture && kb != Kind::kPicture;
  if (labelled && beside) {
    wxRect grown = ra;
    grown.Inflate(1);
    if (grown.Intersects(rb)) return "touches";
  }
  return "";
}

// Shows the window and waits until it has been painted (so that a picture of it shows it).
void ShowPainted(wxWindow* window) {
  // The paint handler outlives the wait: what it touches lives as long as it does.
  auto painted = std::make_shared<bool>(false);
  window->Bind(wxEVT_PAINT, [painted](wxPaintEvent& e) {
    e.Skip();
    *painted = true;
  });
  window->Show();
  wxtest::WaitFor([&] { return *painted; });
}

// A dialog built from its template, as the programs build it.
class Dialog : public winplat::TemplateDialog {
 public:
  explicit Dialog(UINT id) : TemplateDialog(id) {}
};

// Everything wrong with dialog t of the current resource module, one line each.
std::vector<std::string> CheckDialog(const Library& lib, const KmvDialogTemplate& t) {
  std::vector<std::string> found;
  const std::string where = std::string(lib.name) + " (" + lib.language + ") dialog " + std::to_string(t.name.id) +
                            (t.caption && *t.caption ? " \"" + std::string(t.caption) + "\"" : "");
  if (t.name.name) {
    found.push_back(where + ": a dialog named by text cannot be built by id");
    return found;
  }
  auto* dialog = new Dialog(t.name.id);
  if (!dialog->CreateModeless()) {
    found.push_back(where + ": the template cannot be built");
    dialog->Destroy();
    return found;
  }
  ShowPainted(dialog);
  wxtest::SaveScreenshot(dialog, "layout_" + std::string(lib.name) + "_" + std::to_string(t.name.id));

  const wxSize client = dialog->ControlParent()->GetClientSize();
  const auto& controls = dialog->Controls();
  const auto name = [](const winplat::TemplateControl& c) {
    const std::string text = c.item->text ? c.item->text : "";
    return "control " + std::to_string(c.id) + (text.empty() ? "" : " \"" + text + "\"");
  };
  for (const auto& c : controls) {
    const std::string problem = TextProblem(c);
    if (!problem.empty()) found.push_back(where + ": " + name(c) + ": " + problem);
    const wxRect r = c.window->GetRect();
    if (!ContainsRounded(wxRect(client), r, wxRect(0, 0, t.cx, t.cy), TemplateRect(*c.item)))
      found.push_back(where + ": " + name(c) + ": lies outside the dialog (" + RectText(r) + " in " + SizeText(client) +
                      ")");
  }
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j) {
      const std::string problem = PairProblem(controls[i], controls[j]);
      if (!problem.empty())
        found.push_back(where + ": " + name(controls[i]) + ": " + problem + " " + name(controls[j]));
    }
  dialog->Destroy();
  wxTheApp->ProcessIdle();  // the window goes now, not at the end of the test
  return found;
}

// Every dialog of a library, in its language.
class LayoutCheck : public ::testing::TestWithParam<Library> {
 protected:
  void SetUp() override {
    const Library& lib = GetParam();
    module_ = LoadLibraryA((testsupport::BinDir() + "/" + lib.file).c_str());
    ASSERT_NE(module_, nullptr) << lib.name << ": " << lib.file << " is not built";
    tables_ = winplat::ModuleResources(module_);
    ASSERT_NE(tables_, nullptr) << lib.name << " holds no resource tables";
    winplat::SetResourceModule(module_);
  }
  void TearDown() override {
    winplat::SetResourceModule(nullptr);
    if (module_) FreeLibrary(module_);
  }
  std::vector<std::string> CheckAll() {
    std::vector<std::string> found;
    for (size_t i = 0; i < tables_->dialogCount; ++i)
      for (std::string& f : CheckDialog(GetParam(), tables_->dialogs[i])) found.push_back(std::move(f));
    return found;
  }

  HMODULE module_ = nullptr;
  const KmvResourceDirectory* tables_ = nullptr;
};

TEST_P(LayoutCheck, EveryDialogHoldsItsTexts) {
  if (tables_->dialogCount == 0) GTEST_SKIP() << GetParam().name << " has no dialogs (its texts are message boxes')";
  for (const std::string& finding : CheckAll()) ADD_FAILURE() << finding;
}

INSTANTIATE_TEST_SUITE_P(KMV_LAYOUT_RUN, LayoutCheck, ::testing::ValuesIn(LibrariesOfThisRun()),
                         [](const ::testing::TestParamInfo<Library>& info) { return std::string(info.param.name); });

// The desktop font of the run and the family fontconfig gives it: what the measurements stand on.
// The English texts are drawn in DejaVu Sans (fonts-dejavu-core), the Japanese ones in Noto Sans
// CJK JP (fonts-noto-cjk); ./dev installs both.
TEST(KMV_LAYOUT_RUN, TheFontsAreTheOnesTheBuildInstalls) {
  const bool japanese = std::string(KMV_LAYOUT_LANGUAGE) == "ja";
  EXPECT_EQ(winplat::ResourceLanguage(), japanese ? "ja" : "") << "the run's language selects the libraries";
  std::string family;
  ASSERT_EQ(testsupport::RunCommand({"fc-match", "-f", "%{family[0]}", japanese ? "Sans:lang=ja" : "Sans"}, &family),
            0);
  EXPECT_EQ(family, japanese ? "Noto Sans CJK JP" : "DejaVu Sans")
      << "the measurements assume the fonts of " << (japanese ? "fonts-noto-cjk" : "fonts-dejavu-core");
}

#if defined(KMV_LAYOUT_FIXTURE)
// The check itself, on a fixture with one fault of each kind and a dialog without any.
class LayoutFixture : public LayoutCheck {};

TEST_P(LayoutFixture, TheCheckFindsEachKindOfFault) {
  const std::vector<std::string> found = CheckAll();
  const std::vector<std::string> expected = {
      "dialog 1 \"Texts\": control 11 \"A label whose words wrap onto more lines than it has\": text needs",
      "dialog 1 \"Texts\": control 12 \"A caption too long\": text needs",
      "dialog 1 \"Texts\": control 13 \"A group box caption wider than its box\": caption needs",
      "dialog 1 \"Texts\": control 14: item \"An item much wider than its box\" needs",
      "dialog 1 \"Texts\": control 15 \"An edit's initial text, far too long\": text needs",
      "dialog 1 \"Texts\": control 16 \"Lines\nof\ntext\": text needs",
      "dialog 2 \"Places\": control 21 \"One\": overlaps control 22 \"Two\"",
      "dialog 2 \"Places\": control 23 \"Name\": touches control 24",
      "dialog 2 \"Places\": control 25 \"Group\": edge is crossed by control 26 \"Half in\"",
      "dialog 2 \"Places\": control 27 \"Out\": lies outside the dialog",
      "dialog 2 \"Places\": control 28 \"Caption\": caption is covered by control 29 \"Under\"",
  };
  for (const std::string& e : expected)
    EXPECT_EQ(
        std::count_if(found.begin(), found.end(), [&](const std::string& f) { return f.find(e) != std::string::npos; }),
        1)
        << e << "\nin\n"
        << ::testing::PrintToString(found);
  EXPECT_EQ(found.size(), expected.size()) << ::testing::PrintToString(found);
}

const Library kFixture[] = {{"KmvLayoutFaults", "KmvLayoutFaults.so", "en"}};
INSTANTIATE_TEST_SUITE_P(KMV_LAYOUT_RUN, LayoutFixture, ::testing::ValuesIn(kFixture),
                         [](const ::testing::TestParamInfo<Library>& info) { return std::string(info.param.name); });
#endif

}  // namespace
