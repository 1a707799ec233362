// Window timers, modeless windows that disable their owner with a count, and the message pump of
// progress windows.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_wx_layer_windows.h"
#include "test_wx_support.h"
#include "winplat/clock.h"
#include "winplat_wx/modeless.h"
#include "winplat_wx/template_dialog.h"
#include "winplat_wx/window_timers.h"

namespace {

using winplat::OwnerDisable;

// A window whose timer ticks do what the test says.
class Ticking : public layertest::Main {
 public:
  std::function<void(UINT)> onTick;
  std::vector<UINT> ticks;

 protected:
  void OnTimer(UINT id) override {
    ticks.push_back(id);
    if (onTick) onTick(id);
  }
};

class WxTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = new Ticking;
    ASSERT_TRUE(w_->CreateFromTemplate());
  }
  void TearDown() override {
    if (!w_->IsDestroying()) w_->DestroyWindow();
    wxTheApp->ProcessIdle();
  }
  Ticking* w_ = nullptr;
};

TEST_F(WxTimers, TimersByIdReachOnTimer) {
  EXPECT_FALSE(w_->FireTimer(1));  // not started: no tick
  w_->SetTimer(1, 50);
  w_->SetTimer(3, 2500);
  EXPECT_TRUE(w_->HasTimer(1));
  EXPECT_TRUE(w_->FireTimer(3));
  EXPECT_TRUE(w_->FireTimer(1));
  EXPECT_EQ(w_->ticks, (std::vector<UINT>{3, 1}));
  EXPECT_TRUE(w_->KillTimer(1));
  EXPECT_FALSE(w_->KillTimer(1));  // already stopped
  EXPECT_FALSE(w_->FireTimer(1));
  w_->SetTimer(1, 100);  // started again
  EXPECT_TRUE(w_->FireTimer(1));
  EXPECT_EQ(w_->ticks.size(), 3u);
}

TEST_F(WxTimers, ATickNeverRunsInsideItsOwnHandler) {
  w_->SetTimer(1, 50);
  w_->SetTimer(2, 50);
  std::vector<bool> inner;
  w_->onTick = [&](UINT id) {
    if (id != 1) return;
    // A message pump inside the handler delivers more ticks: its own is dropped, others run.
    inner.push_back(w_->FireTimer(1));
    inner.push_back(w_->FireTimer(2));
  };
  EXPECT_TRUE(w_->FireTimer(1));
  EXPECT_EQ(inner, (std::vector<bool>{false, true}));
  EXPECT_EQ(w_->ticks, (std::vector<UINT>{1, 2}));
  EXPECT_TRUE(w_->FireTimer(1));  // the next tick after the handler returned runs again
}

TEST_F(WxTimers, HandlersReadTheReplaceableClock) {
  winplat::FakeClock clock(5000, 1'700'000'000, 0);
  winplat::ScopedClock scoped(&clock);
  // A preview that stops itself 180 s after its start, as the viewfinders do.
  const DWORD start = GetTickCount();
  w_->onTick = [&](UINT id) {
    if (GetTickCount() - start >= 180'000) w_->KillTimer(id);
  };
  w_->SetTimer(1, 50);
  for (int i = 0; i < 3; ++i) {
    clock.Advance(59'999);
    EXPECT_TRUE(w_->FireTimer(1));
  }
  EXPECT_TRUE(w_->HasTimer(1));  // 179.997 s
  clock.Advance(3);
  EXPECT_TRUE(w_->FireTimer(1));
  EXPECT_FALSE(w_->HasTimer(1));  // 180 s after the start the tick stopped it
}

TEST_F(WxTimers, AHandlerMayKillItsTimerAndDestroyItsWindow) {
  w_->SetTimer(1, 50);
  w_->onTick = [&](UINT id) {
    w_->KillTimer(id);
    w_->DestroyWindow();
  };
  EXPECT_TRUE(w_->FireTimer(1));
  EXPECT_TRUE(w_->IsDestroying());
  EXPECT_EQ(w_->log.back(), "destroy");
  // The timers of a plain window work the same way.
  std::vector<UINT> plain;
  {
    winplat::WindowTimers timers([&](UINT id) { plain.push_back(id); });
    timers.Set(7, 10);
    EXPECT_TRUE(timers.Fire(7));
  }
  EXPECT_EQ(plain, std::vector<UINT>{7});
}

// A handler slower than its period (a slow camera read in a preview tick) leaves room for painting
// and input: the ticks that fall due meanwhile are one, handled once the rest is done.
TEST_F(WxTimers, AHandlerSlowerThanItsPeriodLetsTheWindowPaint) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "painting");
  auto* canvas = new wxWindow(frame, wxID_ANY);
  int paints = 0, ticks = 0;
  canvas->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
    wxPaintDC dc(canvas);
    ++paints;
  });
  frame->Show();
  wxGUIEventLoop loop;
  winplat::WindowTimers timers([&](UINT) {
    ++ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // five periods
    if (ticks == 3) {
      paints = 0;
      canvas->Refresh();  // a new picture to show
    }
    if ((ticks > 3 && paints > 0) || ticks == 100) loop.Exit();
  });
  timers.Set(1, 1);
  loop.Run();
  timers.KillAll();
  EXPECT_GT(paints, 0) << "no paint in " << ticks << " ticks";
  EXPECT_LT(ticks, 100);
  frame->Destroy();
  wxTheApp->ProcessIdle();
}

