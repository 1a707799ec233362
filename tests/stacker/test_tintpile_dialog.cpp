// Tintpile's main dialog under Xvfb: choosing sources with scripted file dialogs, the preview in its
// three options, Create Composite (output against ImageMagick), messages, help calls, and the
// settings kept in the registry across runs, with and without the resource library.
#include <gtest/gtest.h>
#include <wx/dcclient.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "composite_builder.h"
#include "resource.h"
#include "stacker_fixtures.h"
#include "test_wx_support.h"
#include "testsupport/scripted_ui.h"
#include "testsupport/temp_dir.h"
#include "tiff_test_tools.h"
#include "tintpile_app.h"
#include "tintpile_dlg.h"
#include "winplat/framework_ids.h"
#include "winplat/module.h"
#include "winplat/paths.h"
#include "winplat/resources.h"
#include "winplat_wx/help.h"
#include "winplat_wx/modal_ui.h"
#include "winplat_wx/path_static.h"

namespace {

using stackertest::MakeSource;
using stackertest::SourceSpec;
using winplat::LoadResString;

// B, G, R of a pixel of the preview DIB (x from the left, y from the top).
struct Bgr {
  int b, g, r;
};
Bgr PreviewPixel(const std::vector<uint8_t>& dib, int x, int y) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib.data(), sizeof h);
  const size_t stride = (h.biWidth * 3 + 3) & ~3;
  const uint8_t* p = dib.data() + sizeof h + (h.biHeight - 1 - y) * stride + 3 * x;
  return {p[0], p[1], p[2]};
}

class TintpileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stackertest::HaveTools() || !tifftest::HaveTiffTools()) GTEST_SKIP() << "ImageMagick or libtiff tools missing";
    winplat::SetResourceModule(nullptr);
    winplat::SetHelpWindowsEnabled(false);
    winplat::ClearHelpCalls();
    App().imagePath = dir_.path() + "/";
    App().imagePreview = 1;
    App().previewOptions = 1;
    App().helpFile = "TPile.hlp";
  }
  void TearDown() override {
    if (dlg_) dlg_->Destroy();
  }
  CTintPileDlg* Open() {
    dlg_ = new CTintPileDlg;
    EXPECT_TRUE(dlg_->CreateModeless());
    return dlg_;
  }
  std::string Source(const std::string& name, const SourceSpec& spec) {
    std::string path = dir_.File(name);
    EXPECT_EQ(MakeSource(path, spec), "");
    return path;
  }
  void Choose(int channel, const std::string& path) {
    ui_.QueueFileName(path);
    dlg_->SendCommand(channel == 0 ? IDC_RED : channel == 1 ? IDC_GREEN : IDC_BLUE);
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv registry_{"KMV_REGISTRY", dir_.File("test.reg")};
  testsupport::ScriptedModalUi ui_;
  CTintPileDlg* dlg_ = nullptr;
};

TEST_F(TintpileDialog, ChooseSourcesPreviewAndCreate) {
  std::string red = Source("red.tif", {64, 48, 1, 8, 1});
  std::string green = Source("green.tif", {64, 48, 1, 16, 2, true, 5});
  Open();
  Choose(0, red);
  ASSERT_EQ(ui_.FileDialogCalls().size(), 1u);
  const auto& req = ui_.FileDialogCalls()[0].request;
  EXPECT_TRUE(req.open);
  EXPECT_EQ(req.defaultExt, "tif");
  EXPECT_EQ(req.fileName, "*.tif");
  EXPECT_EQ(req.flags, 0x806u);
  EXPECT_EQ(req.filter, "TIFF Files (*.tif)|*.tif||");
  EXPECT_EQ(req.initialDir, dir_.path() + "/");
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_PATH), red);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_SIZE), "64x48");
  EXPECT_EQ(dlg_->CurrentChannel(), 0);
  // Relevant channel only: red samples, green and blue zero.
  const std::string pattern = stackertest::Pattern(64, 48, 1, 8, 1);
  Bgr p = PreviewPixel(dlg_->Preview()->Dib(), 5, 7);
  EXPECT_EQ(p.r, static_cast<uint8_t>(pattern[7 * 64 + 5]));
  EXPECT_EQ(p.g, 0);
  EXPECT_EQ(p.b, 0);

  Choose(1, green);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_GREEN_SIZE), "64x48");
  EXPECT_EQ(dlg_->CurrentChannel(), 1);
  EXPECT_EQ(PreviewPixel(dlg_->Preview()->Dib(), 5, 7).r, 0);  // replaced, not merged

  std::string out = dir_.File("sub/out.tif");
  ASSERT_EQ(mkdir(dir_.File("sub").c_str(), 0700), 0);
  ui_.QueueFileName(out);
  dlg_->SendCommand(IDC_CREATE);
  ASSERT_EQ(ui_.FileDialogCalls().size(), 3u);
  EXPECT_FALSE(ui_.FileDialogCalls()[2].request.open);
  EXPECT_TRUE(ui_.Calls().empty());
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_STATUS), LoadResString(IDS_COMPOSITE_CREATED) + " " + out + ".");
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_OUTPUT_SIZE), "64x48");
  EXPECT_EQ(App().imagePath, dir_.path() + "/sub/");
  std::string expected = stackertest::MagickCombine(red, green, "", 64, 48, 16);
  ASSERT_FALSE(expected.empty());
  std::string high(expected.size() / 2, '\0');
  for (size_t i = 0; i < high.size(); ++i) high[i] = expected[2 * i + 1];
  EXPECT_EQ(tifftest::MagickPixels(out, 0, "rgb", 8), high);
}

