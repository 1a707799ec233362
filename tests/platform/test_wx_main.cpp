// main() of the GUI tests: wxWidgets under the test display, its assertions as test failures.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/control.h>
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

ModalDriver::ModalDriver(std::function<bool(wxDialog*)> match, std::function<void(wxDialog*)> act)
    : match_(std::move(match)), act_(std::move(act)) {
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
  if (++ticks_ > 500) {
    Stop();
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) d->EndModal(wxID_CANCEL);
  }
}

void Settle(const std::function<bool()>& done) {
  using GetDisplay = void* (*)();
  using Sync = void (*)(void*);
  static auto getDisplay = reinterpret_cast<GetDisplay>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  static auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
  for (int i = 0; i < 20 && !done(); ++i) {
    if (getDisplay && sync) sync(getDisplay());
    wxTheApp->Yield(true);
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
  // The screen as the X server shows it, read by ImageMagick's import: the toolkit reads the screen
  // once per process and keeps that picture, so a second shot of ours would show the first one.
  const wxRect r = top->GetScreenRect();
  const std::string crop =
      std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
  // Without import there is no picture, as without the variable.
  (void)testsupport::RunCommand(
      {"import", "-window", "root", "-crop", crop, "+repage", std::string(dir) + "/" + name + ".png"});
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
