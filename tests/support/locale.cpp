/*
 * Switches the whole process to another locale for the life of an object and runs a test's check
 * under it. Constructors save the current locale, point LOCPATH at the build's locales and call
 * setlocale without reporting failure, so callers ask Active() before relying on the switch.
 * Destructors restore locale and environment.
 */
#include "testsupport/locale.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace testsupport {

DecimalCommaLocale::DecimalCommaLocale() {
  const char* now = std::setlocale(LC_ALL, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  previous_ = now ? now : "C";
  path_.emplace("LOCPATH", KMV_TEST_LOCALE_DIR);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
}

DecimalCommaLocale::~DecimalCommaLocale() {
  std::setlocale(LC_ALL, previous_.c_str());
  path_.reset();
}

bool DecimalCommaLocale::Active() const {
  const char* now = std::setlocale(LC_NUMERIC, nullptr);
  return now && std::strcmp(now, "de_DE.UTF-8") == 0 && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

void InBothLocales(const std::function<void(bool decimalComma)>& check) {
  {
    SCOPED_TRACE("in the C locale");
    check(false);
  }
  DecimalCommaLocale german;
  ASSERT_TRUE(german.Active());
  char printed[16];
  // In the C locale this would print 0.50.
  std::snprintf(printed, sizeof printed, "%.2f", 0.5);
  ASSERT_STREQ(printed, "0,50");  // what the C run time itself writes now
  SCOPED_TRACE("in a decimal-comma locale");
  check(true);
}

}  // namespace testsupport

namespace testsupport {

UserLocale::UserLocale(const std::string& name) : name_(name) {
  const char* now = std::setlocale(LC_ALL, nullptr);
  previous_ = now ? now : "C";
  env_.push_back(std::make_unique<ScopedEnv>("LOCPATH", KMV_TEST_LOCALE_DIR));
  env_.push_back(std::make_unique<ScopedEnv>("LANG", name));
  // setlocale with an empty name consults LC_ALL first, then the category's own variable, and LANG
  // last, so a value left in one of these would override the name set above.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_COLLATE", "LC_MESSAGES"})
    env_.push_back(std::make_unique<ScopedEnv>(var, std::nullopt));
  std::setlocale(LC_ALL, "");
}

UserLocale::~UserLocale() {
  std::setlocale(LC_ALL, previous_.c_str());
  env_.clear();
}

// The C library gives one plain name for LC_ALL only when the categories agree; a mixture yields a
// composite string, which does not match name_.
bool UserLocale::Active() const {
  const char* now = std::setlocale(LC_ALL, nullptr);
  return now && name_ == now;
}

void InUserLocales(const std::function<void()>& check) {
  {
    SCOPED_TRACE("in the locale the process has");
    check();
  }
  // Each locale object ends with its pass, so the next one starts from the process's own locale
  // again.
  for (const std::string& name : kUserLocales) {
    UserLocale locale(name);
    ASSERT_TRUE(locale.Active()) << name;
    if (name.rfind("tr_", 0) == 0) {
      // What the C library itself does now: the fault every comparison of names must not have.
      ASSERT_NE(std::toupper('i'), 'I');
#if !defined(__SANITIZE_ADDRESS__)
      // AddressSanitizer's own strcasecmp compares ASCII-only, whatever the locale.
      ASSERT_NE(strcasecmp("INI", "ini"), 0);
#endif
    }
    SCOPED_TRACE("in " + name);
    check();
  }
}

}  // namespace testsupport
