// The thumbnail gallery's camera steps and its items.
#include "kmv2/gallery_buffer.h"

#include <sys/stat.h>

#include "camera/capture.h"
#include "camera/color_processing.h"
#include "camera/exposure.h"
#include "camera/remote.h"
#include "camera/result.h"
#include "camera/scsi.h"
#include "kmv2/app_codes.h"
#include "kmv2/app_core.h"
#include "kmv2/capture_sequence.h"
#include "kmv2/error_message.h"

namespace {

// The multi-frame block of Rapid Fire: one frame, no dark frame.
constexpr uint16_t kOneFrame = 1;
constexpr uint16_t kDefaultThreshold = 6;
// Remote-capture mode of the calibration record: the camera stores each press in its buffer.
constexpr int kRemoteToBuffer = 1;

// Any kind of entry counts, directories included; a path that stat cannot examine counts as
// absent.
bool PathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

// Undoes OutputSizeOfResolution: half is 0, quarter is 2, and any other size is read out in full
// as 1.
int ReadoutSizeOf(int outputSize) {
  return outputSize == kOutputHalf ? 0 : outputSize == kOutputQuarter ? 2 : 1;
}

int OutputSizeOfResolution(int resolution) {
  return resolution == 0 ? kOutputHalf : resolution == 2 ? kOutputQuarter : kOutputFull;
}

// Lists the buffer slots to read, oldest first. cameraIndex is one past the newest image, so with
// lastShown 2, cameraIndex 6 and stored 10 the result is 3, 4, 5. With lastShown 7 and cameraIndex
// 2 it wraps: 8, 9, 0, 1.
std::vector<int> GalleryRefreshIndices(int lastShown, int cameraIndex, int stored) {
  std::vector<int> indices;
  if (stored <= 0) return indices;
  int first = lastShown + 1;
  if (first > stored - 1 || first < 0) first = 0;
  // Index 0 means the newest image sits in the last stored slot, as there is no slot -1.
  int last = cameraIndex == 0 ? stored - 1 : cameraIndex - 1;
  if (last > stored - 1) last = stored - 1;
  if (last < 0) return indices;
  if (first <= last) {
    for (int i = first; i <= last; ++i) indices.push_back(i);
  } else {
    // The camera's index went past the end of the buffer: the images up to the end, then those
    // from its start.
    for (int i = first; i < stored; ++i) indices.push_back(i);
    for (int i = 0; i <= last; ++i) indices.push_back(i);
  }
  return indices;
}

bool GalleryNeedsRefresh(int lastShown, int cameraIndex, int capacity) {
  // After a wrap to 0 the newest image is in slot capacity - 1. Without this test the comparison
  // below would use -1 and report a change on each poll.
  if (cameraIndex == 0 && lastShown == capacity - 1) return false;
  return cameraIndex - 1 != lastShown;
}

// Leaves *counter at the number used, so the next search starts there and lower gaps are not
// filled. With 3 and 4 taken and *counter at 3, it returns the name with 5. Nothing is created, so
// a second call before the file is written returns the same name.
std::string NextFreeNumberedName(const std::string& base, const std::string& extension, int* counter) {
  auto name = [&] { return base + std::to_string(*counter) + "." + extension; };
  while (PathExists(name())) ++*counter;
  return name();
}

// Sets the camera up for Rapid Fire and stops at the first failing call with its code. The
// exposure is started only after the frame block, region and modes are in place. ReleaseCamera
// puts the multi-frame settings back.
int CGalleryBuffer::PrepareCamera() {
  CameraHandle* camera = &app_.app.camera;
  const KmvSettings& s = app_.app.settings;
  if (const int rc = RXT_SetMultiFrame(0, kOneFrame, kOneFrame, 0, kDefaultThreshold)) return rc;
  if (const int rc = RXT_SetRoi(camera, static_cast<uint16_t>(s.VFROILeft), static_cast<uint16_t>(s.VFROITop),
                                static_cast<uint16_t>(s.VFROIRight), static_cast<uint16_t>(s.VFROIBottom)))
    return rc;
  if (const int rc = RXT_SetRemoteCaptureMode(camera, kRemoteToBuffer)) return rc;
  RXT_SetCaptureFlags(1, s.OverwriteInRapidFire == 0 ? 1 : 0);
  if (const int rc = RXT_SetCaptureMode(camera, RXT_MODE_FULL)) return rc;
  if (const int rc = RXTS_StartExposure(camera, 0)) return rc;
  return ReadStatus();
}

int CGalleryBuffer::ReadStatus() {
  return RXT_GetBufferStatus(&app_.app.camera, &stored, &capacity);
}

bool CGalleryBuffer::Poll() {
  uint16_t index = 0;
  if (RXT_GetSelectedBufferImage(&app_.app.camera, &index) != 0) return false;  // the next tick asks again
  // Only the camera's index is updated here; stored and capacity keep the values of the last
  // ReadStatus.
  cameraIndex = index;
  return GalleryNeedsRefresh(lastShown, cameraIndex, capacity);
}

// The position found is also the thumbnail's position in the gallery, because Refresh appends to
// both lists together.
int CGalleryBuffer::FindItem(int bufferIndex) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].bufferIndex == bufferIndex) return static_cast<int>(i);
  return -1;
}