TEST_F(TintpileDialog, CancelledFileDialogChangesNothing) {
  Open();
  dlg_->SendCommand(IDC_BLUE);  // no file queued: cancelled
  EXPECT_EQ(dlg_->Path(2), "");
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_BLUE_PATH), "");
  EXPECT_EQ(App().imagePath, dir_.path() + "/");
}

TEST_F(TintpileDialog, IncompatibleFileIsRejectedWithPreviewOn) {
  std::string lzw = Source("lzw.tif", {32, 32, 1, 8, 1, false, 0, false, "-c lzw"});
  Open();
  Choose(0, lzw);
  ASSERT_EQ(ui_.Calls().size(), 1u);
  EXPECT_EQ(ui_.Calls()[0].text, "This image file is incompatible. Please choose another file.");
  EXPECT_EQ(ui_.Calls()[0].caption, "Veldmark Tint Pile");
  EXPECT_EQ(ui_.Calls()[0].type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(dlg_->Path(0), "");
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_PATH), "");
}

TEST_F(TintpileDialog, PreviewOffAcceptsAnyFileAndTheBuildDecides) {
  std::string red = Source("red.tif", {40, 30, 1, 8, 1});
  std::string lzw = Source("lzw.tif", {32, 32, 1, 8, 1, false, 0, false, "-c lzw"});
  Open();
  Choose(0, red);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_SIZE), "40x30");
  dlg_->CheckDlgButton(IDC_PREVIEW, BST_UNCHECKED);
  dlg_->SendCommand(IDC_PREVIEW);
  EXPECT_EQ(App().imagePreview, 0);
  Choose(0, lzw);
  EXPECT_TRUE(ui_.Calls().empty());
  EXPECT_EQ(dlg_->Path(0), lzw);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_PATH), lzw);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_SIZE), "");  // not the earlier file's size
  std::string out = dir_.File("out.tif");
  ui_.QueueFileName(out);
  dlg_->SendCommand(IDC_CREATE);
  ASSERT_EQ(ui_.Calls().size(), 1u);
  // The message names the source refused.
  EXPECT_EQ(ui_.Calls()[0].text, "One or more selected source files are incompatible.\n\n" + lzw);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_STATUS), "Failed to create the composite file " + out + ".");
  EXPECT_FALSE(testsupport::FileExists(out));
}

// A file the preview refuses keeps the channel's earlier choice: its path, size and preview stay.
TEST_F(TintpileDialog, RefusedPickKeepsTheEarlierChoiceAndItsPreview) {
  std::string red = Source("red.tif", {40, 30, 1, 8, 1});
  std::string green = Source("green.tif", {40, 30, 1, 8, 2});
  std::string lzw = Source("lzw.tif", {32, 32, 1, 8, 1, false, 0, false, "-c lzw"});
  for (int option : {0, 1, 2}) {
    SCOPED_TRACE(option);
    App().previewOptions = static_cast<uint8_t>(option);
    Open();
    Choose(1, green);
    Choose(0, red);
    const std::vector<uint8_t> before = dlg_->Preview()->Dib();
    ASSERT_FALSE(before.empty());
    const size_t messages = ui_.Calls().size();
    Choose(0, lzw);
    ASSERT_EQ(ui_.Calls().size(), messages + 1);
    EXPECT_EQ(ui_.Calls().back().text, "This image file is incompatible. Please choose another file.");
    EXPECT_EQ(dlg_->Path(0), red);
    EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_PATH), red);
    EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_SIZE), "40x30");
    EXPECT_EQ(dlg_->CurrentChannel(), 0);
    EXPECT_EQ(dlg_->Preview()->Dib(), before);
    dlg_->Destroy();
    dlg_ = nullptr;
  }
}

