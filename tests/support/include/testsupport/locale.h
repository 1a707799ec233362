// The users' locales of the tests: German with its decimal comma for everything that reads or
// writes numbers of files and protocol texts, Turkish and Japanese for everything that compares
// names, keys, paths and extensions. The programs run with the user's locale.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace testsupport {

// The process runs in de_DE.UTF-8 (every category, as a program that takes the user's locale)
// for the life of the object; the locale before comes back afterwards. The locale is the one the
// build made with localedef (tests/support/CMakeLists.txt), found through LOCPATH.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale();
  ~DecimalCommaLocale();
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  // True when the locale is in force and its decimal point is a comma.
  bool Active() const;

 private:
  std::string previous_;
  std::optional<ScopedEnv> path_;
};

// Runs check(false) in the locale the process has, then check(true) in the decimal-comma locale,
// each under a trace that names it. A decimal-comma locale that cannot be set fails the test.
void InBothLocales(const std::function<void(bool decimalComma)>& check);

// The locales in which every comparison of names must still hold: Turkish, where the C library's
// strcasecmp, toupper and tolower do not take 'i' and 'I' for one letter (their partners are 'İ'
// and 'ı'), and Japanese, the programs' second language.
inline const std::vector<std::string> kUserLocales = {"tr_TR.UTF-8", "ja_JP.UTF-8"};

// For the life of the object the process runs in the user's locale `name`, taken as a program
// takes it at start: LANG names it (LC_ALL and the other LC_ variables unset), then
// setlocale(LC_ALL, ""). Programs started meanwhile inherit it. The locale and the environment
// before come back afterwards. The locale is one the build made with localedef (LOCPATH).
class UserLocale {
 public:
  explicit UserLocale(const std::string& name);
  ~UserLocale();
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

  // True when every category of the locale is in force.
  bool Active() const;

 private:
  std::string name_;
  std::string previous_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Runs check() in the locale the process has, then in each of kUserLocales (UserLocale), each under
// a trace that names it. A locale that cannot be set, or a Turkish locale whose C library folds
// 'i' and 'I' together after all (the test would show nothing), fails the test.
void InUserLocales(const std::function<void()>& check);

}  // namespace testsupport