int CGalleryBuffer::BufferIndexOf(int item) const {
  return item >= 0 && item < ItemCount() ? items_[static_cast<size_t>(item)].bufferIndex : -1;
}

int CGalleryBuffer::OutputSizeOf(int item) const {
  return item >= 0 && item < ItemCount() ? items_[static_cast<size_t>(item)].outputSize : kOutputFull;
}

std::string CGalleryBuffer::SizeText(int size) {
  std::string text;
  app_.tools.FormatImageSize(size, &text);
  return text;
}

void CGalleryBuffer::SetOutputSize(GalleryThumbnails& thumbnails, int item, int size) {
  if (item < 0 || item >= ItemCount()) return;
  // The new size takes effect when ReadBufferImage next reads this item, since it chooses the
  // readout mode.
  items_[static_cast<size_t>(item)].outputSize = size;
  thumbnails.SetCaption(item, SizeText(size));
}

// Returns a copy that the caller owns, or null with the code in *result. The copy is needed
// because Refresh frees the thumbnail buffer once its loop ends.
CameraImage* CGalleryBuffer::MakeThumbnail(int bufferIndex, int* result) {
  CameraHandle* camera = &app_.app.camera;
  const KmvSettings& s = app_.app.settings;
  *result = RXT_SelectBufferImage(camera, static_cast<uint16_t>(bufferIndex));
  if (*result != 0) return nullptr;
  CameraImage* thumbnail = RXT_GetThumbnailDib(camera, 0, result);  // owned by the thumbnail buffer
  if (!thumbnail) return nullptr;
  int corrected = 0;
  // A flip and a mirror together turn the picture by 180 degrees, the same turn ReadBufferImage
  // asks of the capture.
  if (RXT_ColorCorrectDib(thumbnail, 1, &corrected) && s.RotateImage) {
    // Both only fail for an image without pixels, which the thumbnail read never gives.
    (void)RXT_FlipDib(thumbnail);
    (void)RXT_MirrorDib(thumbnail);
  }
  if (s.Color == 2 || s.Color == 3) app_.tools.ConvertToGrey(thumbnail);
  CameraImage* copy = app_.tools.DuplicateImage(thumbnail);
  if (!copy) *result = RXTERR_NOMEMORY;
  return copy;
}

