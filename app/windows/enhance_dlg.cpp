/*
 * Runs the window in which a captured image is adjusted with sliders, automatic colour balance or
 * eye droppers before it is saved, printed or transferred. The values live as indices in adj_; a
 * change alters them, Reprocess builds a new preview from the captured image, and PictureUpdate
 * passes the result to the picture window and the histogram. The picture window borrows that
 * preview, keeps a scaled copy for painting and colour picking, and reports a picked colour
 * through ApplyEyeDropper. OnInitDialog chooses the starting values by CaptureType before it fills
 * the sliders. OnClose stores the marker and label and may ask about the image, while OnDestroy
 * frees the image buffers. A separate small dialog records one of four radio choices.
 */
#include "kmv2/enhance_dlg.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>

#include "camera/models.h"
#include "kmv2/app_codes.h"
#include "kmv2/capture_sequence.h"
#include "kmv2/control_panel_dlg.h"
#include "kmv2/error_message.h"
#include "kmv2/full_image_frame.h"
#include "kmv2/histogram_dlg.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/settings_set_dlg.h"
#include "kmv2/thumb_gallery_dlg.h"
#include "kmv2/viewfinder_wnd.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "twain/twain_strings.h"
#include "winplat/msgbox.h"
#include "winplat/resources.h"
#include "winplat_wx/controls.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/menu.h"
#include "winplat_wx/toolbar.h"

namespace {

// Counts characters, not UTF-8 bytes. The edit's limit, the data exchange and the stored label
// read at opening share this value.
constexpr size_t kLabelChars = 120;

// The sliders in EnhanceSlider order, their value texts, and whether a per-cent sign follows.
constexpr int kSliderIds[kEnhanceSliders] = {IDC_RED_SLIDER,  IDC_GREEN_SLIDER, IDC_BLUE_SLIDER,     IDC_BRIGHTNESS_SLIDER,
                                             IDC_DARK_SLIDER, IDC_GAMMA_SLIDER, IDC_SHARPNESS_SLIDER};
// Runs parallel to kSliderIds: one EnhanceSlider index must find a slider and its own value text,
// so the two tables change together.
constexpr int kValueIds[kEnhanceSliders] = {IDC_RED_VALUE,  IDC_GREEN_VALUE, IDC_BLUE_VALUE,     IDC_BRIGHTNESS_VALUE,
                                            IDC_DARK_VALUE, IDC_GAMMA_VALUE, IDC_SHARPNESS_VALUE};
// Relies on red, green and blue coming first in EnhanceSlider. Their values are shown from -100 to
// 100, those of the others as per cent.
bool IsColourSlider(int slider) {
  return slider <= kSliderBlue;
}

// Colour swatches at the colour sliders' ends: left moves down, right up.
struct Swatch {
  int id;
  unsigned char r, g, b;
  int direction;
  int slider;
};
// The left swatch has the complement of the right one, for example cyan (0, 255, 255) against red
// (255, 0, 0), so each end shows the tint the picture moves towards.
constexpr Swatch kSwatches[] = {
    {IDC_RED_LEFT, 0, 255, 255, 0, IDC_RED_SLIDER},     {IDC_RED_RIGHT, 255, 0, 0, 1, IDC_RED_SLIDER},
    {IDC_GREEN_LEFT, 255, 0, 255, 0, IDC_GREEN_SLIDER}, {IDC_GREEN_RIGHT, 0, 255, 0, 1, IDC_GREEN_SLIDER},
    {IDC_BLUE_LEFT, 255, 255, 0, 0, IDC_BLUE_SLIDER},   {IDC_BLUE_RIGHT, 0, 0, 255, 1, IDC_BLUE_SLIDER},
};
// Arrows at the tone sliders' ends.
struct Arrow {
  int id;
  int direction;
  int slider;
};
constexpr Arrow kArrows[] = {
    {IDC_DARK_LEFT, 0, IDC_DARK_SLIDER},           {IDC_DARK_RIGHT, 1, IDC_DARK_SLIDER},
    {IDC_BRIGHTNESS_LEFT, 0, IDC_BRIGHTNESS_SLIDER}, {IDC_BRIGHTNESS_RIGHT, 1, IDC_BRIGHTNESS_SLIDER},
    {IDC_GAMMA_LEFT, 0, IDC_GAMMA_SLIDER},         {IDC_GAMMA_RIGHT, 1, IDC_GAMMA_SLIDER},
    {IDC_SHARPNESS_LEFT, 0, IDC_SHARPNESS_SLIDER}, {IDC_SHARPNESS_RIGHT, 1, IDC_SHARPNESS_SLIDER},
};

KmvSettings& Settings() {
  return App().app.settings;
}

// Null before there is a main window; a message box then simply has no owner.
HWND MainHwnd() {
  return App().mainDlg ? winplat::ToHwnd(App().mainDlg) : nullptr;
}

// Returns the identifier of the button pressed, such as IDYES, so callers compare it with the set
// of buttons they passed in type.
int Ask(UINT textId, UINT type, HWND owner) {
  return MessageBoxA(owner, winplat::LoadResString(textId).c_str(), winplat::LoadResString(IDS_PROGRAM_TITLE).c_str(),
                     type);
}

}  // namespace

// ---- Frames and the small windows ------------------------------------------------------------

void Draw3dFrame(wxDC& dc, const wxRect& r, const wxColour& c1, const wxColour& c2) {
  // The edges are filled one pixel thick without a pen, so no outline widens them. For a 10 by 8
  // rectangle at 0,0 the right edge is x = 9, and the bottom edge covers y = 7 from x = 0 to 8.
  // The corner pixel at 9,7 is left to the right edge; both colours are needed in this order
  // because the edges overlap at the other corners.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(c1));
  dc.DrawRectangle(r.x, r.y, r.width, 1);
  dc.DrawRectangle(r.x, r.y, 1, r.height);
  dc.SetBrush(wxBrush(c2));
  dc.DrawRectangle(r.x + r.width - 1, r.y, 1, r.height);
  dc.DrawRectangle(r.x, r.y + r.height - 1, r.width - 1, 1);
}

