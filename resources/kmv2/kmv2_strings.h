// String identifiers of the camera application's own tables (KMV2.rc). A resource library holds
// the same identifiers in another language. Included by the resource script and by the code.
#pragma once

// Program names.
#define IDS_PROGRAM_NAME 9522   // short name: base of numbered file names
#define IDS_PROGRAM_TITLE 9523  // caption of every message box

// Result-code messages.
#define IDS_ERR_COMMUNICATIONS 7
#define IDS_ERR_NO_DEVICE 27
#define IDS_ERR_THUMBNAIL_DIALOG 28
#define IDS_ERR_NO_SCSI_BOARD 30
#define IDS_ERR_DEVICE_DENIED 57714  // no camera found, but a node it may be refuses this user (%1: the nodes)
#define IDS_ERR_NT_TIMEOUT 31
#define IDS_ERR_WNASPI32 35
#define IDS_ERR_BUSY 38
#define IDS_ERR_COMPLETED 39
#define IDS_ERR_BUS_FREE 40
#define IDS_ERR_PHASE 41
#define IDS_ERR_ABORT 42
#define IDS_ERR_ABORT_FAILED 43
#define IDS_ERR_DATA_TRANSFER 44
#define IDS_ERR_TIMEOUT_SEL 45
#define IDS_ERR_PARITY 46
#define IDS_ERR_ADAPTER_TIMEOUT 47
#define IDS_ERR_SRB_TIMEOUT 48
#define IDS_ERR_MSG_REJECT 49
#define IDS_ERR_BUS_RESET 50
#define IDS_ERR_REQUEST_SENSE 51
#define IDS_ERR_NOT_INITIALIZED 52
#define IDS_ERR_BAD_BOARD_ID 54
#define IDS_ERR_UNSUPPORTED_COMMAND 55
#define IDS_ERR_INVALID_PARAMETER 56
#define IDS_ERR_WRONG_MODE 58
#define IDS_ERR_NO_MEMORY 59
#define IDS_ERR_UNHANDLED 60
#define IDS_ERR_WRITE_FILE 62
#define IDS_ERR_SENSE_SETUP 65
#define IDS_ERR_SENSE_HARDWARE 66
#define IDS_ERR_USE_BLACK_DROPPER 74
#define IDS_ERR_USE_WHITE_DROPPER 75
#define IDS_ERR_PALETTE_MISSING 83
#define IDS_ERR_COLOR_FILE_MISSING 84
#define IDS_ERR_PRINT 87
#define IDS_ERR_SELECT_POINTS 92
#define IDS_ERR_CALIBRATION_FILE 93
#define IDS_ERR_NO_CALIBRATION 94
#define IDS_ERR_NO_CUSTOM_WB 96
#define IDS_ERR_WHITE_BALANCE 97
#define IDS_ERR_SMALL_TRANSFER 111
#define IDS_ERR_CALIBRATION_DISTANCE 127
#define IDS_ERR_SENSE_RESTART 131
#define IDS_ERR_SENSE_FIRMWARE 143
#define IDS_ERR_REMOTE_TRIGGER 144
#define IDS_ERR_NOT_SUPPORTED 174
#define IDS_ERR_OTHER 175
#define IDS_ERR_INVALID_PARAMETER_NOTIFY 184
#define IDS_ERR_DEVICE_OPEN 999
#define IDS_ERR_SENSE_UNHANDLED 57682
#define IDS_ERR_TOO_BRIGHT_CALIBRATE 57683
#define IDS_ERR_TOO_DARK_CALIBRATE 57684
#define IDS_ERR_USER_MATRIX 57685
#define IDS_ERR_APP_OUT_OF_MEMORY 57686
#define IDS_ERR_BAD_MEMORY_HANDLE 57687
#define IDS_ERR_GENERAL 57688
#define IDS_ERR_ASPI_INIT 57689
#define IDS_ERR_HW_DEFECT_MAP 57691
#define IDS_ERR_HW_CALIBRATION_DATA 57692
#define IDS_ERR_HW_FPGA_CODE 57693
#define IDS_ERR_HW_MAIN_CODE 57694
#define IDS_ERR_HW_FPGA 57695
#define IDS_ERR_HW_LOOPBACK 57696
#define IDS_ERR_HW_VSP 57697
#define IDS_ERR_HW_SHUTTER 57698
#define IDS_ERR_HW_DRAM 57699
#define IDS_ERR_HW_FLASH_WRITE 57700
#define IDS_ERR_VIZIDA 57701
#define IDS_ERR_GAIN_RANGE 57702
#define IDS_ERR_NOT_SCSI 57703
#define IDS_ERR_STI_INIT 57704
#define IDS_ERR_TOO_BRIGHT 57705
#define IDS_ERR_TOO_DARK 57706