// A failed build says what failed: the source refused (by name), the output that is one of the
// sources, or an output that could not be written; the size and preview of an earlier composite
// do not stay.
TEST_F(TintpileDialog, FailedBuildSaysWhatFailedAndShowsNoEarlierComposite) {
  std::string red = Source("red.tif", {40, 30, 1, 8, 1});
  std::string green = Source("green.tif", {40, 30, 1, 8, 2});
  std::string lzw = Source("lzw.tif", {32, 32, 1, 8, 1, false, 0, false, "-c lzw"});
  ASSERT_EQ(mkdir(dir_.File("folder.tif").c_str(), 0700), 0);
  const struct {
    const char* name;
    std::string blue;  // the blue source, chosen with the preview off
    std::string out;
    std::string message;
  } cases[] = {
      {"source refused", lzw, dir_.File("out.tif"), "One or more selected source files are incompatible.\n\n" + lzw},
      {"output is a source", "", green,
       "The composite file cannot replace one of its source files. Please choose another name.\n\n" + green},
      {"output not writable", "", dir_.File("folder.tif"),
       "The composite file could not be written. Please check that the folder can be written to and that the disk "
       "has room.\n\n" +
           dir_.File("folder.tif")},
      {"output folder missing", "", dir_.File("missing/out.tif"),
       "The composite file could not be written. Please check that the folder can be written to and that the disk "
       "has room.\n\n" +
           dir_.File("missing/out.tif")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    Choose(0, red);
    Choose(1, green);
    // A composite first: its size and preview are shown.
    ui_.QueueFileName(dir_.File("first.tif"));
    dlg_->SendCommand(IDC_CREATE);
    ASSERT_EQ(dlg_->GetDlgItemText(IDC_OUTPUT_SIZE), "40x30");
    ASSERT_NE(PreviewPixel(dlg_->Preview()->Dib(), 3, 4).r, 0);  // the composite has red and green
    if (!c.blue.empty()) {
      dlg_->CheckDlgButton(IDC_PREVIEW, BST_UNCHECKED);
      dlg_->SendCommand(IDC_PREVIEW);
      Choose(2, c.blue);
      dlg_->CheckDlgButton(IDC_PREVIEW, BST_CHECKED);
      dlg_->SendCommand(IDC_PREVIEW);
    }
    const size_t messages = ui_.Calls().size();
    ui_.QueueFileName(c.out);
    dlg_->SendCommand(IDC_CREATE);
    ASSERT_EQ(ui_.Calls().size(), messages + 1);
    EXPECT_EQ(ui_.Calls().back().text, c.message);
    EXPECT_EQ(dlg_->GetDlgItemText(IDC_STATUS), "Failed to create the composite file " + c.out + ".");
    EXPECT_EQ(dlg_->GetDlgItemText(IDC_OUTPUT_SIZE), "");
    // The preview shows the current channel's source again, not the composite: green, or nothing
    // where the current channel is the refused blue file.
    if (!c.blue.empty()) {
      EXPECT_TRUE(dlg_->Preview()->Dib().empty());
    } else {
      ASSERT_FALSE(dlg_->Preview()->Dib().empty());
      const Bgr p = PreviewPixel(dlg_->Preview()->Dib(), 3, 4);
      EXPECT_EQ(p.r, 0);
      EXPECT_EQ(p.g, static_cast<uint8_t>(stackertest::Pattern(40, 30, 1, 8, 2)[4 * 40 + 3]));
    }
    dlg_->Destroy();
    dlg_ = nullptr;
    App().imagePreview = 1;
  }
}

// Long paths are shortened in the middle: the file name stays visible, the static keeps the whole
// path.
TEST_F(TintpileDialog, LongPathsKeepTheirFileNameVisible) {
  std::string folder = dir_.path();
  for (int i = 0; i < 6; ++i) {
    folder += "/a-rather-long-folder-name-" + std::to_string(i);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  }
  const std::string red = folder + "/red-channel.tif";
  ASSERT_EQ(MakeSource(red, {40, 30, 1, 8, 1}), "");
  Open();
  Choose(0, red);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_PATH), red);
  auto* shown = dynamic_cast<winplat::PathStaticText*>(dlg_->GetDlgItem(IDC_RED_PATH));
  ASSERT_NE(shown, nullptr);
  const std::string text = shown->ShownText();
  EXPECT_LT(text.size(), red.size());
  EXPECT_EQ(text.substr(0, 5), red.substr(0, 5));
  ASSERT_GE(text.size(), std::string(".../red-channel.tif").size());
  EXPECT_EQ(text.substr(text.size() - std::string(".../red-channel.tif").size()), ".../red-channel.tif");
  wxClientDC dc(shown);
  dc.SetFont(shown->GetFont());
  EXPECT_LE(dc.GetTextExtent(wxString::FromUTF8(text)).GetWidth(), shown->GetClientSize().GetWidth());
}