void DrawSunkenFrame(wxDC& dc, const wxRect& r) {
  Draw3dFrame(dc, r, wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW),
              wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
}

// Only binds the handlers; the window itself comes from Create, which must be called before the
// object is used as a control.
CEnhanceImageWnd::CEnhanceImageWnd(CEnhanceDlg* owner) : owner_(owner) {
  Bind(wxEVT_PAINT, &CEnhanceImageWnd::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { MouseDown(e.GetPosition()); });
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { MouseMove(e.GetPosition()); });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { MouseUp(e.GetPosition()); });
  // Capture can be taken away by the system, for instance when another window is activated.
  // Clearing the flag makes a later button release apply nothing.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = 0; });
}

bool CEnhanceImageWnd::Create(wxWindow* parent, int id, const wxRect& rect) {
  if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxFULL_REPAINT_ON_RESIZE)) return false;
  // The background is not erased before painting, which avoids flicker; OnPaint therefore has to
  // fill the whole client area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  return true;
}

// Marks the cached picture as outdated even if the image pointer is unchanged. A new preview may
// be allocated at the address of the freed one, and comparing pointers alone would then keep the
// old picture. The rebuilding waits until the next paint or colour query.
void CEnhanceImageWnd::ImageChanged() {
  stale_ = true;
  Refresh(false);
}

// Fits the image into the client area at its own proportions, anchored at the top left. A 640 by
// 480 image in a 400 by 200 client would need height 300, so the width becomes 640 / (480 / 200),
// cut to 266, and the result is 266 by 200. In a 400 by 400 client it is 400 by 300. No image or
// an empty client gives an empty rectangle.
wxRect CEnhanceImageWnd::PictureRect() {
  const CameraImage* image = owner_->PreviewWithOverlay();
  const wxSize c = GetClientSize();
  if (!image || c.x <= 0 || c.y <= 0) return wxRect();
  const float iw = static_cast<float>(RXT_DibWidth(image)), ih = static_cast<float>(RXT_DibRows(image));
  if (iw <= 0 || ih <= 0) return wxRect();
  // The height at the full client width; a picture taller than the client is fitted to its height.
  const float h = ih / (iw / static_cast<float>(c.x));
  int right = c.x, bottom = c.y;
  if (static_cast<float>(c.y) < h) {
    right = static_cast<int>(iw / (ih / static_cast<float>(c.y)));
  } else if (h < static_cast<float>(c.y)) {
    bottom = static_cast<int>(h);
  }
  return wxRect(0, 0, std::max(right, 1), std::max(bottom, 1));
}

// Rebuilds the scaled picture only when it is marked stale, the image pointer differs or no valid
// picture is cached. Painting and colour picking both go through here, so a picked pixel is the
// one on screen. After a failed conversion the picture stays invalid and the next call tries
// again.
bool CEnhanceImageWnd::MakePicture() {
  const CameraImage* image = owner_->PreviewWithOverlay();
  if (!stale_ && painted_ == image && picture_.IsOk()) return true;
  stale_ = false;
  painted_ = image;
  // The old picture goes before the new one is attempted, so that a missing image or a failed
  // conversion cannot leave outdated pixels to paint or pick from.
  picture_ = wxImage();
  bitmap_ = wxBitmap();
  if (!image) return false;
  const wxRect r = PictureRect();
  wxImage full;
  if (r.IsEmpty() || winplat::DibToImage(image, DibTotalBytes(image), &full) != 0) return false;
  // The picture fills the frame's inside; nearest pixels, as a stretch with COLORONCOLOR.
  full.Rescale(std::max(r.width - 1, 1), std::max(r.height - 1, 1), wxIMAGE_QUALITY_NEAREST);
  picture_ = full;
  bitmap_ = wxBitmap(picture_);
  return true;
}

void CEnhanceImageWnd::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize c = GetClientSize();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(0, 0, c.x, c.y);
  if (!MakePicture()) return;
  dc.DrawBitmap(bitmap_, 0, 0);
  // Drawn after the picture: the top and left edges cover its first row and column, while the
  // right and bottom edges lie just outside it, as the picture is one pixel smaller than the frame
  // each way.
  DrawSunkenFrame(dc, PictureRect());
}

// Reads the scaled picture, so the point is in client coordinates and needs no conversion. Red
// goes into the low byte: red 200, green 100, blue 50 gives 0x3264C8. Outside the picture it
// returns false and leaves the colour unset.
bool CEnhanceImageWnd::ColourAt(const wxPoint& p, COLORREF* colour) {
  if (!MakePicture() || p.x < 0 || p.y < 0 || p.x >= picture_.GetWidth() || p.y >= picture_.GetHeight()) return false;
  *colour = static_cast<COLORREF>(picture_.GetRed(p.x, p.y)) | (static_cast<COLORREF>(picture_.GetGreen(p.x, p.y)) << 8) |
            (static_cast<COLORREF>(picture_.GetBlue(p.x, p.y)) << 16);
  return true;
}

void CEnhanceImageWnd::MouseDown(const wxPoint& p) {
  if (owner_->DropperMode() == kDropperNone) return;
  COLORREF colour = 0;
  if (!ColourAt(p, &colour)) return;  // outside the picture nothing is picked
  owner_->SetStatusText(IDS_PICKED_COLOUR, colour);
  // With the mouse captured, a release outside this window still arrives at MouseUp and ends the
  // drag.
  if (!HasCapture()) CaptureMouse();
  dragging_ = 1;
}

void CEnhanceImageWnd::MouseMove(const wxPoint& p) {
  if (owner_->DropperMode() == kDropperNone) return;
  COLORREF colour = 0;
  if (!ColourAt(p, &colour)) return;
  SetCursor(winplat::LoadCursorResource(nullptr, {IDC_EYEDROPPER_CURSOR, nullptr}));
  owner_->SetStatusText(IDS_PICKED_COLOUR, colour);
}