// ---- Owners disabled with a count ----------------------------------------------------------

class WxOwners : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = new wxFrame(nullptr, wxID_ANY, "owner");
    owner_->Show();
  }
  void TearDown() override {
    owner_->Destroy();
    wxTheApp->ProcessIdle();
  }
  wxFrame* owner_ = nullptr;
};

TEST_F(WxOwners, TheLastReleaseEnablesTheOwner) {
  auto gallery = std::make_unique<OwnerDisable>();
  auto enhance = std::make_unique<OwnerDisable>();
  gallery->Disable(owner_);
  enhance->Disable(owner_);  // opened while the owner is disabled already
  EXPECT_EQ(OwnerDisable::Count(owner_), 2);
  gallery.reset();  // the first to close leaves the owner disabled
  EXPECT_FALSE(owner_->IsEnabled());
  enhance->Release();
  enhance->Release();  // once only
  EXPECT_TRUE(owner_->IsEnabled());
  EXPECT_EQ(OwnerDisable::Count(owner_), 0);
}

TEST_F(WxOwners, AnOwnerDisabledBeforeStaysDisabled) {
  owner_->Disable();
  {
    OwnerDisable progress;
    progress.Disable(owner_);
    EXPECT_TRUE(progress.Holds());
  }
  EXPECT_FALSE(owner_->IsEnabled());
  owner_->Enable();
  // A later hold starts afresh.
  OwnerDisable again;
  again.Disable(owner_);
  again.Release();
  EXPECT_TRUE(owner_->IsEnabled());
}

// The owner's control that had the keyboard gets it back when the owner is enabled again, so that
// Escape and Enter reach the window (a disabled window loses its focus).
TEST_F(WxOwners, TheOwnersFocusedControlGetsTheKeyboardBack) {
  auto* edit = new wxTextCtrl(owner_, wxID_ANY, "", wxPoint(10, 10));
  new wxButton(owner_, wxID_ANY, "Close", wxPoint(10, 50));
  owner_->Raise();
  edit->SetFocus();
  wxtest::WaitFor([&] { return wxWindow::FindFocus() == edit; });
  if (wxWindow::FindFocus() != edit) GTEST_SKIP() << "the display gives the window no keyboard";
  {
    // A viewer over the owner takes the keyboard while it is open, then goes.
    OwnerDisable hold;
    hold.Disable(owner_);
    auto* viewer = new wxFrame(owner_, wxID_ANY, "viewer");
    auto* pan = new wxButton(viewer, wxID_ANY, "Pan");
    viewer->Show();
    viewer->Raise();
    pan->SetFocus();
    EXPECT_TRUE(wxtest::WaitFor([&] { return wxWindow::FindFocus() == pan; }));
    viewer->Destroy();
    wxTheApp->ProcessIdle();
  }
  owner_->Raise();
  wxtest::WaitFor([&] { return wxWindow::FindFocus() == edit; });
  EXPECT_TRUE(owner_->IsEnabled());
  EXPECT_EQ(wxWindow::FindFocus(), edit);
}

TEST_F(WxOwners, AnOwnerThatIsGoneIsNeverTouched) {
  auto* other = new wxFrame(nullptr, wxID_ANY, "other");
  OwnerDisable hold;
  hold.Disable(other);
  delete other;  // destroyed while held
  EXPECT_EQ(OwnerDisable::Count(other), 0);
  hold.Release();  // no access to the freed window (the sanitizer run checks it)
  EXPECT_FALSE(hold.Holds());
  EXPECT_EQ(winplat::SafeOwner(nullptr), wxTheApp->GetTopWindow());
  auto* child = new wxWindow(owner_, wxID_ANY);
  EXPECT_EQ(winplat::SafeOwner(child), owner_);
}

TEST_F(WxOwners, ModelessTemplateWindowsReleaseInTheirDestructionWork) {
  // Two modeless windows of the main window, as the gallery and the Enhance window are.
  struct Modeless : winplat::TemplateDialog {
    explicit Modeless(wxWindow* owner) : TemplateDialog(IDD_PLAIN_FRAME, owner) { hold.Disable(owner); }
    OwnerDisable hold;
    void OnDestroy() override { hold.Release(); }
  };
  auto* first = new Modeless(owner_);
  auto* second = new Modeless(owner_);
  ASSERT_TRUE(first->CreateModeless());
  ASSERT_TRUE(second->CreateModeless());
  first->DestroyWindow();
  EXPECT_FALSE(owner_->IsEnabled());
  second->DestroyWindow();
  EXPECT_TRUE(owner_->IsEnabled());  // at once, before wx deletes the windows at idle time
}

// ---- Message pump ---------------------------------------------------------------------------

TEST(WxPump, OtherWindowsRunAndAPumpInsideAPumpReturns) {
  std::vector<std::string> seen;
  wxTheApp->CallAfter([&] {
    seen.push_back("queued call ran");
    seen.push_back(winplat::PumpMessages() ? "inner pumped" : "inner returned");
  });
  EXPECT_TRUE(winplat::PumpMessages());
  EXPECT_EQ(seen, (std::vector<std::string>{"queued call ran", "inner returned"}));
}

}  // namespace