TEST_F(TintpileDialog, CreateWithoutSourcesAsksNothing) {
  Open();
  dlg_->SendCommand(IDC_CREATE);
  ASSERT_EQ(ui_.Calls().size(), 1u);
  EXPECT_EQ(ui_.Calls()[0].text, "Please select at least one source file first.");
  EXPECT_TRUE(ui_.FileDialogCalls().empty());
}

TEST_F(TintpileDialog, ProgressiveModeAddsAndRemovesChannels) {
  App().previewOptions = 2;
  std::string red = Source("red.tif", {40, 30, 1, 8, 1});
  std::string green = Source("green.tif", {40, 30, 1, 8, 2});
  Open();
  Choose(0, red);
  Choose(1, green);
  const std::string r = stackertest::Pattern(40, 30, 1, 8, 1), g = stackertest::Pattern(40, 30, 1, 8, 2);
  Bgr p = PreviewPixel(dlg_->Preview()->Dib(), 3, 4);
  EXPECT_EQ(p.r, static_cast<uint8_t>(r[4 * 40 + 3]));
  EXPECT_EQ(p.g, static_cast<uint8_t>(g[4 * 40 + 3]));
  EXPECT_EQ(p.b, 0);
  dlg_->SendCommand(IDC_CLEAR_RED);
  p = PreviewPixel(dlg_->Preview()->Dib(), 3, 4);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.g, static_cast<uint8_t>(g[4 * 40 + 3]));
  EXPECT_EQ(dlg_->CurrentChannel(), 1);
  // A narrower file cuts the shown DIB to its width.
  std::string narrow = Source("narrow.tif", {20, 30, 1, 8, 3});
  Choose(2, narrow);
  BITMAPINFOHEADER h;
  std::memcpy(&h, dlg_->Preview()->Dib().data(), sizeof h);
  EXPECT_EQ(h.biWidth, 20);
}

TEST_F(TintpileDialog, OriginalImageOptionShowsTheWholeColourFile) {
  App().previewOptions = 0;
  std::string colour = Source("colour.tif", {30, 20, 3, 8, 4});
  Open();
  Choose(1, colour);
  const std::string rgb = stackertest::Pattern(30, 20, 3, 8, 4);
  Bgr p = PreviewPixel(dlg_->Preview()->Dib(), 2, 3);
  const size_t at = (3 * 30 + 2) * 3;
  EXPECT_EQ(p.r, static_cast<uint8_t>(rgb[at]));
  EXPECT_EQ(p.g, static_cast<uint8_t>(rgb[at + 1]));
  EXPECT_EQ(p.b, static_cast<uint8_t>(rgb[at + 2]));
}

TEST_F(TintpileDialog, ClearingTheOnlyChannelLeavesAnEmptyPreview) {
  std::string red = Source("red.tif", {40, 30, 1, 8, 1});
  Open();
  Choose(0, red);
  EXPECT_FALSE(dlg_->Preview()->Dib().empty());
  dlg_->SendCommand(IDC_CLEAR_RED);
  EXPECT_TRUE(dlg_->Preview()->Dib().empty());
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RED_SIZE), "");
}

TEST_F(TintpileDialog, PathClickPreviewsThatChannel) {
  std::string red = Source("red.tif", {40, 30, 1, 8, 1});
  std::string blue = Source("blue.tif", {40, 30, 1, 8, 2});
  Open();
  Choose(0, red);
  Choose(2, blue);
  EXPECT_EQ(PreviewPixel(dlg_->Preview()->Dib(), 1, 1).r, 0);
  // A click on the red path static.
  wxMouseEvent up(wxEVT_LEFT_UP);
  up.SetEventObject(dlg_->GetDlgItem(IDC_RED_PATH));
  dlg_->GetDlgItem(IDC_RED_PATH)->ProcessWindowEvent(up);
  EXPECT_EQ(dlg_->CurrentChannel(), 0);
  EXPECT_EQ(PreviewPixel(dlg_->Preview()->Dib(), 1, 1).b, 0);
  EXPECT_NE(PreviewPixel(dlg_->Preview()->Dib(), 1, 1).r + PreviewPixel(dlg_->Preview()->Dib(), 2, 1).r, 0);
}

