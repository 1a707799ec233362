// A decimal-comma locale for the tests of everything that reads or writes numbers of files and
// protocol texts: the programs run with the user's locale, and German writes 0,53 for 0.53.
#pragma once

#include <functional>
#include <optional>
#include <string>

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

}  // namespace testsupport
