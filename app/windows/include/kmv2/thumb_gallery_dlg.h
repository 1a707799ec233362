// CThumbGalleryDlg: the Thumbnail Gallery of Rapid Fire (window 203 with menu 206, the thumbnails'
// menu 207). While it is open the camera keeps the pictures its remote button takes in its image
// buffer; every 2500 ms the gallery asks the camera for new ones and shows their thumbnails. From
// the thumbnails the user saves one or several pictures at the output size chosen for each (full,
// half or quarter), or opens one in the Enhance window. The main window stays disabled while the
// gallery is open. The camera steps live in CGalleryBuffer (kmv2/gallery_buffer.h).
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
  // The thumbnails' menu for a click on an item: without Transfer; without Enhance when several
  // are chosen; the sizes' texts and the clicked item's size checked. The caller owns it.
  wxMenu* BuildThumbMenu(int clickedItem);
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
  int margin_ = 10;
};
