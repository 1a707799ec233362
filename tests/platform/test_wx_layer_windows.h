// The windows of the layer tests: a main window with a menu bar, tabs and a child control panel,
// built from the fixtures of layer.rc, logging what reaches them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "layer_ids.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/template_frame.h"

namespace layertest {

inline constexpr int kTabRoi = 1191, kTabViewfinder = 1190;

class Panel : public winplat::TemplatePanel {
 public:
  Panel() : TemplatePanel(IDD_PANEL) {
    OnCommandId(IDC_CAPTURE, [this] { ++captures; });
    OnNotify(IDC_STEP_DOWN, STN_CLICKED, [this] { NudgeTrackbar(IDC_SLIDER, 0); });
    OnNotify(IDC_STEP_UP, STN_CLICKED, [this] { NudgeTrackbar(IDC_SLIDER, 1); });
    OnScrollId(IDC_SLIDER, [this](int code, int position) { scrolls.push_back({code, position}); });
  }
  int captures = 0;
  std::vector<std::pair<int, int>> scrolls;
};

class Main : public winplat::TemplateFrame {
 public:
  explicit Main(UINT menuId = 0) : TemplateFrame(IDD_MAIN, nullptr, menuId) {
    for (int id : {ID_SAVE, ID_EXIT, ID_HELP, ID_QUIT, ID_CHAR, IDC_CAPTURE, IDC_DEFAULT, IDCANCEL})
      OnCommandId(id, [this, id] { commands.push_back(id); });
    OnNotify(IDC_TABS, TCN_SELCHANGING, [this] { tabEvents.push_back("changing " + Active()); });
    OnNotify(IDC_TABS, TCN_SELCHANGE, [this] { tabEvents.push_back("change " + Active()); });
    OnCommandId(IDC_ROTATE, [this] { rotated.push_back(IsDlgButtonChecked(IDC_ROTATE)); });
  }
  winplat::TabCtrl* Tabs() { return static_cast<winplat::TabCtrl*>(GetDlgItem(IDC_TABS)); }
  std::string Active() { return std::to_string(Tabs()->GetItemData(Tabs()->GetCurSel())); }

  std::vector<int> commands;
  std::vector<UINT> sysCommands;
  std::vector<std::string> log;  // set-up and destruction-time work, in order
  std::vector<std::string> tabEvents;
  std::vector<int> rotated;
  Panel* panel = nullptr;

 protected:
  bool OnInitDialog() override {
    TemplateFrame::OnInitDialog();
    // As the main window adds its tabs: at an index beyond the end, so the first added is tab 0.
    Tabs()->InsertItem(100, "Region of Interest Selection", kTabRoi);
    Tabs()->InsertItem(100, "Viewfinder Display", kTabViewfinder);
    Tabs()->SetCurSel(1);
    panel = new Panel;
    panel->CreateFromTemplate(Client());
    panel->SetPosition(wxPoint(Client()->GetClientSize().x - panel->GetSize().x, 0));  // at the right edge
    log.push_back("init");
    return true;
  }
  void OnSysCommand(UINT command) override { sysCommands.push_back(command); }
  void OnDestroy() override { log.push_back("destroy"); }
};

}  // namespace layertest