TEST_F(TintpileDialog, OptionsDialogSetsTheOption) {
  Open();
  int seen = -2;
  wxtest::ModalDriver driver(wxtest::OfType<CPreviewOptionsDlg>(), [&seen](wxDialog* d) {
    auto* options = static_cast<CPreviewOptionsDlg*>(d);
    winplat::DataExchange dx{options, true};
    winplat::DDX_Radio(&dx, IDC_SHOW_ORIGINAL, seen);
    EXPECT_EQ(options->GetTitle(), "Preview Options");
    options->CheckRadioButton(IDC_SHOW_ORIGINAL, IDC_SHOW_RELEVANT, IDC_ADD_PROGRESSIVELY);
    options->SendCommand(IDOK);
  });
  dlg_->SendCommand(IDC_OPTIONS);
  EXPECT_TRUE(driver.Acted());
  EXPECT_EQ(seen, 1);  // the current option was shown
  EXPECT_EQ(App().previewOptions, 2);
  // Cancel keeps it.
  wxtest::ModalDriver cancel(wxtest::OfType<CPreviewOptionsDlg>(), [](wxDialog* d) {
    auto* options = static_cast<CPreviewOptionsDlg*>(d);
    options->CheckRadioButton(IDC_SHOW_ORIGINAL, IDC_SHOW_RELEVANT, IDC_SHOW_ORIGINAL);
    options->SendCommand(IDCANCEL);
  });
  dlg_->SendCommand(IDC_OPTIONS);
  EXPECT_EQ(App().previewOptions, 2);
}

TEST_F(TintpileDialog, HelpCallsWithTheirTopics) {
  Open();
  dlg_->SendHelp(dlg_->GetDlgItem(IDC_RED));
  dlg_->SendContextMenu(dlg_->GetDlgItem(IDC_CREATE), wxPoint(0, 0));
  dlg_->SendHelp(dlg_->GetDlgItem(IDC_STATUS));  // a control without a topic
  dlg_->SendHelp(nullptr);                       // the program's Help command
  const auto& calls = winplat::HelpCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].file, "TPile.hlp");
  EXPECT_EQ(calls[0].command, HELP_WM_HELP);
  EXPECT_EQ(calls[0].controlId, IDC_RED);
  EXPECT_EQ(calls[0].topic, 2u);
  EXPECT_EQ(calls[1].command, HELP_CONTEXTMENU);
  EXPECT_EQ(calls[1].topic, 5u);
  EXPECT_EQ(calls[2].topic, 0u);
  EXPECT_EQ(calls[3].command, HELP_CONTEXT);
  EXPECT_EQ(calls[3].topic, 7u);
  // With windows on, the topic is shown in the help window.
  winplat::SetHelpWindowsEnabled(true);
  dlg_->SendHelp(dlg_->GetDlgItem(IDC_PREVIEW));
  EXPECT_TRUE(winplat::HelpWindowInfo::IsOpen());
  EXPECT_EQ(winplat::HelpWindowInfo::Title(), "Preview");
  WinHelpA(nullptr, "TPile.hlp", HELP_QUIT, 0);
  EXPECT_FALSE(winplat::HelpWindowInfo::IsOpen());
}

TEST_F(TintpileDialog, AboutBoxFromTheWindowMenu) {
  Open();
  std::string caption;
  wxtest::ModalDriver driver(wxtest::OfType<CAboutDlg>(), [&caption](wxDialog* d) {
    caption = d->GetTitle().ToStdString(wxConvUTF8);
    static_cast<CAboutDlg*>(d)->SendCommand(IDOK);
  });
  dlg_->SendSysCommand(IDM_ABOUTBOX | 0x3);  // the low four bits do not count
  EXPECT_EQ(caption, "About Veldmark Tint Pile");
}

