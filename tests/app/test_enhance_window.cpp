// The Enhance window under Xvfb on simulated cameras: Capture && Enhance opens it over the
// disabled main window; each slider's release sends its parameters to the image-processing library
// and changes the preview; undo, defaults and reset; the eye droppers on the painted picture; Save
// with the label and the micron marker (read back by ImageMagick); the closing question; printing
// into a PostScript file (its bounding box from Ghostscript); the zoom viewer; the Histogram window.
#include <wx/app.h>
#include <wx/ctrlsub.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camera/models.h"
#include "kmv2/about_dlg.h"
#include "kmv2/app_codes.h"
#include "kmv2/enhance_dlg.h"
#include "kmv2/error_message.h"
#include "kmv2/full_image_frame.h"
#include "kmv2/histogram_dlg.h"
#include "kmv2/micron_marker.h"
#include "kmv2/micron_marker_dlg.h"
#include "kmv2/objective_calibrations.h"
#include "kmv2/settings_set_dlg.h"
#include "kmv2/viewer_geometry.h"
#include "kmv2_window_test.h"
#include "test_wx_support.h"
#include "testsupport/temp_dir.h"
#include "winplat/module.h"
#include "winplat/resources.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/print.h"
#include "winplat_wx/toolbar.h"

namespace {

using kmv2test::Kmv2WindowTest;
using testsupport::FileExists;
using testsupport::RunCommand;

// The image-processing library's parameters as the window sends them, passed on to the library.
struct ParamSpy {
  static inline ipRxtSetParamProc real = nullptr;
  static inline std::vector<float> exposure;
  static inline SharpenBlock sharpen{};
  static inline std::vector<float> curves;
  static void SetParam(uint16_t id, const void* data) {
    const auto* f = static_cast<const float*>(data);
    if (id == IPRXT_EXPOSURE) exposure.assign(f, f + 3);
    if (id == IPRXT_SHARPEN) std::memcpy(&sharpen, data, sizeof sharpen);
    if (id == IPRXT_TONE_CURVES) curves.assign(f, f + 768);
    real(id, data);
  }
};

// Bytes of an image file as ImageMagick decodes them: R, G, B samples of depth bits, top row first.
std::vector<uint16_t> Decode(const std::string& path, int depth, int* width = nullptr, int* height = nullptr) {
  std::string out, err;
  if (width && height) {
    std::string size;
    RunCommand({"identify", "-format", "%w %h", path}, &size);
    std::sscanf(size.c_str(), "%d %d", width, height);
  }
  EXPECT_EQ(RunCommand({"convert", path, "-endian", "MSB", "-depth", std::to_string(depth), "rgb:-"}, &out, &err), 0)
      << err;
  std::vector<uint16_t> samples;
  if (depth == 8) {
    for (unsigned char c : out) samples.push_back(c);
  } else {
    for (size_t i = 0; i + 1 < out.size(); i += 2)
      samples.push_back(static_cast<uint16_t>((static_cast<unsigned char>(out[i]) << 8) | static_cast<unsigned char>(out[i + 1])));
  }
  return samples;
}

class EnhanceWindow : public Kmv2WindowTest {
 protected:
  void SetUp() override {
    Kmv2WindowTest::SetUp();
    ParamSpy::exposure.clear();
    ParamSpy::curves.clear();
  }
  void TearDown() override {
    if (app_.enhanceDlg) {
      app_.enhanceDlg->SetModified(0);
      app_.enhanceDlg->DestroyWindow();
    }
    Kmv2WindowTest::TearDown();
  }
  // The program up to its main window, with the settings the test wants; a quarter-size capture
  // (400 x 300) unless said otherwise.
  void Open(const std::function<void(KmvSettings&)>& settings = {}) {
    Cameras("KMV 2K");
    app_.ReadStartupSettings();
    S().Resolution = 2;
    S().ShutterSpeedIdx = 3;
    S().ActiveViewfinder = 0;
    if (settings) settings(S());
    ASSERT_EQ(app_.LoadImageProcessing(), 0);
    ParamSpy::real = app_.imageProcessing.SetParam;
    app_.imageProcessing.SetParam = &ParamSpy::SetParam;
    ASSERT_EQ(app_.StartCamera(), 1);
    OpenMain();
  }
  // Capture && Enhance, as the user presses it.
  CEnhanceDlg* CaptureAndEnhance() {
    Panel()->SendCommand(IDC_CAPTURE_ENHANCE);
    return app_.enhanceDlg;
  }
  // Capture && Enhance, then View full image: the zoom viewer over the Enhance window (null when
  // either did not open).
  CFullImageFrame* OpenViewer() {
    Open();
    CEnhanceDlg* dlg = CaptureAndEnhance();
    if (!dlg) return nullptr;
    dlg->SendCommand(ID_VIEW_FULL_IMAGE);
    return app_.fullImageFrame;
  }
  // A slider dragged to a position and let go.
  void Release(CEnhanceDlg* dlg, int id, int position) {
    dynamic_cast<winplat::SliderCtrl*>(dlg->GetDlgItem(id))->SetPos(position);
    dlg->SendScroll(id, SB_THUMBTRACK, position);
    dlg->SendScroll(id, SB_ENDSCROLL, position);
  }
  static std::vector<uint8_t> Bytes(const CameraImage* image) {
    const uint8_t* p = DibPixels(image);
    return std::vector<uint8_t>(p, p + RXT_DibStride(image) * RXT_DibRows(image));
  }
  // KMV.cal with the calibrations given.
  void WriteCalibrations(const std::vector<std::pair<std::string, float>>& entries) {
    std::string text;
    char first[16];
    std::snprintf(first, sizeof first, "%-8d\n", static_cast<int>(entries.size()));
    text = first;
    for (const auto& [name, ppu] : entries) text += CObjectiveCalibrations::FormatEntry(name, ppu, "micron");
    testsupport::WriteFile(env_.SettingsFolder() + "KMV.cal", text);
    app_.app.calibrations.loaded = false;
  }
  std::string File(const std::string& name) const { return env_.Documents() + "/" + name; }
  // Whether a control of the top-level window has the keyboard.
  static bool HasKeyboard(wxWindow* top) {
    wxWindow* focus = wxWindow::FindFocus();
    return focus && wxGetTopLevelParent(focus) == top;
  }
  // An Enhance window with its Histogram window open, which has taken the keyboard from it.
  CEnhanceDlg* EnhanceUnderItsHistogram() {
    Open();
    CEnhanceDlg* dlg = CaptureAndEnhance();
    if (!dlg) return nullptr;
    wxtest::WaitFor([&] { return HasKeyboard(dlg); });
    dlg->SendCommand(ID_ENHANCE_HISTOGRAM);
    wxtest::WaitFor([&] { return !HasKeyboard(dlg); });
    return app_.histogramDlg ? dlg : nullptr;
  }
};

TEST_F(EnhanceWindow, CaptureOpensItOverTheDisabledMainWindowAndCloseGivesItBack) {
  Open();
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(dlg->IsShown());
  EXPECT_FALSE(main_->IsEnabled());
  EXPECT_FALSE(Panel()->GetDlgItem(IDC_CAPTURE_ENHANCE)->IsEnabled());
  ASSERT_NE(dlg->CapturedImage(), nullptr);
  EXPECT_EQ(RXT_DibWidth(dlg->CapturedImage()), 400u);
  // A 400-pixel capture is previewed whole; the preview is what the Histogram window follows.
  EXPECT_EQ(dlg->PreviewFactor(), 1);
  ASSERT_NE(dlg->DisplayCopy(), nullptr);
  EXPECT_EQ(RXT_DibWidth(dlg->DisplayCopy()), 400u);
  EXPECT_EQ(dlg->DisplayCopy()->biBitCount, 24);
  EXPECT_EQ(app_.histogramImage, dlg->DisplayCopy());
  EXPECT_EQ(app_.helpContext, 10020);
  // The Tab key stops only where the focus shows: not on the picture or the step squares.
  EXPECT_EQ(wxtest::UnmarkedTabStops(dlg), std::vector<std::string>{});
  // Transfer to an application is the data source's: greyed here, and its command does nothing.
  EXPECT_EQ(winplat::GetToolbarButtonState(dlg->GetToolBar(), ID_TRANSFER), TBSTATE_INDETERMINATE);
  dlg->SetModified(1);
  dlg->SendCommand(ID_TRANSFER);
  EXPECT_EQ(dlg->Modified(), 1);
  dlg->SetModified(0);
  // Nothing changed: Close asks nothing.
  dlg->SendCommand(IDC_ENHANCE_CLOSE);
  EXPECT_EQ(app_.enhanceDlg, nullptr);
  EXPECT_TRUE(env_.Ui().Calls().empty());
  EXPECT_TRUE(main_->IsEnabled());
  EXPECT_TRUE(Panel()->GetDlgItem(IDC_CAPTURE_ENHANCE)->IsEnabled());
  EXPECT_EQ(app_.histogramImage, nullptr);
  EXPECT_EQ(app_.helpContext, 10010);
}

TEST_F(EnhanceWindow, EachSliderReleaseSendsItsParameterAndChangesThePreview) {
  Open();
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  struct Case {
    int id, position, index;
    const char* text;
  };
  const Case cases[] = {
      {IDC_BRIGHTNESS_SLIDER, 80, kAdjBrightness, "80 %"}, {IDC_RED_SLIDER, 75, kAdjRed, "50"},
      {IDC_GREEN_SLIDER, 20, kAdjGreen, "-60"},           {IDC_BLUE_SLIDER, 60, kAdjBlue, "20"},
      {IDC_DARK_SLIDER, 70, kAdjDarkLevels, "70 %"},      {IDC_GAMMA_SLIDER, 30, kAdjGamma, "30 %"},
      {IDC_SHARPNESS_SLIDER, 50, kAdjSharpness, "50 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::vector<uint8_t> before = Bytes(dlg->DisplayCopy());
    const std::vector<float> curvesBefore = ParamSpy::curves;
    Release(dlg, c.id, c.position);
    const AdjustmentIndexSet& now = dlg->Adjustments().current;
    EXPECT_EQ(now.index[c.index], c.position);
    EXPECT_EQ(dlg->GetDlgItemText(c.id == IDC_RED_SLIDER     ? IDC_RED_VALUE
                                  : c.id == IDC_GREEN_SLIDER ? IDC_GREEN_VALUE
                                  : c.id == IDC_BLUE_SLIDER  ? IDC_BLUE_VALUE
                                  : c.id == IDC_DARK_SLIDER  ? IDC_DARK_VALUE
                                  : c.id == IDC_GAMMA_SLIDER ? IDC_GAMMA_VALUE
                                  : c.id == IDC_SHARPNESS_SLIDER ? IDC_SHARPNESS_VALUE
                                                                 : IDC_BRIGHTNESS_VALUE),
              c.text);
    // What the library received: exposure = brightness + colour stops, the sharpening level, the
    // tone curves of the offsets and gammas.
    ASSERT_EQ(ParamSpy::exposure.size(), 3u);
    const float brightness = 0.04f * now.index[kAdjBrightness] - 2.0f;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(ParamSpy::exposure[k], brightness + 0.0266f * now.index[kAdjRed + k] - 1.33f, 1e-4) << k;
    if (c.id == IDC_SHARPNESS_SLIDER) {
      EXPECT_EQ(ParamSpy::sharpen.level, 8);
    }
    if (c.id == IDC_DARK_SLIDER || c.id == IDC_GAMMA_SLIDER) {
      EXPECT_NE(ParamSpy::curves, curvesBefore);
    }
    if (c.id == IDC_GAMMA_SLIDER) {
      ToneInputs t{};
      SliderToToneGamma(c.position, &t);
      EXPECT_EQ(now.index[kAdjToneGamma], static_cast<int>(t.gamma[0] * 10000.0f));
    }
    EXPECT_NE(Bytes(dlg->DisplayCopy()), before);
  }
  EXPECT_EQ(dlg->Modified(), 1);
}

TEST_F(EnhanceWindow, UndoDefaultsAndResetRestoreTheirIndexSets) {
  Open([](KmvSettings& s) {
    s.CaptureType = 1;  // the settings as they are
    s.BrightnessIdx = 60;
    s.GammaIdx = 40;
  });
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  const AdjustmentIndexSet initial = dlg->Adjustments().current;
  EXPECT_EQ(initial.index[kAdjBrightness], 60);
  // Undo with nothing modified does nothing.
  dlg->SendCommand(ID_UNDO);
  EXPECT_EQ(dlg->Adjustments().current, initial);
  Release(dlg, IDC_BRIGHTNESS_SLIDER, 90);
  Release(dlg, IDC_GAMMA_SLIDER, 70);
  AdjustmentIndexSet afterBrightness = initial;
  afterBrightness.index[kAdjBrightness] = 90;
  dlg->SendCommand(ID_UNDO);
  EXPECT_EQ(dlg->Adjustments().current, afterBrightness);
  dlg->SendCommand(ID_UNDO);  // twice is once
  EXPECT_EQ(dlg->Adjustments().current, afterBrightness);
  EXPECT_EQ(dynamic_cast<winplat::SliderCtrl*>(dlg->GetDlgItem(IDC_GAMMA_SLIDER))->GetPos(), 40);
  // Restore Defaults: the neutral set, sharpness 10 on this model.
  dlg->SendCommand(ID_RESTORE_ADJUSTMENTS);
  const AdjustmentIndexSet defaults = {{50, 50, 10, 50, 50, 50, 50, 0, 10000}};
  EXPECT_EQ(dlg->Adjustments().current, defaults);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_SHARPNESS_VALUE), "10 %");
  // Reset Initial: the set the window opened with.
  dlg->SendCommand(ID_RESET_INITIAL);
  EXPECT_EQ(dlg->Adjustments().current, initial);
  EXPECT_EQ(dynamic_cast<winplat::SliderCtrl*>(dlg->GetDlgItem(IDC_BRIGHTNESS_SLIDER))->GetPos(), 60);
}

