// CTintPileDlg: the stacking tool's main dialog: a source file for each of the red, green and blue
// channels, the preview pane, and Create Composite. CPreviewOptionsDlg: the preview option.
#pragma once

#include <string>

#include "composite_builder.h"
#include "preview_wnd.h"
#include "winplat_wx/template_dialog.h"

class CPreviewOptionsDlg : public winplat::TemplateDialog {
 public:
  explicit CPreviewOptionsDlg(wxWindow* parent = nullptr);
  int option = -1;  // set by the caller before the dialog runs

 protected:
  void DoDataExchange(winplat::DataExchange* dx) override;
};

class CAboutDlg : public winplat::TemplateDialog {
 public:
  explicit CAboutDlg(wxWindow* parent = nullptr);
};

class CTintPileDlg : public winplat::TemplateDialog {
 public:
  CTintPileDlg();

  // The help topics of the controls, {control id, topic} pairs ended by {0, 0}, and the program's
  // topic (the Help command's).
  static const DWORD kHelpIds[];
  static constexpr DWORD kHelpContents = 7;

  // Channel 0 red, 1 green, 2 blue.
  const std::string& Path(int channel) const { return path_[channel]; }
  int CurrentChannel() const { return channel_; }
  CPreviewWnd* Preview() const { return preview_; }

  // The commands, as the buttons and statics send them.
  void ChooseSource(int channel);
  void ClearSource(int channel);
  void PathClicked(int channel);
  void PreviewToggled();
  void Options();
  void CreateComposite();
  void RefreshPreview();

 protected:
  bool OnInitDialog() override;
  void OnSysCommand(UINT command) override;
  bool OnHelpInfo(int ctrlId, wxWindow* control) override;
  void OnContextMenu(wxWindow* window, const wxPoint& screen) override;
  void OnHelp() override;

 private:
  int Mask(int channel) const;
  bool Merge() const;
  // True when no channel has a source file.
  bool NoSource() const;
  // A message box of the string; a path, when given, follows it on a line of its own.
  int Message(UINT textId, const std::string& path = std::string());
  void ReportBuildFailure(const CCompositeBuilder& builder, const std::string& out);
  std::string SizeText(int width, int height) const;

  std::string path_[3];
  int channel_ = 0;
  CPreviewWnd* preview_ = nullptr;
  bool previewShowsComposite_ = false;  // the preview shows the last composite created
};
