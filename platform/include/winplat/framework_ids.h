// Ids of the texts that the platform's own windows show (the buttons of property sheets and
// message boxes, the titles of the file dialogs), in a
// range kept for them, as the system's class library keeps its own texts: a program's resource
// script and its resource libraries carry them in their language, so that these windows speak
// the language of the rest. A module without them gets the English texts. Resource scripts
// include this header; it holds definitions only.
#pragma once

#define KMV_IDS_BUTTON_OK 0xEF00
#define KMV_IDS_BUTTON_CANCEL 0xEF01
#define KMV_IDS_FILE_OPEN 0xEF02
#define KMV_IDS_FILE_SAVE_AS 0xEF03
#define KMV_IDS_BUTTON_YES 0xEF04
#define KMV_IDS_BUTTON_NO 0xEF05
#define KMV_IDS_BUTTON_RETRY 0xEF06
#define KMV_IDS_BUTTON_ABORT 0xEF07
#define KMV_IDS_BUTTON_IGNORE 0xEF08
