// The camera library's image buffers make their large files in the temporary folder ($TEMP, fixed
// at the first large buffer of a process): each test program gives them a folder of its own.
#include <gtest/gtest.h>

#include <memory>

#include "testsupport/temp_dir.h"

namespace {

class TempFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::TempDir>();
    env_ = std::make_unique<testsupport::ScopedEnv>("TEMP", dir_->path() + "/");
  }
  void TearDown() override {
    env_.reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<testsupport::TempDir> dir_;
  std::unique_ptr<testsupport::ScopedEnv> env_;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new TempFolderEnvironment);

}  // namespace
