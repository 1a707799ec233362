// Progress and cancel of long operations: one callback (percent 0-100) and one cancel flag for the
// library, with a copy of the callback and a cancel request of its own in the transport object.
// An operation that reports progress calls the callback with 0 at its start, the percentage while
// it runs and 100 at its end; a cancel it honours is cleared and ends it with result 1.
#pragma once

#include "camera/records.h"

// Installs the callback (NULL: none) in the transport and the library and clears both cancel
// flags; returns the callback installed before.
RxtProgressCallback RXT_SetProgressCallback(RxtProgressCallback callback);
// Asks the running operation to stop: the library's flag and the transport's request.
void RXT_Cancel();

// The library's side, for its own operations.
RxtProgressCallback RXT_CurrentProgressCallback();
bool RXT_CancelRequested();
void RXT_ClearCancel();
// Calls the library's callback when one is installed.
void RXT_ReportProgress(int percent);
// No callback, no cancel (RXT_Init, RXT_Deinit).
void RXT_ResetProgress();