// Applies the colour under the pointer at release, not the one first pressed. A release outside
// the picture or a No to the question leaves the dropper selected, so the user can pick again.
void CEnhanceImageWnd::MouseUp(const wxPoint& p) {
  if (!dragging_) return;
  COLORREF colour = 0;
  const bool inside = ColourAt(p, &colour);
  // The capture and the drag end before a question can appear, since a message box needs the mouse
  // for itself.
  if (HasCapture()) ReleaseMouse();
  dragging_ = 0;
  SetCursor(wxNullCursor);
  if (!inside) return;  // released outside the picture: nothing is applied
  owner_->SetStatusText(IDS_PICKED_COLOUR, colour);
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  const int mode = owner_->DropperMode();
  const UINT question = MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL;
  if (mode == kDropperWhite) {
    // One channel below 128 is enough to ask: 200, 120, 210 does because of its green. A channel
    // of exactly 128 raises no question here or for the black dropper.
    if ((r < 128 || g < 128 || b < 128) && Ask(IDS_ERR_USE_BLACK_DROPPER, question, nullptr) == IDNO) return;
    owner_->ApplyEyeDropper(kDropperWhite, colour);
  } else if (mode == kDropperBlack) {
    // The mirror of the white test: a single channel above 128 makes the colour doubtful as a
    // black point, and No drops the pick.
    if ((r > 128 || g > 128 || b > 128) && Ask(IDS_ERR_USE_WHITE_DROPPER, question, nullptr) == IDNO) return;
    owner_->ApplyEyeDropper(kDropperBlack, colour);
  } else if (mode == kDropperGrey) {
    owner_->ApplyEyeDropper(kDropperGrey, colour);
  }
}

CClickStaticWnd::CClickStaticWnd(winplat::TemplateHost* host, wxWindow* parent, int id, const wxRect& rect)
    : host_(host) {
  wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxFULL_REPAINT_ON_RESIZE);
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CClickStaticWnd::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { NudgeTrackbar(); });
  // The second of two quick clicks arrives as a double click instead of a button press; without
  // this binding fast clicking would lose every other step.
  Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent&) { NudgeTrackbar(); });
}

// Puts a clickable window in the place of a template control and takes over its identifier,
// rectangle and visibility. These are read before ReplaceDlgItem, while the old control can still
// be asked. Mode 1 paints the colour, other modes the bitmap. Returns null if the template has no
// such control.
CClickStaticWnd* CClickStaticWnd::Replace(winplat::TemplateHost* host, int id, int mode, const wxBitmap& bitmap,
                                          const wxColour& colour, int direction, int trackbarId) {
  if (!host->GetDlgItem(id)) return nullptr;
  const bool shown = host->GetDlgItem(id)->IsShown();
  auto* w = new CClickStaticWnd(host, host->ControlParent(), id, host->GetDlgItemRect(id));
  w->mode_ = mode;
  w->bitmap_ = bitmap;
  w->colour_ = colour;
  w->direction_ = direction;
  w->trackbarId_ = trackbarId;
  host->ReplaceDlgItem(id, w);
  w->Show(shown);
  return w;
}

void CClickStaticWnd::NudgeTrackbar() {
  host_->NudgeTrackbar(trackbarId_, direction_);
}

void CClickStaticWnd::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxRect client(wxPoint(0, 0), GetClientSize());
  if (mode_ == 1) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour_));
    dc.DrawRectangle(client);
    DrawSunkenFrame(dc, client);
  } else if (bitmap_.IsOk()) {
    wxImage picture = bitmap_.ConvertToImage();
    // Scales a temporary copy, so bitmap_ keeps its full detail however often the control is
    // resized.
    if (picture.GetSize() != client.GetSize()) picture.Rescale(client.width, client.height, wxIMAGE_QUALITY_NEAREST);
    dc.DrawBitmap(wxBitmap(picture), 0, 0);
  }
}

// ---- The window --------------------------------------------------------------------------------

CEnhanceDlg::CEnhanceDlg(CameraImage* image, wxWindow* parent)
    : TemplateFrame(IDD_ENHANCE, parent),
      savedHelpContext_(App().helpContext),
      capturedImage_(image),
      adj_(RXT_IsKMV2KFamily(App().app.camera.modelType) ? 10 : 0) {
  for (int slider = 0; slider < kEnhanceSliders; ++slider) {
    // The identifier is copied into the handler, because one handler serves all the sliders and
    // has to know which one moved.
    const int id = kSliderIds[slider];
    OnScrollId(id, [this, id](int code, int position) { OnHScroll(id, code, position); });
  }
  OnCommandId(ID_RESTORE_ADJUSTMENTS, [this] { ResetAdjustments(kAdjRestoreDefaults); });
  OnCommandId(ID_RESET_INITIAL, [this] { ResetAdjustments(kAdjResetInitial); });
  OnCommandId(ID_UNDO, [this] { OnUndo(); });
  OnCommandId(ID_AUTO_COLOR_BALANCE, [this] { RunColorBalance(0); });
  // Choosing a dropper only sets the mode. The picture window reads it on mouse events, and it
  // stays set until ApplyEyeDropper succeeds.
  OnCommandId(ID_WHITE_DROPPER, [this] { dropperMode_ = kDropperWhite; });
  OnCommandId(ID_GREY_DROPPER, [this] { dropperMode_ = kDropperGrey; });
  OnCommandId(ID_BLACK_DROPPER, [this] { dropperMode_ = kDropperBlack; });
  OnCommandId(ID_TRANSFER, [this] { (void)OnTransfer(); });   // nothing in the camera application
  OnCommandId(ID_SAVE_IMAGE, [this] { (void)SaveImage(); });  // a failed save was shown
  OnCommandId(ID_PRINT_IMAGE, [this] { PrintImage(); });
  OnCommandId(ID_VIEW_FULL_IMAGE, [this] { OnViewFullImage(); });
  OnCommandId(ID_ENHANCE_HISTOGRAM, [this] { OnHistogram(); });
  // The main window's About: the data source's box is modeless, the program's modal.
  OnCommandId(ID_APP_ABOUT, [] {
    if (CKMV2Dlg* main = App().mainDlg) main->SendCommand(ID_APP_ABOUT);
  });
  OnCommandId(ID_HELP_CONTENTS, [this] { OnHelpContents(); });
  OnCommandId(IDC_ENHANCE_CLOSE, [this] { OnClose(); });
  OnCommandId(IDC_MICRON_MARKER, [this] { OnMarkerCheck(); });
  OnNotify(IDC_MARKER_LIST, CBN_SELCHANGE, [this] { OnMarkerSelect(); });
  OnCommandId(ID_ENHANCE_SAVE_SETTINGS, [this] { OnSaveSettings(); });
  OnCommandId(ID_SAVE_SETTINGS_AS, [this] { OnSaveSettingsAs(); });
}