// Other messages of the application's core.
#define IDS_REMOVE_COLOR_CAST 95
#define IDS_LAUNCH_FAILED 176
#define IDS_JPEG_WRITER_MISSING 57671
#define IDS_SETTINGS_FOLDER_ERROR 57676

// Windows of the application: main window, control panel, viewfinders, progress, About box.
#define IDS_PREPARING_IMAGE 37          // progress window's default title
#define IDS_CAPTURE_SAVE 61             // text of the control panel's capture button
#define IDS_MEMORY_KB 79                // About box: "%lu KB"
#define IDS_DISK_FREE 80                // About box: "%lu KB Free on %s"
#define IDS_VERSION 82                  // About box: software version
#define IDS_UNAVAILABLE 85              // About box: a figure that cannot be read
#define IDS_CALIBRATE_ANOTHER 86        // question after an objective calibration
#define IDS_FIRMWARE_VERSION 99         // About box: "Firmware Version: %1"
#define IDS_FOCUS_STATUS 109            // status line once a focus area is marked
#define IDS_ZOOMING 125                 // title while zoomed: "%1" the zoom in percent
#define IDS_ZOOMING_MAXIMUM 126
#define IDS_PREFERENCES_CAPTION 130
#define IDS_TITLE_FONT 134              // About box: face of the product title
#define IDS_PRODUCT_TITLE 138           // About box: product title
#define IDS_STATUS_AUTO_BALANCE 139     // status line by CaptureType 2
#define IDS_STATUS_SETTINGS 140         // status line by CaptureType 1: "%1" the set's name
#define IDS_STATUS_DEFAULTS 141         // status line by CaptureType 0
#define IDS_TAB_VIEWFINDER 1190         // tab texts; also the tabs' item data
#define IDS_TAB_REGION 1191
#define IDS_RESIZE_FACTOR 1192          // control panel: "Capture Area: %d%%"
#define IDS_AREA_QUARTER 12025          // capture-area choices
#define IDS_AREA_HALF 12050
#define IDS_AREA_THREE_QUARTERS 12075
#define IDS_AREA_FULL 12100
#define IDS_AUTO_EXPOSURE_TOO_DARK 57673  // auto exposure gave up: increase the exposure dial
#define IDS_AUTO_EXPOSURE_TOO_BRIGHT 57674
#define IDS_HINT_REGION 57680           // hint line of the region-of-interest tab
#define IDS_HINT_VIEWFINDER 57681       // hint line of the viewfinder tab
#define IDS_ACQUIRING_IMAGE 57690       // title of the exposure wait's progress window

