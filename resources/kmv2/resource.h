// Identifiers of the camera application's windows: dialogs, their controls, the menu and its
// commands, the accelerators, icon and bitmaps. Included by the resource scripts (KMV2.rc and the
// resource library EKMVV10.rc) and by the window classes. String identifiers are in kmv2_strings.h.
#pragma once

// ---- Templates and images ----
#define IDD_ABOUTBOX 100
#define IDD_KMV2_DIALOG 143      // main window
#define IDD_CONTROL_PANEL 189    // capture control panel, a child of the main window
#define IDD_PROGRESS 218         // progress window
#define IDR_MAINMENU 165         // menu of the main window
#define IDR_ACCELERATORS 177     // accelerators of every top-level window (F1)
#define IDI_KMV2 144             // program icon
#define IDB_ABOUT 156            // picture of the About box
// Bitmaps of the main window's zoom and rotate buttons are named: "P", "M", "RotateBtnBitmap".

// ---- Commands ----
#define ID_RESTORE_DEFAULTS 101
#define ID_APP_ABOUT 108
#define ID_FILE_CAPTURE_SAVE 32798
#define ID_CHOOSE_SETTINGS_FILE 32801  // no menu item sends it
#define ID_CALIBRATE_OBJECTIVE 32811
#define ID_CALIBRATE_COLOR_TEMP 32812
#define ID_SET_PREFERENCES 32816
#define ID_SETTINGS 32842
#define ID_HISTOGRAM 32845
#define ID_CALIBRATE_AUTO_EXPOSURE 32846
#define ID_SAVE_SETTINGS 32855
#define ID_CALIBRATE_FLAT_FIELD 32857
#define ID_APP_EXIT 57665
#define ID_HELP 57670           // F1
#define ID_HELP_CONTENTS 57671

// ---- Main window (dialog 143) ----
#define IDC_FOCUS_CURRENT_LABEL 1030
#define IDC_FOCUS_MAXIMUM_VALUE 1053
#define IDC_FOCUS_CURRENT_VALUE 1055
#define IDC_HINT 1059
#define IDC_SETTINGS_STATUS 1061
#define IDC_FOCUS_MAXIMUM_LABEL 1074
#define IDC_ZOOM_OUT 1124
#define IDC_ZOOM_IN 1125
#define IDC_ROTATE 1126
#define IDC_SEPARATOR 1134
#define IDC_TAB 1164
#define IDC_VIEWFINDER 1171        // created by the window, not in the template
#define IDC_FRAME_VIEWFINDER 1172  // created by the window, not in the template
#define IDC_CAPTURE_AREA_LABEL 1174
#define IDC_CAPTURE_AREA 1175
#define IDC_FOCUS_BAR_PLACE 1186
#define IDC_FOCUS_GROUP 1189
#define IDC_FOCUS_BAR 107283       // the focus tool's level bar, created by the window
#define IDC_CLOSE_CAMERA_WINDOW 1029  // command of the TWAIN data source to the main window

// ---- Capture control panel (dialog 189) ----
#define IDC_PREVIEW 1001
#define IDC_CAPTURE_SAVE 1012
#define IDC_EXPOSURE 1015
#define IDC_CAPTURE_ENHANCE 1018
#define IDC_STEP_DOWN 1019
#define IDC_STEP_UP 1020
#define IDC_RAPID_FIRE 1021
#define IDC_EXPAND 1029
#define IDC_EXPOSURE_TIME 1069
#define IDC_COLOR_TEMP 1114
#define IDC_IMAGE_TYPE 1115
#define IDC_IMAGE_SIZE 1116
#define IDC_SENSITIVITY 1119
#define IDC_COLOR_PREVIEW 1120
#define IDC_RESIZE_FACTOR 1165
#define IDC_AUTO_EXPOSURE 1176

// ---- Progress window (dialog 218) ----
#define IDC_PROGRESS_BAR 1003
#define IDC_PROGRESS_PERCENT 1004
#define IDC_PROGRESS_TEXT 1005

// ---- About box (dialog 100) ----
#define IDC_SOFTWARE_VERSION 1065
#define IDC_MEMORY 1081
#define IDC_DISK_SPACE 1082
#define IDC_FIRMWARE_VERSION 1084
#define IDC_MEMORY_LABEL 1085
#define IDC_DISK_SPACE_LABEL 1086
#define IDC_PRODUCT_TITLE 1092
