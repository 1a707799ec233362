/*
 * Builds wx toolbars from Win32 toolbar resources and keeps Win32-style button states on them.
 * LoadToolBar reads the resource's sizes and commands, cuts its bitmap strip into pictures and
 * hands the button list to AddToolbarButtons, which adds the tools, their texts and their first
 * states. Later changes go through SetToolbarButtonState and are read back by
 * GetToolbarButtonState. Both rely on a per-toolbar map for the state bits that wx cannot report.
 */
#include "winplat_wx/toolbar.h"

#include <map>
#include <vector>

#include "winplat_wx/dib_image.h"
#include "winplat_wx/menu.h"

namespace winplat {

namespace {

// What wx does not keep of the buttons' states (indeterminate, with the enabled bit as given), per
// tool id; the toolbar owns it as its client object.
class ExtraStates : public wxClientData {
 public:
  std::map<int, BYTE> states;
};

// Creates the map on first use. The toolbar's client object slot is reserved for it: an object of
// another type there fails the cast and is replaced.
ExtraStates* Extra(wxToolBar* toolbar) {
  auto* extra = dynamic_cast<ExtraStates*>(toolbar->GetClientObject());
  if (!extra) {
    extra = new ExtraStates;
    toolbar->SetClientObject(extra);
  }
  return extra;
}

wxString ToolTip(UINT command) {
  std::string text;
  if (!TryLoadResString(command, &text)) return wxString();
  return wxString::FromUTF8(ToolTipOfString(text));
}

wxString StatusText(UINT command) {
  std::string text;
  if (!TryLoadResString(command, &text)) return wxString();
  const size_t nl = text.find('\n');
  return wxString::FromUTF8(nl == std::string::npos ? text : text.substr(0, nl));
}

wxToolBarToolBase* FindTool(wxToolBar* toolbar, UINT command) {
  return toolbar ? toolbar->FindById(WxCommandId(command)) : nullptr;
}

// An indeterminate button is shown disabled even when its enabled bit is set, so both bits go into
// the map. ENABLED with INDETERMINATE thus disables the tool but is read back unchanged.
void ApplyState(wxToolBar* toolbar, wxToolBarToolBase* tool, BYTE state) {
  const int id = tool->GetId();
  toolbar->EnableTool(id, (state & TBSTATE_ENABLED) && !(state & TBSTATE_INDETERMINATE));
  if (tool->CanBeToggled()) toolbar->ToggleTool(id, state & TBSTATE_CHECKED);
  Extra(toolbar)->states[id] = state & (TBSTATE_INDETERMINATE | TBSTATE_ENABLED);
}

}  // namespace

// Takes the part after the first newline, or the whole text if there is none, and drops leading
// spaces: "Zoom in\n Zoom" gives "Zoom". A text that ends at its newline gives an empty tip.
std::string ToolTipOfString(const std::string& text) {
  const size_t nl = text.find('\n');
  std::string tip = nl == std::string::npos ? text : text.substr(nl + 1);
  const size_t first = tip.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : tip.substr(first);
}

// Leaves out untouched on failure. The data is little-endian 16-bit words: version (1), button
// width, height, count, then one command per button, 0 standing for a separator.
bool LoadToolbarResource(HMODULE module, UINT id, ToolbarResource* out) {
  HRSRC res = nullptr;
  HMODULE from = module;
  const std::vector<HMODULE> modules =
      module ? std::vector<HMODULE>{module} : std::vector<HMODULE>{ResourceModule(), nullptr};
  for (HMODULE m : modules) {
    res = FindResourceA(m, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(RT_TOOLBAR_ID));
    if (res) {
      from = m;
      break;
    }
  }
  if (!res) return false;
  const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(from, res)));
  const size_t size = SizeofResource(from, res);
  auto word = [p](size_t at) { return static_cast<UINT>(p[at] | p[at + 1] << 8); };
  // The null test must come first, since word() reads through p.
  if (!p || size < 8 || word(0) != 1) return false;
  const size_t count = word(6);
  // Three buttons, for instance, need 8 + 2 * 3 = 14 bytes.
  if (size < 8 + 2 * count) return false;
  out->width = static_cast<int>(word(2));
  out->height = static_cast<int>(word(4));
  out->commands.clear();
  for (size_t i = 0; i < count; ++i) out->commands.push_back(word(8 + 2 * i));
  return true;
}

