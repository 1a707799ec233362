// Controls from a dialog template: each template control becomes the wx control of its window class
// and style, placed in dialog units converted with the template font's base units.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <wx/generic/stattextg.h>  // after wx/stattext.h, which it builds on

#include <cstring>

#include "kmv/ascii_case.h"
#include "winplat/module.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/path_static.h"
#include "winplat_wx/template_host.h"

namespace winplat {

namespace {

constexpr DWORD kWsVisible = 0x10000000, kWsDisabled = 0x08000000, kWsGroup = 0x00020000, kWsBorder = 0x00800000;
constexpr DWORD kWsExClientEdge = 0x200, kWsExStaticEdge = 0x20000;

// A control without a class name matches nothing and ends up as the plain panel in MakeControl.
bool ClassIs(const KmvDialogControl& c, const char* name) {
  return c.className && kmv::EqualsNoCaseAscii(c.className, name);
}

// A sunken edge in the extended style wins over a plain border.
long BorderStyle(const KmvDialogControl& c) {
  if (c.exStyle & (kWsExClientEdge | kWsExStaticEdge)) return wxBORDER_SUNKEN;
  return (c.style & kWsBorder) ? wxBORDER_SIMPLE : wxBORDER_NONE;
}

// The resource name of an icon or bitmap static: "#128" or a name.
KmvResName StaticImageName(const char* text) {
  // "#128" gives id 128 without a name; other text is passed on as the name.
  if (text && text[0] == '#') return {static_cast<UINT>(std::strtoul(text + 1, nullptr, 10)), nullptr};
  return {0, text};
}

// The low five bits hold one kind as a number, not as flags, so they are compared whole. Kinds
// with no branch of their own become text.
wxWindow* MakeStatic(wxWindow* parent, int wxId, const KmvDialogControl& c, const wxRect& r, HMODULE module) {
  const DWORD type = c.style & 0x1F;
  const wxString text = wxString::FromUTF8(c.text ? c.text : "");
  if (type == 0x3 || type == 0xE) {  // SS_ICON, SS_BITMAP
    wxBitmap bmp;
    KmvResName name = StaticImageName(c.text);
    if (type == 0x3)
      bmp = LoadIconResource(module, name);
    else
      bmp = LoadBitmapResource(module, name);
    // An icon takes the size of its image, while a bitmap keeps the template's rectangle. If the
    // image cannot be loaded the control is still created, so its id can be found.
    return new wxStaticBitmap(parent, wxId, bmp, r.GetPosition(), type == 0x3 ? wxDefaultSize : r.GetSize());
  }
  if (type == 0x10 || type == 0x11)  // SS_ETCHEDHORZ, SS_ETCHEDVERT
    return new wxStaticLine(parent, wxId, r.GetPosition(), r.GetSize(), type == 0x10 ? wxLI_HORIZONTAL : wxLI_VERTICAL);
  if ((type >= 0x4 && type <= 0x9) || type == 0x12) {  // rectangles and frames
    // Kinds 0x7 to 0x9 and 0x12 are frames and get a border; 0x4 to 0x6 are filled rectangles
    // without one.
    auto* p = new wxPanel(parent, wxId, r.GetPosition(), r.GetSize(), type == 0x12 || type >= 0x7 ? wxBORDER_THEME : 0);
    // SS_BLACKRECT, SS_GRAYRECT, SS_WHITERECT are filled.
    if (type == 0x4) p->SetBackgroundColour(*wxBLACK);
    if (type == 0x5) p->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    if (type == 0x6) p->SetBackgroundColour(*wxWHITE);
    return p;
  }
  long align = type == 1 ? wxALIGN_CENTRE_HORIZONTAL : type == 2 ? wxALIGN_RIGHT : wxALIGN_LEFT;
  // wxST_NO_AUTORESIZE keeps the template's size when the program changes the text later.
  long style = align | wxST_NO_AUTORESIZE | BorderStyle(c) | ((c.style & 0x1000) ? wxBORDER_SUNKEN : 0);
  // The two bits form one field, so both are masked before comparing. This test comes before the
  // SS_NOTIFY one, so a static with both styles becomes a PathStaticText.
  if ((c.style & 0xC000) == 0x8000)  // SS_PATHELLIPSIS: the file name of a long path stays visible
    return new PathStaticText(parent, wxId, text, r.GetPosition(), r.GetSize(), style);
  if (c.style & 0x0100)  // SS_NOTIFY: a static that reports clicks needs a window of its own
    return new wxGenericStaticText(parent, wxId, text, r.GetPosition(), r.GetSize(), style);
  return new wxStaticText(parent, wxId, text, r.GetPosition(), r.GetSize(), style);
}

// Check boxes and radio buttons are never smaller than the toolkit draws them (GTK refuses to
// squeeze their label): centred on their template rectangle at their natural height, and as wide
// as their label needs.
template <class T>
T* AtLeastNatural(T* w, const wxRect& r) {
  // For a rectangle at y = 50 that is 10 high and a natural height of 20, the control moves up by
  // 5 to y = 45 and becomes 20 high. Extra width grows to the right. If just the width is short,
  // min(0, ...) keeps y as it is.
  const wxSize natural = w->GetBestSize();
  if (natural.y > r.height || natural.x > r.width)
    w->SetSize(r.x, r.y + std::min(0, (r.height - natural.y) / 2), std::max(r.width, natural.x),
               std::max(r.height, natural.y));
  return w;
}

// groupOpen carries state from one control of the template to the next: it is true while a
// following radio button may join the group before it.
wxWindow* MakeButton(wxWindow* parent, int wxId, const KmvDialogControl& c, const wxRect& r, bool* groupOpen) {
  const DWORD type = c.style & 0xF;
  const wxString text = wxString::FromUTF8(c.text ? c.text : "");
  constexpr DWORD kPushLike = 0x1000;
  // Push-like check boxes become toggle buttons, the three-state types included. Push-like radio
  // buttons go on to the switch and keep their grouping.
  if ((c.style & kPushLike) && (type == 0x2 || type == 0x3 || type == 0x5 || type == 0x6))
    return new wxToggleButton(parent, wxId, text, r.GetPosition(), r.GetSize(), wxBU_EXACTFIT);
  switch (type) {
    case 0x2:
    case 0x3:
      return AtLeastNatural(new wxCheckBox(parent, wxId, text, r.GetPosition(), r.GetSize()), r);
    case 0x5:
    case 0x6:
      return AtLeastNatural(new wxCheckBox(parent, wxId, text, r.GetPosition(), r.GetSize(),
                                           wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER),
                            r);
    case 0x4:
    case 0x9: {
      // A group starts at WS_GROUP, and after any control that is not a radio button.
      long style = (!*groupOpen || (c.style & kWsGroup)) ? wxRB_GROUP : 0;
      *groupOpen = true;
      return AtLeastNatural(new wxRadioButton(parent, wxId, text, r.GetPosition(), r.GetSize(), style), r);
    }
    // The box is a sibling of the controls drawn inside it, as the template places them all
    // relative to the dialog.
    case 0x7:
      return new wxStaticBox(parent, wxId, text, r.GetPosition(), r.GetSize());
    // Types without a case above, such as owner-drawn buttons, become push buttons.
    default: {
      auto* b = new wxButton(parent, wxId, text, r.GetPosition(), r.GetSize(), wxBU_EXACTFIT);
      // A control id may coincide with a wx stock id, which would replace the template's text.
      KeepProgramText(b);
      if (type == 0x1) b->SetDefault();
      return b;
    }
  }
}

// Each branch returns a new window and the end falls back to a panel; BuildTemplateControls relies
// on this and uses the result without a null check.
wxWindow* MakeControl(wxWindow* parent, int wxId, const KmvDialogControl& c, const wxRect& r, HMODULE module,
                      bool* groupOpen) {
  const DWORD s = c.style;
  if (ClassIs(c, "BUTTON")) return MakeButton(parent, wxId, c, r, groupOpen);
  if (ClassIs(c, "STATIC")) return MakeStatic(parent, wxId, c, r, module);
  if (ClassIs(c, "EDIT")) {
    long style = BorderStyle(c);
    // These bits are independent and can be combined, so each is tested by itself.
    if (s & 0x4) style |= wxTE_MULTILINE;
    if (s & 0x800) style |= wxTE_READONLY;
    if (s & 0x20) style |= wxTE_PASSWORD;
    if (s & 0x1) style |= wxTE_CENTRE;
    if (s & 0x2) style |= wxTE_RIGHT;
    return new wxTextCtrl(parent, wxId, wxString::FromUTF8(c.text ? c.text : ""), r.GetPosition(), r.GetSize(), style);
  }
  if (ClassIs(c, "LISTBOX")) {
    long style = (s & 0x2) ? wxLB_SORT : 0;
    // When both bits are set, multiple selection wins over extended.
    style |= (s & 0x8) ? wxLB_MULTIPLE : (s & 0x800) ? wxLB_EXTENDED : wxLB_SINGLE;
    return new wxListBox(parent, wxId, r.GetPosition(), r.GetSize(), 0, nullptr, style);
  }
  if (ClassIs(c, "COMBOBOX")) {
    // The template's height includes the drop-down list: the box itself takes its natural height.
    const long sort = (s & 0x100) ? wxCB_SORT : 0;
    // The low two bits are a number: 3 is a list without typing, 1 an edit box with the list
    // always open, and the rest an edit box with a drop-down list. Since 3 contains the bit of 1,
    // the field is compared whole.
    if ((s & 0x3) == 0x3) return new wxChoice(parent, wxId, r.GetPosition(), wxSize(r.width, -1), 0, nullptr, sort);
    return new wxComboBox(parent, wxId, "", r.GetPosition(), wxSize(r.width, -1), 0, nullptr,
                          sort | ((s & 0x3) == 0x1 ? wxCB_SIMPLE : wxCB_DROPDOWN));
  }
  if (ClassIs(c, "SCROLLBAR"))
    return new wxScrollBar(parent, wxId, r.GetPosition(), r.GetSize(), (s & 0x1) ? wxSB_VERTICAL : wxSB_HORIZONTAL);
  if (ClassIs(c, "msctls_trackbar32")) {
    // TBS_VERT, TBS_AUTOTICKS; TBS_NOTICKS draws none.
    long style = (s & 0x2) ? wxSL_VERTICAL : wxSL_HORIZONTAL;
    if ((s & 0x1) && !(s & 0x10)) style |= wxSL_AUTOTICKS;
    return new SliderCtrl(parent, wxId, r.GetPosition(), r.GetSize(), style);
  }
  if (ClassIs(c, "msctls_progress32"))
    return new ProgressCtrl(parent, wxId, r.GetPosition(), r.GetSize(),
                            (s & 0x4) ? wxGA_VERTICAL : wxGA_HORIZONTAL | wxGA_SMOOTH);
  if (ClassIs(c, "SysTabControl32")) return new TabCtrl(parent, wxId, r.GetPosition(), r.GetSize());
  if (ClassIs(c, "msctls_updown32")) return new wxSpinButton(parent, wxId, r.GetPosition(), r.GetSize(), wxSP_VERTICAL);
  if (ClassIs(c, "SysListView32")) {
    const DWORD view = s & 0x3;  // LVS_ICON, LVS_REPORT, LVS_SMALLICON, LVS_LIST
    // View 3 is a list of its own, not report and small icons together.
    long style = view == 1 ? wxLC_REPORT : view == 3 ? wxLC_LIST : view == 2 ? wxLC_SMALL_ICON : wxLC_ICON;
    if (s & 0x4) style |= wxLC_SINGLE_SEL;  // LVS_SINGLESEL
    return new wxListCtrl(parent, wxId, r.GetPosition(), r.GetSize(), style | wxBORDER_THEME);
  }
  // A class of the program's own (a picture window, an outside control): an empty area that the
  // behaviour class replaces with its window.
  return new wxPanel(parent, wxId, r.GetPosition(), r.GetSize(), BorderStyle(c));
}

// DLGINIT data: records {control id u16, message u16, length u32, bytes}, ended by a zero id.
void FillInitialItems(HMODULE module, const KmvDialogTemplate& t, const std::vector<TemplateControl>& controls) {
  // The initial items are stored under the dialog's numeric id, so a template known by name gets
  // none.
  if (t.name.name) return;
  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(t.name.id), MAKEINTRESOURCEA(RT_DLGINIT_ID));
  if (!res) return;
  const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(module, res)));
  const size_t size = SizeofResource(module, res);
  // A record is read only if its whole 8-byte header is inside the resource.
  for (size_t at = 0; p && at + 8 <= size;) {
    // Numbers are put together byte by byte, low byte first, so records need no alignment.
    const int id = p[at] | p[at + 1] << 8;
    if (id == 0) break;
    const size_t len = p[at + 4] | p[at + 5] << 8 | p[at + 6] << 16 | static_cast<size_t>(p[at + 7]) << 24;
    at += 8;
    // Comparing with what is left avoids at + len, which could wrap for a huge length. The loop
    // condition already ensures that at is not beyond size.
    if (len > size - at) break;
    std::string text(reinterpret_cast<const char*>(p + at), len);
    // The length can count a terminating zero, which must not end up in the item.
    text = text.substr(0, text.find('\0'));
    // A record holding "One" and its zero takes 8 + 4 = 12 bytes, so the next starts 12 further
    // on.
    at += len;
    for (const auto& c : controls)
      if (c.id == id) {
        // List boxes, choices and combo boxes are item containers; records for other controls are
        // skipped. Items are appended in the order of the records.
        if (auto* items = dynamic_cast<wxItemContainer*>(c.window)) items->Append(wxString::FromUTF8(text));
      }
  }
}

}  // namespace