TEST_F(EnhanceWindow, EyeDroppersPickThePaintedColourAndAskWhenItLooksWrong) {
  Open();
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  CEnhanceImageWnd* picture = dlg->PictureWindow();
  ASSERT_NE(picture, nullptr);
  wxTheApp->ProcessPendingEvents();
  const wxPoint point(picture->PictureRect().width / 2, picture->PictureRect().height / 2);
  COLORREF colour = 0;
  ASSERT_TRUE(picture->ColourAt(point, &colour));
  // No dropper armed: a click picks nothing.
  picture->MouseDown(point);
  picture->MouseUp(point);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_ENHANCE_STATUS), "");

  struct Case {
    int command, mode;
    int answer;  // to the question, when the picked colour brings one
  };
  for (Case c : {Case{ID_GREY_DROPPER, kDropperGrey, 0}, Case{ID_WHITE_DROPPER, kDropperWhite, IDYES},
                 Case{ID_BLACK_DROPPER, kDropperBlack, IDNO}}) {
    SCOPED_TRACE(c.mode);
    // The colour as the earlier droppers left it: a white pick of a dark colour and a black pick
    // of a bright one ask first.
    ASSERT_TRUE(picture->ColourAt(point, &colour));
    const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    const bool dark = r < 128 || g < 128 || b < 128, bright = r > 128 || g > 128 || b > 128;
    if ((c.mode == kDropperWhite && !dark) || (c.mode == kDropperBlack && !bright)) c.answer = 0;
    CEnhanceAdjustments expected = dlg->Adjustments();
    const bool applies = c.answer != IDNO;
    if (applies) (void)expected.ApplyEyeDropper(c.mode, colour);
    const size_t questions = env_.Ui().Calls().size();
    if (c.answer) env_.Ui().QueueAnswer(c.answer);
    dlg->SendCommand(c.command);
    EXPECT_EQ(dlg->DropperMode(), c.mode);
    picture->MouseDown(point);
    char status[64];
    std::snprintf(status, sizeof status, "R = %d, G = %d, B = %d", static_cast<int>(colour & 0xFF),
                  static_cast<int>((colour >> 8) & 0xFF), static_cast<int>((colour >> 16) & 0xFF));
    EXPECT_EQ(dlg->GetDlgItemText(IDC_ENHANCE_STATUS), status);
    picture->MouseUp(point);
    EXPECT_EQ(env_.Ui().Calls().size(), questions + (c.answer ? 1 : 0));
    EXPECT_EQ(dlg->Adjustments().current, expected.current);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(dlg->Adjustments().params.colorStops[k], expected.params.colorStops[k]);
      EXPECT_FLOAT_EQ(dlg->Adjustments().params.tone.offset[k], expected.params.tone.offset[k]);
    }
    if (applies) {
      EXPECT_EQ(dlg->DropperMode(), kDropperNone);
    }
    dlg->SetDropperMode(kDropperNone);
  }
}