CEnhanceDlg::~CEnhanceDlg() {
  // Everything is released in OnDestroy, which the destruction runs at once; a window that was
  // never created frees its image here.
  RXT_FreeBuffer(capturedImage_);
  // OnDestroy sets each pointer to null after freeing its buffer, which keeps these calls from
  // freeing it a second time.
  RXT_FreeBuffer(previewWithOverlay_);
  RXT_FreeBuffer(displayCopy_);
}

int CEnhanceDlg::SliderId(int slider) {
  return slider >= 0 && slider < kEnhanceSliders ? kSliderIds[slider] : -1;
}

// The reverse of SliderId; -1 marks an identifier that belongs to none of the sliders, and
// OnHScroll tests for it before indexing its tables.
int CEnhanceDlg::SliderOfId(int id) {
  for (int s = 0; s < kEnhanceSliders; ++s)
    if (kSliderIds[s] == id) return s;
  return -1;
}

// Read from the settings at each call, not stored. It selects the pixel format for processing and
// decides whether the colour sliders can be used.
bool CEnhanceDlg::GreyImageType() const {
  return Settings().Color == 2 || Settings().Color == 3;
}

// The owner is disabled before the window exists. If creation fails, ReleaseOwner has to undo that
// here, or the owner would stay blocked with no window to close.
BOOL CEnhanceDlg::Create(wxWindow* parent) {
  ownerHold_.Disable(winplat::SafeOwner(parent));
  if (!CreateFromTemplate()) {
    ReleaseOwner();
    return FALSE;
  }
  modified_ = 0;
  return TRUE;
}

void CEnhanceDlg::DoDataExchange(winplat::DataExchange* dx) {
  winplat::DDX_CBIndex(dx, IDC_MARKER_LIST, markerIndex_);
  winplat::DDX_Text(dx, IDC_LABEL, label_);
  if (dx->saveAndValidate) {
    // The limit is applied to decoded text, so a character of several UTF-8 bytes is not cut in
    // half.
    const wxString text = wxString::FromUTF8(label_);
    if (text.length() > kLabelChars) label_ = text.Left(kLabelChars).ToStdString(wxConvUTF8);
  }
}

// The order matters: the picture window must exist before the first preview, the adjustments must
// be settled before the sliders copy them, and the change flag is cleared last.
bool CEnhanceDlg::OnInitDialog() {
  CKMV2App& app = App();
  KmvSettings& s = Settings();
  app.helpContext = kEnhanceHelpContext;
  app.enhanceDlg = this;

  // The picture: the group box's rectangle at 4:3, kept above the label edit.
  wxRect r = GetDlgItemRect(IDC_PICTURE);
  // Integer arithmetic in steps of four and three. A width of 400 at y = 10 gives height 300; if
  // the limit is 250, the height drops to 240 and the width follows as 320, so the ratio holds.
  int height = r.width / 4 * 3;
  const int limit = GetDlgItemRect(IDC_LABEL).y - 2;
  if (r.y + height >= limit) {
    height = limit - r.y;
    r.width = height / 3 * 4;
  }
  r.height = std::max(height, 1);
  pictureRect_ = r;
  picture_ = new CEnhanceImageWnd(this);
  picture_->Create(ControlParent(), IDC_PICTURE, r);
  ReplaceDlgItem(IDC_PICTURE, picture_);
  picture_->SetSize(r);
  picture_->Show();

  SetIcons(winplat::LoadIconBundle(nullptr, {IDI_KMV2, nullptr}));
  CreateToolbar();
  if (auto* edit = dynamic_cast<wxTextCtrl*>(GetDlgItem(IDC_LABEL))) edit->SetMaxLength(kLabelChars);

  // The preview's reduction: by the width the capture area gives the image.
  const CameraImage* image = capturedImage_;
  // Fallback when there is no viewfinder to ask: a left edge of 20 and a right edge of 80 give a
  // scale of 0.6.
  float scale = static_cast<float>(s.VFROIRight - s.VFROILeft) * 0.01f;
  if (app.mainDlg && app.mainDlg->FrameViewfinder()) scale = app.mainDlg->FrameViewfinder()->Scale();
  const int model = app.app.camera.modelType;
  previewFactor_ = image ? PreviewFactorFor(scale, static_cast<int>(RXT_DibWidth(image)),
                                            RXT_GetMaxImageWidth(model, 2), RXT_GetMaxImageWidth(model, 0))
                         : 1;

  // Type 0 starts from the defaults and writes them to the settings. Type 2 loads the stored
  // values, balances the colours, then stores the result and loads it again as the initial state,
  // so a later reset returns to the balanced picture. The other types apply the stored values as
  // they are. Each branch ends with a preview, which RunColorBalance builds itself for type 2.
  switch (s.CaptureType) {
    case 0:
      SetAdjustments(kAdjRestoreDefaults);
      SetAdjustments(kAdjStoreSettings);
      SetAdjustments(kAdjLoadAsInitial);
      Reprocess();
      break;
    case 2:
      SetAdjustments(kAdjLoadAsInitial);
      RunColorBalance(1);
      SetAdjustments(kAdjStoreSettings);
      SetAdjustments(kAdjLoadAsInitial);
      break;
    default:
      SetAdjustments(kAdjLoadAsInitial);
      ApplySliderValues();
      Reprocess();
      break;
  }
  // Must follow the switch, because the sliders take their positions from adj_.current.
  InitColorSliders();
  InitToneSliders();
  // The label's handler comes after the sliders' set-up, whose data exchange fills the label's
  // edit too: that is no edit of the user's.
  OnNotify(IDC_LABEL, EN_CHANGE, [this] { OnLabelChange(); });

  // A negative index means that the marker was off when the window last closed; OnClose writes -1
  // for this.
  if (s.MicronMarkerIndex >= 0) {
    FillMarkerCombo(0);
    const int count = static_cast<int>(app.app.calibrations.entries.size());
    if (count > 0) {
      markerOn_ = 1;
      CheckDlgButton(IDC_MICRON_MARKER, BST_CHECKED);
      // An index beyond the list selects the first calibration, never the dialog's item.
      markerIndex_ = s.MicronMarkerIndex < count ? s.MicronMarkerIndex : 0;
      // Needs the filled list, since it selects an entry in it. Selecting from code sends no
      // CBN_SELCHANGE, hence the direct call that follows.
      UpdateData(false);
      OnMarkerSelect();
    }
  }
  ShowDlgItem(IDC_MARKER_LIST, markerOn_ != 0);
  // A stored label longer than the edit takes is cut.
  wxString stored = wxString::FromUTF8(app.store.MicronMarkerLabel);
  if (stored.length() > kLabelChars) stored = stored.Left(kLabelChars);
  if (!stored.empty()) {
    SetDlgItemText(IDC_LABEL, stored.ToStdString(wxConvUTF8));
    OnLabelChange();
  }
  if (wxWindow* edit = GetDlgItem(IDC_LABEL)) edit->SetFocus();

  initialised_ = 1;
  // The set-up can set this flag itself, for example through ApplyBalance for type 2. Without the
  // reset, closing an untouched window would ask about saving.
  modified_ = 0;
  PictureUpdate();
  // False tells the dialog code that the focus has already been placed, here on the label; true
  // would let it move to the first control.
  return false;
}

