// The Thumbnail Gallery under Xvfb on a simulated camera whose remote button is pressed from
// another process (kmvsim-button), opened by Rapid Fire as the user opens it: thumbnails in order
// with their sizes, the caption, the thumbnails' menu, the buffer going round its capacity, an error
// in the middle, several pictures saved as numbered files at each output size (read back with
// ImageMagick), and what closing leaves: the main window usable, remote capture armed again.
#include <wx/menu.h>

#include <string>
#include <vector>

#include "camera/models.h"
#include "camera/remote.h"
#include "kmv2/thumb_gallery_dlg.h"
#include "kmv2_window_test.h"
#include "kmvsim/remote.h"
#include "test_wx_support.h"
#include "testsupport/temp_dir.h"
#include "winplat_wx/menu.h"
#include "winplat_wx/modeless.h"

namespace {

using kmv2test::Kmv2WindowTest;
using testsupport::FileExists;
using testsupport::RunCommand;

class Gallery : public Kmv2WindowTest {
 protected:
  void SetUp() override {
    Kmv2WindowTest::SetUp();
    Cameras("KMV 2K");
    Start();
    S().ActiveViewfinder = 0;
    S().RemoteCapture = 1;
    S().Resolution = 2;  // new thumbnails at quarter size
    S().UseMultiFrame = 0;
    OpenMain();
    ASSERT_TRUE(main_->IsPolling());
  }
  CThumbGalleryDlg* OpenGallery() {
    Panel()->SendCommand(IDC_RAPID_FIRE);
    return app_.galleryDlg;
  }
  // Presses of the camera's button from another process, then one poll of the gallery.
  void Press(CThumbGalleryDlg* g, int times) {
    const std::string tool = testsupport::BinDir() + "/kmvsim-button";
    ASSERT_EQ(RunCommand({tool, "--state", sim_.StateFolder(), "--count", std::to_string(times)}), 0);
    ASSERT_TRUE(g->FireTimer(CThumbGalleryDlg::kPollTimer));
  }
  // The buffer images the items show.
  static std::vector<int> Items(CThumbGalleryDlg* g) {
    std::vector<int> out;
    for (int i = 0; i < g->Buffer().ItemCount(); ++i) out.push_back(g->Buffer().BufferIndexOf(i));
    return out;
  }
  static std::string Identify(const std::string& path) {
    std::string out;
    RunCommand({"identify", "-format", "%m %w %h", path}, &out);
    return out;
  }
  static std::vector<std::string> MenuTexts(wxMenu* menu) {
    std::vector<std::string> out;
    for (wxMenuItem* item : menu->GetMenuItems())
      if (!item->IsSeparator()) out.push_back(item->GetItemLabel().utf8_string());
    return out;
  }
};

TEST_F(Gallery, PressesFillTheGalleryInOrder) {
  CThumbGalleryDlg* g = OpenGallery();
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(main_->IsPolling());
  EXPECT_FALSE(main_->IsEnabled());  // the main window waits while the gallery is open
  EXPECT_TRUE(g->IsPollingOn());
  EXPECT_EQ(g->GetTitle(), "Thumbnail Gallery: 0 images in camera buffer");
  EXPECT_TRUE(kmvsim::BufferOf(sim_.At(0, 2)).armed);
  Press(g, 3);
  EXPECT_EQ(Items(g), (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(g->Thumbnails()->Count(), 3);
  const std::string quarter = g->Buffer().SizeText(kOutputQuarter);
  EXPECT_EQ(g->Thumbnails()->Caption(0), quarter);
  EXPECT_EQ(g->GetTitle(), "Thumbnail Gallery: 3 image(s) in camera buffer - of a possible 20");
  // A poll without a press changes nothing.
  ASSERT_TRUE(g->FireTimer(CThumbGalleryDlg::kPollTimer));
  EXPECT_EQ(g->Thumbnails()->Count(), 3);
  Press(g, 2);
  EXPECT_EQ(Items(g), (std::vector<int>{0, 1, 2, 3, 4}));
  wxtest::SaveScreenshot(g, "kmv2_gallery");
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());

  // The thumbnails' menu: no Transfer; Enhance while one is chosen (disabled until the Enhance
  // window exists), none for several; the sizes named by the sizes they give.
  g->Thumbnails()->ClickItem(1);
  std::unique_ptr<wxMenu> menu(g->BuildThumbMenu(1));
  ASSERT_TRUE(menu);
  EXPECT_FALSE(winplat::HasMenuItem(menu.get(), ID_THUMB_TRANSFER));
  ASSERT_TRUE(winplat::HasMenuItem(menu.get(), ID_THUMB_ENHANCE));
  EXPECT_TRUE(menu->FindItem(winplat::WxCommandId(ID_THUMB_ENHANCE))->IsEnabled());
  EXPECT_EQ(winplat::GetMenuItemText(menu.get(), ID_THUMB_SIZE_FULL), g->Buffer().SizeText(kOutputFull));
  EXPECT_TRUE(menu->FindItem(winplat::WxCommandId(ID_THUMB_SIZE_QUARTER))->IsChecked());
  g->Thumbnails()->ClickItem(3, true);
  menu.reset(g->BuildThumbMenu(3));
  EXPECT_FALSE(winplat::HasMenuItem(menu.get(), ID_THUMB_ENHANCE));
  // A size for both chosen thumbnails.
  g->SendCommand(ID_THUMB_SIZE_HALF);
  EXPECT_EQ(g->Buffer().OutputSizeOf(1), kOutputHalf);
  EXPECT_EQ(g->Buffer().OutputSizeOf(3), kOutputHalf);
  EXPECT_EQ(g->Buffer().OutputSizeOf(2), kOutputQuarter);
  EXPECT_EQ(g->Thumbnails()->Caption(3), g->Buffer().SizeText(kOutputHalf));
}

TEST_F(Gallery, BufferGoingRoundItsCapacityAndAnErrorInTheMiddle) {
  kmvsim::SetBufferCapacity(sim_.At(0, 2), 4);
  CThumbGalleryDlg* g = OpenGallery();
  ASSERT_NE(g, nullptr);
  Press(g, 3);
  EXPECT_EQ(Items(g), (std::vector<int>{0, 1, 2}));
  // Three more: image 3, then images 0 and 1 written again; their items show the new pictures.
  auto* before = g->Thumbnails()->ItemImage(0);
  Press(g, 3);
  EXPECT_EQ(Items(g), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_NE(g->Thumbnails()->ItemImage(0), before);
  EXPECT_EQ(g->GetTitle(), "Thumbnail Gallery: 4 image(s) in camera buffer - of a possible 4");
  // A thumbnail that cannot be read is skipped with one message; the others keep their images.
  sim_.At(0, 2).InjectSenseFor({0x28, 0x00, 0x00, 0x00, 0x00, 0x02}, 1, 4, 0x44);  // READ 00h/02, a thumbnail
  Press(g, 2);
  EXPECT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Items(g), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(g->Thumbnails()->Count(), 4);
}

TEST_F(Gallery, SavesSeveralAsNumberedFilesAtTheirSizes) {
  CThumbGalleryDlg* g = OpenGallery();
  ASSERT_NE(g, nullptr);
  Press(g, 3);
  ASSERT_EQ(g->Thumbnails()->Count(), 3);
  // Full, half and quarter: one each.
  for (int item = 0; item < 3; ++item) {
    g->Thumbnails()->ClickItem(item);
    g->SendCommand(static_cast<int>(item == 0 ? ID_THUMB_SIZE_FULL : item == 1 ? ID_THUMB_SIZE_HALF : ID_THUMB_SIZE_QUARTER));
  }
  g->Thumbnails()->ClickItem(0);
  g->Thumbnails()->ClickItem(2, false, true);
  ASSERT_EQ(g->Thumbnails()->SelectedCount(), 3);
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.path() + "/img0.tif", "taken");
  app_.store.ThumbnailFileExt = "img";
  app_.store.ThumbnailBase = "TIF";
  env_.Ui().QueueMultiFileSave({dir.path(), 1, "img"});
  g->SendCommand(ID_THUMB_SAVE);
  ASSERT_EQ(env_.Ui().MultiFileSaveCalls().size(), 1u);
  EXPECT_EQ(env_.Ui().MultiFileSaveCalls()[0].title, "Multiple File Save");
  const int full = RXT_GetMaxImageWidth(Camera()->modelType, 1), height = full * 3 / 4;
  // img0 was there: the numbers go on from 1.
  EXPECT_EQ(testsupport::ReadFile(dir.path() + "/img0.tif"), "taken");
  EXPECT_EQ(Identify(dir.path() + "/img1.tif"), "TIFF " + std::to_string(full) + " " + std::to_string(height));
  EXPECT_EQ(Identify(dir.path() + "/img2.tif"),
            "TIFF " + std::to_string(full / 2) + " " + std::to_string(height / 2));
  EXPECT_EQ(Identify(dir.path() + "/img3.tif"),
            "TIFF " + std::to_string(full / 4) + " " + std::to_string(height / 4));
  EXPECT_EQ(app_.store.ThumbnailFilePath, dir.path());
  EXPECT_EQ(app_.store.ThumbnailBase, "tif");
  EXPECT_TRUE(g->IsPollingOn());  // polling again after the save
  EXPECT_TRUE(Texts().empty()) << ::testing::PrintToString(Texts());
}

TEST_F(Gallery, ClosingGivesTheMainWindowBackAndArmsTheRemote) {
  CThumbGalleryDlg* g = OpenGallery();
  ASSERT_NE(g, nullptr);
  Press(g, 2);
  // A second Rapid Fire while it is open leaves it as it is.
  EXPECT_EQ(OpenGallery(), g);
  EXPECT_EQ(winplat::OwnerDisable::Count(main_), 1);
  sim_.ClearLog();
  g->SendCommand(ID_GALLERY_EXIT);
  EXPECT_EQ(app_.galleryDlg, nullptr);
  EXPECT_TRUE(main_->IsEnabled());
  // Remote capture was ended, then the main window's trigger poll armed it again.
  bool ended = false;
  for (const kmv2test::Sent& c : Commands()) ended = ended || (c.cdb.size() > 0 && c.cdb[0] == 0xCD);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(main_->IsPolling());
  // The gallery remembers what it showed: a new gallery shows only what comes next.
  g = OpenGallery();
  ASSERT_NE(g, nullptr);
  Press(g, 1);
  EXPECT_EQ(Items(g), (std::vector<int>{2}));
  // The close box closes it as Exit does.
  g->Close();
  EXPECT_EQ(app_.galleryDlg, nullptr);
  EXPECT_TRUE(main_->IsEnabled());
}

}  // namespace