class EnhanceSave : public EnhanceWindow {
 protected:
  void SetUp() override {
    EnhanceWindow::SetUp();
    if (!testsupport::HaveTool("convert") || !testsupport::HaveTool("identify")) GTEST_SKIP() << "ImageMagick missing";
  }
  // Saves the window's image under name (answering the save dialog).
  int Save(CEnhanceDlg* dlg, const std::string& name) {
    env_.Ui().QueueFileName(File(name));
    return dlg->SaveImage();
  }
};

TEST_F(EnhanceSave, LabelAndMarkerAreDrawnIntoTheBottomRightCornerOfTheSavedFile) {
  struct Case {
    int imageType;
    const char* name;
    int depth;
  };
  for (const Case& c : {Case{1, ".bmp", 8}, Case{0, ".tif", 16}}) {
    SCOPED_TRACE(c.name);
    Open([&](KmvSettings& s) {
      s.Color = c.imageType;
      s.MicronMarkerIndex = -1;
    });
    WriteCalibrations({{"Objective 10x", 2.0f}, {"Objective 40x", 8.0f}});
    CEnhanceDlg* dlg = CaptureAndEnhance();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(Save(dlg, std::string("plain") + c.name), 1);
    EXPECT_EQ(dlg->Modified(), 0);
    dlg->CheckDlgButton(IDC_MICRON_MARKER, BST_CHECKED);
    dlg->SendCommand(IDC_MICRON_MARKER);
    ASSERT_EQ(dlg->MarkerOn(), 1);
    auto* list = dynamic_cast<wxItemContainer*>(dlg->GetDlgItem(IDC_MARKER_LIST));
    ASSERT_EQ(list->GetCount(), 3u);  // two calibrations and the dialog's item
    EXPECT_TRUE(dlg->GetDlgItem(IDC_MARKER_LIST)->IsShown());
    dlg->SetDlgItemText(IDC_LABEL, "Sample 7");
    dlg->SendCommand(IDC_LABEL, EN_CHANGE);
    ASSERT_EQ(Save(dlg, std::string("marked") + c.name), 1);

    int w = 0, h = 0;
    const std::vector<uint16_t> plain = Decode(File(std::string("plain") + c.name), c.depth, &w, &h);
    const std::vector<uint16_t> marked = Decode(File(std::string("marked") + c.name), c.depth);
    ASSERT_EQ(w, 400);
    ASSERT_EQ(h, 300);
    ASSERT_EQ(plain.size(), marked.size());
    // The box: as high as the image width calls for, at the bottom-right corner.
    const int model = app_.app.camera.modelType;
    const int full = RXT_GetMaxImageWidth(model, 1);
    const int boxHeight = MarkerBoxHeight(w, full);
    MarkerGeometry geometry{full, RXT_GetMaxImageWidth(model, 0), 1.0f};
    uint16_t length = 0;
    std::string scale;
    ChooseMarkerScale(2.0f, "micron", w, geometry, &length, &scale);
    ASSERT_GT(length, 0);
    const int white = c.depth == 8 ? 255 : 65280;
    int left = w, changedAbove = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          const size_t i = (static_cast<size_t>(y) * w + x) * 3 + k;
          if (marked[i] == plain[i]) continue;
          if (y < h - boxHeight) ++changedAbove;
          left = std::min(left, x);
          // Darkened to three quarters (black of the box) or replaced by the white of text and bar.
          // (the box's black is 0 or, beside the text, 1)
          const int darker = c.depth == 8 ? (3 * plain[i]) >> 2 : (3 * plain[i]) / 4;
          const int darker1 = c.depth == 8 ? (3 * plain[i] + 3) >> 2 : (3 * plain[i] + 768) / 4;
          const bool grey = marked[(static_cast<size_t>(y) * w + x) * 3] == marked[(static_cast<size_t>(y) * w + x) * 3 + 1];
          EXPECT_TRUE(std::abs(marked[i] - darker) <= 1 || std::abs(marked[i] - darker1) <= 1 ||
                      (grey && marked[i] % (c.depth == 8 ? 1 : 256) == 0))
              << x << "," << y << " " << plain[i] << " -> " << marked[i];
        }
    EXPECT_EQ(changedAbove, 0);
    EXPECT_LT(left, w - length);  // the box holds the bar and the label
    // The bar: a white run of its length across the box's middle row.
    int run = 0, best = 0, top = 0, bottom = 0;
    MarkerBarRows(boxHeight, MarkerPenWidth(w, full), &top, &bottom);
    const int middle = h - boxHeight + top;
    for (int x = 0; x < w; ++x) {
      const uint16_t v = marked[(static_cast<size_t>(middle) * w + x) * 3];
      run = v == white ? run + 1 : 0;
      best = std::max(best, run);
    }
    EXPECT_NEAR(best, length, 2);
    dlg->SetModified(0);
    dlg->DestroyWindow();
    CloseMain();
    app_.StopCamera();
  }
}