void CEnhanceDlg::CreateToolbar() {
  auto* toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
  const BYTE on = TBSTATE_ENABLED;
  // The first number of a row is the position of its image in the strip. When rows are moved, the
  // number must stay with its command.
  const std::vector<winplat::ToolbarButton> buttons = {
      {0, ID_AUTO_COLOR_BALANCE, on, TBSTYLE_BUTTON},
      {1, ID_WHITE_DROPPER, on, TBSTYLE_BUTTON},
      {2, ID_GREY_DROPPER, on, TBSTYLE_BUTTON},
      {3, ID_BLACK_DROPPER, on, TBSTYLE_BUTTON},
      {4, ID_UNDO, on, TBSTYLE_BUTTON},
      {0, 0, 0, TBSTYLE_SEP},
      // Transfer is the data source's: the camera application shows it greyed.
      {5, ID_TRANSFER, App().dataSource ? on : TBSTATE_INDETERMINATE, TBSTYLE_BUTTON},
      {6, ID_SAVE_IMAGE, on, TBSTYLE_BUTTON},
      {7, ID_PRINT_IMAGE, on, TBSTYLE_BUTTON},
      {8, ID_VIEW_FULL_IMAGE, on, TBSTYLE_BUTTON},
      {9, ID_ENHANCE_HISTOGRAM, on, TBSTYLE_BUTTON},
      {10, ID_APP_ABOUT, on, TBSTYLE_BUTTON},
  };
  const wxBitmap strip = winplat::CreateMappedBitmap(winplat::LoadBitmapResource(nullptr, {IDB_ENHANCE_TOOLBAR, nullptr}));
  winplat::AddToolbarButtons(toolbar, strip, wxSize(24, 21), buttons);
  SetToolBar(toolbar);
}

void CEnhanceDlg::InitColorSliders() {
  const AdjustmentIndexSet& c = adj_.current;
  for (int slider = kSliderRed; slider <= kSliderBlue; ++slider) {
    if (auto* s = dynamic_cast<winplat::SliderCtrl*>(GetDlgItem(kSliderIds[slider]))) {
      s->SetRange(0, 100);
      s->SetTicFreq(10);
      s->SetPos(c.index[CEnhanceAdjustments::IndexOfSlider(slider)]);
    }
    // Without a suffix the index is shown on the signed scale, so the middle position 50 reads 0.
    SetValueText(c.index[CEnhanceAdjustments::IndexOfSlider(slider)], kValueIds[slider], nullptr);
  }
  for (const Swatch& w : kSwatches)
    CClickStaticWnd::Replace(this, w.id, 1, wxBitmap(), wxColour(w.r, w.g, w.b), w.direction, w.slider);
  // Comes after the swatches are replaced and the sliders set: it hides the new swatch windows and
  // centres the sliders for grey images.
  ShowColorControls();
  UpdateData(false);
}

