// The thumbnail gallery without its window, on a simulated camera whose remote button is pressed:
// which buffer images a refresh brings up to date (wraps included), thumbnails added in order, an
// error in the middle of a pass, the buffer going round its capacity, full images read back at each
// output size from the image the item shows, and the camera's end of Rapid Fire.
#include <string>
#include <vector>

#include "app_object_test.h"
#include "camera/exposure.h"
#include "camera/models.h"
#include "camera/remote.h"
#include "camera/result.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2/gallery_buffer.h"
#include "kmvsim/remote.h"
#include "testsupport/temp_dir.h"

namespace {

using apptest::AppObjectTest;
using testsupport::WriteFile;

TEST(GalleryIndices, WhichImagesARefreshBringsUpToDate) {
  const struct {
    int lastShown, cameraIndex, stored;
    std::vector<int> indices;
  } cases[] = {
      {-1, 0, 0, {}},                              // nothing stored
      {-1, 3, 3, {0, 1, 2}},                       // the first images
      {4, 7, 7, {5, 6}},                           // two new ones
      {19, 3, 20, {0, 1, 2}},                      // wrapped at the end of the buffer
      {17, 3, 20, {18, 19, 0, 1, 2}},              // wrapped in the middle of the new images
      {19, 0, 20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {5, 1, 1, {0}},                              // a buffer emptied since (the camera started again)
      {5, 5, 20, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GalleryRefreshIndices(c.lastShown, c.cameraIndex, c.stored), c.indices)
        << c.lastShown << " " << c.cameraIndex << " " << c.stored;
}

TEST(GalleryIndices, WhenAPollAsksForARefresh) {
  const struct {
    int lastShown, cameraIndex, capacity;
    bool needed;
  } cases[] = {
      {19, 0, 20, false},  // the buffer's last image was shown and nothing came
      {-1, 0, 20, false},  // empty
      {4, 5, 20, false},
      {4, 7, 20, true},
      {19, 3, 20, true},
      {-1, 2, 20, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GalleryNeedsRefresh(c.lastShown, c.cameraIndex, c.capacity), c.needed)
        << c.lastShown << " " << c.cameraIndex << " " << c.capacity;
}

TEST(GalleryIndices, OutputSizesAndReadoutSizes) {
  EXPECT_EQ(OutputSizeOfResolution(0), kOutputHalf);
  EXPECT_EQ(OutputSizeOfResolution(1), kOutputFull);
  EXPECT_EQ(OutputSizeOfResolution(2), kOutputQuarter);
  EXPECT_EQ(ReadoutSizeOf(kOutputFull), 1);
  EXPECT_EQ(ReadoutSizeOf(kOutputHalf), 0);
  EXPECT_EQ(ReadoutSizeOf(kOutputQuarter), 2);
}

TEST(GalleryIndices, NumberedNamesSkipFilesThatExist) {
  testsupport::TempDir dir;
  const std::string base = dir.path() + "/img";
  WriteFile(base + "0.TIF", "x");
  WriteFile(base + "2.TIF", "x");
  int counter = 0;
  EXPECT_EQ(NextFreeNumberedName(base, "TIF", &counter), base + "1.TIF");
  EXPECT_EQ(counter, 1);
  counter = 2;
  EXPECT_EQ(NextFreeNumberedName(base, "TIF", &counter), base + "3.TIF");
}

// The thumbnail control as the refresh uses it, recorded.
class RecordedThumbnails : public GalleryThumbnails {
 public:
  ~RecordedThumbnails() override {
    for (CameraImage* image : images) RXT_FreeBuffer(image);
  }
  void Append(CameraImage* image, const std::string& caption) override {
    images.push_back(image);
    captions.push_back(caption);
    log.push_back("append");
  }
  CameraImage* Replace(int item, CameraImage* image) override {
    CameraImage* old = images.at(static_cast<size_t>(item));
    images[static_cast<size_t>(item)] = image;
    log.push_back("replace " + std::to_string(item));
    return old;
  }
  void SetCaption(int item, const std::string& caption) override {
    captions.at(static_cast<size_t>(item)) = caption;
  }
  std::vector<CameraImage*> images;
  std::vector<std::string> captions;
  std::vector<std::string> log;
};

class GalleryOnCamera : public AppObjectTest {
 protected:
  void SetUp() override {
    Cameras("KMV 2K");
    Start();
    ASSERT_EQ(core_.SendExposure(), 1);  // as the main window has done
    sim_.ClearLog();
    ASSERT_EQ(gallery_.PrepareCamera(), 0) << sim_.Trace();
    sim_.ClearLog();
  }
  void Press(int times) {
    for (int i = 0; i < times; ++i) kmvsim::PressRemoteButton(sim_.At(0, 2));
  }
  // The buffer images the camera was asked to select (SEND 80h/02), in order.
  std::vector<int> Selected() {
    std::vector<int> out;
    for (const kmvsim::LogEntry& e : sim_.CommandsTo())
      if (e.cdb.size() >= 10 && e.cdb[0] == 0x2A && e.cdb[2] == 0x80 && e.cdb[5] == 0x02 && e.dataOut.size() >= 2)
        out.push_back(e.dataOut[0] << 8 | e.dataOut[1]);
    return out;
  }
  std::vector<int> Items() {
    std::vector<int> out;
    for (int i = 0; i < gallery_.ItemCount(); ++i) out.push_back(gallery_.BufferIndexOf(i));
    return out;
  }
  // What a full-size capture of the whole frame measures.
  void FullSize(int* width, int* height) {
    *width = RXT_GetMaxImageWidth(Camera()->modelType, 1);
    *height = *width * 3 / 4;
  }

  CGalleryBuffer gallery_{core_};
  RecordedThumbnails thumbnails_;
};

TEST_F(GalleryOnCamera, PressesBecomeThumbnailsInOrder) {
  EXPECT_FALSE(gallery_.Poll());  // nothing yet
  Press(3);
  ASSERT_TRUE(gallery_.Poll());
  EXPECT_EQ(gallery_.Refresh(thumbnails_), 0);
  EXPECT_EQ(gallery_.stored, 3);
  EXPECT_EQ(gallery_.capacity, kmvsim::kDefaultBufferCapacity);
  EXPECT_EQ(Items(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(gallery_.lastShown, 2);
  ASSERT_EQ(thumbnails_.images.size(), 3u);
  for (CameraImage* t : thumbnails_.images) {
    EXPECT_EQ(t->biBitCount, 24);
    EXPECT_LE(t->biWidth, RXT_THUMBNAIL_MAX);
    EXPECT_LE(t->biHeight, RXT_THUMBNAIL_MAX);
  }
  // New items start at the image size of the Resolution setting (full by default).
  int w = 0, h = 0;
  FullSize(&w, &h);
  EXPECT_EQ(thumbnails_.captions[0], std::to_string(w) + " x " + std::to_string(h));
  EXPECT_FALSE(gallery_.Poll());  // up to date
  Press(1);
  ASSERT_TRUE(gallery_.Poll());
  sim_.ClearLog();
  EXPECT_EQ(gallery_.Refresh(thumbnails_), 0);
  EXPECT_EQ(Selected(), (std::vector<int>{3}));
  EXPECT_EQ(thumbnails_.log, (std::vector<std::string>{"append", "append", "append", "append"}));
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(GalleryOnCamera, NewItemsTakeTheResolutionsSize) {
  s_.Resolution = 2;
  Press(1);
  ASSERT_TRUE(gallery_.Poll());
  ASSERT_EQ(gallery_.Refresh(thumbnails_), 0);
  EXPECT_EQ(gallery_.OutputSizeOf(0), kOutputQuarter);
  int w = 0, h = 0;
  FullSize(&w, &h);
  EXPECT_EQ(thumbnails_.captions[0], std::to_string(w / 4) + " x " + std::to_string(h / 4));
  gallery_.SetOutputSize(thumbnails_, 0, kOutputHalf);
  EXPECT_EQ(thumbnails_.captions[0], std::to_string(w / 2) + " x " + std::to_string(h / 2));
}

// READ 00h/02: the thumbnail's data.
const std::vector<uint8_t> kThumbnailRead = {0x28, 0x00, 0x00, 0x00, 0x00, 0x02};

TEST_F(GalleryOnCamera, AnImageSkippedAfterAnErrorShiftsNoItem) {
  Press(3);
  ASSERT_TRUE(gallery_.Poll());
  sim_.At(0, 2).InjectSenseFor(kThumbnailRead, 1, 0x04, 0x44);  // the first image's thumbnail
  EXPECT_EQ(gallery_.Refresh(thumbnails_), 0);
  EXPECT_EQ(Texts().size(), 1u);  // the first error of a pass is shown
  EXPECT_EQ(Items(), (std::vector<int>{1, 2}));
  EXPECT_EQ(gallery_.lastShown, 2);
  // The first item reads back the image it shows.
  sim_.ClearLog();
  apptest::ImagePtr image(gallery_.ReadBufferImage(0, [] { return 0; }));
  ASSERT_TRUE(image);
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
}

TEST_F(GalleryOnCamera, ASecondErrorEndsThePassAndTheNextTriesAgain) {
  Press(3);
  ASSERT_TRUE(gallery_.Poll());
  sim_.At(0, 2).InjectSenseFor(kThumbnailRead, 2, 0x04, 0x44);
  EXPECT_NE(gallery_.Refresh(thumbnails_), 0);
  EXPECT_EQ(Texts().size(), 1u);  // the second one silently
  EXPECT_EQ(gallery_.lastShown, -1);
  EXPECT_EQ(Items(), (std::vector<int>{}));
  ASSERT_TRUE(gallery_.Poll());
  EXPECT_EQ(gallery_.Refresh(thumbnails_), 0);
  EXPECT_EQ(Items(), (std::vector<int>{0, 1, 2}));
}

TEST_F(GalleryOnCamera, ABufferThatWrapsReplacesTheItemsOfTheImagesItRewrote) {
  kmvsim::SetBufferCapacity(sim_.At(0, 2), 4);
  Press(3);
  ASSERT_TRUE(gallery_.Poll());
  ASSERT_EQ(gallery_.Refresh(thumbnails_), 0);
  EXPECT_EQ(gallery_.capacity, 4);
  std::vector<CameraImage*> before = thumbnails_.images;
  // Three more: slots 3, 0 and 1; the camera's index is now 2.
  Press(3);
  ASSERT_TRUE(gallery_.Poll());
  sim_.ClearLog();
  thumbnails_.log.clear();
  ASSERT_EQ(gallery_.Refresh(thumbnails_), 0);
  EXPECT_EQ(Selected(), (std::vector<int>{3, 0, 1}));
  EXPECT_EQ(thumbnails_.log, (std::vector<std::string>{"append", "replace 0", "replace 1"}));
  EXPECT_EQ(Items(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_NE(thumbnails_.images[0], before[0]);
  EXPECT_EQ(thumbnails_.images[2], before[2]);
  EXPECT_EQ(gallery_.lastShown, 1);
  // Round the buffer once more between two polls: every image the camera wrote is refreshed.
  Press(3);  // slots 2, 3, 0
  ASSERT_TRUE(gallery_.Poll());
  sim_.ClearLog();
  ASSERT_EQ(gallery_.Refresh(thumbnails_), 0);
  EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 0}));
  EXPECT_EQ(gallery_.ItemCount(), 4);
}

TEST_F(GalleryOnCamera, ReadsBackTheImageOfTheItemAtItsOutputSize) {
  Press(3);
  ASSERT_TRUE(gallery_.Poll());
  ASSERT_EQ(gallery_.Refresh(thumbnails_), 0);
  int w = 0, h = 0;
  FullSize(&w, &h);
  const struct {
    int item, size, width, height;
  } cases[] = {{2, kOutputFull, w, h}, {0, kOutputHalf, w / 2, h / 2}, {1, kOutputQuarter, w / 4, h / 4}};
  for (const auto& c : cases) {
    gallery_.SetOutputSize(thumbnails_, c.item, c.size);
    sim_.ClearLog();
    int waits = 0;
    apptest::ImagePtr image(gallery_.ReadBufferImage(c.item, [&] {
      ++waits;
      return 0;
    }));
    ASSERT_TRUE(image) << ::testing::PrintToString(Texts());
    EXPECT_EQ(image->biWidth, c.width);
    EXPECT_EQ(image->biHeight, c.height);
    EXPECT_EQ(image->biBitCount, 48);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(Selected(), (std::vector<int>{c.item}));
  }
  // A wait that does not end normally reads nothing and says nothing.
  EXPECT_EQ(gallery_.ReadBufferImage(0, [] { return RXT_CANCELLED; }), nullptr);
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(GalleryOnCamera, TheTriggerPressedDuringAReadoutIsTheRemoteConflict) {
  Press(1);
  ASSERT_TRUE(gallery_.Poll());
  ASSERT_EQ(gallery_.Refresh(thumbnails_), 0);
  // The readout's first image read answers with the remote trigger.
  sim_.At(0, 2).InjectSenseFor({0x28, 0x00, 0x00}, 1, 0x0B, 0x48);
  EXPECT_EQ(gallery_.ReadBufferImage(0, [] { return 0; }), nullptr);
  EXPECT_EQ(Texts(), (std::vector<std::string>{ErrorMessageText(KMVERR_REMOTECONFLICT)}));
}

TEST_F(GalleryOnCamera, ReleaseEndsRemoteCaptureAndRestoresTheMultiFrameBlock) {
  s_.UseMultiFrame = 1;
  s_.NumberLiteFrame = 4;
  s_.NumberDarkFrame = 2;
  gallery_.ReleaseCamera();
  bool ended = false;
  for (const kmvsim::LogEntry& e : sim_.CommandsTo()) ended |= !e.cdb.empty() && e.cdb[0] == 0xCD;
  EXPECT_TRUE(ended);
  EXPECT_FALSE(kmvsim::BufferOf(sim_.At(0, 2)).armed);
  EXPECT_EQ(RXT_CurrentMultiFrame().lightFrames, 4);
  EXPECT_EQ(RXT_CurrentMultiFrame().darkFrames, 2);
}

}  // namespace
