// CThumbGalleryDlg: the Thumbnail Gallery of Rapid Fire (window 203 with menu 206, the thumbnails'
// menu 207). While it is open the camera keeps the pictures its remote button takes in its image
// buffer; every 2500 ms the gallery asks the camera for new ones and shows their thumbnails. From
// the thumbnails the user saves one or several pictures at the output size chosen for each (full,
// half or quarter), or opens one in the Enhance window. The main window stays disabled while the
// gallery is open. The camera steps live in CGalleryBuffer (kmv2/gallery_buffer.h).
//
// In the TWAIN data source the thumbnails' menu keeps Transfer: one chosen picture goes to the
// TWAIN application at once; several go one after another, each once the application has ended
// the transfer of the one before.
#pragma once

#include <wx/menu.h>

#include <memory>
#include <string>

#include "kmv2/gallery_buffer.h"
#include "winplat_wx/modeless.h"
#include "winplat_wx/template_frame.h"
#include "winplat_wx/thumbnail_ctrl.h"

class CThumbGalleryDlg : public winplat::TemplateFrame {
 public:
  // The gallery of buffer (the application's, which outlives the window) for the main window.
  CThumbGalleryDlg(CGalleryBuffer& buffer, wxWindow* parent);
  ~CThumbGalleryDlg() override;

  // Opens the gallery for the main window (Rapid Fire): the running preview or the remote
  // trigger's poll is stopped and the focus mode left; a gallery that is open already stays as it
  // is. False when the window could not be made (10174 shown; the main window is usable).
  static bool Open();

  // The poll's timer (2500 ms) on and off.
  void StartPolling();
  void StopPolling();
  bool IsPollingOn() const { return HasTimer(kPollTimer); }
  // Brings the thumbnails up to date.
  void RefreshThumbnails();
  // The thumbnails' menu for a click on an item: without Transfer (but in the data source); without
  // Enhance when several are chosen; the sizes' texts and the clicked item's size checked. The
  // caller owns it.
  wxMenu* BuildThumbMenu(int clickedItem);

  // ---- The data source's Transfer ----
  // The menu's Transfer: polling stops; one chosen picture is handed over and polling starts again;
  // with none or several chosen a sequence starts at the first item (TransferNext, posted).
  void OnTransfer();
  // Item i's picture at its output size, processed into the image type's format, to the TWAIN
  // application. 1 handed over; 0 when it could not be read or made (said to the user) or the
  // source could not take it.
  int TransferThumbnail(int i);
  // The transfer-next step: while a sequence runs, nothing else is busy and no transfer is in
  // progress, the next chosen item from the sequence's index is handed over (and the transfer
  // marked in progress); when none is left or a transfer fails the sequence ends and polling
  // starts again.
  void TransferNext();
  // The application has ended the transfers: the next step of a running sequence is posted to run
  // once the source's call has returned.
  void TransfersEnded();
  // The item the running sequence looks from next; -1 when none runs.
  int NextTransfer() const { return nextTransfer_; }
  // What the window's caption says now.
  std::string CaptionText() const;

  winplat::ThumbnailCtrl* Thumbnails() const { return thumbs_; }
  CGalleryBuffer& Buffer() { return buffer_; }

  static constexpr UINT kPollTimer = 1;
  static constexpr UINT kPollPeriodMs = 2500;

 protected:
  bool OnInitDialog() override;
  void OnTimer(UINT id) override;
  void OnDestroy() override;
  void OnSysCommand(UINT command) override;
  void OnOK() override {}
  void OnCancel() override { OnSysCommand(SC_CLOSE); }

 private:
  class Adapter;
  void ShowCaption();
  void OnItemClick(int index, int button, const wxPoint& point);
  void OnOutputSize(int size);
  void OnEnhance();
  void OnSave();
  // The full picture of item i at its output size (null: none, a failure was said).
  CameraImage* ReadItem(int item);
  void PostTransferNext();
  void SaveOne();
  void SaveSeveral();
  void LayoutThumbnails();
  void CloseGallery();

  CGalleryBuffer& buffer_;
  winplat::ThumbnailCtrl* thumbs_ = nullptr;
  std::unique_ptr<Adapter> adapter_;
  winplat::OwnerDisable owner_;
  bool refreshing_ = false;
  bool busy_ = false;
  int nextTransfer_ = -1;
  int margin_ = 10;
};