void CEnhanceDlg::InitToneSliders() {
  const AdjustmentIndexSet& c = adj_.current;
  for (int slider : {kSliderBrightness, kSliderDarkLevels, kSliderSharpness, kSliderGamma}) {
    const int index = c.index[CEnhanceAdjustments::IndexOfSlider(slider)];
    if (auto* s = dynamic_cast<winplat::SliderCtrl*>(GetDlgItem(kSliderIds[slider]))) {
      s->SetRange(0, 100);
      s->SetTicFreq(10);
      s->SetPos(index);
    }
    SetDlgItemText(kValueIds[slider], std::to_string(index) + "%");
  }
  const wxBitmap down = winplat::CreateMappedBitmap(winplat::LoadBitmapResource(nullptr, {IDB_ARROW_DOWN, nullptr}));
  const wxBitmap up = winplat::CreateMappedBitmap(winplat::LoadBitmapResource(nullptr, {IDB_ARROW_UP, nullptr}));
  for (const Arrow& a : kArrows)
    CClickStaticWnd::Replace(this, a.id, 0, a.direction ? up : down, wxColour(), a.direction, a.slider);
  UpdateData(false);
}

// For grey images the sliders are centred and disabled and their texts and swatches hidden.
// RefreshSliders skips them too, so they stay centred whatever the indices hold.
void CEnhanceDlg::ShowColorControls() {
  const bool colour = !GreyImageType();
  for (int slider = kSliderRed; slider <= kSliderBlue; ++slider) {
    if (!colour) SetSliderPos(kSliderIds[slider], 50);  // the index keeps its value
    ShowDlgItem(kValueIds[slider], colour);
    EnableDlgItem(kSliderIds[slider], colour);
  }
  for (const Swatch& w : kSwatches) ShowDlgItem(w.id, colour);
  EnableDlgItem(IDC_COLOR_LABEL, colour);
}

void CEnhanceDlg::SetSliderPos(int id, int position) {
  if (auto* s = dynamic_cast<winplat::SliderCtrl*>(GetDlgItem(id))) s->SetPos(position);
}

// With a suffix the index is shown as it is, 75 as "75 %". Without one it is spread over -100 to
// 100: 0 gives -100, 50 gives 0 and 75 gives 50.
void CEnhanceDlg::SetValueText(int value, int textId, const char* suffix) {
  if (textId == 0) return;
  if (suffix)
    SetDlgItemText(textId, std::to_string(value) + " " + suffix);
  else
    SetDlgItemText(textId, std::to_string(2 * value - 100));
}

void CEnhanceDlg::ShowSliderValue(int slider) {
  // The index array has its own order, so a slider number has to go through IndexOfSlider there,
  // while the identifier tables take it directly.
  const int index = adj_.current.index[CEnhanceAdjustments::IndexOfSlider(slider)];
  SetSliderPos(kSliderIds[slider], index);
  SetValueText(index, kValueIds[slider], IsColourSlider(slider) ? nullptr : "%");
}

void CEnhanceDlg::RefreshSliders() {
  if (!GreyImageType())
    for (int slider = kSliderRed; slider <= kSliderBlue; ++slider) ShowSliderValue(slider);
  for (int slider : {kSliderDarkLevels, kSliderBrightness, kSliderGamma, kSliderSharpness}) ShowSliderValue(slider);
}

// Changes values only; callers bring the sliders and the preview up to date. The settings are
// passed by pointer because storing writes into them. The data exchange waits until the window is
// set up.
void CEnhanceDlg::SetAdjustments(int operation) {
  adj_.SetAdjustments(operation, &Settings());
  if (operation == kAdjLoadAsInitial && initialised_) UpdateData(false);
}

// Works inside adj_ only. Nothing changes on screen until Reprocess sends the parameters on.
void CEnhanceDlg::ApplySliderValues() {
  adj_.ApplySliderValues();
}

// Starts from capturedImage_ each time, so repeated adjustments do not pile up on an already
// processed picture. The parameters must be sent before ProcessImage uses them. Because the old
// display copy is freed here while the histogram may still refer to it, a caller has to finish
// with PictureUpdate.
void CEnhanceDlg::Reprocess() {
  CKMV2App& app = App();
  adj_.SendParams(app.imageProcessing, app.app.processing.displayToneLut);
  RXT_FreeBuffer(previewWithOverlay_);
  previewWithOverlay_ = nullptr;
  RXT_FreeBuffer(displayCopy_);
  displayCopy_ = nullptr;
  wxBusyCursor wait;
  const PixelFormatCode code = GreyImageType() ? static_cast<PixelFormatCode>(264) : static_cast<PixelFormatCode>(792);
  previewWithOverlay_ = app.processing.ProcessImage(capturedImage_, previewFactor_, code);
  // Copied before RefreshOverlay runs, so the histogram's picture is the plain processed one. If
  // processing fails, both pointers stay null.
  if (previewWithOverlay_) displayCopy_ = app.tools.DuplicateImage(previewWithOverlay_);
  RefreshOverlay();
}

void CEnhanceDlg::PictureUpdate() {
  CKMV2App& app = App();
  if (picture_) picture_->ImageChanged();
  // Set even when the copy is null, so the histogram does not keep the address of a buffer that
  // Reprocess has freed.
  app.histogramImage = displayCopy_;
  if (app.histogramDlg && displayCopy_) app.histogramDlg->RefreshHistogram();
}

// The colour counts only for IDS_PICKED_COLOUR: 0x3264C8 is shown as "R = 200, G = 100, B = 50".
// An id of 0 clears the line.
void CEnhanceDlg::SetStatusText(UINT id, COLORREF colour) {
  std::string text;
  if (id == IDS_PICKED_COLOUR) {
    text = "R = " + std::to_string(colour & 0xFF) + ", G = " + std::to_string((colour >> 8) & 0xFF) +
           ", B = " + std::to_string((colour >> 16) & 0xFF);
  } else if (id != 0) {
    text = winplat::LoadResString(id);
  }
  SetDlgItemText(IDC_ENHANCE_STATUS, text);
}

// ---- Sliders, undo, defaults -------------------------------------------------------------------

void CEnhanceDlg::OnHScroll(int id, int code, int position) {
  const int slider = SliderOfId(id);
  if (slider >= 0) {
    SetValueText(position, kValueIds[slider], IsColourSlider(slider) ? nullptr : "%");
    pending_[slider] = true;
  }
  modified_ = 1;
  if (code != SB_ENDSCROLL) return;
  for (int s = 0; s < kEnhanceSliders; ++s) {
    if (!pending_[s]) continue;
    pending_[s] = false;
    (void)adj_.ReleaseSlider(s, position);  // a release where the slider stood changes nothing
    break;
  }
  Reprocess();
  PictureUpdate();
}

