// Set Preferences: the sheet CSetPref with its pages General (CPrefGen: what each capture does,
// cast handling, preview at start, flash, multi-frame averaging, external application, flat
// field), Remote (CPrefRemote: remote capture and where its files go), Output (CPrefOutput: sample
// type, channel mixture and output scale of colour and grey images) and Cameras (CPrefCamera: the
// attached cameras and the one to use). The main window's command loads the members from the
// settings, runs the sheet and stores them back on OK; the Output and Cameras pages act in their
// own OK work, which runs only for pages that were shown.
#pragma once

#include <string>
#include <vector>

#include "kmv2/help_contexts.h"
#include "winplat_wx/property_sheet.h"

// A page that sets the application's help context while it is active and puts back the one in
// effect when it was made.
class CPrefPage : public winplat::PropertyPage {
 public:
  CPrefPage(UINT templateId, int helpContext);
  ~CPrefPage() override;

 protected:
  bool OnSetActive() override;
  void OnHelp() override;

  int helpContext_;
  int savedHelpContext_;
};

class CPrefGen : public CPrefPage {
 public:
  CPrefGen();

  int captureType = 0;  // 0 defaults, 1 existing settings, 2 auto colour balance
  int castRemoval = 0;  // 0 remove, 1 keep, 2 ask
  int activeViewfinder = 0;
  int flash = 0;
  int vfroiSave = 0;
  int overwrite = 0;
  int flatField = 0;
  int useMultiFrame = 0;
  int liteFrames = 1;
  int darkFrames = 1;
  int launch = 0;
  std::string appPath;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(winplat::DataExchange* dx) override;
  void OnOK() override;

 private:
  void EnableCastGroup(bool enable);
  void EnableFrameControls();
  void EnableAppControls();
  void OnBrowse();
};

class CPrefRemote : public CPrefPage {
 public:
  CPrefRemote();

  int remoteCapture = 0;
  int remoteType = 0;  // 0 Enhance window, 1 an application, 2 files

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(winplat::DataExchange* dx) override;

 private:
  void EnableFileGroup(bool enable);
  void ShowFiles();
  void OnUseRemote();
  void OnChange();
};

class CPrefOutput : public CPrefPage {
 public:
  CPrefOutput();

  int sampleType = 0;
  int colorMatrix = 0;
  int colorLut = 0;
  int monoChannel = 0;  // the grey list's index
  int monoLut = 0;

  // The grey list's index of a grey channel of a model, and back. Models of the 2K family offer
  // red, green, blue and luminance; a channel a model does not offer shows as its first.
  static int MonoIndexOfChannel(int modelType, int channel);
  static int ChannelOfMonoIndex(int modelType, int index);

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(winplat::DataExchange* dx) override;
  void OnOK() override;
};

class CPrefCamera : public CPrefPage {
 public:
  CPrefCamera();

  // The clicked row's list position (-1 none) and the rows' camera list positions.
  int clicked = -1;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void FillList();
  std::vector<int> rows_;
};

class CSetPref : public winplat::PropertySheet {
 public:
  CSetPref(UINT captionId, wxWindow* parent, int firstPage = 0);

  // The pages, in this order (the sheet owns them).
  CPrefGen* general;
  CPrefRemote* remote;
  CPrefOutput* output;
  CPrefCamera* cameras;

 protected:
  bool OnInitDialog() override;
};