TEST_F(TintpileDialog, PreviewReductionFactorAndSmallFiles) {
  Open();
  CPreviewWnd* preview = dlg_->Preview();
  struct Case {
    uint32_t width, height;
    int factor;
    int dibWidth, dibHeight;  // 0: refused
  } const cases[] = {{1600, 1200, 4, 400, 300}, {35, 35, 1, 35, 35}, {9, 400, 1, 0, 0}, {801, 20, 2, 400, 10}};
  for (const auto& c : cases) {
    std::string path = Source("size.tif", {c.width, c.height, 1, 8, 1});
    std::vector<uint8_t> dib = preview->MakePreviewDib(path, 400, 300);
    EXPECT_EQ(preview->ReductionFactor(), c.factor) << c.width;
    int w = 0, h = 0;
    preview->GetSourceSize(&w, &h);
    EXPECT_EQ(w, static_cast<int>(c.width));
    if (c.dibWidth == 0) {
      EXPECT_TRUE(dib.empty()) << c.width;
      continue;
    }
    ASSERT_FALSE(dib.empty()) << c.width;
    BITMAPINFOHEADER hdr;
    std::memcpy(&hdr, dib.data(), sizeof hdr);
    EXPECT_EQ(hdr.biWidth, c.dibWidth);
    EXPECT_EQ(hdr.biHeight, c.dibHeight);
    EXPECT_EQ(dib.size(), sizeof hdr + ((c.dibWidth * 3 + 3) & ~3) * size_t(c.dibHeight));
    // Every factor-th pixel of every factor-th row.
    const std::string px = stackertest::Pattern(c.width, c.height, 1, 8, 1);
    EXPECT_EQ(PreviewPixel(dib, 3, 2).r, static_cast<uint8_t>(px[2 * c.factor * c.width + 3 * c.factor]));
  }
}

TEST(TintpilePreviewPaint, DrawnSizeInFloatingPoint) {
  const struct {
    int dibW, dibH, clientW, clientH, w, h;
  } cases[] = {
      {400, 300, 404, 304, 404, 303},  // a DIB narrower than the window scales up (no division by zero)
      {100, 50, 400, 300, 400, 200},  {100, 400, 400, 300, 75, 300},
      {400, 300, 400, 300, 400, 300}, {10, 10, 0, 300, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CPreviewWnd::PaintSize(c.dibW, c.dibH, c.clientW, c.clientH), wxSize(c.w, c.h))
        << c.dibW << "x" << c.dibH << " in " << c.clientW << "x" << c.clientH;
}

// ---- Whole runs of the application object ---------------------------------------------------

class TintpileRuns : public TintpileDialog {
 protected:
  // The runs look for the resource library in a program folder that holds only the build's
  // Japanese library in its language folder, whatever else the build's program folder holds (an
  // old build left the library beside the programs, where every language would load it).
  void SetUp() override {
    TintpileDialog::SetUp();
    std::filesystem::create_directories(dir_.File("program/ja"));
    std::filesystem::copy_file(testsupport::BinDir() + "/ja/TPRCV01.so", dir_.File("program/ja/TPRCV01.so"));
    winplat::SetProgramFolder(dir_.File("program"));
  }
  void TearDown() override {
    winplat::SetProgramFolder("");
    TintpileDialog::TearDown();
  }
  // The user's pictures folder.
  std::string Pictures() const { return dir_.File("pictures"); }
  testsupport::ScopedEnv pictures_{"XDG_PICTURES_DIR", dir_.File("pictures")};
  // One run: InitInstance with act() on the main dialog, which it then closes; ExitInstance.
  void Run(const std::function<void(CTintPileDlg*)>& act, const char* library = "TPRCV01.DLL") {
    App().resourceLibraryName = library;
    wxtest::ModalDriver driver(wxtest::OfType<CTintPileDlg>(), [&act](wxDialog* d) {
      auto* main = static_cast<CTintPileDlg*>(d);
      act(main);
      main->SendCommand(IDCANCEL);
    });
    EXPECT_EQ(App().InitInstance(), FALSE);
    EXPECT_EQ(App().ExitInstance(), 0);
    EXPECT_TRUE(driver.Acted());
  }
};

TEST_F(TintpileRuns, SettingsAreKeptAcrossRuns) {
  std::string red = Source("red.tif", {40, 30, 1, 8, 1});
  // First run: defaults (no registry values yet): the pictures folder, preview on, option 1.
  Run([&](CTintPileDlg* d) {
    EXPECT_EQ(App().imagePath, Pictures() + "/");
    EXPECT_EQ(d->IsDlgButtonChecked(IDC_PREVIEW), BST_CHECKED);
    EXPECT_EQ(App().previewOptions, 1);
    ui_.QueueFileName(red);
    d->SendCommand(IDC_RED);
    d->CheckDlgButton(IDC_PREVIEW, BST_UNCHECKED);
    d->SendCommand(IDC_PREVIEW);
    App().previewOptions = 2;
  });
  winplat::AppProfile profile;
  profile.SetRegistryKey("Veldmark", winplat::ProgramName());
  EXPECT_EQ(profile.GetProfileString("Settings", "Image Path"), dir_.path() + "/");
  EXPECT_EQ(profile.GetProfileInt("Settings", "ImagePreview", 7), 0u);
  EXPECT_EQ(profile.GetProfileInt("Settings", "PreviewOptions", 7), 2u);
  // Second run, in English this time: the values come back.
  App().imagePath.clear();
  testing::internal::CaptureStderr();
  Run(
      [&](CTintPileDlg* d) {
        EXPECT_EQ(d->GetTitle(), "Veldmark Tint Pile");
        EXPECT_EQ(d->GetDlgItemText(IDC_CREATE), "&Create Composite...");
        EXPECT_EQ(App().imagePath, dir_.path() + "/");
        EXPECT_EQ(d->IsDlgButtonChecked(IDC_PREVIEW), BST_UNCHECKED);
        EXPECT_EQ(App().previewOptions, 2);
      },
      "TPRCV01_missing.DLL");
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("TPRCV01"), std::string::npos);  // silent
}