// Shared by both reset commands, which differ only in the operation. The result counts as a
// change, so it can be undone and closing asks about it.
void CEnhanceDlg::ResetAdjustments(int operation) {
  SetAdjustments(operation);
  RefreshSliders();
  modified_ = 1;
  ApplySliderValues();
  Reprocess();
  PictureUpdate();
}

void CEnhanceDlg::OnUndo() {
  // Before the first change there is nothing to go back to. The flag stays set after an undo, so
  // closing still asks.
  if (!modified_) return;
  SetAdjustments(kAdjUndo);
  RefreshSliders();
  ApplySliderValues();
  Reprocess();
  PictureUpdate();
}

// ---- Colour balance and eye droppers -----------------------------------------------------------

void CEnhanceDlg::ApplyEyeDropper(int mode, COLORREF colour) {
  switch (mode) {
    case kDropperWhite:
      SetStatusText(IDS_ADJUSTING_WHITE, 0);
      break;
    case kDropperGrey:
      SetStatusText(IDS_ADJUSTING_NEUTRAL, 0);
      break;
    case kDropperBlack:
      SetStatusText(IDS_ADJUSTING_BLACK, 0);
      break;
    default:
      break;
  }
  // A refused colour returns before the mode is cleared, so the dropper stays selected for another
  // try.
  if (!adj_.ApplyEyeDropper(mode, colour)) return;
  RefreshSliders();
  modified_ = 1;
  // One successful pick uses up the dropper; the next needs a new choice from the toolbar.
  dropperMode_ = kDropperNone;
  Reprocess();
  SetStatusText(0, 0);
  PictureUpdate();
}

// Sets values and sliders but builds no preview, so each caller runs Reprocess afterwards.
void CEnhanceDlg::ApplyBalance(const int white[3], int remove) {
  adj_.ApplyBalance(white, remove);
  RefreshSliders();
  modified_ = 1;
}

// Measures the captured image, resets the adjustments to neutral and applies the white point
// found. Grey images have the cast removed without a question, and so do colour images at opening
// with CastRemoval 0. Otherwise the colour is kept first, and removal is offered if a cast was
// found; at opening with CastRemoval 1 it is kept without asking.
void CEnhanceDlg::RunColorBalance(int atOpen) {
  CKMV2App& app = App();
  const KmvSettings& s = Settings();
  wxBusyCursor wait;
  // Taken before the values are reset, so that it records the state from before the balance.
  SetAdjustments(kAdjSnapshot);
  const bool grey = GreyImageType();
  const PixelFormatCode code = static_cast<PixelFormatCode>(grey ? 270 : 792);
  // Passes 1 where the preview passes previewFactor_, so the measurement does not depend on the
  // size of the preview.
  OwnedImage analysis(app.processing.ProcessForAnalysis(capturedImage_, 1, code));
  adj_.ResetForColorBalance();
  RefreshSliders();
  if (analysis) {
    ipRxtSource source{};
    ipRxtTarget target{};
    BuildIpRxtSource(analysis.get(), code, &source, &target);
    ToneInputs scratch{};
    LevelsAnalysis levels{};
    if (grey || (atOpen && s.CastRemoval == 0)) {
      const int cast = AnalyzeLevels(source, &scratch, kLevelsRemoveCast, &levels);
      ApplyBalance(levels.whitePoint, cast);
      Reprocess();
      if (picture_) picture_->ImageChanged();
    } else {
      const int cast = AnalyzeLevels(source, &scratch, kLevelsKeepColour, &levels);
      ApplyBalance(levels.whitePoint, 0);
      Reprocess();
      // Shows the version with its colours kept before the question, so the user can judge the
      // cast while the box is open.
      if (picture_) picture_->ImageChanged();
      if (cast == 1 && !(atOpen && s.CastRemoval == 1) &&
          Ask(IDS_REMOVE_COLOR_CAST, MB_YESNO | MB_TASKMODAL, MainHwnd()) == IDYES) {
        ApplyBalance(levels.whitePoint, cast);
        Reprocess();
        if (picture_) picture_->ImageChanged();
      }
    }
  } else {
    Reprocess();  // the analysis failed (shown): the preview shows the neutral values
  }
  PictureUpdate();
}

// ---- Closing -----------------------------------------------------------------------------------

BOOL CEnhanceDlg::QuerySaveOnClose() {
  if (!modified_) return TRUE;
  // The data source offers to transfer the image; while it is being disabled nothing could reach
  // the application any more, and the image may be saved instead.
  DataSourceLink* source = App().dataSource;
  const bool transfer = source && source->CanTransfer();
  const int answer = Ask(transfer ? IDS_TW_ENHANCE_TRANSFER_QUESTION : IDS_CLOSE_ENHANCE_QUESTION,
                         MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL, MainHwnd());
  if (answer == IDCANCEL) return FALSE;
  // Yes closes only when the image was saved or handed over: a cancelled or failed save or
  // transfer keeps the window.
  if (answer == IDYES) return (transfer ? OnTransfer() : SaveImage()) ? TRUE : FALSE;
  return TRUE;
}

void CEnhanceDlg::OnClose() {
  CKMV2App& app = App();
  KmvSettings& s = Settings();
  if (app.histogramDlg) app.histogramDlg->CloseWindow();
  // Brings the label and the selected calibration from the controls into the members that the next
  // lines store. This happens before the question, so both are kept even if the user then cancels.
  UpdateData(true);
  s.MicronMarkerIndex = markerOn_ ? markerIndex_ : -1;
  app.store.MicronMarkerLabel = label_;
  if (!QuerySaveOnClose()) return;
  DestroyWindow();
}