TEST_F(EnhanceSave, ABoxTallerThanALowImageIsCutToIt) {
  Open();
  WriteCalibrations({{"Objective 10x", 2.0f}});
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  dlg->CheckDlgButton(IDC_MICRON_MARKER, BST_CHECKED);
  dlg->SendCommand(IDC_MICRON_MARKER);
  for (unsigned bits : {8u, 16u, 24u, 48u}) {
    SCOPED_TRACE(bits);
    // 400 x 6 with a guard row of known bytes behind it: the box (20 rows) must stay inside.
    apptest::ImagePtr image(apptest::NewImage(400, 6, bits));
    ASSERT_NE(image, nullptr);
    std::memset(DibPixels(image.get()), 100, RXT_DibStride(image.get()) * 6);
    dlg->DrawMarkerAndLabel(image.get(), "Low", "micron", 2.0f);
    const uint8_t* p = DibPixels(image.get());
    int changed = 0;
    for (size_t i = 0; i < RXT_DibStride(image.get()) * 6; ++i) changed += p[i] != 100;
    EXPECT_GT(changed, 0);
  }
}

TEST_F(EnhanceWindow, ClosingAsksToSaveAndKeepsTheImageWhenTheSaveDoesNotHappen) {
  struct Case {
    const char* what;
    int answer;
    bool fileName;  // the save dialog gets a name
    bool closed;
  };
  for (const Case& c : {Case{"No", IDNO, false, true}, Case{"Yes", IDYES, true, true},
                        Case{"Yes, save cancelled", IDYES, false, false}, Case{"Cancel", IDCANCEL, false, false}}) {
    SCOPED_TRACE(c.what);
    Open();
    CEnhanceDlg* dlg = CaptureAndEnhance();
    ASSERT_NE(dlg, nullptr);
    Release(dlg, IDC_BRIGHTNESS_SLIDER, 70);
    const CameraImage* image = dlg->CapturedImage();
    env_.Ui().QueueAnswer(c.answer);
    const std::string file = File(std::string("closing") + std::to_string(c.answer) + (c.fileName ? "a" : "b") + ".bmp");
    if (c.fileName) env_.Ui().QueueFileName(file);
    dlg->SendCommand(IDC_ENHANCE_CLOSE);
    EXPECT_EQ(Texts().back(), winplat::LoadResString(IDS_CLOSE_ENHANCE_QUESTION));
    EXPECT_EQ(app_.enhanceDlg == nullptr, c.closed);
    EXPECT_EQ(FileExists(file), c.fileName);
    EXPECT_EQ(main_->IsEnabled(), c.closed);
    if (!c.closed) {
      EXPECT_EQ(dlg->CapturedImage(), image);
      EXPECT_EQ(dlg->Modified(), 1);
      dlg->SetModified(0);
      dlg->DestroyWindow();
    }
    CloseMain();
    app_.StopCamera();
  }
}

// The program's Exit with an Enhance window open: a changed picture gets the window's own closing
// question first (Cancel keeps both windows); the main window that goes takes the Enhance window,
// its zoom viewer and its Histogram window with it, and leaves no record of them behind.
TEST_F(EnhanceWindow, ExitWithTheWindowOpenAsksForAChangedPictureAndClosesItFirst) {
  struct Case {
    const char* what;
    bool modified;
    int answer;  // 0: no question
    bool exits;
  };
  for (const Case& c : {Case{"unchanged", false, 0, true}, Case{"changed, No", true, IDNO, true},
                        Case{"changed, Cancel", true, IDCANCEL, false}}) {
    SCOPED_TRACE(c.what);
    Open();
    CEnhanceDlg* dlg = CaptureAndEnhance();
    ASSERT_NE(dlg, nullptr) << ::testing::PrintToString(Texts());
    if (c.modified) Release(dlg, IDC_BRIGHTNESS_SLIDER, 70);
    dlg->SendCommand(ID_VIEW_FULL_IMAGE);
    ASSERT_NE(app_.fullImageFrame, nullptr);
    const size_t before = Texts().size();
    if (c.answer) env_.Ui().QueueAnswer(c.answer);
    main_->SendCommand(ID_APP_EXIT);
    const std::vector<std::string> texts = Texts();
    if (c.answer) {
      ASSERT_EQ(texts.size(), before + 1);
      EXPECT_EQ(texts.back(), winplat::LoadResString(IDS_CLOSE_ENHANCE_QUESTION));
    } else {
      EXPECT_EQ(texts.size(), before);
    }
    EXPECT_EQ(main_->IsDestroying(), c.exits);
    if (c.exits) {
      EXPECT_EQ(app_.enhanceDlg, nullptr);
      EXPECT_EQ(app_.fullImageFrame, nullptr);
      EXPECT_EQ(app_.mainDlg, nullptr);
      EXPECT_EQ(app_.histogramImage, nullptr);
    } else {
      EXPECT_EQ(app_.enhanceDlg, dlg);
      EXPECT_EQ(dlg->Modified(), 1);
      EXPECT_FALSE(main_->IsEnabled());
      // The main window goes all the same (the toolkit's end): the Enhance window goes first.
      main_->DestroyWindow();
      EXPECT_EQ(app_.enhanceDlg, nullptr);
      EXPECT_EQ(app_.fullImageFrame, nullptr);
    }
    main_ = nullptr;
    wxTheApp->ProcessPendingEvents();
    app_.StopCamera();
  }
}

