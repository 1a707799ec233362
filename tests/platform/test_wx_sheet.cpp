// Property sheets of template pages: pages made when first shown, OK work only for shown pages,
// refresh on a second activation, a page that refuses to be left, F1 on the active page.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "layer_ids.h"
#include "test_wx_support.h"
#include "testsupport/scripted_ui.h"
#include "winplat_wx/property_sheet.h"

namespace {

using winplat::PropertyPage;
using winplat::PropertySheet;

std::vector<std::string> g_log;

class GeneralPage : public PropertyPage {
 public:
  GeneralPage() : PropertyPage(IDD_PAGE_GENERAL) {}
  int flash = 1, frames = 4;

 protected:
  bool OnInitDialog() override {
    g_log.push_back("general init");
    return PropertyPage::OnInitDialog();
  }
  bool OnSetActive() override {
    g_log.push_back("general active");
    return PropertyPage::OnSetActive();
  }
  void DoDataExchange(winplat::DataExchange* dx) override {
    winplat::DDX_Check(dx, IDC_FLASH, flash);
    winplat::DDX_Text(dx, IDC_FRAMES, frames);
  }
  void OnOK() override { g_log.push_back("general ok"); }
  void OnCancel() override { g_log.push_back("general cancel"); }
  void OnHelp() override { g_log.push_back("general help"); }
};

class RemotePage : public PropertyPage {
 public:
  RemotePage() : PropertyPage(IDD_PAGE_REMOTE) {}
  int remote = 0;

 protected:
  bool OnInitDialog() override {
    g_log.push_back("remote init");
    return PropertyPage::OnInitDialog();
  }
  void DoDataExchange(winplat::DataExchange* dx) override { winplat::DDX_Check(dx, IDC_REMOTE, remote); }
  void OnOK() override { g_log.push_back("remote ok"); }
  void OnHelp() override { g_log.push_back("remote help"); }
};

struct Sheet {
  PropertySheet sheet{"Set Preferences", nullptr};
  GeneralPage* general = new GeneralPage;
  RemotePage* remote = new RemotePage;
  Sheet() {
    g_log.clear();
    sheet.AddPage(general);
    sheet.AddPage(remote);
  }
  // Runs the sheet modally with act() on it.
  int Run(const std::function<void(PropertySheet*)>& act) {
    wxtest::ModalDriver driver(wxtest::OfType<PropertySheet>(),
                               [&](wxDialog* d) { act(static_cast<PropertySheet*>(d)); });
    const int result = sheet.DoModal();
    EXPECT_TRUE(driver.Acted());
    return result;
  }
};

TEST(WxPropertySheet, OnlyShownPagesAreMadeAndDoTheirOkWork) {
  Sheet s;
  EXPECT_EQ(s.Run([&](PropertySheet* sheet) {
    EXPECT_EQ(sheet->GetTitle(), "Set Preferences");
    EXPECT_EQ(sheet->GetPageCount(), 2);
    EXPECT_TRUE(s.general->WasShown());
    EXPECT_FALSE(s.remote->WasShown());  // never shown: no window, no init
    wxtest::SaveScreenshot(sheet, "layer_property_sheet");
    s.general->CheckDlgButton(IDC_FLASH, BST_UNCHECKED);
    sheet->PressOK();
  }),
            IDOK);
  EXPECT_EQ(g_log, (std::vector<std::string>{"general init", "general active", "general ok"}));
  EXPECT_EQ(s.general->flash, 0);  // saved when OK left the page
}

TEST(WxPropertySheet, AShownPageRefreshesWhenActivatedAgain) {
  Sheet s;
  s.Run([&](PropertySheet* sheet) {
    ASSERT_TRUE(sheet->SetActivePage(1));
    EXPECT_EQ(sheet->GetActivePage(), s.remote);
    s.general->frames = 16;  // changed while the page is hidden
    ASSERT_TRUE(sheet->SetActivePage(0));
    EXPECT_EQ(s.general->GetDlgItemText(IDC_FRAMES), "16");
    sheet->PressCancel();
  });
  EXPECT_EQ(g_log, (std::vector<std::string>{"general init", "general active", "remote init", "general active",
                                             "general cancel"}));
}

// Ctrl+Tab and Ctrl+Page Down go to the next page, round to the first; with Shift, or Page Up,
// to the previous one.
TEST(WxPropertySheet, CtrlTabAndCtrlPageKeysTurnThePages) {
  Sheet s;
  s.Run([&](PropertySheet* sheet) {
    const auto press = [sheet](int key, int modifiers) {
      wxKeyEvent event(wxEVT_CHAR_HOOK);
      event.m_keyCode = key;
      event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
      event.m_shiftDown = (modifiers & wxMOD_SHIFT) != 0;
      event.SetEventObject(sheet);
      sheet->ProcessWindowEvent(event);
      return sheet->GetActiveIndex();
    };
    EXPECT_EQ(press(WXK_TAB, wxMOD_CONTROL), 1);
    EXPECT_TRUE(s.remote->WasShown());
    EXPECT_EQ(press(WXK_TAB, wxMOD_CONTROL), 0);
    EXPECT_EQ(press(WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT), 1);
    EXPECT_EQ(press(WXK_PAGEUP, wxMOD_CONTROL), 0);
    EXPECT_EQ(press(WXK_PAGEDOWN, wxMOD_CONTROL), 1);
    EXPECT_EQ(press(WXK_TAB, 0), 1);  // Tab alone moves between controls
    sheet->PressCancel();
  });
}

TEST(WxPropertySheet, ARefusedValueKeepsThePageAndTheSheet) {
  testsupport::ScriptedModalUi ui;
  Sheet s;
  s.Run([&](PropertySheet* sheet) {
    s.general->SetDlgItemText(IDC_FRAMES, "many");
    EXPECT_FALSE(sheet->SetActivePage(1));
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    sheet->PressOK();  // refused too: the sheet stays
    EXPECT_TRUE(sheet->IsShown());
    EXPECT_EQ(ui.Calls().size(), 2u);  // "Please enter an integer." each time
    s.general->SetDlgItemText(IDC_FRAMES, "8");
    ASSERT_TRUE(sheet->SetActivePage(1));
    s.remote->CheckDlgButton(IDC_REMOTE, BST_CHECKED);
    sheet->SendHelp();  // F1 on the active page
    sheet->PressOK();
  });
  EXPECT_EQ(s.general->frames, 8);
  EXPECT_EQ(s.remote->remote, 1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "remote help"), 1);
  EXPECT_EQ(g_log.back(), "remote ok");
  EXPECT_EQ(g_log[g_log.size() - 2], "general ok");
}

}  // namespace
