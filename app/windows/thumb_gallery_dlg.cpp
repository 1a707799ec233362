#include "kmv2/thumb_gallery_dlg.h"

#include <wx/utils.h>

#include <algorithm>
#include <cstdio>

#include "camera/exposure.h"
#include "kmv2/app_codes.h"
#include "kmv2/error_message.h"
#include "kmv2/kmv2_app.h"
#include "kmv2/kmv2_dlg.h"
#include "kmv2/multi_file_save_dlg.h"
#include "kmv2_strings.h"
#include "resource.h"
#include "winplat/resources.h"
#include "winplat_wx/dib_image.h"
#include "winplat_wx/menu.h"
#include "winplat_wx/modeless.h"

namespace {

// The thumbnails' size.
constexpr int kThumbnailSize = 90;
// The smallest the thumbnails get, and how far below the control's top the window's bottom stays.
constexpr int kMinThumbArea = 10;
constexpr int kMinHeightBelowControl = 100;
constexpr UINT kSizeCommands[3] = {ID_THUMB_SIZE_FULL, ID_THUMB_SIZE_HALF, ID_THUMB_SIZE_QUARTER};

wxBitmap PictureOf(const CameraImage* image) {
  return image ? winplat::DibToBitmap(image, DibTotalBytes(image)) : wxBitmap();
}

}  // namespace

// The refresh's thumbnails go to the control.
class CThumbGalleryDlg::Adapter : public GalleryThumbnails {
 public:
  explicit Adapter(winplat::ThumbnailCtrl* ctrl) : ctrl_(ctrl) {}
  void Append(CameraImage* image, const std::string& caption) override {
    ctrl_->AddItem(image, PictureOf(image), caption);
  }
  CameraImage* Replace(int item, CameraImage* image) override {
    auto* old = static_cast<CameraImage*>(ctrl_->ItemImage(item));
    ctrl_->ReplaceItem(item, image, PictureOf(image));
    return old;
  }
  void SetCaption(int item, const std::string& caption) override { ctrl_->SetCaption(item, caption); }

 private:
  winplat::ThumbnailCtrl* ctrl_;
};

CThumbGalleryDlg::CThumbGalleryDlg(CGalleryBuffer& buffer, wxWindow* parent)
    : TemplateFrame(IDD_THUMB_GALLERY, parent), buffer_(buffer) {
  OnCommandId(ID_GALLERY_REFRESH, [this] { RefreshThumbnails(); });
  OnCommandId(ID_GALLERY_EXIT, [this] { CloseGallery(); });
  for (int size = 0; size < 3; ++size)
    OnCommandId(static_cast<int>(kSizeCommands[size]), [this, size] { OnOutputSize(size); });
  OnCommandId(ID_THUMB_ENHANCE, [this] { OnEnhance(); });
  OnCommandId(ID_THUMB_SAVE, [this] { OnSave(); });
  OnCommandId(ID_THUMB_TRANSFER, [this] { OnTransfer(); });  // nothing in the camera application
  // A new gallery waits for no transfer.
  if (DataSourceLink* source = App().dataSource) source->SetTransferInProgress(false);
}

CThumbGalleryDlg::~CThumbGalleryDlg() = default;

bool CThumbGalleryDlg::Open() {
  CKMV2App& app = App();
  CKMV2Dlg* main = app.mainDlg;
  if (!main) return false;
  main->StopPreviewOrPolling(1);
  app.LeaveFocusMode();
  if (app.galleryDlg) return true;
  auto* gallery = new CThumbGalleryDlg(app.gallery, main);
  gallery->owner_.Disable(winplat::SafeOwner(main));
  app.galleryDlg = gallery;
  if (!gallery->CreateFromTemplate()) {
    app.galleryDlg = nullptr;
    gallery->owner_.Release();
    gallery->Destroy();
    ShowErrorMessage(KMVERR_THUMBNAILDIALOG);
    return false;
  }
  winplat::ShowActive(gallery);
  return true;
}

bool CThumbGalleryDlg::OnInitDialog() {
  const wxRect place = GetDlgItemRect(IDC_GALLERY_THUMBNAILS);
  thumbs_ = new winplat::ThumbnailCtrl(ControlParent(), wxID_ANY, place.GetPosition(), place.GetSize());
  ReplaceDlgItem(IDC_GALLERY_THUMBNAILS, thumbs_);
  thumbs_->SetThumbnailSize(kThumbnailSize, kThumbnailSize);
  thumbs_->onItemClick = [this](int index, int button, const wxPoint& point) { OnItemClick(index, button, point); };
  adapter_ = std::make_unique<Adapter>(thumbs_);
  margin_ = place.x;
  LayoutThumbnails();
  ControlParent()->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    LayoutThumbnails();
    e.Skip();
  });
  // The camera for Rapid Fire; the first failing step is shown and the rest skipped.
  if (const int rc = buffer_.PrepareCamera()) ShowErrorMessage(rc);
  StartPolling();
  ShowCaption();
  return true;
}

