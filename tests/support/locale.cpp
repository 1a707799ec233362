#include "testsupport/locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace testsupport {

DecimalCommaLocale::DecimalCommaLocale() {
  const char* now = std::setlocale(LC_ALL, nullptr);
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
  std::snprintf(printed, sizeof printed, "%.2f", 0.5);
  ASSERT_STREQ(printed, "0,50");  // what the C run time itself writes now
  SCOPED_TRACE("in a decimal-comma locale");
  check(true);
}

}  // namespace testsupport
