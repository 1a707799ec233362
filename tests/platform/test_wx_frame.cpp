// Top-level windows with a menu bar built from dialog templates, child panels, menus by command id
// and accelerator tables, under Xvfb.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/tglbtn.h>

#include <set>
#include <string>
#include <vector>

#include "test_wx_layer_windows.h"
#include "test_wx_support.h"
#include "winplat_wx/accelerators.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/menu.h"
#include "winplat_wx/template_dialog.h"
#include "winplat_wx/template_frame.h"

namespace {

using winplat::TemplateFrame;
using winplat::TemplatePanel;

using layertest::Main;
using MainFrame = layertest::Main;

// Tests that call Open get their window destroyed in TearDown; a test that creates further windows
// has to destroy them itself.
class WxFrame : public ::testing::Test {
 protected:
  void TearDown() override {
    // The accelerator table and its callback belong to the whole program. They are cleared first,
    // because a test's callback may refer to its local variables and must not stay installed for
    // the next test.
    winplat::SetProgramAccelerators(nullptr, nullptr);
    // A test may already have closed the window, and destruction must not be started twice.
    if (frame_ && !frame_->IsDestroying()) frame_->DestroyWindow();
    wxTheApp->ProcessIdle();  // top-level windows are deleted at idle time
  }
  MainFrame* Open() {
    frame_ = new MainFrame;
    // EXPECT is used because the fatal ASSERT forms work only in functions returning void.
    EXPECT_TRUE(frame_->CreateFromTemplate());
    frame_->Show();
    return frame_;
  }
  MainFrame* frame_ = nullptr;
};

// Menu items carry wx ids and not the raw command numbers, so the number is translated before it
// is sent, and the frame has to translate it back.
void SendMenu(wxWindow* frame, int id) {
  wxCommandEvent e(wxEVT_MENU, winplat::WxCommandId(id));
  e.SetEventObject(frame);
  frame->ProcessWindowEvent(e);
}

// Builds a wxEVT_CHAR_HOOK event, which wx passes up through the parents, so a frame sees keys
// aimed at its child controls. The three modifier flags are set separately from one bit mask.
wxKeyEvent Key(wxWindow* target, int keyCode, int modifiers = 0) {
  wxKeyEvent k(wxEVT_CHAR_HOOK);
  k.m_keyCode = keyCode;
  k.m_controlDown = modifiers & wxMOD_CONTROL;
  k.m_shiftDown = modifiers & wxMOD_SHIFT;
  k.m_altDown = modifiers & wxMOD_ALT;
  // Only printable ASCII gets a character; keys such as F1 or Escape go out without one.
  if (keyCode >= 32 && keyCode < 127) k.m_uniChar = keyCode;
  k.SetEventObject(target);
  return k;
}

void PressKey(wxWindow* target, int keyCode, int modifiers = 0) {
  wxKeyEvent k = Key(target, keyCode, modifiers);
  target->ProcessWindowEvent(k);
}

TEST_F(WxFrame, TemplateWithMenuBarBecomesAFrame) {
  MainFrame* f = Open();
  EXPECT_EQ(f->GetTitle(), "Main window");
  const winplat::DialogUnits& u = f->Units();
  // The template's size applies to the client panel and not to the frame, which is larger by its
  // menu bar and borders. Controls are children of that panel, as the next check shows.
  EXPECT_EQ(f->Client()->GetClientSize(), wxSize(u.X(300), u.Y(180)));  // below the menu bar
  EXPECT_EQ(f->GetDlgItem(IDC_STATUS)->GetParent(), f->Client());
  EXPECT_EQ(f->GetDlgItemRect(IDC_STATUS), u.Rect(7, 160, 120, 8));
  wxMenuBar* bar = f->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->GetMenuCount(), 3u);
  EXPECT_EQ(bar->GetMenuLabel(1), "&Tools");
  EXPECT_EQ(winplat::GetMenuItemText(bar, ID_CAL_FF), "Calibrate &Flat Field");
  EXPECT_FALSE(winplat::IsMenuItemEnabled(bar, ID_HISTOGRAM));  // GRAYED
  EXPECT_TRUE(winplat::IsMenuItemChecked(bar, ID_ABOUT));       // CHECKED
  EXPECT_EQ(f->log, std::vector<std::string>{"init"});
  // A frame without a menu, and one whose menu is given instead of the template's.
  auto* plain = new TemplateFrame(IDD_PLAIN_FRAME);
  ASSERT_TRUE(plain->CreateFromTemplate());
  // No Show call is made on this frame, so the template's own style must have made it visible.
  EXPECT_TRUE(plain->IsShown());  // WS_VISIBLE
  EXPECT_EQ(plain->GetMenuBar(), nullptr);
  plain->DestroyWindow();
  auto* other = new MainFrame(IDR_OTHER_MENU);
  // The menu id passed to the constructor takes precedence over the one in the template.
  ASSERT_TRUE(other->CreateFromTemplate());
  EXPECT_EQ(other->GetMenuBar()->GetMenuLabel(0), "Thumb&Nails");
  EXPECT_TRUE(winplat::HasMenuItem(other->GetMenuBar(), ID_POPUP_FULL));  // in a nested popup
  other->DestroyWindow();
  TemplateFrame missing(399);
  // An id without a template makes creation return false, so callers can test the result.
  EXPECT_FALSE(missing.CreateFromTemplate());
}

