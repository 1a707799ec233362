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

// ---- Settings-set dialogs: Settings (216) and Add New Settings (217) ----
#define IDD_SETTINGS_SET 216
#define IDD_ADD_SETTINGS 217
#define IDC_SETS_LIST 1166
#define IDC_SETS_OK 1167
#define IDC_SETS_DELETE 1168
#define IDC_SETS_NEW 1169
#define IDC_SETS_CURRENT_LABEL 1170
#define IDC_SETS_PROMPT 1171
#define IDC_SETS_CANCEL 1173
#define IDC_SETS_RENAME 1175
#define IDC_SETS_CURRENT 9531
#define IDC_ADD_NAME 1194
#define IDC_ADD_CURRENT_VALUES 1195
#define IDC_ADD_PROMPT 1196
#define IDC_ADD_FROM_FILE 1197
#define IDC_ADD_FILE 1198
#define IDC_ADD_OK 1199
#define IDC_ADD_CANCEL 1200
#define IDC_ADD_NAME_LABEL 1201
#define IDC_ADD_FILE_LABEL 1202
#define IDC_ADD_BROWSE 1203

// ---- Preference pages: General (102), Output (219), Remote (220), Cameras (222) ----
#define IDD_PREF_GENERAL 102
#define IDD_PREF_OUTPUT 219
#define IDD_PREF_REMOTE 220
#define IDD_PREF_CAMERAS 222
// General
#define IDC_GEN_CAST_LABEL 1103
#define IDC_GEN_FLASH 1120
#define IDC_GEN_RESET_DEFAULTS 1126
#define IDC_GEN_USE_EXISTING 1127
#define IDC_GEN_AUTO_BALANCE 1128
#define IDC_GEN_CAST_REMOVE 1129
#define IDC_GEN_CAST_KEEP 1130
#define IDC_GEN_CAST_ASK 1131
#define IDC_GEN_PREVIEW_AT_START 1132
#define IDC_GEN_SAVE_ROI 1133
#define IDC_GEN_MULTI_FRAME 1152
#define IDC_GEN_LIGHT_FRAMES 1153
#define IDC_GEN_DARK_FRAMES 1154
#define IDC_GEN_OVERWRITE 1155
#define IDC_GEN_FLAT_FIELD 1156
#define IDC_GEN_LIGHT_LABEL 1158
#define IDC_GEN_DARK_LABEL 1159
#define IDC_GEN_LAUNCH 1160
#define IDC_GEN_APP_PATH 1161
#define IDC_GEN_BROWSE 1162
#define IDC_GEN_APP_PATH_LABEL 1163
// Remote
#define IDC_REM_USE_REMOTE 1144
#define IDC_REM_TO_ENHANCE 1145
#define IDC_REM_TO_APPLICATION 1146
#define IDC_REM_TO_FILE 1147
#define IDC_REM_CHANGE 1149
#define IDC_REM_FOLDER 1150
#define IDC_REM_BASE_NAME 1151
#define IDC_REM_EXTENSION 1152
#define IDC_REM_FILES_GROUP 1155
#define IDC_REM_FOLDER_LABEL 1156
#define IDC_REM_BASE_NAME_LABEL 1157
#define IDC_REM_EXTENSION_LABEL 1158
// Output
#define IDC_OUT_MONO_CHANNEL 1137
#define IDC_OUT_SPECULAR 1139
#define IDC_OUT_NON_SPECULAR 1140
#define IDC_OUT_COLOR_MATRIX 1141
#define IDC_OUT_COLOR_SCALE 1142
#define IDC_OUT_MONO_SCALE 1143
// Cameras
#define IDC_CAM_LIST 1182

// ---- Calibration dialogs: Calibrate Objective (183) and the tips window (185) ----
#define IDD_CALIB_OBJECTIVE 183
#define IDD_CALIB_TIPS 185
#define IDC_CALIB_IMAGE 1013  // the placeholder, and the image window that takes its place
#define IDC_CALIB_STATUS 1077
#define IDC_CALIB_UNIT 1089
#define IDC_CALIB_DISTANCE 1090
#define IDC_CALIB_DESCRIPTION 1095
#define IDC_CALIB_DEFAULT 1096
#define IDC_CALIB_CLEAR 1098
#define IDC_TIPS_LINE1 1102
#define IDC_TIPS_LINE2 1103
#define IDC_TIPS_LINE4 1104
#define IDC_TIPS_LINE5 1105
#define IDC_TIPS_LINE3 1106
#define IDC_TIPS_ICON 1133

// ---- Thumbnail gallery (203, menu 206, the thumbnails' menu 207) ----
#define IDD_THUMB_GALLERY 203
#define IDR_GALLERY_MENU 206
#define IDR_THUMB_POPUP 207
#define IDC_GALLERY_HINT 1102
#define IDC_GALLERY_THUMBNAILS 1161
#define ID_GALLERY_REFRESH 32820
#define ID_GALLERY_EXIT 32821
#define ID_THUMB_ENHANCE 32822
#define ID_THUMB_TRANSFER 32824
#define ID_THUMB_SAVE 32825
#define ID_THUMB_SIZE_FULL 32852
#define ID_THUMB_SIZE_HALF 32853
#define ID_THUMB_SIZE_QUARTER 32854