void CThumbGalleryDlg::LayoutThumbnails() {
  if (!thumbs_) return;
  // The thumbnails fill the window below the hint, less the margin, and never get too small.
  const wxSize client = ControlParent()->GetClientSize();
  const wxPoint at = thumbs_->GetPosition();
  const wxRect hint = GetDlgItemRect(IDC_GALLERY_HINT);
  wxSize minimum(hint.GetRight() + margin_, at.y + kMinHeightBelowControl);
  if (client.x < minimum.x || client.y < minimum.y) {
    SetClientSize(std::max(client.x, minimum.x), std::max(client.y, minimum.y));
    return;
  }
  thumbs_->SetSize(at.x, at.y, std::max(kMinThumbArea, client.x - margin_ - at.x),
                   std::max(kMinThumbArea, client.y - margin_ - at.y));
}

std::string CThumbGalleryDlg::CaptionText() const {
  char text[256];
  if (buffer_.stored == 0)
    std::snprintf(text, sizeof text, winplat::LoadResString(IDS_GALLERY_CAPTION_EMPTY).c_str(), 0);
  else
    std::snprintf(text, sizeof text, winplat::LoadResString(IDS_GALLERY_CAPTION).c_str(),
                  static_cast<int>(buffer_.stored), static_cast<int>(buffer_.capacity));
  return text;
}

void CThumbGalleryDlg::ShowCaption() {
  SetTitle(wxString::FromUTF8(CaptionText()));
}

void CThumbGalleryDlg::StartPolling() {
  if (!IsPollingOn()) SetTimer(kPollTimer, kPollPeriodMs);
  refreshing_ = false;
}

void CThumbGalleryDlg::StopPolling() {
  if (IsPollingOn()) KillTimer(kPollTimer);
  refreshing_ = false;
}

void CThumbGalleryDlg::OnTimer(UINT) {
  if (refreshing_) return;
  if (buffer_.Poll()) RefreshThumbnails();
  refreshing_ = false;
}

void CThumbGalleryDlg::RefreshThumbnails() {
  refreshing_ = true;
  const int rc = buffer_.Refresh(*adapter_);
  ShowCaption();
  (void)rc;  // the refresh has shown what went wrong; the next tick tries again
  refreshing_ = false;
}

// ---- The thumbnails' menu ----------------------------------------------------------------------

void CThumbGalleryDlg::OnItemClick(int index, int button, const wxPoint& point) {
  if (button != 2 || index < 0) return;
  std::unique_ptr<wxMenu> menu(BuildThumbMenu(index));
  if (menu) thumbs_->PopupMenu(menu.get(), point);
}

wxMenu* CThumbGalleryDlg::BuildThumbMenu(int clickedItem) {
  const KmvMenuTemplate* t = winplat::LoadMenuTemplate(IDR_THUMB_POPUP);
  wxMenu* menu = t ? winplat::BuildPopupMenu(*t, 0) : nullptr;
  if (!menu) return nullptr;
  if (!App().dataSource) winplat::DeleteMenuItem(menu, ID_THUMB_TRANSFER);
  if (thumbs_->SelectedCount() > 1) winplat::DeleteMenuItem(menu, ID_THUMB_ENHANCE);
  const int clickedSize = buffer_.OutputSizeOf(clickedItem);
  for (int size = 0; size < 3; ++size) {
    const int id = static_cast<int>(kSizeCommands[size]);
    if (wxMenuItem* item = menu->FindItem(winplat::WxCommandId(static_cast<UINT>(id))))
      item->SetItemLabel(wxString::FromUTF8(buffer_.SizeText(size)));
    winplat::CheckMenuItem(menu, id, size == clickedSize);
  }
  return menu;
}

void CThumbGalleryDlg::OnOutputSize(int size) {
  const int selected = thumbs_->SelectedCount();
  if (selected == 0) return;
  if (selected == 1) {
    buffer_.SetOutputSize(*adapter_, thumbs_->CurrentIndex(), size);
    return;
  }
  for (int item = 0; item < thumbs_->Count(); ++item)
    if (thumbs_->IsSelected(item)) buffer_.SetOutputSize(*adapter_, item, size);
}

void CThumbGalleryDlg::OnEnhance() {
  if (busy_) return;
  CKMV2App& app = App();
  busy_ = true;
  StopPolling();
  RXT_FreeBuffer(app.tools.lastCapture);
  app.tools.lastCapture = nullptr;
  CameraImage* image = ReadItem(thumbs_->CurrentIndex());
  if (image) {
    (void)RXT_SetMultiFrame(0, 1, 1, 0, 6);  // stored, never refused
    // The window takes the image; polling comes back when it closes, or at once when it cannot be
    // made (its release starts it).
    (void)app.OpenEnhanceWindow(image);
  } else {
    StartPolling();
  }
  busy_ = false;
}

void CThumbGalleryDlg::OnSave() {
  if (busy_ || thumbs_->SelectedCount() == 0) return;
  busy_ = true;
  StopPolling();
  if (thumbs_->SelectedCount() == 1)
    SaveOne();
  else
    SaveSeveral();
  busy_ = false;
  StartPolling();
}