TEST_F(WxFrame, MenuCommandsAndKeysReachTheirHandlers) {
  MainFrame* f = Open();
  SendMenu(f, ID_SAVE);
  SendMenu(f, ID_EXIT);
  SendMenu(f, 4242);                              // nobody handles it: no harm
  // Return pressed in the edit field is turned into the command of the default button, although
  // the field has the key.
  PressKey(f->GetDlgItem(IDC_NAME), WXK_RETURN);  // the default button
  PressKey(f->GetDlgItem(IDC_NAME), WXK_ESCAPE);  // IDCANCEL, as in a dialog
  EXPECT_EQ(f->commands, (std::vector<int>{ID_SAVE, ID_EXIT, IDC_DEFAULT, IDCANCEL}));
  f->Close();  // the close box: the window menu's SC_CLOSE
  EXPECT_EQ(f->sysCommands, std::vector<UINT>{SC_CLOSE});
  // Closing only sends the system command; since this window's handler doesn't end it, the frame
  // is still alive.
  EXPECT_FALSE(f->IsDestroying());
}

TEST_F(WxFrame, DestructionWorkRunsAtOnceAndEndsTheMainLoop) {
  // This window isn't kept in frame_, because it ends itself inside the loop and TearDown must not
  // touch it.
  auto* f = new MainFrame;
  std::vector<std::string> seen;
  // Queued before the loop starts, since RunMainLoop doesn't return until the window ends. The
  // call then runs as the loop's first work.
  wxTheApp->CallAfter([f, &seen] {
    // The timer is still running when the window ends, so its absence afterwards shows that the
    // destruction stopped it.
    f->SetTimer(5, 1000);
    f->EndDialog(7);
    seen = f->log;  // before wx deletes the window at idle time
    EXPECT_FALSE(f->HasTimer(5));
    EXPECT_FALSE(f->IsShown());
  });
  // The value given to EndDialog comes back as the result of the loop.
  EXPECT_EQ(f->RunMainLoop(), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"init", "destroy"}));
}

TEST_F(WxFrame, PanelInsideAFrameHandlesItsOwnControls) {
  MainFrame* f = Open();
  layertest::Panel* p = f->panel;
  ASSERT_TRUE(p && p->IsCreated());
  EXPECT_EQ(p->GetParent(), f->Client());
  // The panel is measured with its own dialog units and not the frame's.
  EXPECT_EQ(p->GetSize(), wxSize(p->Units().X(100), p->Units().Y(170)));
  wxCommandEvent click(wxEVT_BUTTON, IDC_CAPTURE);
  click.SetEventObject(p->GetDlgItem(IDC_CAPTURE));
  // A command event climbs from the button through its parents, so the panel gets it before the
  // frame does.
  p->GetDlgItem(IDC_CAPTURE)->ProcessWindowEvent(click);
  EXPECT_EQ(p->captures, 1);
  EXPECT_TRUE(f->commands.empty());  // the panel took it
  // The text comes back with its ampersands as written in the template: the doubled one for a
  // visible & and the single one for the shortcut.
  EXPECT_EQ(p->GetDlgItemText(IDC_CAPTURE), "Capture && S&ave");
}

