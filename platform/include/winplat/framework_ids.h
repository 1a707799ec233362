// Ids of the texts that the platform's own windows show (the buttons of property sheets and
// message boxes, the titles of the file dialogs, the help window's buttons), in a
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
// The help window: its button back to the contents, its Close button, and the line it shows over
// the contents when the topic asked for is not in the help.
#define KMV_IDS_HELP_CONTENTS 0xEF09
#define KMV_IDS_HELP_CLOSE 0xEF0A
#define KMV_IDS_HELP_NO_TOPIC 0xEF0B
