// The help contexts of the camera application: the topic numbers of its help file that the
// application asks for. The application keeps one help context (F1 asks for it); a window or a
// page of Set Preferences makes its own the context while it is active and puts back the one it
// found when it goes. Help Contents asks for the contents with the context of the contents set.
//
// Every context is a row of this one table, so that the help file can be checked against it.
#pragma once

#define KMV2_HELP_CONTEXTS(X)                                               \
  X(kContentsHelpContext, 11)          /* the application; Help Contents */ \
  X(kMainWindowHelpContext, 10010)     /* main window */                    \
  X(kEnhanceHelpContext, 10020)        /* Enhance window */                 \
  X(kCalibObjectiveHelpContext, 10040) /* Calibrate Objective */            \
  X(kPrefGeneralHelpContext, 10050)    /* Set Preferences: General */       \
  X(kPrefOutputHelpContext, 10060)     /* Set Preferences: Output */        \
  X(kPrefCamerasHelpContext, 10070)    /* Set Preferences: Cameras */       \
  X(kPrefRemoteHelpContext, 11000)     /* Set Preferences: Remote */

#define KMV2_HELP_CONTEXT_CONSTANT(name, value) inline constexpr int name = value;
KMV2_HELP_CONTEXTS(KMV2_HELP_CONTEXT_CONSTANT)
#undef KMV2_HELP_CONTEXT_CONSTANT

#define KMV2_HELP_CONTEXT_ROW(name, value) name,
inline constexpr int kHelpContexts[] = {KMV2_HELP_CONTEXTS(KMV2_HELP_CONTEXT_ROW)};
#undef KMV2_HELP_CONTEXT_ROW