// Enter, for instance in the label, only moves the focus to the Close button, so finishing the
// text does not close the window.
void CEnhanceDlg::OnOK() {
  if (wxWindow* close = GetDlgItem(IDC_ENHANCE_CLOSE)) close->SetFocus();
}

void CEnhanceDlg::OnSysCommand(UINT command) {
  // Closing from the title bar or with Alt+F4 takes the same path as the Close button, including
  // the question about changes.
  if (command == SC_CLOSE) {
    OnClose();
    return;
  }
  TemplateFrame::OnSysCommand(command);
}

// Hands control back to the rest of the program: the owner, the capture button and the polling of
// the camera. It serves both a failed Create and OnDestroy, so it may not rely on a finished
// window.
void CEnhanceDlg::ReleaseOwner() {
  CKMV2App& app = App();
  ownerHold_.Release();
  initialised_ = 0;
  if (CKMV2Dlg* main = app.mainDlg) {
    if (CControlPanelDlg* panel = main->ControlPanel()) panel->EnableDlgItem(IDC_CAPTURE_ENHANCE, true);
    // The gallery's polling of the camera's buffer starts again, else the remote trigger's.
    if (app.galleryDlg)
      app.galleryDlg->StartPolling();
    else
      main->RearmRemotePolling();
    main->EnableHistogramMenu(false);
  }
}

void CEnhanceDlg::OnDestroy() {
  CKMV2App& app = App();
  // Windows that show this window's images go first, before the buffers are freed. A full image
  // frame that belongs to another window is left open.
  if (app.fullImageFrame && app.fullImageFrame->Enhance() == this) app.fullImageFrame->DestroyWindow();
  // A Histogram window of this window goes with it (it remembers its place).
  if (app.histogramDlg && app.histogramDlg->GetParent() == this) app.histogramDlg->CloseWindow();
  ReleaseOwner();
  app.helpContext = savedHelpContext_;
  RXT_FreeBuffer(capturedImage_);
  capturedImage_ = nullptr;
  RXT_FreeBuffer(previewWithOverlay_);
  previewWithOverlay_ = nullptr;
  RXT_FreeBuffer(displayCopy_);
  displayCopy_ = nullptr;
  // After the pointers are null, a late paint finds no image and draws only the background.
  if (picture_) picture_->ImageChanged();
  // Must come before enhanceDlg is cleared in the next statement, since the test depends on it.
  if (app.histogramImage == nullptr || app.enhanceDlg == this) app.histogramImage = nullptr;
  if (app.enhanceDlg == this) app.enhanceDlg = nullptr;
}

// ---- Small commands ----------------------------------------------------------------------------

bool CEnhanceDlg::OnCommand(int id, int code) {
  // BN_CLICKED is 0, the code that menu commands carry as well, so the test admits both buttons
  // and menu items.
  if (code == BN_CLICKED && id == ID_HELP) {
    App().OnAppCommand(ID_HELP);
    return true;
  }
  return TemplateFrame::OnCommand(id, code);
}

void CEnhanceDlg::OnHelp() {
  App().OnAppCommand(ID_HELP);
}

void CEnhanceDlg::OnHelpContents() {
  CKMV2App& app = App();
  // The contents topic is set only for the duration of the call; afterwards help requests lead to
  // this window's own topic again.
  app.helpContext = kContentsHelpContext;
  app.OnAppCommand(ID_HELP_CONTENTS);
  app.helpContext = kEnhanceHelpContext;
}

void CEnhanceDlg::OnSaveSettings() {
  CKMV2App& app = App();
  SetAdjustments(kAdjStoreSettings);
  // A settings file that could not be written is said to the user.
  if (!app.store.WriteSettings()) ShowErrorMessage(KMVERR_WRITEFILE);
  // Type 1 falls into the default branch of OnInitDialog, so the next window starts from the
  // stored values instead of defaults or an automatic balance.
  Settings().CaptureType = 1;
  // The main window's status line says which settings the next captures use.
  if (CKMV2Dlg* main = app.mainDlg) main->UpdateSettingsStatus();
}

void CEnhanceDlg::OnSaveSettingsAs() {
  SetAdjustments(kAdjStoreSettings);
  // Cancel in the name dialog makes no set and changes nothing.
  if (!SaveSettingsAs(App().store, Settings(), this)) return;
  if (CKMV2Dlg* main = App().mainDlg) main->UpdateSettingsStatus();
}

void CEnhanceDlg::OnHistogram() {
  OpenHistogramWindow(this);
}

void CEnhanceDlg::OnViewFullImage() {
  CFullImageFrame::Open(this);
}

// ---- Close Enhance choice ----------------------------------------------------------------------

namespace {

// The position in this table is the value of choice, 0 to 3. The first and last entries also bound
// the range for CheckRadioButton, so the identifiers must be consecutive in this order.
constexpr int kCloseChoiceIds[] = {IDC_KEEP_IMAGE_AND_SETTINGS, IDC_KEEP_IMAGE_ONLY, IDC_KEEP_SETTINGS_ONLY,
                                   IDC_KEEP_NOTHING};

}  // namespace

CCloseEnhanceDlg::CCloseEnhanceDlg(wxWindow* parent) : TemplateDialog(IDD_CLOSE_ENHANCE, parent) {
  // Each click records its own position at once, so choice follows the selected button without
  // being read back when the dialog closes.
  for (int i = 0; i < 4; ++i) OnCommandId(kCloseChoiceIds[i], [this, i] { choice = i; });
}

bool CCloseEnhanceDlg::OnInitDialog() {
  // The clamp protects the table lookup: -1 checks the first button and 7 the last. The member
  // itself keeps its value until a button is clicked.
  CheckRadioButton(kCloseChoiceIds[0], kCloseChoiceIds[3], kCloseChoiceIds[std::clamp(choice, 0, 3)]);
  return TemplateDialog::OnInitDialog();
}