void CThumbGalleryDlg::SaveOne() {
  CKMV2App& app = App();
  std::string path;
  if (app.tools.AskSaveFileName(&path, winplat::ToHwnd(this)) != IDOK) return;
  OwnedImage image(ReadItem(thumbs_->CurrentIndex()));
  if (!image) return;  // shown, or cancelled
  wxBusyCursor wait;
  (void)buffer_.SaveImage(image.get(), path, winplat::ToHwnd(this));  // a failure was shown
}

void CThumbGalleryDlg::SaveSeveral() {
  CKMV2App& app = App();
  CSettingsStore& store = app.store;
  CMultiFileSaveDlg dlg(store, CMultiFileSaveDlg::kGallery, store.ThumbnailBase,
                        store.ThumbnailFileExt + "." + store.ThumbnailBase, this);
  if (dlg.DoModal() != IDOK) return;
  store.ThumbnailBase = dlg.GetFileExt();
  store.ThumbnailFilePath = dlg.GetFolderPath();
  const std::string base = store.ThumbnailFilePath + "/" + store.ThumbnailFileExt;
  int counter = 0;
  for (int item = 0; item < thumbs_->Count(); ++item) {
    if (!thumbs_->IsSelected(item)) continue;
    const std::string path = NextFreeNumberedName(base, store.ThumbnailBase, &counter);
    OwnedImage image(ReadItem(item));
    if (image) {
      wxBusyCursor wait;
      (void)buffer_.SaveImage(image.get(), path, winplat::ToHwnd(this));  // a failure was shown
    }
    ++counter;
  }
}

CameraImage* CThumbGalleryDlg::ReadItem(int item) {
  CKMV2Dlg* main = App().mainDlg;
  return buffer_.ReadBufferImage(item, [main] { return main ? main->WaitForExposure() : 0; });
}

// ---- The data source's Transfer ----------------------------------------------------------------

void CThumbGalleryDlg::OnTransfer() {
  if (!App().dataSource) return;
  StopPolling();
  if (busy_) return;
  busy_ = true;
  if (thumbs_->SelectedCount() == 1) {
    (void)TransferThumbnail(thumbs_->CurrentIndex());  // a failure was said
    StartPolling();
  } else {
    // The sequence starts once this command is done.
    nextTransfer_ = 0;
    PostTransferNext();
  }
  busy_ = false;
}

int CThumbGalleryDlg::TransferThumbnail(int i) {
  DataSourceLink* source = App().dataSource;
  if (!source) return 0;
  CameraImage* raw = ReadItem(i);
  if (!raw) return 0;
  CameraImage* image = nullptr;
  {
    wxBusyCursor wait;
    image = buffer_.ConvertForOutput(raw);
  }
  RXT_FreeBuffer(raw);
  // No picture (the processing said why) is nothing handed over: the answer says so, and a
  // sequence does not wait for a transfer that never comes.
  if (!image) return 0;
  if (!source->Transfer(image)) {
    RXT_FreeBuffer(image);
    return 0;
  }
  return 1;
}

void CThumbGalleryDlg::TransferNext() {
  DataSourceLink* source = App().dataSource;
  if (!source || IsDestroying() || nextTransfer_ < 0 || busy_ || source->TransferInProgress()) return;
  busy_ = true;
  int item = nextTransfer_;
  while (item < thumbs_->Count() && !thumbs_->IsSelected(item)) ++item;
  // Marked before the hand-over: an application that ends the transfer from inside the
  // announcement clears the mark again, and its end posts the next step.
  source->SetTransferInProgress(item < thumbs_->Count());
  if (item < thumbs_->Count() && TransferThumbnail(item)) {
    nextTransfer_ = item + 1;
  } else {
    source->SetTransferInProgress(false);
    nextTransfer_ = -1;
    StartPolling();
  }
  busy_ = false;
}

void CThumbGalleryDlg::TransfersEnded() {
  if (nextTransfer_ >= 0) PostTransferNext();
}

void CThumbGalleryDlg::PostTransferNext() {
  // The toolkit has no default window procedure that every message passes: the step runs from
  // the gallery's own event queue, after the command or the application's call that posted it.
  CallAfter([this] { TransferNext(); });
}

// ---- Closing -----------------------------------------------------------------------------------

void CThumbGalleryDlg::OnSysCommand(UINT command) {
  if (command == SC_CLOSE) {
    CloseGallery();
    return;
  }
  TemplateFrame::OnSysCommand(command);
}

void CThumbGalleryDlg::CloseGallery() {
  if (IsDestroying()) return;
  wxWindow* owner = owner_.Owner();
  owner_.Release();
  if (owner && owner->IsEnabled()) owner->Raise();
  StopPolling();
  // The camera steps of the destruction run now, before the trigger's poll comes back.
  DestroyWindow();
  App().RearmRemotePolling();
}

void CThumbGalleryDlg::OnDestroy() {
  StopPolling();
  if (thumbs_) {
    for (int item = 0; item < thumbs_->Count(); ++item) RXT_FreeBuffer(static_cast<CameraImage*>(thumbs_->ItemImage(item)));
    thumbs_->Clear();
  }
  buffer_.ReleaseCamera();
  owner_.Release();
  if (App().galleryDlg == this) App().galleryDlg = nullptr;
}
