// The library's progress callback and cancel flag.
#include "camera/progress.h"

#include "camera/transport.h"

namespace {
// Keeps the program's progress callback and cancel flag, and passes a new callback and cancel
// requests on to the transport; setting a callback also clears a pending cancel.
RxtProgressCallback g_callback = nullptr;
int g_cancel = 0;
}  // namespace

RxtProgressCallback RXT_SetProgressCallback(RxtProgressCallback callback) {
  RXTIO_SetProgressCallback(callback);
  const RxtProgressCallback before = g_callback;
  g_callback = callback;
  g_cancel = 0;
  return before;
}

void RXT_Cancel() {
  g_cancel = 1;
  // A wait inside the transport polls a request of its own, not g_cancel.
  if (CCameraTransport* t = RXTIO_Transport()) t->SetCancelRequest(1);
}

RxtProgressCallback RXT_CurrentProgressCallback() {
  return g_callback;
}

bool RXT_CancelRequested() {
  return g_cancel != 0;
}

void RXT_ClearCancel() {
  g_cancel = 0;
}

void RXT_ReportProgress(int percent) {
  if (g_callback) g_callback(percent);
}

void RXT_ResetProgress() {
  g_callback = nullptr;
  g_cancel = 0;
}
