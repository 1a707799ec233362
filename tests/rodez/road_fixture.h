// The road of the component's tests: simulated cameras on the bus (command log on), the component
// created through COM and initialized; all of it undone after the test.
#pragma once

#include <gtest/gtest.h>

#include "kmvsim/bus.h"
#include "kmvsim/config.h"
#include "rodez/optocamio.h"
#include "testsupport/temp_dir.h"
#include "winplat/com.h"

namespace rodeztest {

class ComponentRoad : public ::testing::Test {
 protected:
  void Start(const kmvsim::Config& cameras) {
    kmvsim::Bus::Instance().Reset();
    kmvsim::Bus::Instance().Configure(cameras);
    kmvsim::Bus::Instance().EnableLog(true);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_OptocamIO, nullptr, CLSCTX_INPROC_SERVER, IID_IOptocamIO,
                               reinterpret_cast<void**>(&io_)),
              S_OK);
    ASSERT_EQ(io_->Initialize(), 0);
  }
  void TearDown() override {
    if (io_) io_->Release();
    CoUninitialize();
    kmvsim::Bus::Instance().Reset();
  }

  testsupport::ScopedEnv backend_{"KMV_ASPI_BACKEND", "sim"};
  IOptocamIO* io_ = nullptr;
};

}  // namespace rodeztest
