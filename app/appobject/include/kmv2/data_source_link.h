#pragma once

#include "kmv2/image_buffer.h"

// The TWAIN data source around the application object, in the data source's build: its windows
// hand finished images to the TWAIN application through it and ask it to close. Absent in the
// camera application.
class DataSourceLink {
 public:
  virtual ~DataSourceLink() = default;
  // The user closed the camera window (Exit, the close box, Escape): the application is asked to
  // close the source, which destroys the window.
  virtual void RequestClose() = 0;
  // The transfer pattern: the image handed over before is freed unless it is `keep` (the image an
  // Enhance window shows), and `image` is announced to the application, which owns it from then
  // on. False when the source cannot take it now (a transfer is running): the caller keeps it.
  virtual bool Transfer(CameraImage* image, const CameraImage* keep = nullptr) = 0;
  // The user cancelled a capture: no transfer is pending any more.
  virtual void ClearPendingTransfers() = 0;
  // False while the source is being disabled or closed: an image handed over now could never
  // reach the application.
  virtual bool CanTransfer() = 0;
  // The transfer-in-progress flag, which the Thumbnail Gallery sets when it hands over a thumbnail
  // and reads before it hands over the next; the source clears it when the application has ended
  // the transfers.
  virtual bool TransferInProgress() = 0;
  virtual void SetTransferInProgress(bool on) = 0;
};