// Whether w holds the keyboard of its window: GTK keeps a focus widget per window, also while
// another window is the active one (as on a test display without a window manager).
bool HoldsTheKeyboardOfItsWindow(wxWindow* w) {
  using GetFocus = void* (*)(void*);
  using IsAncestor = int (*)(void*, void*);
  auto getFocus = reinterpret_cast<GetFocus>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
  auto isAncestor = reinterpret_cast<IsAncestor>(dlsym(RTLD_DEFAULT, "gtk_widget_is_ancestor"));
  if (!w || !getFocus || !isAncestor) return false;
  void* focus = getFocus(wxGetTopLevelParent(w)->GetHandle());
  return focus && (focus == w->GetHandle() || isAncestor(focus, w->GetHandle()));
}

// The Micron Marker dialog starts with the keyboard on its list, its first tab stop: Enter then
// presses Close, the default button. (It had started on Delete, so that Enter deleted the chosen
// calibration.)
TEST_F(EnhanceWindow, TheMicronMarkerDialogStartsOnItsList) {
  Open();
  WriteCalibrations({{"Objective 10x", 2.0f}, {"Objective 40x", 8.0f}});
  const std::string calibrations = testsupport::ReadFile(env_.SettingsFolder() + "KMV.cal");
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  dlg->CheckDlgButton(IDC_MICRON_MARKER, BST_CHECKED);
  dlg->SendCommand(IDC_MICRON_MARKER);
  auto* markers = dynamic_cast<wxItemContainer*>(dlg->GetDlgItem(IDC_MARKER_LIST));
  ASSERT_EQ(markers->GetCount(), 3u);  // two calibrations and the dialog's item
  wxtest::ModalDriver driver(wxtest::OfType<CMicronMarkerDlg>(), [&](wxDialog* d) {
    auto* markerDlg = static_cast<CMicronMarkerDlg*>(d);
    EXPECT_TRUE(HoldsTheKeyboardOfItsWindow(markerDlg->GetDlgItem(IDC_CALIBRATION_LIST)));
    EXPECT_FALSE(HoldsTheKeyboardOfItsWindow(markerDlg->GetDlgItem(IDC_DELETE_CALIBRATION)));
    markerDlg->SendCommand(IDC_CLOSE_MARKERS);
  });
  markers->SetSelection(2);
  dlg->SendCommand(IDC_MARKER_LIST, CBN_SELCHANGE);
  EXPECT_TRUE(driver.Acted());
  EXPECT_EQ(testsupport::ReadFile(env_.SettingsFolder() + "KMV.cal"), calibrations);
}

