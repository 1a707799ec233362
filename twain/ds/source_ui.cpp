#include "source_ui.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>

#include "winplat/msgbox.h"
#include "winplat_wx/modal_ui.h"

namespace twainui {

namespace {

// How often calls that had to wait for the windows' thread to leave a message box or a progress
// window's pump look again.
constexpr int kRetryMs = 20;

std::mutex g_mutex;  // the mode, the thread and the queue
Mode g_mode = Mode::kNone;
std::thread::id g_ownThread;

struct Job {
  std::function<TW_UINT16()> call;
  std::promise<TW_UINT16> done;
  bool posted = false;  // nobody waits for it: deleted once done
};
std::deque<Job*> g_jobs;

winplat::WxModalUi& WindowsUi() {
  static auto* ui = new winplat::WxModalUi;  // used until the process ends
  return *ui;
}

void Drain();

// Looks at the waiting calls again a little later.
class RetryTimer : public wxTimer {
 public:
  void Notify() override { Drain(); }
};

// The windows' thread is between events of its main loop: not inside a handler's nested loop (a
// message box, a modal dialog) nor a progress window's pump.
bool AtTopOfLoop() {
  const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  return wxTheApp && loop && loop == wxTheApp->GetMainLoop() && !loop->IsYielding();
}

// Carries out the waiting calls, one after the other, on the windows' thread.
void Drain() {
  static bool running = false;
  static RetryTimer* retry = nullptr;
  if (running || !AtTopOfLoop()) {
    if (!retry) retry = new RetryTimer;  // lives as long as the loop
    if (!retry->IsRunning()) retry->StartOnce(kRetryMs);
    return;
  }
  running = true;
  for (;;) {
    Job* job = nullptr;
    {
      std::lock_guard lock(g_mutex);
      if (g_jobs.empty()) break;
      job = g_jobs.front();
      g_jobs.pop_front();
    }
    // A waiting caller's job is gone as soon as its answer is set.
    const bool posted = job->posted;
    try {
      job->done.set_value(job->call());
    } catch (...) {
      job->done.set_exception(std::current_exception());
    }
    if (posted) delete job;
  }
  running = false;
}

// The application object of a host without one.
class SourceWxApp : public wxApp {
 public:
  bool OnInit() override {
    // The loop runs for the life of the process, with or without windows.
    SetExitOnFrameDelete(false);
    if (winplat::ModalUi* previous = winplat::SetModalUi(&WindowsUi())) winplat::SetModalUi(previous);
    return true;
  }
};

// A host whose GTK is running without wx: its loop is on its own thread, where the source cannot
// run a second one.
bool HostRunsGtk() {
  using DisplayFn = void* (*)();
  auto display = reinterpret_cast<DisplayFn>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  return display && display();
}

// How long the end of the process waits for the windows' thread to end its loop (it may be inside
// a message box nobody answers).
constexpr auto kStopWait = std::chrono::seconds(2);

std::mutex g_stopMutex;
std::condition_variable g_stopCondition;
bool g_loopEnded = false;

// The end of the process: the windows' thread ends its loop and wx cleans up there, before the
// process's own clean-up takes the wx objects away under a running loop.
void StopOwnThread() {
  if (std::this_thread::get_id() == g_ownThread || !wxTheApp) return;
  wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
  std::unique_lock lock(g_stopMutex);
  g_stopCondition.wait_for(lock, kStopWait, [] { return g_loopEnded; });
}

bool StartOwnThread() {
  std::promise<bool> started;
  std::future<bool> result = started.get_future();
  std::thread([&started] {
    static int argc = 1;
    static char name[] = "EKMV_T";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new SourceWxApp);
    if (!wxEntryStart(argc, argv)) {
      started.set_value(false);
      return;
    }
    if (!wxTheApp->CallOnInit()) {
      wxEntryCleanup();
      started.set_value(false);
      return;
    }
    g_ownThread = std::this_thread::get_id();
    started.set_value(true);  // `started` is not touched after this
    wxTheApp->OnRun();
    wxTheApp->OnExit();
    wxEntryCleanup();
    std::lock_guard lock(g_stopMutex);
    g_loopEnded = true;
    g_stopCondition.notify_all();
  }).detach();
  if (!result.get()) return false;
  std::atexit(StopOwnThread);
  return true;
}

bool OnWindowsThread() {
  switch (g_mode) {
    case Mode::kHost:
      return wxIsMainThread();
    case Mode::kOwn:
      return std::this_thread::get_id() == g_ownThread;
    default:
      return false;
  }
}

// Whether windows can be shown in this process: a display is there.
bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

bool Ensure() {
  std::lock_guard lock(g_mutex);
  if (g_mode != Mode::kNone) return true;
  if (wxTheApp) {
    if (!wxTheApp->IsGUI()) return false;
    // The host's message boxes are its own; ours go through the wx seam unless it has one.
    if (winplat::ModalUi* previous = winplat::SetModalUi(&WindowsUi())) winplat::SetModalUi(previous);
    g_mode = Mode::kHost;
    return true;
  }
  if (!HaveDisplay() || HostRunsGtk()) return false;
  if (!StartOwnThread()) return false;
  g_mode = Mode::kOwn;
  return true;
}

Mode CurrentMode() {
  std::lock_guard lock(g_mutex);
  return g_mode;
}

bool CanShowWindows() {
  std::lock_guard lock(g_mutex);
  return OnWindowsThread();
}

bool CallsGoElsewhere() {
  std::lock_guard lock(g_mutex);
  return g_mode != Mode::kNone && !OnWindowsThread();
}

TW_UINT16 RunOnWindowsThread(const std::function<TW_UINT16()>& call) {
  Job job{call, {}};
  std::future<TW_UINT16> result = job.done.get_future();
  {
    std::lock_guard lock(g_mutex);
    g_jobs.push_back(&job);
  }
  wxTheApp->CallAfter([] { Drain(); });
  return result.get();
}

bool RunInHostLoop(std::function<void()> work) {
  if (CurrentMode() != Mode::kHost || !wxTheApp) return false;
  wxTheApp->CallAfter(std::move(work));
  return true;
}

bool PostToOwnThread(std::function<void()> work) {
  if (CurrentMode() != Mode::kOwn || !wxTheApp) return false;
  auto* job = new Job{[work = std::move(work)] {
                        work();
                        return TW_UINT16{TWRC_SUCCESS};
                      },
                      {},
                      true};
  {
    std::lock_guard lock(g_mutex);
    g_jobs.push_back(job);
  }
  wxTheApp->CallAfter([] { Drain(); });
  return true;
}

}  // namespace twainui
