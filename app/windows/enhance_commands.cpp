// The Enhance window's commands that produce something from the corrected image: Save Image and
// Print at full size with the label and the micron marker drawn in, the overlay of the preview,
// the calibration list of the micron marker; and printing an image on one page.
#include <wx/ctrlsub.h>
#include <wx/dcmemory.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <vector>

#include "camera/models.h"
#include "kmv2/app_codes.h"
#include "kmv2/capture_sequence.h"
#include "kmv2/enhance_dlg.h"
#include "kmv2/error_message.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/micron_marker.h"
#include "kmv2/micron_marker_dlg.h"
#include "kmv2/objective_calibrations.h"
#include "kmv2/print_dib.h"
#include "kmv2/viewer_geometry.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/resources.h"
#include "winplat_wx/print.h"

namespace {

KmvSettings& Settings() {
  return App().app.settings;
}

// Rows of the overlay read back start at multiples of 4 bytes.
size_t PaddedRow(size_t bytes) {
  return (bytes + 3) / 4 * 4;
}

}  // namespace

int PrintDib(HDC dc, const CameraImage* image) {
  if (!dc || !image) return 1;
  if (!(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT)) return 1;
  const int w = static_cast<int>(RXT_DibWidth(image)), h = static_cast<int>(RXT_DibRows(image));
  PrintTarget target;
  if (!PrintDibTarget(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), GetDeviceCaps(dc, HORZSIZE),
                      GetDeviceCaps(dc, VERTSIZE), w, h, &target))
    return 1;
  const std::string name = "KMV - Untitled";
  DOCINFOA info = {static_cast<int>(sizeof(DOCINFOA)), name.c_str(), nullptr, nullptr, 0};
  if (StartDocA(dc, &info) <= 0) return 1;
  if (StartPage(dc) <= 0) {
    (void)AbortDoc(dc);  // nothing was printed; the failure is the result
    return 1;
  }
  // A page that could not be drawn or ended, or a document that could not be printed, is a failure.
  const int rows = StretchDIBits(dc, 0, 0, target.width, target.height, 0, 0, w, h, DibPixels(image),
                                 reinterpret_cast<const BITMAPINFO*>(image), DIB_RGB_COLORS, SRCCOPY);
  if (rows == 0) {
    (void)AbortDoc(dc);  // the failure is the result
    return 1;
  }
  if (EndPage(dc) <= 0) {
    (void)AbortDoc(dc);  // the failure is the result
    return 1;
  }
  return EndDoc(dc) > 0 ? 0 : 1;
}

bool CEnhanceDlg::SelectedCalibration(std::string* unit, float* pixelsPerUnit) {
  *pixelsPerUnit = 0;
  unit->clear();
  if (!markerOn_) return false;
  const std::vector<ObjectiveCalibration>& list = App().app.calibrations.entries;
  // Only an index inside the list reads a calibration (-1 and the dialog's item do not).
  if (markerIndex_ < 0 || markerIndex_ >= static_cast<int>(list.size())) return false;
  *unit = list[static_cast<size_t>(markerIndex_)].unit;
  *pixelsPerUnit = list[static_cast<size_t>(markerIndex_)].pixelsPerUnit;
  return true;
}

CameraImage* CEnhanceDlg::FullImageWithOverlay(PixelFormatCode code) {
  CKMV2App& app = App();
  CameraImage* image = nullptr;
  {
    wxBusyCursor wait;
    adj_.SendParams(app.imageProcessing, app.app.processing.displayToneLut);
    image = app.processing.ProcessImage(capturedImage_, 1, code);
  }
  // No image: the processing has shown why.
  if (!image) return nullptr;
  if (labelPresent_ || markerOn_) {
    std::string unit;
    float pixelsPerUnit = 0;
    (void)SelectedCalibration(&unit, &pixelsPerUnit);  // none: only the label is drawn
    DrawMarkerAndLabel(image, label_, unit, pixelsPerUnit);
  }
  return image;
}

int CEnhanceDlg::SaveImage() {
  CKMV2App& app = App();
  UpdateData(true);
  OwnedImage image(FullImageWithOverlay(PixelFormatOfImageType(Settings().Color)));
  int saved = 0;
  if (image) saved = app.tools.SaveAndLaunch(image.get(), winplat::ToHwnd(this), "");
  if (saved) {
    modified_ = 0;
    SetAdjustments(kAdjStoreSettings);
  }
  image.reset();
  if (!IsDestroying() && picture_) picture_->Refresh(false);
  return saved;
}

