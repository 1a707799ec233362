// The thumbnail gallery without its window: the camera prepared for Rapid Fire, the poll of the
// camera's image buffer, the thumbnails brought up to date, and the full images read back from the
// buffer at each item's output size.
//
// Each thumbnail item names the buffer image it shows. An image skipped after an error gets no
// item, and a buffer that wrapped past its capacity has its rewritten images replaced in the items
// that show them, so an item always reads back the image the user saw. When the camera's index has
// gone round the buffer since the last refresh, every image it wrote is refreshed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kmv2/image_buffer.h"
#include "winplat/types.h"

class CKMV2AppCore;

// Output sizes of the gallery's images (and the readout size the camera library takes for each).
enum GalleryOutputSize { kOutputFull = 0, kOutputHalf = 1, kOutputQuarter = 2 };
int ReadoutSizeOf(int outputSize);  // full 1, half 0, quarter 2
// A new item's output size from the Resolution setting: 0 half, 2 quarter, otherwise full.
int OutputSizeOfResolution(int resolution);

// The buffer images a refresh brings up to date, in order: from the one after the last shown
// (from 0 when that is beyond the last stored image) to the one before the camera's index (the
// last stored one when the index is 0), going round the buffer when the camera's index has passed
// its end. None with no image stored.
std::vector<int> GalleryRefreshIndices(int lastShown, int cameraIndex, int stored);
// Whether the camera's index says that images came since the last one shown.
bool GalleryNeedsRefresh(int lastShown, int cameraIndex, int capacity);

// "%s%d.%s" of the base name, the counter and the extension, the counter going up while a file of
// that name exists.
std::string NextFreeNumberedName(const std::string& base, const std::string& extension, int* counter);

// Where the refresh puts its thumbnails: the gallery's thumbnail control.
class GalleryThumbnails {
 public:
  virtual ~GalleryThumbnails() = default;
  // A new item showing image (the caller keeps the image) with its caption.
  virtual void Append(CameraImage* image, const std::string& caption) = 0;
  // Item shows another image; the answer is the image it showed before (the caller frees it).
  virtual CameraImage* Replace(int item, CameraImage* image) = 0;
  virtual void SetCaption(int item, const std::string& caption) = 0;
};

class CGalleryBuffer {
 public:
  explicit CGalleryBuffer(CKMV2AppCore& app) : app_(app) {}

  // The camera for Rapid Fire: multi-frame off, the capture area as its region, remote capture,
  // the capture flags (overwrite unless OverwriteInRapidFire), full frames, the exposure armed,
  // the buffer status read. 0, or the first failing step's code (not shown; the rest skipped).
  int PrepareCamera();
  // Reads the buffer status (images stored, capacity). The camera library's code.
  int ReadStatus();
  // The poll: reads the camera's index; whether a refresh is needed (no when the read failed).
  bool Poll();
  // Brings the thumbnails up to date: status, thumbnail buffer, every new image's thumbnail
  // (colour-corrected, turned with RotateImage, grey for the grey image types). The first error of
  // a pass is shown and its image skipped; a second ends the pass (and the last shown image stays
  // where it was). Errors of the status and the thumbnail buffer are shown. 0 when the pass ran to
  // its end (or there was nothing to do), else the code that ended it.
  int Refresh(GalleryThumbnails& thumbnails);

  // The full image of item i at its output size: the buffer image selected, the readout prepared,
  // wait() (the main window's exposure wait) and, when it gives 0, the capture turned with
  // RotateImage. Null when there is none; a failure has been shown (the remote trigger pressed
  // during the readout as 10167), a cancel or an empty read is not.
  CameraImage* ReadBufferImage(int item, const std::function<int()>& wait);
  // The image processed at full size into the image type's format (the "Color" setting's pixel
  // code); null when the processing failed (it has shown why).
  CameraImage* ConvertForOutput(CameraImage* raw);
  // The image processed at full size into the image type's format and saved under path (asking
  // for a name when it is empty), with the external application when the settings say so. 1 saved.
  int SaveImage(CameraImage* raw, const std::string& path, HWND parent);

  // The camera after Rapid Fire: remote capture ended, the multi-frame block of the settings. The
  // items are forgotten (their images are the caller's to free).
  void ReleaseCamera();
  void ForgetItems() { items_.clear(); }

  // Items: the buffer image each shows and its output size.
  int ItemCount() const { return static_cast<int>(items_.size()); }
  int BufferIndexOf(int item) const;
  int OutputSizeOf(int item) const;
  // Sets an item's output size and caption.
  void SetOutputSize(GalleryThumbnails& thumbnails, int item, int size);
  // "<width> x <height>" of the capture area at an output size.
  std::string SizeText(int size);

  int lastShown = -1;
  int cameraIndex = 0;
  uint16_t stored = 0;
  uint16_t capacity = 0;

 private:
  struct Item {
    int bufferIndex;
    int outputSize;
  };
  int FindItem(int bufferIndex) const;
  CameraImage* MakeThumbnail(int bufferIndex, int* result);

  CKMV2AppCore& app_;
  std::vector<Item> items_;
};