// One horizontal unit is a quarter of baseX, rounded to the nearest pixel with halves away from
// zero. With baseX = 7, 50 units are 87.5 and give 88, and -50 give -88. Division truncates
// towards zero, hence the separate branch for negative values.
int DialogUnits::X(int dlu) const {
  const long v = static_cast<long>(dlu) * baseX;
  return static_cast<int>(v >= 0 ? (v + 2) / 4 : (v - 2) / 4);
}

// One vertical unit is an eighth of baseY: with baseY = 13, 14 units are 22.75 and give 23.
int DialogUnits::Y(int dlu) const {
  const long v = static_cast<long>(dlu) * baseY;
  return static_cast<int>(v >= 0 ? (v + 4) / 8 : (v - 4) / 8);
}

// Position and size are rounded separately, so a right edge can be a pixel away from X(x + cx).
wxRect DialogUnits::Rect(int x, int y, int cx, int cy) const {
  return wxRect(X(x), Y(y), X(cx), Y(cy));
}

DialogUnits ComputeDialogUnits(wxWindow* window, const wxFont& font) {
  wxClientDC dc(window);
  dc.SetFont(font);
  wxCoord w = 0, h = 0;
  dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
  DialogUnits u;
  // The average width of the 52 letters, rounded: a width of 390 gives 15 for two letters, then 8.
  // The minimum of 1 keeps controls from collapsing to nothing when the font cannot be measured.
  u.baseX = std::max(1, static_cast<int>((w / 26 + 1) / 2));
  u.baseY = std::max(1, static_cast<int>(dc.GetCharHeight()));
  return u;
}