TEST_F(WxFrame, MenuItemsByCommandId) {
  MainFrame* f = Open();
  wxMenuBar* bar = f->GetMenuBar();
  // The flat-field item goes and comes back before the auto-exposure item, with its text.
  const std::string text = winplat::GetMenuItemText(bar, ID_CAL_FF);
  EXPECT_TRUE(winplat::DeleteMenuItem(bar, ID_CAL_FF));
  EXPECT_FALSE(winplat::HasMenuItem(bar, ID_CAL_FF));
  EXPECT_FALSE(winplat::DeleteMenuItem(bar, ID_CAL_FF));
  EXPECT_TRUE(winplat::InsertMenuItemBefore(bar, ID_CAL_AE, ID_CAL_FF, text));
  wxMenu* tools = bar->GetMenu(1);
  // Three items again after one deletion and one insertion, with the flat-field item directly
  // before auto exposure.
  ASSERT_EQ(tools->GetMenuItemCount(), 3u);
  EXPECT_EQ(winplat::CommandIdFromWx(tools->FindItemByPosition(1)->GetId()), static_cast<UINT>(ID_CAL_FF));
  EXPECT_EQ(winplat::CommandIdFromWx(tools->FindItemByPosition(2)->GetId()), static_cast<UINT>(ID_CAL_AE));
  // Without an item to insert before, nothing is added and the result is false.
  EXPECT_FALSE(winplat::InsertMenuItemBefore(bar, 4242, 1, "nowhere"));
  // Check marks and graying on any item.
  const struct {
    int id;
    bool check, enable;
  } cases[] = {
      {ID_HISTOGRAM, true, true}, {ID_HISTOGRAM, false, false}, {ID_SAVE, true, false}, {ID_ABOUT, false, true}};
  // The rows change both states and read both back. The two histogram rows switch them on and off
  // again, and the other two set them to opposite values, so neither call may disturb the other's
  // state.
  for (const auto& c : cases) {
    EXPECT_TRUE(winplat::CheckMenuItem(bar, c.id, c.check));
    EXPECT_TRUE(winplat::EnableMenuItem(bar, c.id, c.enable));
    EXPECT_EQ(winplat::IsMenuItemChecked(bar, c.id), c.check) << c.id;
    EXPECT_EQ(winplat::IsMenuItemEnabled(bar, c.id), c.enable) << c.id;
  }
  EXPECT_EQ(winplat::GetMenuItemText(bar, ID_SAVE), "&Save Settings");  // the check kept the text
  EXPECT_FALSE(winplat::CheckMenuItem(bar, 4242, true));
  EXPECT_TRUE(winplat::SetMenuItemText(bar, ID_SAVE, "Sa&ve"));
  EXPECT_EQ(winplat::GetMenuItemText(bar, ID_SAVE), "Sa&ve");
  // A context menu from the first popup of a menu resource.
  std::unique_ptr<wxMenu> popup(winplat::BuildPopupMenu(*winplat::LoadMenuTemplate(IDR_OTHER_MENU)));
  // The caller owns the built menu, so it is held by a smart pointer.
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(winplat::HasMenuItem(popup.get(), ID_POPUP_ENHANCE));
  EXPECT_TRUE(winplat::DeleteMenuItem(popup.get(), ID_POPUP_FULL));  // inside its submenu
  // This menu resource has no second popup, so index 1 gives null.
  EXPECT_EQ(winplat::BuildPopupMenu(*winplat::LoadMenuTemplate(IDR_OTHER_MENU), 1), nullptr);
}

TEST(WxMenuIds, EveryCommandHasAWxIdOfItsOwn) {
  // Collects the ids given out so far; a failed insert means that two commands share one wx id.
  std::set<int> seen;
  for (UINT command : {101u, 1083u, 5006u, 24576u, 32798u, 32857u, 57665u, 57670u, 65535u}) {
    const int wxId = winplat::WxCommandId(command);
    // Commands go up to 65535, but the wx id must stay below 0x7FFF and outside the range wx
    // reserves for its stock ids. Large commands therefore need a mapping that can be reversed, as
    // the checks below require.
    EXPECT_TRUE(wxId >= 0 && wxId < 0x7FFF && !(wxId >= wxID_LOWEST && wxId <= wxID_HIGHEST)) << command;
    EXPECT_EQ(winplat::WxCommandId(command), wxId) << command;  // the same id every time
    EXPECT_EQ(winplat::CommandIdFromWx(wxId), command);
    EXPECT_TRUE(seen.insert(wxId).second) << command;
  }
  EXPECT_EQ(winplat::WxCommandId(108), 108);  // small ids keep their number
}

