// The camera application's one way of telling the user about a failure: a result code (of the
// camera library, the device I/O component, the image-processing library or the application
// itself) becomes its text from the string table, shown in a task-modal box without owner,
// captioned with the program title. Code 1 (cancelled) shows nothing.
#pragma once

#include <string>

// For scERR_CHECK_CONDITION the camera library's current sense data are decoded, so call it
// before the next camera command. insert fills the "%s" of a text that has one (the user
// matrix file of KMVERR_USERMATRIX); without it the "%s" is left out.
void ShowErrorMessage(int code, const char* insert = nullptr);

// A failure's message taken at once, while the camera library still holds the sense data of the
// command that failed, and shown later: after the camera commands that end the operation (a
// stopped preview) the message is still that of the failure that happened.
class KeptErrorMessage {
 public:
  explicit KeptErrorMessage(int code);
  int Code() const { return code_; }
  // Shows it as ShowErrorMessage would have when it was taken (nothing for code 1).
  void Show() const;

 private:
  int code_;
  std::string text_;
};

// A folder or file name that the program cannot use whole (winplat::PathFits): string
// IDS_NAME_TOO_LONG in the same box.
void ShowNameTooLong();

// The text ShowErrorMessage would show for code ("" for code 1).
std::string ErrorMessageText(int code, const char* insert = nullptr);
// The text of CHECK CONDITION for a decoded sense (an RXTSENSEERR_ code, or a sense key the
// decoder does not name).
std::string SenseMessageText(int sense);

// The program title (string 9523), the caption of the application's message boxes.
std::string ProgramTitle();
// The program's short name (string 9522).
std::string ProgramName();

// Replaces the first occurrence of placeholder in text by value.
std::string ReplaceFirst(std::string text, const std::string& placeholder, const std::string& value);
