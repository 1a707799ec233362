// Printing through the modal seam's print dialog into a PostScript file: device capabilities, the
// document and page calls, the picture's place on the page (measured by Ghostscript).
#include <gtest/gtest.h>
#include <wx/cmndata.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_wx_support.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/temp_dir.h"
#include "winplat_wx/modal_ui.h"
#include "winplat_wx/print.h"

namespace {

// A bottom-up 24-bit DIB of w x h whose top-left pixel is red and all others blue.
std::vector<unsigned char> Dib(int w, int h, BITMAPINFO* info) {
  std::memset(info, 0, sizeof *info);
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = w;
  info->bmiHeader.biHeight = h;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 24;
  const int stride = (w * 3 + 3) / 4 * 4;
  std::vector<unsigned char> bits(static_cast<size_t>(stride) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = bits.data() + static_cast<size_t>(h - 1 - y) * stride + x * 3;  // row y from the top
      const bool corner = x == 0 && y == 0;
      p[0] = corner ? 0 : 255;  // B
      p[2] = corner ? 255 : 0;  // R
    }
  return bits;
}

// The bounding box Ghostscript finds on the first page: x0, y0, x1, y1 in points.
std::vector<int> BoundingBox(const std::string& file) {
  std::string out, err;
  EXPECT_EQ(testsupport::RunCommand({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=bbox", file}, &out, &err),
            0)
      << err;
  std::vector<int> box(4, -1);
  const size_t at = err.find("%%BoundingBox:");
  if (at != std::string::npos)
    std::sscanf(err.c_str() + at, "%%%%BoundingBox: %d %d %d %d", &box[0], &box[1], &box[2], &box[3]);
  return box;
}

TEST(WxPrint, APictureAcrossThePageWidthInAPostScriptFile) {
  testsupport::TempDir dir;
  testsupport::ScriptedModalUi ui;
  ui.QueuePrintFile(dir.File("page.ps"));
  winplat::PrintSetup setup;
  ASSERT_EQ(winplat::CurrentModalUi().PrintDialog(nullptr, &setup), IDOK);
  HDC dc = winplat::CreatePrinterDC(setup);
  ASSERT_NE(dc, nullptr);
  const int W = GetDeviceCaps(dc, HORZRES), H = GetDeviceCaps(dc, VERTRES);
  const int mmW = GetDeviceCaps(dc, HORZSIZE), mmH = GetDeviceCaps(dc, VERTSIZE);
  EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT);
  EXPECT_EQ(W, mmW * 300 * 10 / 254);  // 300 dots per inch, square pixels
  EXPECT_EQ(H, mmH * 300 * 10 / 254);
  BITMAPINFO info;
  const std::vector<unsigned char> bits = Dib(40, 30, &info);
  const DOCINFOA doc{sizeof(DOCINFOA), "KMV - Untitled", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), COLORONCOLOR);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, W, W * 30 / 40, 0, 0, 40, 30, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 30);
  ASSERT_GT(EndPage(dc), 0);
  // What the page holds: the whole picture, top row first, at its place.
  const auto pages = winplat::PrintedPages(dc);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 1u);
  EXPECT_EQ(pages[0][0].place, wxRect(0, 0, W, W * 30 / 40));
  EXPECT_EQ(pages[0][0].image.GetRed(0, 0), 255);
  EXPECT_EQ(pages[0][0].image.GetBlue(39, 29), 255);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  ASSERT_TRUE(testsupport::FileExists(dir.File("page.ps")));
  EXPECT_EQ(testsupport::ReadFile(dir.File("page.ps")).rfind("%!PS-Adobe", 0), 0u);
  // The picture fills the page's width from its top edge, in proportion.
  const double pt = 72.0 / 25.4;
  const std::vector<int> box = BoundingBox(dir.File("page.ps"));
  EXPECT_NEAR(box[0], 0, 2);
  EXPECT_NEAR(box[2], mmW * pt, 2);
  EXPECT_NEAR(box[3], mmH * pt, 2);
  EXPECT_NEAR(box[3] - box[1], mmW * pt * 30 / 40, 3);
}