TEST(WxAccelerators, KeysToCommands) {
  HACCEL table = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(IDR_ACCEL));
  ASSERT_NE(table, nullptr);
  // "#412" is the text form of the numeric id, and loading the same table again returns the same
  // handle.
  EXPECT_EQ(LoadAcceleratorsA(nullptr, "#412"), table);
  EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(999)), nullptr);
  const struct {
    int key, character;
    bool shift, control, alt;
    UINT command;
  } cases[] = {
      {WXK_F1, 0, false, false, false, ID_HELP}, {WXK_F1, 0, true, false, false, 0},
      {WXK_F2, 0, false, false, false, 0},       {'S', 's', false, true, false, ID_SAVE},
      {'S', 'S', true, true, false, 0},          {'S', 's', false, false, false, 0},
      {'Q', 'q', false, true, false, ID_QUIT},   {'X', 'x', false, false, false, ID_CHAR},
      {'X', 'X', true, false, false, 0},         {'X', 'x', false, true, false, 0},
  };
  // A result of 0 means no match. Modifiers must match exactly: Ctrl+S finds its entry,
  // Ctrl+Shift+S doesn't. The entry for 'x' compares the character, so a capital X typed with
  // Shift finds nothing.
  for (const auto& c : cases)
    EXPECT_EQ(winplat::TranslateAcceleratorKey(table, c.key, c.character, c.shift, c.control, c.alt), c.command)
        << c.key << " shift " << c.shift << " ctrl " << c.control;
  // A null table is accepted and matches no key.
  EXPECT_EQ(winplat::TranslateAcceleratorKey(nullptr, WXK_F1, 0, false, false, false), 0u);
}

TEST_F(WxFrame, ProgramAcceleratorsWorkInEveryWindow) {
  MainFrame* f = Open();
  std::vector<UINT> sent;
  // Matching keys go to this callback and not to the window's command handler, which is why the
  // frame's list below holds only IDCANCEL.
  winplat::SetProgramAccelerators(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(IDR_ACCEL)),
                                  [&](UINT id) { sent.push_back(id); });
  PressKey(f->GetDlgItem(IDC_NAME), WXK_F1);
  // The key is aimed at a button inside the child panel, so the table must work at that depth too.
  PressKey(f->panel->GetDlgItem(IDC_CAPTURE), 'S', wxMOD_CONTROL);
  PressKey(f->GetDlgItem(IDC_NAME), WXK_ESCAPE);  // not in the table: the window's own key
  EXPECT_EQ(sent, (std::vector<UINT>{ID_HELP, ID_SAVE}));
  EXPECT_EQ(f->commands, std::vector<int>{IDCANCEL});
  // In a modal dialog too, before the dialog's own F1 help.
  struct HelpDlg : winplat::TemplateDialog {
    HelpDlg() : TemplateDialog(IDD_PLAIN_FRAME) {}
    int helps = 0;
    // Counts calls to the dialog's own help; the count must stay 0 while the program's table takes
    // F1.
    void OnHelp() override { ++helps; }
  } dlg;
  // The driver has to exist before DoModal, which blocks. It presses the key once the dialog is
  // up, then ends the dialog so that DoModal can return.
  wxtest::ModalDriver driver(wxtest::OfType<HelpDlg>(), [](wxDialog* d) {
    PressKey(d, WXK_F1);
    static_cast<HelpDlg*>(d)->EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.helps, 0);
  EXPECT_EQ(sent.back(), static_cast<UINT>(ID_HELP));
  // The window's own table comes after the program's; without the program's, F1 is the window's
  // help again.
  winplat::SetProgramAccelerators(nullptr, nullptr);
  f->SetAccelerators(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(IDR_ACCEL)));
  // The event carries a capital 'X' and no Shift. The table's entry is for the character 'x', so
  // the frame has to take the missing Shift into account before looking it up.
  PressKey(f->GetDlgItem(IDC_NAME), 'X');
  EXPECT_EQ(f->commands.back(), ID_CHAR);
}

}  // namespace