void AddToolbarButtons(wxToolBar* toolbar, const wxBitmap& strip, const wxSize& imageSize,
                       const std::vector<ToolbarButton>& buttons) {
  toolbar->SetToolBitmapSize(imageSize);
  for (const ToolbarButton& b : buttons) {
    if ((b.style & TBSTYLE_SEP) || b.command == 0) {
      toolbar->AddSeparator();
      continue;
    }
    wxBitmap picture;
    const wxRect cut(b.image * imageSize.x, 0, imageSize.x, imageSize.y);
    // GetRight() and GetBottom() are inclusive, hence the strict comparison. Image 2 of a
    // 16-pixel-wide strip covers x 32 to 47 and needs a strip at least 48 wide. A button without
    // such a picture gets a bitmap of the same size.
    if (strip.IsOk() && b.image >= 0 && cut.GetRight() < strip.GetWidth() && cut.GetBottom() < strip.GetHeight())
      picture = strip.GetSubBitmap(cut);
    else
      picture = wxBitmap(imageSize.x, imageSize.y);
    const wxItemKind kind = (b.style & TBSTYLE_CHECK) ? wxITEM_CHECK : wxITEM_NORMAL;
    wxToolBarToolBase* tool = toolbar->AddTool(WxCommandId(b.command), wxString(), picture, ToolTip(b.command), kind);
    tool->SetLongHelp(StatusText(b.command));
    ApplyState(toolbar, tool, b.state);
  }
  toolbar->Realize();
}

bool LoadToolBar(wxToolBar* toolbar, HMODULE module, UINT id) {
  ToolbarResource res;
  if (!LoadToolbarResource(module, id, &res)) return false;
  const wxBitmap strip = CreateMappedBitmap(LoadBitmapResource(module, {id, nullptr}));
  if (!strip.IsOk()) return false;
  std::vector<ToolbarButton> buttons;
  int image = 0;
  // Separators take no picture from the strip, so the index advances only on commands: 10, 0, 11
  // use image 0, none and image 1.
  for (UINT command : res.commands)
    buttons.push_back(command ? ToolbarButton{image++, command, TBSTATE_ENABLED, TBSTYLE_BUTTON}
                              : ToolbarButton{0, 0, 0, TBSTYLE_SEP});
  AddToolbarButtons(toolbar, strip, wxSize(res.width, res.height), buttons);
  return true;
}

bool SetToolbarButtonState(wxToolBar* toolbar, UINT command, BYTE state) {
  wxToolBarToolBase* tool = FindTool(toolbar, command);
  if (!tool) return false;
  if ((state & TBSTATE_CHECKED) && !tool->CanBeToggled()) {
    // Only check tools show as pressed: the button becomes one, in its place.
    const int id = tool->GetId();
    const int pos = toolbar->GetToolPos(id);
    // DeleteTool destroys the tool, so its picture and texts are copied out beforehand.
    const wxBitmap picture = tool->GetNormalBitmap();
    const wxString tip = tool->GetShortHelp(), status = tool->GetLongHelp();
    toolbar->DeleteTool(id);
    tool =
        toolbar->InsertTool(static_cast<size_t>(pos), id, wxString(), picture, wxNullBitmap, wxITEM_CHECK, tip, status);
    toolbar->Realize();
  }
  ApplyState(toolbar, tool, state);
  return true;
}

// Returns 0 for an unknown command, which looks the same as a disabled, unchecked button.
BYTE GetToolbarButtonState(wxToolBar* toolbar, UINT command) {
  wxToolBarToolBase* tool = FindTool(toolbar, command);
  if (!tool) return 0;
  BYTE state = 0;
  // A tool with no entry gets a zero one here, and its state then comes from wx alone.
  const BYTE extra = Extra(toolbar)->states[tool->GetId()];
  if (extra & TBSTATE_INDETERMINATE)
    state = extra;  // shown disabled, whatever its enabled bit says
  else if (tool->IsEnabled())
    state = TBSTATE_ENABLED;
  if (tool->CanBeToggled() && tool->IsToggled()) state |= TBSTATE_CHECKED;
  return state;
}

}  // namespace winplat