// The language of the resource libraries for the life of the object (LC_ALL and LC_MESSAGES
// unset, LANG as given).
struct ScopedLanguage {
  explicit ScopedLanguage(const char* language)
      : all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt), lang("LANG", language) {}
  testsupport::ScopedEnv all, messages, lang;
};

// The file dialogs start in the user's pictures folder on the first run, and where the stored
// folder is the program folder (which an install leaves read-only, and which earlier runs stored
// without the user choosing it); a folder the user chose stays.
TEST_F(TintpileRuns, FileDialogsStartInThePicturesFolderNeverInTheProgramFolder) {
  std::string red = Source("red.tif", {40, 30, 1, 8, 1});
  winplat::AppProfile profile;
  profile.SetRegistryKey("Veldmark", winplat::ProgramName());
  const std::string program = winplat::ProgramFolder();
  const std::string chosen = dir_.File("chosen/");
  const struct {
    std::optional<std::string> stored;  // nullopt: no value
    std::string start;
  } cases[] = {{std::nullopt, Pictures() + "/"},   {"", Pictures() + "/"},
               {program, Pictures() + "/"},        {program + "/", Pictures() + "/"},
               {program + "//", Pictures() + "/"}, {chosen, chosen}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    std::filesystem::remove(dir_.File("test.reg"));
    if (c.stored) {
      ASSERT_TRUE(profile.WriteProfileString("Settings", "Image Path", *c.stored));
    }
    const size_t before = ui_.FileDialogCalls().size();
    Run([&](CTintPileDlg* d) {
      ui_.QueueFileName(red);
      d->SendCommand(IDC_RED);
      d->SendCommand(IDC_CREATE);  // Cancel
    });
    ASSERT_EQ(ui_.FileDialogCalls().size(), before + 2);
    EXPECT_EQ(ui_.FileDialogCalls()[before].request.initialDir, c.start);
    // The second dialog starts where the first chose its file.
    EXPECT_EQ(ui_.FileDialogCalls()[before + 1].request.initialDir, dir_.path() + "/");
  }
  // A run that chooses nothing keeps the pictures folder for the next.
  std::filesystem::remove(dir_.File("test.reg"));
  Run([](CTintPileDlg*) {});
  EXPECT_EQ(profile.GetProfileString("Settings", "Image Path"), Pictures() + "/");
}

// The file dialogs' titles come from the resource library as the rest of the program's texts.
TEST_F(TintpileRuns, FileDialogTitlesInTheResourceLibrarysLanguage) {
  std::string red = Source("red.tif", {40, 30, 1, 8, 1});
  for (const char* lang : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(lang);
    ScopedLanguage language(lang);
    const size_t before = ui_.FileDialogCalls().size();
    std::vector<std::string> titles;
    Run([&](CTintPileDlg* d) {
      ui_.QueueFileName(red);
      d->SendCommand(IDC_RED);
      d->SendCommand(IDC_CREATE);  // Cancel
      for (size_t i = before; i < ui_.FileDialogCalls().size(); ++i)
        titles.push_back(winplat::FileDialogTitle(ui_.FileDialogCalls()[i].request));
    });
    const bool japanese = std::string(lang).rfind("ja", 0) == 0;
    EXPECT_EQ(titles,
              (std::vector<std::string>{japanese ? "開く" : "Open", japanese ? "名前を付けて保存" : "Save As"}));
  }
}

TEST_F(TintpileRuns, ResourceLibraryGivesTheJapaneseTexts) {
  ScopedLanguage japanese("ja_JP.UTF-8");
  Run([&](CTintPileDlg* d) {
    EXPECT_NE(winplat::ResourceModule(), GetModuleHandleA(nullptr));
    EXPECT_EQ(d->GetDlgItemText(IDC_CREATE), "合成画像の作成(&C)...");
    d->SendCommand(IDC_CREATE);
  });
  ASSERT_EQ(ui_.Calls().size(), 1u);
  EXPECT_EQ(ui_.Calls()[0].text, "先にソースファイルを少なくとも一つ選択してください。");
  EXPECT_EQ(winplat::ResourceModule(), GetModuleHandleA(nullptr));  // freed at exit
}