// The size comes from the template and the face from the system; a size of zero keeps the system's
// size too. ComputeDialogUnits should measure this same font, since BuildTemplateControls sets it
// on the controls and their texts have to fit.
wxFont TemplateFont(const KmvDialogTemplate& t) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (t.fontSize > 0) font.SetPointSize(t.fontSize);
  return font;
}

// The resource module is searched before the null module. The optional module result names the
// place of the template, so that its images and initial items are loaded from the same one. It is
// also null when nothing was found.
const KmvDialogTemplate* LoadDialogTemplate(UINT id, HMODULE* module) {
  const KmvResName name{id, nullptr};
  if (const KmvDialogTemplate* t = FindDialogTemplate(ResourceModule(), name)) {
    if (module) *module = ResourceModule();
    return t;
  }
  if (module) *module = nullptr;
  return FindDialogTemplate(nullptr, name);
}

// Windows are created in template order, which decides the tab order and the radio groups. They
// belong to the parent, while the returned entries point into t.controls, so the template has to
// outlive them.
std::vector<TemplateControl> BuildTemplateControls(wxWindow* parent, const KmvDialogTemplate& t,
                                                   const DialogUnits& units, HMODULE module) {
  std::vector<TemplateControl> controls;
  const wxFont font = TemplateFont(t);
  bool groupOpen = false;
  for (size_t i = 0; i < t.controlCount; ++i) {
    const KmvDialogControl& c = t.controls[i];
    const bool radio = ClassIs(c, "BUTTON") && ((c.style & 0xF) == 0x4 || (c.style & 0xF) == 0x9);
    // Has to happen before MakeControl and for all classes, since an edit box never reaches
    // MakeButton. In the sequence radio, radio, edit, radio, the first and the last radio button
    // each start a group.
    if (!radio) groupOpen = false;
    // Both -1 and 0xFFFF mean no id: wx picks one for the window, and the returned entry holds -1.
    const int wxId = c.id == -1 || c.id == 0xFFFF ? wxID_ANY : WxIdFromControlId(c.id);
    wxWindow* w = MakeControl(parent, wxId, c, units.Rect(c.x, c.y, c.cx, c.cy), module, &groupOpen);
    w->SetFont(font);
    if (!(c.style & kWsVisible)) w->Hide();
    if (c.style & kWsDisabled) w->Disable();
    controls.push_back({c.id == 0xFFFF ? -1 : c.id, w, &c});
  }
  // Runs after the loop because the records find their controls by id in the finished list.
  FillInitialItems(module, t, controls);
  return controls;
}

}  // namespace winplat