TEST_F(EnhanceWindow, PrintPutsTheImageAcrossThePageWidthOfOnePage) {
  if (!testsupport::HaveTool("gs")) GTEST_SKIP() << "Ghostscript missing";
  Open();
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  testsupport::TempDir dir;
  env_.Ui().QueuePrintFile(dir.File("page.ps"));
  dlg->SendCommand(ID_PRINT_IMAGE);
  ASSERT_TRUE(FileExists(dir.File("page.ps"))) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(Texts().empty());
  std::string out, err;
  ASSERT_EQ(RunCommand({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=bbox", dir.File("page.ps")}, &out, &err),
            0);
  int pages = 0;
  for (size_t at = err.find("%%BoundingBox:"); at != std::string::npos; at = err.find("%%BoundingBox:", at + 1)) ++pages;
  EXPECT_EQ(pages, 1);
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  std::sscanf(err.c_str() + err.find("%%BoundingBox:"), "%%%%BoundingBox: %d %d %d %d", &x0, &y0, &x1, &y1);
  // The device: 300 dots per inch over the paper; the geometry of the page for a 400 x 300 image.
  winplat::PrintSetup setup;
  setup.outputFile = dir.File("probe.ps");
  HDC dc = winplat::CreatePrinterDC(setup);
  ASSERT_NE(dc, nullptr);
  PrintTarget target;
  ASSERT_TRUE(PrintDibTarget(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, HORZSIZE),
                             GetDeviceCaps(dc, VERTSIZE), 400, 300, &target));
  const double pt = 72.0 / 300.0;  // points per device pixel
  EXPECT_NEAR(x0, 0, 2);
  EXPECT_NEAR(x1 - x0, target.width * pt, 3);
  EXPECT_NEAR(y1 - y0, target.height * pt, 3);
  EXPECT_NEAR(y1, GetDeviceCaps(dc, VERTRES) * pt, 3);  // from the top edge
  DeleteDC(dc);
  // A printer that fails: the user is told.
  env_.Ui().QueuePrintFile("/nonexistent-folder/page.ps");
  dlg->SendCommand(ID_PRINT_IMAGE);
  EXPECT_EQ(Texts().back(), ErrorMessageText(KMVERR_PRINT));
}

TEST_F(EnhanceWindow, ZoomViewerFitsZoomsAndScrollsToEveryEdge) {
  CFullImageFrame* viewer = OpenViewer();
  ASSERT_NE(viewer, nullptr);
  CEnhanceDlg* dlg = app_.enhanceDlg;
  EXPECT_FALSE(dlg->IsEnabled());
  EXPECT_EQ(winplat::GetToolbarButtonState(viewer->GetToolBar(), ID_VIEWER_TRANSFER), TBSTATE_INDETERMINATE);
  ASSERT_TRUE(viewer->HasImage());
  EXPECT_EQ(viewer->ImageSize(), wxSize(400, 300));
  EXPECT_EQ(viewer->DisplaySize(), wxSize(400, 300));
  viewer->SetClientSize(500, 400);
  wxTheApp->ProcessPendingEvents();
  const wxSize client = viewer->Canvas()->GetClientSize();

  // Fit: the image in the canvas at its proportions, the step from the factor.
  viewer->OnCommand(ID_VIEWER_FIT);
  ViewSize fitted;
  ASSERT_TRUE(FitDisplaySize(client.x, client.y, 400, 300, &fitted));
  EXPECT_EQ(viewer->DisplaySize(), wxSize(fitted.width, fitted.height));
  EXPECT_EQ(viewer->ZoomStep(), ZoomStepFromFactor(static_cast<float>(fitted.width) / 400.0f));
  EXPECT_TRUE(viewer->FitMode());
  viewer->OnCommand(ID_VIEWER_ACTUAL_SIZE);
  EXPECT_EQ(viewer->DisplaySize(), wxSize(400, 300));

  // Zoom in by clicks up to four times; a further click does nothing; Alt zooms out.
  // The zoom mode says so in the status line; over the picture the hint says how to zoom.
  viewer->OnCommand(ID_VIEWER_ZOOM);
  EXPECT_EQ(viewer->GetStatusBar()->GetStatusText(1), "Zoom in");
  viewer->MouseMove(wxPoint(10, 10), false);
  EXPECT_EQ(viewer->GetStatusBar()->GetStatusText(1), "Click image to zoom in, use Alt to zoom out");
  wxtest::SaveScreenshot(viewer, "kmv2_zoom_viewer");
  const float factors[] = {2, 3, 4, 4};
  for (float f : factors) {
    viewer->MouseMove(wxPoint(10, 10), false);
    viewer->MouseDown(wxPoint(10, 10));
    viewer->MouseUp(wxPoint(10, 10));
    EXPECT_FLOAT_EQ(viewer->ZoomFactor(), f);
  }
  EXPECT_EQ(viewer->ZoomStep(), 3);
  EXPECT_EQ(viewer->DisplaySize(), wxSize(1600, 1200));
  viewer->MouseMove(wxPoint(10, 10), true);
  viewer->MouseDown(wxPoint(10, 10));
  EXPECT_EQ(viewer->ZoomStep(), 2);

  // The scroll limits at each edge: the last column and row are reachable, never beyond.
  const wxSize c = viewer->Canvas()->GetClientSize();
  const int maxX = 1200 - c.x, maxY = 900 - c.y;
  EXPECT_EQ(viewer->ScrollMax(wxHORIZONTAL), maxX);
  EXPECT_EQ(viewer->ScrollMax(wxVERTICAL), maxY);
  viewer->Scroll(wxHORIZONTAL, SB_THUMBPOSITION, 100000);
  viewer->Scroll(wxVERTICAL, SB_THUMBPOSITION, 100000);
  EXPECT_EQ(viewer->ScrollPos(wxHORIZONTAL), maxX);
  EXPECT_EQ(viewer->ScrollPos(wxVERTICAL), maxY);
  viewer->Scroll(wxHORIZONTAL, SB_LINEDOWN, 0);
  EXPECT_EQ(viewer->ScrollPos(wxHORIZONTAL), maxX);
  viewer->Scroll(wxHORIZONTAL, SB_PAGEUP, 0);
  EXPECT_EQ(viewer->ScrollPos(wxHORIZONTAL), maxX - 20);
  viewer->Scroll(wxVERTICAL, SB_PAGEUP, 0);
  EXPECT_EQ(viewer->ScrollPos(wxVERTICAL), maxY - 10);
  viewer->Scroll(wxVERTICAL, SB_THUMBTRACK, 0);  // the thumb moving does not move the picture
  EXPECT_EQ(viewer->ScrollPos(wxVERTICAL), maxY - 10);
  viewer->Scroll(wxHORIZONTAL, SB_THUMBPOSITION, -5);
  viewer->Scroll(wxVERTICAL, SB_LINEUP, 0);
  viewer->Scroll(wxVERTICAL, SB_THUMBPOSITION, 0);
  viewer->Scroll(wxVERTICAL, SB_LINEUP, 0);
  EXPECT_EQ(viewer->ScrollPos(wxHORIZONTAL), 0);
  EXPECT_EQ(viewer->ScrollPos(wxVERTICAL), 0);

  // Pan: a drag moves the picture by the mouse's way.
  viewer->OnCommand(ID_VIEWER_PAN);
  viewer->MouseDown(wxPoint(200, 200));
  viewer->MouseMove(wxPoint(150, 170), false);
  viewer->MouseUp(wxPoint(150, 170));
  EXPECT_EQ(viewer->ScrollPos(wxHORIZONTAL), 50);
  EXPECT_EQ(viewer->ScrollPos(wxVERTICAL), 30);

  // Printing goes through the Enhance window and gives the viewer back with the keyboard on the
  // picture (Escape closes the viewer, Alt zooms out).
  testsupport::TempDir dir;
  env_.Ui().QueuePrintFile(dir.File("page.ps"));
  viewer->OnCommand(ID_VIEWER_PRINT);
  EXPECT_TRUE(testsupport::FileExists(dir.File("page.ps")));
  EXPECT_TRUE(viewer->IsEnabled());
  EXPECT_FALSE(dlg->IsEnabled());
  wxtest::WaitFor([&] { return wxWindow::FindFocus() == viewer->Canvas(); });
  EXPECT_EQ(wxWindow::FindFocus(), viewer->Canvas());

  // Closing gives the Enhance window back.
  viewer->DestroyWindow();
  EXPECT_EQ(app_.fullImageFrame, nullptr);
  EXPECT_TRUE(dlg->IsEnabled());
}

// About in the Enhance window is the main window's About: the program's modal box over the main
// window. Afterwards the keyboard is the Enhance window's again: Escape closes it.
TEST_F(EnhanceWindow, AboutIsTheMainWindowsAndGivesTheKeyboardBack) {
  Open();
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(wxtest::WaitFor([&] { return wxtest::Mapped(dlg); }));
  wxWindow* parent = nullptr;
  wxtest::ModalDriver driver(wxtest::OfType<CAboutDlg>(), [&](wxDialog* d) {
    parent = d->GetParent();
    static_cast<CAboutDlg*>(d)->SendCommand(IDOK);
  });
  dlg->SendCommand(ID_APP_ABOUT);
  EXPECT_TRUE(driver.Acted());
  EXPECT_EQ(parent, main_);
  EXPECT_FALSE(main_->IsEnabled());
  // A user presses Escape once the window is back: the keyboard is there, not lost.
  EXPECT_TRUE(
      wxtest::WaitFor([&] { return wxWindow::FindFocus() && wxGetTopLevelParent(wxWindow::FindFocus()) == dlg; }));
  wxUIActionSimulator().Char(WXK_ESCAPE);
  wxtest::WaitFor([&] { return app_.enhanceDlg == nullptr; });
  EXPECT_EQ(app_.enhanceDlg, nullptr);
}

// Save Settings and Save Settings As make the next captures use the saved set: the main window's
// status line says so at once.
TEST_F(EnhanceWindow, SavedSettingsShowInTheMainWindowsStatusLine) {
  Open([](KmvSettings& s) { s.CaptureType = 0; });
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(main_->GetDlgItemText(IDC_SETTINGS_STATUS), winplat::LoadResString(IDS_STATUS_DEFAULTS));
  wxtest::ModalDriver driver(wxtest::OfType<CAddSettingsDlg>(), [&](wxDialog* w) {
    auto* add = static_cast<CAddSettingsDlg*>(w);
    add->SetDlgItemText(IDC_ADD_NAME, "Evening");
    add->SendCommand(IDC_ADD_OK);
  });
  dlg->SendCommand(ID_SAVE_SETTINGS_AS);
  EXPECT_TRUE(driver.Acted());
  EXPECT_EQ(S().CaptureType, 1);
  EXPECT_EQ(main_->GetDlgItemText(IDC_SETTINGS_STATUS), "Captured images will use settings: Evening");
  S().CaptureType = 0;
  main_->UpdateSettingsStatus();
  dlg->SendCommand(ID_ENHANCE_SAVE_SETTINGS);
  EXPECT_EQ(S().CaptureType, 1);
  EXPECT_EQ(main_->GetDlgItemText(IDC_SETTINGS_STATUS), "Captured images will use settings: Evening");
}

// With the Histogram window open, no control of the Enhance window has the keyboard when the
// zoom viewer opens and disables it; when the viewer closes, the keyboard is the Enhance window's
// again all the same: Escape closes it (and its Histogram window).
TEST_F(EnhanceWindow, TheKeyboardIsTheEnhanceWindowsAfterTheViewerOverTheHistogram) {
  CEnhanceDlg* dlg = EnhanceUnderItsHistogram();
  ASSERT_NE(dlg, nullptr);
  dlg->SendCommand(ID_VIEW_FULL_IMAGE);
  CFullImageFrame* viewer = app_.fullImageFrame;
  ASSERT_NE(viewer, nullptr);
  wxtest::WaitFor([&] { return HasKeyboard(viewer); });
  wxUIActionSimulator sim;
  sim.Char(WXK_ESCAPE);
  wxtest::WaitFor([&] { return app_.fullImageFrame == nullptr; });
  ASSERT_EQ(app_.fullImageFrame, nullptr);
  wxtest::WaitFor([&] { return HasKeyboard(dlg); });
  sim.Char(WXK_ESCAPE);
  wxtest::WaitFor([&] { return app_.enhanceDlg == nullptr; });
  EXPECT_EQ(app_.enhanceDlg, nullptr);
}

// The Add New Settings dialog of Save Settings As, opened while the Histogram window has the
// keyboard, disables the Enhance window; when it closes, the keyboard is the Enhance window's
// again: Escape, pressed as the user presses it, closes the window.
TEST_F(EnhanceWindow, TheKeyboardIsTheEnhanceWindowsAfterAddNewSettings) {
  CEnhanceDlg* dlg = EnhanceUnderItsHistogram();
  ASSERT_NE(dlg, nullptr);
  wxUIActionSimulator sim;
  wxtest::ModalDriver add(wxtest::OfType<CAddSettingsDlg>(), [&](wxDialog*) { sim.Char(WXK_RETURN); });
  dlg->SendCommand(ID_SAVE_SETTINGS_AS);
  EXPECT_TRUE(add.Acted());
  EXPECT_EQ(S().CaptureType, 1);
  wxtest::WaitFor([&] { return HasKeyboard(dlg); });
  sim.Char(WXK_ESCAPE);
  wxtest::WaitFor([&] { return app_.enhanceDlg == nullptr; });
  EXPECT_EQ(app_.enhanceDlg, nullptr);
}

// The room the status bar leaves each side of a pane's text.
constexpr int kStatusTextMargin = 2;

// Every text the viewer's status bar shows is whole at the viewer's first size, in English and in
// Japanese: the zoom and, as the pointer passes the toolbar's buttons, their status texts in the
// first pane; the pan and zoom modes' hints in the second.
TEST_F(EnhanceWindow, ZoomViewerStatusTextsAreWholeInTheirPanes) {
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese ? "Japanese" : "English");
    testsupport::ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt),
        lang("LANG", japanese ? "ja_JP.UTF-8" : "C");
    HMODULE library = japanese ? LoadLibraryA(app_.resourceLibraryName.c_str()) : nullptr;
    if (japanese) {
      ASSERT_NE(library, nullptr);
    }
    winplat::SetResourceModule(library);
    CFullImageFrame* viewer = OpenViewer();
    ASSERT_NE(viewer, nullptr);
    CEnhanceDlg* dlg = app_.enhanceDlg;
    wxStatusBar* bar = viewer->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetFieldsCount(), 2);
    std::vector<std::string> first{"400 %"}, second;
    for (UINT id : {IDS_TIP_VIEWER_ZOOM, IDS_TIP_VIEWER_PAN, IDS_TIP_VIEWER_FIT, IDS_TIP_VIEWER_ACTUAL_SIZE,
                    IDS_TIP_VIEWER_PRINT, IDS_TIP_VIEWER_SAVE, IDS_TIP_VIEWER_TRANSFER}) {
      const std::string text = winplat::LoadResString(id);
      first.push_back(text.substr(0, text.find('\n')));
    }
    for (UINT id : {IDS_PAN_HINT, IDS_ZOOM_IN_HINT, IDS_ZOOM_IN_STATUS, IDS_ZOOM_OUT_STATUS})
      second.push_back(winplat::LoadResString(id));
    for (const auto& [pane, texts] : {std::pair{0, first}, std::pair{1, second}}) {
      wxRect field;
      ASSERT_TRUE(bar->GetFieldRect(pane, field));
      for (const std::string& text : texts) {
        // The bar draws a text a few pixels in from its pane's edges.
        const int width = bar->GetTextExtent(wxString::FromUTF8(text)).x + 2 * kStatusTextMargin;
        EXPECT_LE(width, field.width) << "pane " << pane << ": " << text;
      }
    }
    viewer->OnCommand(ID_VIEWER_ZOOM);
    viewer->MouseMove(wxPoint(10, 10), false);
    viewer->SetStatusText(wxString::FromUTF8(first[3]), 0);  // as the pointer rests on Fit in Window
    wxtest::SaveScreenshot(viewer, japanese ? "kmv2_zoom_viewer_status_ja" : "kmv2_zoom_viewer_status");
    viewer->DestroyWindow();
    dlg->SetModified(0);
    dlg->DestroyWindow();
    CloseMain();
    app_.StopCamera();
    winplat::SetResourceModule(nullptr);
    if (library) FreeLibrary(library);
  }
}