// Reads the new thumbnails into the gallery. The first image that fails is shown as an error and
// skipped; a second one ends the loop, and its code is returned without being shown here.
int CGalleryBuffer::Refresh(GalleryThumbnails& thumbnails) {
  if (const int rc = ReadStatus()) {
    ShowErrorMessage(rc);
    return rc;
  }
  if (stored == 0) return 0;
  if (const int rc = RXT_AllocThumbnailBuffer()) {
    ShowErrorMessage(rc);
    return rc;
  }
  const std::vector<int> indices = GalleryRefreshIndices(lastShown, cameraIndex, stored);
  int errors = 0, ended = 0;
  for (int i : indices) {
    int rc = 0;
    CameraImage* thumbnail = MakeThumbnail(i, &rc);
    if (!thumbnail) {
      if (++errors > 1) {
        ended = rc != 0 ? rc : RXTERR_NOMEMORY;
        break;
      }
      ShowErrorMessage(rc);
      continue;
    }
    const int item = FindItem(i);
    // A slot already listed has been written again or is being read again: its picture is replaced
    // and the output size chosen for it is kept.
    if (item < 0) {
      const int size = OutputSizeOfResolution(app_.app.settings.Resolution);
      items_.push_back({i, size});
      thumbnails.Append(thumbnail, SizeText(size));
    } else {
      // Replace hands back the earlier picture, which is freed here.
      RXT_FreeBuffer(thumbnails.Replace(item, thumbnail));
      thumbnails.SetCaption(item, SizeText(items_[static_cast<size_t>(item)].outputSize));
    }
  }
  // After an early end lastShown stays put, so the next refresh starts from the same slot;
  // thumbnails already added are then replaced, not doubled.
  if (ended == 0 && !indices.empty()) lastShown = indices.back();
  (void)RXT_FreeThumbnailBuffer();  // its image was copied
  return ended;
}

// Each step runs only if the one before returned 0: select the slot, prepare the readout, wait,
// capture. The caller owns the returned image.
CameraImage* CGalleryBuffer::ReadBufferImage(int item, const std::function<int()>& wait) {
  const int bufferIndex = BufferIndexOf(item);
  if (bufferIndex < 0) return nullptr;
  CameraHandle* camera = &app_.app.camera;
  int result = RXT_SelectBufferImage(camera, static_cast<uint16_t>(bufferIndex));
  if (result == 0) result = RXTS_PrepareImageReadout(camera);
  CameraImage* image = nullptr;
  // An empty wait function means no waiting; a nonzero return from it, such as a cancel, skips the
  // capture.
  if (result == 0) result = wait ? wait() : 0;
  if (result == 0) {
    image = RXT_CaptureDib48(
        {camera, 0, ReadoutSizeOf(OutputSizeOf(item)), app_.app.settings.RotateImage ? 180 : 0, &result});
  }
  if (image && result == 0) return image;
  // An image that came with an error code is dropped, so callers get either a complete image or
  // null.
  RXT_FreeBuffer(image);
  // A remote trigger during the readout gets its own message, and a cancel ends without one.
  if (result == RXTSENSEERR_REMOTETRIGGER)
    ShowErrorMessage(KMVERR_REMOTECONFLICT);
  else if (result != 0 && result != RXT_CANCELLED)
    ShowErrorMessage(result);
  return nullptr;
}

// Passes null through, so the result of a failed ReadBufferImage can be handed straight in. The
// raw image remains the caller's.
CameraImage* CGalleryBuffer::ConvertForOutput(CameraImage* raw) {
  if (!raw) return nullptr;
  return app_.ProcessCapture(raw, PixelFormatOfImageType(app_.app.settings.Color));
}

int CGalleryBuffer::SaveImage(CameraImage* raw, const std::string& path, HWND parent) {
  // The processed image is freed on return; raw is not freed here.
  OwnedImage processed(ConvertForOutput(raw));
  if (!processed) return 0;  // the processing has shown why
  return app_.tools.SaveAndLaunch(processed.get(), parent, path);
}

void CGalleryBuffer::ReleaseCamera() {
  const KmvSettings& s = app_.app.settings;
  // The camera leaves Rapid Fire whatever it answers: there is nothing the user could do about it.
  (void)RXT_EndRemoteCapture(&app_.app.camera);
  // Undoes the single-frame block that PrepareCamera sent, using the user's own multi-frame
  // settings.
  if (const int rc = RXT_SetMultiFrame(s.UseMultiFrame, static_cast<uint16_t>(s.NumberLiteFrame),
                                       static_cast<uint16_t>(s.NumberDarkFrame),
                                       static_cast<uint8_t>(s.DefectCorrection),
                                       static_cast<uint16_t>(s.ThresholdFactor)))
    ShowErrorMessage(rc);
  items_.clear();
}
