// Where the data source's windows live in someone else's process.
//
// A host that is a wxWidgets program with its own application object: the windows live in the
// host's main loop, on its main thread, and what the source sends after a call goes through the
// host's loop (CallAfter). A host without one (a plain TWAIN application): the source makes a wx
// application object of its own and runs its loop on a thread of the source's own for the life of
// the process; from then on every call of the source manager is carried out on that thread, one at
// a time, between the windows' own events (never inside a message box or a progress window's
// pump), while the calling thread waits for its answer. Without a display nothing of this starts
// and no window is shown.
#pragma once

#include <functional>

#include "twain/twain.h"

namespace twainui {

enum class Mode { kNone, kHost, kOwn };

// Makes the windows possible: the host's wx application, else one of the source's own on its own
// thread. False when there is no display or wx could not start there. Called outside the source's
// lock (the source's thread takes it).
bool Ensure();
Mode CurrentMode();
// Whether windows can be made on the calling thread now.
bool CanShowWindows();
// Whether a call on the calling thread is to be carried out on the source's own thread.
bool CallsGoElsewhere();
// Runs `call` on the windows' thread between its events and answers its result.
TW_UINT16 RunOnWindowsThread(const std::function<TW_UINT16()>& call);
// Runs `work` on the host's main loop once the current event is done (a wx host only); false
// when there is no such loop.
bool RunInHostLoop(std::function<void()> work);
// Runs `work` on the source's own windows' thread between its events, as the calls are carried
// out, without waiting for it; false when the source has no such thread.
bool PostToOwnThread(std::function<void()> work);

}  // namespace twainui