int CEnhanceDlg::OnTransfer() {
  DataSourceLink* source = App().dataSource;
  if (!source) return 0;
  UpdateData(true);
  int transferred = 0;
  {
    wxBusyCursor wait;
    CameraImage* image = FullImageWithOverlay(PixelFormatOfImageType(Settings().Color));
    // The image handed over before is freed unless this window shows it; a source that cannot take
    // the new one now (a transfer is running) leaves it to be freed here.
    if (image && source->Transfer(image, capturedImage_))
      transferred = 1;
    else
      RXT_FreeBuffer(image);
  }
  if (transferred) {
    modified_ = 0;
    SetAdjustments(kAdjStoreSettings);
  }
  if (!IsDestroying() && picture_) picture_->Refresh(false);
  return transferred;
}

void CEnhanceDlg::TransferImage() {
  (void)OnTransfer();  // nothing in the camera application; a failed transfer keeps the window's state
}

void CEnhanceDlg::PrintImage() {
  UpdateData(true);
  OwnedImage image(FullImageWithOverlay(static_cast<PixelFormatCode>(GreyImageType() ? 264 : 792)));
  if (!image) return;
  winplat::PrintSetup setup;
  if (winplat::CurrentModalUi().PrintDialog(winplat::ToHwnd(this), &setup) == IDOK) {
    int failed = 1;
    {
      // The toolkit's own complaints about the printer stay quiet: the failure is said once, below.
      wxLogNull quiet;
      HDC dc = winplat::CreatePrinterDC(setup);
      failed = PrintDib(dc, image.get());
      if (dc) DeleteDC(dc);
    }
    if (failed) ShowErrorMessage(KMVERR_PRINT);
  }
  image.reset();
  if (picture_) picture_->Refresh(false);
}

void CEnhanceDlg::RefreshOverlay() {
  CKMV2App& app = App();
  RXT_FreeBuffer(previewWithOverlay_);
  previewWithOverlay_ = displayCopy_ ? app.tools.DuplicateImage(displayCopy_) : nullptr;
  if ((labelPresent_ || markerOn_) && previewWithOverlay_) {
    std::string unit;
    float pixelsPerUnit = 0;
    (void)SelectedCalibration(&unit, &pixelsPerUnit);  // none: only the label is drawn
    DrawMarkerAndLabel(previewWithOverlay_, label_, unit, pixelsPerUnit);
  }
  if (picture_) picture_->ImageChanged();
}

void CEnhanceDlg::DrawMarkerAndLabel(CameraImage* image, const std::string& label, const std::string& unit,
                                     float pixelsPerUnit) {
  if (!image) return;
  const KmvSettings& s = Settings();
  const int model = App().app.camera.modelType;
  MarkerGeometry geometry;
  geometry.fullWidth = RXT_GetMaxImageWidth(model, 1);
  geometry.halfWidth = RXT_GetMaxImageWidth(model, 0);
  geometry.captureShare = static_cast<float>(s.VFROIRight - s.VFROILeft) * 0.01f;
  const int width = static_cast<int>(RXT_DibWidth(image));
  uint16_t length = 0;
  std::string scaleText;
  if (pixelsPerUnit > 0) ChooseMarkerScale(pixelsPerUnit, unit, width, geometry, &length, &scaleText);

  const int boxHeight = MarkerBoxHeight(width, geometry.fullWidth);
  const int pen = MarkerPenWidth(width, geometry.fullWidth);
  if (boxHeight <= 0) return;
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPixelSize(wxSize(0, boxHeight));

  // The texts' widths in the box's font.
  const wxString labelText = wxString::FromUTF8(label);
  const wxString scale = wxString::FromUTF8(scaleText);
  wxBitmap measureBitmap(1, 1, 24);
  wxMemoryDC measure(measureBitmap);
  measure.SetFont(font);
  MarkerLayoutInput in;
  in.imageWidth = width;
  in.barLength = length;
  if (length > 0) {
    in.scaleTextWidth = measure.GetTextExtent(scale).x;
    in.scaleTextChars = static_cast<int>(scale.length());
  }
  if (!labelText.empty()) {
    in.labelWidth = measure.GetTextExtent(labelText).x;
    in.labelChars = static_cast<int>(labelText.length());
  }
  measure.SelectObject(wxNullBitmap);
  const MarkerLayout layout = LayOutMarker(in);
  if (layout.boxWidth <= 0) return;

  // The box: black, with white text and bar.
  wxBitmap box(layout.boxWidth, boxHeight, 24);
  if (!box.IsOk()) return;
  {
    wxMemoryDC dc(box);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetFont(font);
    dc.SetTextForeground(*wxWHITE);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    if (layout.labelChars > 0) dc.DrawText(labelText.Left(static_cast<size_t>(layout.labelChars)), 1, 0);
    if (length > 0) {
      int top = 0, bottom = 0;
      MarkerBarRows(boxHeight, pen, &top, &bottom);
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.DrawRectangle(layout.barX, top, std::max(length - pen + 1, 1), std::max(bottom - top, 1));
      dc.DrawText(scale, layout.scaleTextX, 0);
    }
    dc.SelectObject(wxNullBitmap);
  }

  // Read back in the image's sample layout: B, G, R for colour images, one grey byte for grey
  // ones; rows bottom-up, padded to four bytes.
  const wxImage pixels = box.ConvertToImage();
  const bool colour = image->biBitCount == 24 || image->biBitCount == 48;
  const int bytesPerPixel = colour ? 3 : 1;
  const size_t stride = PaddedRow(static_cast<size_t>(bytesPerPixel) * static_cast<size_t>(layout.boxWidth));
  std::vector<uint8_t> buffer(stride * static_cast<size_t>(boxHeight), 0);
  for (int y = 0; y < boxHeight; ++y) {
    uint8_t* row = buffer.data() + static_cast<size_t>(boxHeight - 1 - y) * stride;
    for (int x = 0; x < layout.boxWidth; ++x) {
      const uint8_t r = pixels.GetRed(x, y), g = pixels.GetGreen(x, y), b = pixels.GetBlue(x, y);
      if (colour) {
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
      } else {
        row[x] = static_cast<uint8_t>((r + g + b) / 3);
      }
    }
  }
  OverlayPixels overlay;
  overlay.width = layout.boxWidth;
  overlay.height = boxHeight;
  overlay.bitCount = 8 * bytesPerPixel;
  overlay.pixels = buffer.data();
  if (image->biBitCount == 24 || image->biBitCount == 8)
    MergeOverlay8(image, kOverlayBottomRight, overlay);
  else
    MergeOverlay16(image, kOverlayBottomRight, overlay);
}