class HistogramWindow : public EnhanceWindow {};

TEST_F(HistogramWindow, FiguresOfKnownFramesAgainstStraightCounts) {
  Open([](KmvSettings& s) { s.ColorViewfinder = 1; });
  // A colour frame: R = x, G = 2x mod 256, B = 255 - y.
  apptest::ImagePtr colour = apptest::MakeImage(64, 16, 24, [](long x, long y, int byte) -> uint8_t {
    return static_cast<uint8_t>(byte == 2 ? x : byte == 1 ? (2 * x) % 256 : 255 - y);
  });
  apptest::ImagePtr grey16 =
      apptest::MakeImage16(10, 10, 16, [](long x, long, int) -> uint16_t { return static_cast<uint16_t>(x < 3 ? 0x1234 : 0xF000); });
  app_.histogramImage = colour.get();
  main_->SendCommand(ID_HISTOGRAM);
  CHistogramDlg* dlg = app_.histogramDlg;
  ASSERT_NE(dlg, nullptr);
  EXPECT_GE(dlg->GetSize().x, 280);
  const HistogramRecord& r = dlg->Statistics();
  EXPECT_EQ(r.pixelCount, 64u * 16u);
  for (int level = 0; level < 256; ++level) {
    unsigned red = 0, green = 0, blue = 0;
    for (int x = 0; x < 64; ++x)
      for (int y = 0; y < 16; ++y) red += x == level, green += (2 * x) % 256 == level, blue += 255 - y == level;
    ASSERT_EQ(r.bins[1][level], red) << level;
    ASSERT_EQ(r.bins[2][level], green) << level;
    ASSERT_EQ(r.bins[3][level], blue) << level;
  }
  // Red: mean of 0..63 is 31.5.
  auto* channel = dynamic_cast<wxItemContainer*>(dlg->GetDlgItem(IDC_HISTOGRAM_CHANNEL));
  channel->SetSelection(1);
  dlg->SendCommand(IDC_HISTOGRAM_CHANNEL, CBN_SELCHANGE);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_HISTOGRAM_MEAN), "31.50");
  // The read-out: levels beyond the plot read 0 and 255.
  dlg->ShowReadout(-7);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_HISTOGRAM_LEVEL), "0");
  EXPECT_EQ(dlg->GetDlgItemText(IDC_HISTOGRAM_COUNT), "16");
  dlg->ShowReadout(31);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_HISTOGRAM_PERCENTILE), "50.00");
  dlg->ShowReadout(999);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_HISTOGRAM_LEVEL), "255");
  // The plot: every red level 0..63 holds 16 of 1024 pixels, above the 3 % cut (30): full bars.
  const wxImage plot = dlg->Plot()->Picture().ConvertToImage();
  const int h = plot.GetHeight();
  EXPECT_EQ(plot.GetRed(10, 0), 255);
  EXPECT_EQ(plot.GetGreen(10, 0), 0);
  EXPECT_EQ(plot.GetRed(100, h / 2), 192);  // an empty level: the plot's grey

  // A 16-bit grey frame counts by its top eight bits, and with an Enhance-less monochrome
  // viewfinder setting the channel list is locked to luminosity.
  S().ColorViewfinder = 0;
  app_.histogramImage = grey16.get();
  dlg->RefreshHistogram();
  EXPECT_EQ(dlg->Channel(), 0);
  EXPECT_FALSE(dlg->GetDlgItem(IDC_HISTOGRAM_CHANNEL)->IsEnabled());
  EXPECT_EQ(dlg->Statistics().bins[0][0x12], 30u);
  EXPECT_EQ(dlg->Statistics().bins[0][0xF0], 70u);
  EXPECT_EQ(dlg->GetDlgItemText(IDC_HISTOGRAM_MEDIAN), "240");

  // Fewer than 34 pixels: the plot still draws (no division by zero).
  apptest::ImagePtr tiny = apptest::MakeImage(3, 3, 8, [](long x, long, int) -> uint8_t { return static_cast<uint8_t>(x * 50); });
  app_.histogramImage = tiny.get();
  dlg->RefreshHistogram();
  const wxImage small = dlg->Plot()->Picture().ConvertToImage();
  EXPECT_EQ(small.GetRed(50, 0), 0);  // a full black bar at level 50

  // Closing remembers the place, negative ones as 16-bit numbers, and a place off the screen
  // comes back onto it.
  dlg->Move(-20, 30);
  dlg->CloseWindow();
  EXPECT_EQ(app_.histogramDlg, nullptr);
  EXPECT_EQ(S().HistDlgTop, 30);
  app_.histogramImage = nullptr;
  S().HistDlgLeft = -32000;
  main_->SendCommand(ID_HISTOGRAM);
  ASSERT_NE(app_.histogramDlg, nullptr);
  EXPECT_GE(app_.histogramDlg->GetPosition().x, 0);
  app_.histogramDlg->CloseWindow();
}

