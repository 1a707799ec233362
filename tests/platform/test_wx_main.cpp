// main() of the GUI tests: wxWidgets under the test display, its assertions as test failures.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/control.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/panel.h>

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "test_wx_support.h"
#include "testsupport/temp_dir.h"

namespace wxtest {

namespace {
constexpr std::chrono::seconds kWaitLimit(testsupport::kWaitLimitSeconds);
}  // namespace

ModalDriver::ModalDriver(std::function<bool(wxDialog*)> match, std::function<void(wxDialog*)> act)
    : match_(std::move(match)), act_(std::move(act)), deadline_(std::chrono::steady_clock::now() + kWaitLimit) {
  Start(20);
}

void ModalDriver::Notify() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<wxDialog*>(w);
    if (!acted_ && d && d->IsModal() && d->IsShown() && match_(d)) {
      acted_ = true;
      Stop();
      act_(d);
      return;
    }
  }
  if (std::chrono::steady_clock::now() > deadline_) {
    Stop();
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
  }
}

// A function of GTK or GDK, which the tests do not link directly.
template <class F>
F Toolkit(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

void Settle() {
  static auto getDisplay = Toolkit<void* (*)()>("gdk_display_get_default");
  static auto sync = Toolkit<void (*)(void*)>("gdk_display_sync");
  if (getDisplay && sync) sync(getDisplay());
  wxTheApp->Yield(true);
}

bool Mapped(wxWindow* window) {
  static auto gdkWindowOf = Toolkit<void* (*)(void*)>("gtk_widget_get_window");
  static auto viewable = Toolkit<int (*)(void*)>("gdk_window_is_viewable");
  void* gdk = window && gdkWindowOf ? gdkWindowOf(window->GetHandle()) : nullptr;
  return gdk && viewable && viewable(gdk);
}

bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  std::unique_ptr<wxEventLoopBase> own;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop) {
    own.reset(new wxGUIEventLoop);
    loop = own.get();
  }
  for (;;) {
    Settle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The next event (a timer's included); the bound only lets the limit be checked.
    loop->DispatchTimeout(100);
  }
}

void SaveScreenshot(wxWindow* window, const std::string& name) {
  const char* dir = std::getenv("KMV_SCREENSHOT_DIR");
  if (!dir || !*dir || !window) return;
  wxWindow* top = wxGetTopLevelParent(window);
  top->Raise();
  for (int i = 0; i < 5; ++i) {
    top->Update();
    wxTheApp->Yield(true);
  }
  Settle();  // the server has drawn what was sent
  const wxRect r = top->GetScreenRect();
  const std::string file = std::string(dir) + "/" + name + ".png";
  // The screen as the X server has it now, read by GDK: a wxScreenDC of GTK 3 gives the picture of
  // its first use again to every later one in the process.
  static auto root = Toolkit<void* (*)()>("gdk_get_default_root_window");
  static auto fromWindow = Toolkit<void* (*)(void*, int, int, int, int)>("gdk_pixbuf_get_from_window");
  static auto save = Toolkit<int (*)(void*, const char*, const char*, void**, ...)>("gdk_pixbuf_save");
  static auto unref = Toolkit<void (*)(void*)>("g_object_unref");
  if (!root || !fromWindow || !save || !unref) return;
  if (void* pixbuf = fromWindow(root(), r.x, r.y, r.width, r.height)) {
    save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    unref(pixbuf);
  }
}

std::vector<std::string> UnmarkedTabStops(wxWindow* top) {
  std::vector<std::string> found;
  for (wxWindow* child : top->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown()) continue;
    // Panels pass the focus on to their controls.
    if (!dynamic_cast<wxControl*>(child) && !dynamic_cast<wxPanel*>(child) && child->IsEnabled() &&
        child->AcceptsFocusFromKeyboard()) {
      int status = 0;
      std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(*child).name(), nullptr, nullptr, &status),
                                                 std::free);
      found.push_back(status == 0 && name ? name.get() : typeid(*child).name());
    }
    for (std::string& inner : UnmarkedTabStops(child)) found.push_back(std::move(inner));
  }
  return found;
}

}  // namespace wxtest

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "wxWidgets assertion at " << file.ToStdString() << ":" << line << " in " << func.ToStdString()
                << ": " << cond.ToStdString() << " " << msg.ToStdString();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(FailOnAssert);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no display
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "cannot start wxWidgets (no display?)\n");
    return 1;
  }
  wxInitAllImageHandlers();
  int rc = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
