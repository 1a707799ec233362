// Ids of the texts that the platform's own windows show (the buttons of a property sheet, the
// titles of the file dialogs), in a
// range kept for them, as the system's class library keeps its own texts: a program's resource
// script and its resource libraries carry them in their language, so that these windows speak
// the language of the rest. A module without them gets the English texts. Resource scripts
// include this header; it holds definitions only.
#pragma once

#define KMV_IDS_SHEET_OK 0xEF00
#define KMV_IDS_SHEET_CANCEL 0xEF01
#define KMV_IDS_FILE_OPEN 0xEF02
#define KMV_IDS_FILE_SAVE_AS 0xEF03