TEST(WxPrint, CallsOutOfOrderFailAndCancelPrintsNothing) {
  testsupport::TempDir dir;
  testsupport::ScriptedModalUi ui;
  winplat::PrintSetup setup;
  EXPECT_EQ(winplat::CurrentModalUi().PrintDialog(nullptr, &setup), IDCANCEL);  // nothing queued: cancelled
  EXPECT_EQ(ui.PrintDialogCount(), 1);
  EXPECT_EQ(winplat::CreatePrinterDC(setup), nullptr);
  setup.outputFile = dir.File("out.ps");
  HDC dc = winplat::CreatePrinterDC(setup);
  ASSERT_NE(dc, nullptr);
  BITMAPINFO info;
  const std::vector<unsigned char> bits = Dib(4, 3, &info);
  EXPECT_EQ(StartPage(dc), SP_ERROR);  // no document
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 3, 0, 0, 4, 3, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 0);
  const DOCINFOA doc{sizeof(DOCINFOA), "doc", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(dc, &doc), 0);
  EXPECT_EQ(StartDocA(dc, &doc), SP_ERROR);  // one at a time
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);  // the page is still open
  // A part of a bottom-up picture: its rows count from the bottom.
  EXPECT_EQ(StretchDIBits(dc, 10, 20, 2, 1, 0, 2, 2, 1, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(winplat::PrintedPages(dc)[0][0].image.GetRed(0, 0), 255);  // the top row
  EXPECT_EQ(AbortDoc(dc), 1);
  EXPECT_FALSE(testsupport::FileExists(dir.File("out.ps")));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(nullptr));
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
}

// Keys typed into whatever window has the keyboard, one every 1.5 s for as long as the test waits:
// the toolkit's print dialog is no wx window that a test could reach otherwise, and a key typed
// before it has the keyboard is lost. However late the dialog comes (a busy machine), a key follows.
class KeyPresser : public wxTimer {
 public:
  explicit KeyPresser(int key) : key_(key) { Start(100); }
  void Notify() override {
    if (++ticks_ % 15 == 0) wxUIActionSimulator().Char(key_);
  }

 private:
  int key_;
  int ticks_ = 0;
};

// The test's own folder (GTK prints to a file there) and the real modal interface.
class InFolderWithTheRealDialogs {
 public:
  explicit InFolderWithTheRealDialogs(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
    previous_ = winplat::SetModalUi(&real_);
  }
  ~InFolderWithTheRealDialogs() {
    winplat::SetModalUi(previous_);
    std::filesystem::current_path(before_);
  }

 private:
  std::filesystem::path before_;
  winplat::WxModalUi real_;
  winplat::ModalUi* previous_ = nullptr;
};

// GTK's print dialog belongs to the printing itself (on its own it answers Cancel whatever the
// user pressed): the modal interface's print dialog answers at once, and the toolkit's dialog
// comes up when the document ends. Cancel there prints nothing and is no failure; Print prints
// the page (here to the printer "Print to File", which writes output.pdf in the current folder).
TEST(WxPrint, TheToolkitsDialogComesUpWhenTheDocumentEnds) {
  testsupport::TempDir dir;
  InFolderWithTheRealDialogs real(dir.path());
  winplat::PrintSetup setup;
  ASSERT_EQ(winplat::CurrentModalUi().PrintDialog(nullptr, &setup), IDOK);
  EXPECT_TRUE(setup.askWhenPrinting);
  auto before = std::make_shared<wxPrintData>();
  before->SetPrinterName("Print to File");  // the printer chosen the time before
  setup.printer = before;
  BITMAPINFO info;
  const std::vector<unsigned char> bits = Dib(40, 30, &info);
  const DOCINFOA doc{sizeof(DOCINFOA), "KMV - Untitled", nullptr, nullptr, 0};
  for (int key : {WXK_ESCAPE, WXK_RETURN}) {
    SCOPED_TRACE(key == WXK_ESCAPE ? "Cancel" : "Print");
    HDC dc = winplat::CreatePrinterDC(setup);
    ASSERT_NE(dc, nullptr);
    ASSERT_GT(StartDocA(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    const int W = GetDeviceCaps(dc, HORZRES);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, W, W * 30 / 40, 0, 0, 40, 30, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 30);
    ASSERT_GT(EndPage(dc), 0);
    KeyPresser presser(key);
    EXPECT_GT(EndDoc(dc), 0);
    presser.Stop();
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(testsupport::FileExists(dir.File("output.pdf")), key == WXK_RETURN);
  }
  ASSERT_TRUE(testsupport::FileExists(dir.File("output.pdf")));
  EXPECT_EQ(testsupport::ReadFile(dir.File("output.pdf")).rfind("%PDF", 0), 0u);
  // The picture across the printable width of the page.
  const std::vector<int> box = BoundingBox(dir.File("output.pdf"));
  EXPECT_GT(box[2] - box[0], 400) << box[0] << " " << box[2];
}

}  // namespace