// ---- Multiple-file save dialog: the base-name part (child template 241) ----
#define IDD_MULTI_FILE_SAVE 241
#define IDC_MULTI_BASE_NAME 101
#define IDC_MULTI_BASE_NAME_LABEL 1090
#define IDC_MULTI_HIDDEN_LIST 1096
#define IDC_MULTI_POSITIONER 1119
// ---- Enhance window (dialog 130, menu 174, toolbar bitmap 175) ----
#define IDD_ENHANCE 130
#define IDR_ENHANCE_MENU 174
#define IDB_ENHANCE_TOOLBAR 175    // twelve 24 x 21 pictures of the window's toolbar
#define IDB_ARROW_DOWN 151         // arrows at the tone sliders' ends
#define IDB_ARROW_UP 152
#define IDC_EYEDROPPER_CURSOR 171  // the picture window's cursor with an eye dropper armed
#define IDC_PICTURE 1013           // hidden group box: the picture window's place
#define IDC_RED_SLIDER 1014        // colour sliders: cyan..red, magenta..green, yellow..blue
#define IDC_GREEN_SLIDER 1015
#define IDC_BLUE_SLIDER 1030
#define IDC_DARK_SLIDER 1016
#define IDC_BRIGHTNESS_SLIDER 1017
#define IDC_SHARPNESS_SLIDER 1018
#define IDC_GAMMA_SLIDER 1020
#define IDC_DARK_VALUE 1031
#define IDC_BRIGHTNESS_VALUE 1032
#define IDC_SHARPNESS_VALUE 1033
#define IDC_BLUE_VALUE 1034
#define IDC_GREEN_VALUE 1035
#define IDC_RED_VALUE 1036
#define IDC_GAMMA_VALUE 1037
#define IDC_DARK_LEFT 1046
#define IDC_DARK_RIGHT 1047
#define IDC_BRIGHTNESS_LEFT 1048
#define IDC_BRIGHTNESS_RIGHT 1049
#define IDC_SHARPNESS_LEFT 1050
#define IDC_SHARPNESS_RIGHT 1051
#define IDC_GAMMA_LEFT 1052
#define IDC_GAMMA_RIGHT 1053
#define IDC_RED_RIGHT 1062
#define IDC_GREEN_RIGHT 1063
#define IDC_BLUE_RIGHT 1064
#define IDC_BLUE_LEFT 1065
#define IDC_GREEN_LEFT 1066
#define IDC_RED_LEFT 1067
#define IDC_COLOR_LABEL 1070
#define IDC_LABEL 1076
#define IDC_ENHANCE_STATUS 1077
#define IDC_ENHANCE_CLOSE 1083
#define IDC_MARKER_LIST 1097
#define IDC_MICRON_MARKER 1120
// Commands of the Enhance window's menu and toolbar.
#define ID_VIEW_FULL_IMAGE 3
#define ID_AUTO_COLOR_BALANCE 103
#define ID_WHITE_DROPPER 104
#define ID_GREY_DROPPER 105
#define ID_BLACK_DROPPER 106
#define ID_PRINT_IMAGE 107
#define ID_TRANSFER 116
#define ID_SAVE_IMAGE 117
#define ID_UNDO 118
#define ID_ENHANCE_HISTOGRAM 330
#define ID_RESET_INITIAL 1027
#define ID_RESTORE_ADJUSTMENTS 1080
#define ID_SAVE_SETTINGS_AS 32844
#define ID_ENHANCE_SAVE_SETTINGS 32847

// ---- Close Enhance choice (dialog 178) ----
#define IDD_CLOSE_ENHANCE 178
#define IDC_KEEP_IMAGE_AND_SETTINGS 1084
#define IDC_KEEP_IMAGE_ONLY 1085
#define IDC_KEEP_SETTINGS_ONLY 1086
#define IDC_KEEP_NOTHING 1088

// ---- Histogram window (dialog 133) ----
#define IDD_HISTOGRAM 133
#define IDC_HISTOGRAM_CHANNEL 1004
#define IDC_HISTOGRAM_MEAN 1005
#define IDC_HISTOGRAM_STDDEV 1006
#define IDC_HISTOGRAM_MEDIAN 1008
#define IDC_HISTOGRAM_LEVEL 1010
#define IDC_HISTOGRAM_COUNT 1011
#define IDC_HISTOGRAM_PERCENTILE 1012
#define IDC_HISTOGRAM_FRAME 1013
#define IDC_HISTOGRAM_PLOT 1014
#define IDC_HISTOGRAM_MEAN_LABEL 1015
#define IDC_HISTOGRAM_STDDEV_LABEL 1016
#define IDC_HISTOGRAM_MEDIAN_LABEL 1017
#define IDC_HISTOGRAM_LEVEL_LABEL 1019
#define IDC_HISTOGRAM_COUNT_LABEL 1020
#define IDC_HISTOGRAM_PERCENTILE_LABEL 1021

// ---- Zoom viewer (toolbar 203 with its bitmap, cursors) ----
#define IDR_FULL_IMAGE_TOOLBAR 203
#define IDC_PAN_CURSOR 207
#define IDC_ZOOM_IN_CURSOR 210
#define IDC_ZOOM_OUT_CURSOR 214
#define ID_VIEWER_ZOOM 32820
#define ID_VIEWER_SAVE 32824
#define ID_VIEWER_PAN 32828
#define ID_VIEWER_PRINT 32830
#define ID_VIEWER_FIT 32833
#define ID_VIEWER_ACTUAL_SIZE 32834
#define ID_VIEWER_TRANSFER 32837

// ---- Micron Marker dialog (223) ----
#define IDD_MICRON_MARKER 223
#define IDC_CALIBRATION_LIST 1166
#define IDC_DELETE_CALIBRATION 1177
#define IDC_NEW_CALIBRATION 1178
#define IDC_RENAME_CALIBRATION 1179
#define IDC_MICRON_MARKER_PROMPT 1180
#define IDC_CHOSEN_LABEL 1181
#define IDC_CHOSEN_CALIBRATION 1182
#define IDC_CLOSE_MARKERS 1183
