// The error boundary of component entries: results pass, exceptions become the failure code.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "winplat/boundary.h"

namespace {

enum class Throw { kNothing, kNoMemory, kOther, kNotAnException };

void MaybeThrow(Throw what) {
  switch (what) {
    case Throw::kNothing:
      return;
    case Throw::kNoMemory:
      throw std::bad_alloc();
    case Throw::kOther:
      throw std::runtime_error("broken");
    case Throw::kNotAnException:
      throw 7;
  }
}

TEST(Boundary, ExceptionsBecomeTheEntrysFailure) {
  struct Case {
    const char* what;
    Throw thrown;
    HRESULT com;  // through ComFailure
    int code;     // a failure code given as a value
  } cases[] = {
      {"no exception", Throw::kNothing, S_OK, 0},
      {"allocation", Throw::kNoMemory, E_OUTOFMEMORY, 9617},
      {"another exception", Throw::kOther, E_UNEXPECTED, 9617},
      {"not an exception class", Throw::kNotAnException, E_UNEXPECTED, 9617},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(winplat::Guarded(
                  [&] {
                    MaybeThrow(c.thrown);
                    return S_OK;
                  },
                  winplat::ComFailure),
              c.com);
    EXPECT_EQ(winplat::Guarded(
                  [&] {
                    MaybeThrow(c.thrown);
                    return 0;
                  },
                  9617),
              c.code);
    // A failure callable can mark the caller's record before the entry returns.
    int status = -1;
    const unsigned long result = winplat::Guarded(
        [&] {
          MaybeThrow(c.thrown);
          status = 1;
          return 1ul;
        },
        [&] {
          status = 4;
          return 4ul;
        });
    EXPECT_EQ(result, c.thrown == Throw::kNothing ? 1ul : 4ul);
    EXPECT_EQ(status, static_cast<int>(result));
    // An entry without a result returns after the work it did before the exception.
    int done = 0;
    winplat::Guarded([&] {
      ++done;
      MaybeThrow(c.thrown);
      ++done;
    });
    EXPECT_EQ(done, c.thrown == Throw::kNothing ? 2 : 1);
  }
}

}  // namespace