TEST_F(HistogramWindow, FollowsTheEnhancePreviewAndClosesWithTheWindow) {
  Open([](KmvSettings& s) { s.Color = 3; });  // 8-bit grey
  CEnhanceDlg* dlg = CaptureAndEnhance();
  ASSERT_NE(dlg, nullptr);
  dlg->SendCommand(ID_ENHANCE_HISTOGRAM);
  CHistogramDlg* histogram = app_.histogramDlg;
  ASSERT_NE(histogram, nullptr);
  EXPECT_EQ(histogram->GetParent(), dlg);
  // A grey preview: luminosity only.
  EXPECT_EQ(histogram->Channel(), 0);
  EXPECT_FALSE(histogram->GetDlgItem(IDC_HISTOGRAM_CHANNEL)->IsEnabled());
  EXPECT_EQ(wxtest::UnmarkedTabStops(histogram), std::vector<std::string>{});  // nor on the plot
  const double mean = histogram->Statistics().mean[0];
  Release(dlg, IDC_BRIGHTNESS_SLIDER, 90);
  EXPECT_GT(histogram->Statistics().mean[0], mean);
  // A new Enhance window replaces this one: the Histogram window of the old one goes first.
  Panel()->EnableDlgItem(IDC_CAPTURE_ENHANCE, true);
  main_->Enable();
  dlg->SetModified(0);
  CameraImage* image = app_.tools.DuplicateImage(dlg->CapturedImage());
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(app_.OpenEnhanceWindow(image));
  EXPECT_EQ(app_.histogramDlg, nullptr);
  EXPECT_NE(app_.enhanceDlg, nullptr);
}

}  // namespace
