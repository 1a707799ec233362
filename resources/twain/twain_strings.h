// String identifiers of the data source's own texts (EKMV_T.rc, beside the camera application's
// tables). Included by the resource script and by the code.
#pragma once

#define IDS_TW_ENHANCE_TRANSFER_QUESTION 1  // closing a modified Enhance window: transfer first?
#define IDS_TW_CAPTURE_TRANSFER 53          // caption of the capture panel's capture button
#define IDS_TW_ABOUT_PRODUCT 137            // product line of the About box
#define IDS_TW_TWO_APPLICATIONS 9500
#define IDS_TW_APP_BUFFER 9501
#define IDS_TW_NO_SOURCE_MANAGER 9502
#define IDS_TW_MANUFACTURER 9520
#define IDS_TW_PRODUCT_FAMILY 9521
#define IDS_TW_PRODUCT_NAME 9523  // the program title
#define IDS_TW_VERSION_INFO 9524