void CEnhanceDlg::OnLabelChange() {
  UpdateData(true);
  labelPresent_ = !label_.empty();
  RefreshOverlay();
}

void CEnhanceDlg::OnMarkerCheck() {
  if (IsDlgButtonChecked(IDC_MICRON_MARKER)) {
    markerOn_ = 1;
    FillMarkerCombo(1);
  } else {
    markerOn_ = 0;
    ShowDlgItem(IDC_MARKER_LIST, false);
    RefreshOverlay();
  }
}

void CEnhanceDlg::FillMarkerCombo(int report) {
  CKMV2App& app = App();
  KmvSettings& s = Settings();
  UpdateData(true);
  auto* combo = dynamic_cast<wxItemContainer*>(GetDlgItem(IDC_MARKER_LIST));
  if (combo) combo->Clear();
  ObjectiveCalibrationList& list = app.app.calibrations;
  CObjectiveCalibrations calibrations(list, app.store);
  int count;
  if (list.loaded) {
    count = static_cast<int>(list.entries.size());
  } else {
    CalibrationFile file;
    count = calibrations.CountCalibrations(&file, 0, report);
    if (count > 0) {
      count = calibrations.ReadCalibrations(file, count);
      list.loaded = true;
    }
  }
  if (count == 0 && report) ShowErrorMessage(KMVERR_NOCALIBRATION);
  if (count > 0 && combo) {
    for (const ObjectiveCalibration& c : list.entries) combo->Append(wxString::FromUTF8(c.description));
    combo->Append(wxString::FromUTF8(winplat::LoadResString(IDS_DELETE_MICRON_MARKER)));
    // The choice is one of the calibrations: a value beyond them (the dialog's item) would open the
    // dialog again at once.
    if (s.DefaultMicronMarker < 0 || s.DefaultMicronMarker >= count) s.DefaultMicronMarker = 0;
    markerIndex_ = s.DefaultMicronMarker;
    UpdateData(false);
    OnMarkerSelect();
    ShowDlgItem(IDC_MARKER_LIST, true);
  } else {
    ShowDlgItem(IDC_MARKER_LIST, false);
    markerOn_ = 0;
    CheckDlgButton(IDC_MICRON_MARKER, BST_UNCHECKED);
    UpdateData(false);
  }
}

void CEnhanceDlg::OnMarkerSelect() {
  KmvSettings& s = Settings();
  UpdateData(true);
  auto* combo = dynamic_cast<wxItemContainer*>(GetDlgItem(IDC_MARKER_LIST));
  const int items = combo ? static_cast<int>(combo->GetCount()) : 0;
  if (items > 0 && markerIndex_ == items - 1) {
    CMicronMarkerDlg dlg(this);
    dlg.DoModal();
    FillMarkerCombo(0);
    RefreshOverlay();
    return;
  }
  s.DefaultMicronMarker = markerIndex_;
  markerOn_ = IsDlgButtonChecked(IDC_MICRON_MARKER) ? 1 : 0;
  RefreshOverlay();
}