// Settings sets, preferences, calibrations, the gallery and the multiple-file save dialog.
#define IDS_CALIB_FIRST_POINT 88         // status of Calibrate Objective
#define IDS_CALIB_SECOND_POINT 89
#define IDS_CALIB_RESULT 90              // "%1" pixels per unit ("%12.2f"), "%2" the unit
#define IDS_CALIB_DESCRIPTION_EXISTS 91
#define IDS_TIPS_PREVIEW 114             // tips of the custom colour temperature
#define IDS_TIPS_CLEAR_AREA 115
#define IDS_TIPS_PRESS_BEGIN 120
#define IDS_TIPS_CAMERA_CLICKS 121
#define IDS_TIPS_COLOR_TEMP_CAPTION 122
#define IDS_TIPS_BEGIN 124               // action button "&Begin"
#define IDS_REMOTE_FILE_TRANSFER 132     // caption of the multiple-file save dialog, remote form
#define IDS_BASE_NAME_TOO_LONG 135
#define IDS_BASE_NAME_EMPTY 142
#define IDS_TIPS_FLAT_PREVIEW 331        // tips of the flat field
#define IDS_TIPS_FLAT_CLEAR_AREA 332
#define IDS_TIPS_FLAT_PRESS_BEGIN 333
#define IDS_TIPS_FLAT_CAMERA_CLICKS 334
#define IDS_TIPS_FLAT_CAPTION 335
#define IDS_SETTING_EXISTS 1204
#define IDS_TIPS_AE_CAPTION 9525         // tips of the auto-exposure target
#define IDS_TIPS_AE_LINE1 9526
#define IDS_TIPS_AE_LINE2 9527
#define IDS_TIPS_AE_LINE3 9528
#define IDS_TIPS_AE_LINE4 9529
#define IDS_TIPS_AE_SET 9530             // action button "&Set"
#define IDS_CAMERA_COLUMN_PRODUCT 40033  // columns of the Cameras page
#define IDS_CAMERA_COLUMN_SERIAL 40034
#define IDS_CAMERA_COLUMN_VERSION 40035
#define IDS_MULTIPLE_FILE_SAVE 57672     // caption of the multiple-file save dialog, gallery form
#define IDS_GALLERY_CAPTION 57675        // "%d image(s) in camera buffer - of a possible %d"
#define IDS_GALLERY_CAPTION_EMPTY 57677
#define IDS_SETTING_NAME_INVALID 57710   // a settings name that cannot name a file
#define IDS_BASE_NAME_SLASH 57711        // '/' typed into a base name
#define IDS_CAMERA_NOT_STARTED 57712     // the chosen camera failed; the one before is used again
#define IDS_NO_CAMERA_STARTED 57713      // neither started
#define IDS_NAME_TOO_LONG 57715          // a folder or file name longer than the system takes
// Enhance window, zoom viewer, Histogram window.
#define IDS_CLOSE_ENHANCE_QUESTION 2   // save before the Enhance window closes?
#define IDS_PICKED_COLOUR 73           // status line: "R = %d, G = %d, B = %d" (built by the code)
#define IDS_ADJUSTING_WHITE 76
#define IDS_ADJUSTING_NEUTRAL 77
#define IDS_ADJUSTING_BLACK 78
#define IDS_DELETE_MICRON_MARKER 145   // last item of the calibration list
#define IDS_TIP_VIEW_FULL_IMAGE 3      // toolbar tooltips: the strings of the commands' ids
#define IDS_TIP_AUTO_COLOR_BALANCE 103
#define IDS_TIP_WHITE_DROPPER 104
#define IDS_TIP_GREY_DROPPER 105
#define IDS_TIP_BLACK_DROPPER 106
#define IDS_TIP_PRINT 107
#define IDS_TIP_ABOUT 108
#define IDS_TIP_TRANSFER 116
#define IDS_TIP_SAVE 117
#define IDS_TIP_UNDO 118
#define IDS_TIP_HISTOGRAM 330
#define IDS_FULL_IMAGE_TITLE 150
#define IDS_VIEWER_CREATE_FAILED 151
#define IDS_ZOOM_OUT_STATUS 152        // "Zoom out"
#define IDS_ZOOM_IN_STATUS 153         // "Zoom in": the zoom mode's status
#define IDS_PAN_HINT 57678
#define IDS_ZOOM_IN_HINT 57679
#define IDS_TIP_VIEWER_ZOOM 32820      // "status\ntooltip" of the zoom viewer's buttons
#define IDS_TIP_VIEWER_SAVE 32824
#define IDS_TIP_VIEWER_PAN 32828
#define IDS_TIP_VIEWER_PRINT 32830
#define IDS_TIP_VIEWER_FIT 32833
#define IDS_TIP_VIEWER_ACTUAL_SIZE 32834
#define IDS_TIP_VIEWER_TRANSFER 32837