TEST_F(TintpileRuns, OtherLanguagesKeepTheProgramsOwnTexts) {
  for (const char* lang : {"en_GB.UTF-8", "de_DE.UTF-8", "C.UTF-8"}) {
    ScopedLanguage other(lang);
    Run([&](CTintPileDlg* d) {
      EXPECT_EQ(winplat::ResourceModule(), GetModuleHandleA(nullptr)) << lang;
      EXPECT_EQ(d->GetDlgItemText(IDC_CREATE), "&Create Composite...") << lang;
    });
  }
}

TEST(TintpileResourceLibrary, KeepsTheRegistryNamesAndHoldsNoCode) {
  ScopedLanguage japanese("ja_JP.UTF-8");
  HMODULE ja = LoadLibraryA("TPRCV01.DLL");
  ASSERT_NE(ja, nullptr);
  char buf[256];
  for (UINT id : {IDS_SETTINGS_SECTION, IDS_IMAGE_PATH, IDS_IMAGE_PREVIEW, IDS_PREVIEW_OPTIONS, IDS_REGISTRY_KEY}) {
    ASSERT_GT(LoadStringA(ja, id, buf, sizeof buf), 0) << id;
    EXPECT_EQ(std::string(buf), LoadResString(id)) << id;
  }
  const KmvResourceDirectory* tables = winplat::ModuleResources(ja);
  ASSERT_NE(tables, nullptr);
  EXPECT_EQ(tables->stringCount, winplat::ModuleResources(nullptr)->stringCount);
  EXPECT_EQ(tables->dialogCount, 3u);
  std::string out;
  ASSERT_EQ(testsupport::RunCommand({"nm", "-D", "--defined-only", testsupport::BinDir() + "/ja/TPRCV01.so"}, &out), 0);
  EXPECT_EQ(out.find(" T "), std::string::npos) << out;  // no code
  FreeLibrary(ja);
}

// Every topic the program asks for, through its control table and its Help command, opens in the
// help window in English and, with the resource library, in Japanese; both helps carry the same
// topics. F1 on a control outside the table opens the contents, saying that it has no topic.
TEST_F(TintpileDialog, EveryTopicOfTheTableOpensInEnglishAndInJapanese) {
  using Info = winplat::HelpWindowInfo;
  winplat::SetHelpWindowsEnabled(true);
  std::vector<DWORD> topics[2];
  std::vector<std::string> texts[2];
  for (int l = 0; l < 2; ++l) {
    std::optional<ScopedLanguage> japanese;
    HMODULE library = nullptr;
    if (l == 1) {
      japanese.emplace("ja_JP.UTF-8");
      library = LoadLibraryA("TPRCV01.DLL");
      ASSERT_NE(library, nullptr);
    }
    winplat::SetResourceModule(library);
    Open();
    for (const DWORD* ids = CTintPileDlg::kHelpIds; ids[0]; ids += 2) {
      SCOPED_TRACE(ids[0]);
      dlg_->SendHelp(dlg_->GetDlgItem(static_cast<int>(ids[0])));
      EXPECT_EQ(Info::Topic(), ids[1]);
      EXPECT_FALSE(Info::Text().empty());
    }
    dlg_->SendHelp(nullptr);
    EXPECT_EQ(Info::Topic(), CTintPileDlg::kHelpContents);
    dlg_->SendHelp(dlg_->GetDlgItem(IDC_OPTIONS));
    EXPECT_EQ(Info::Topic(), 0u);
    EXPECT_EQ(Info::Note(), winplat::PlatformText(KMV_IDS_HELP_NO_TOPIC));
    topics[l] = winplat::HelpTopics(App().helpFile);
    for (DWORD topic : topics[l]) texts[l].push_back(winplat::HelpTopicText(App().helpFile, topic));
    WinHelpA(nullptr, nullptr, HELP_QUIT, 0);
    dlg_->Destroy();
    dlg_ = nullptr;
    winplat::SetResourceModule(nullptr);
    if (library) FreeLibrary(library);
  }
  EXPECT_EQ(topics[0], topics[1]);
  ASSERT_EQ(texts[0].size(), texts[1].size());
  for (size_t i = 0; i < texts[0].size(); ++i) EXPECT_NE(texts[0][i], texts[1][i]) << topics[0][i];
}

}  // namespace
