/*
 * Feeds configuration text to the parser and checks the cameras and error messages that come out.
 * Parsing returns a bool and fills a Config and an error string through pointers, so each test
 * asserts on the result before it looks at the cameras. Text is passed directly for the key,
 * default and fault cases, while the last two tests go through a file path.
 */
#include <gtest/gtest.h>

#include "kmvsim/config.h"
#include "testsupport/temp_dir.h"

using kmvsim::Config;
using kmvsim::ParseConfig;

TEST(SimConfig, ReadsEveryKey) {
  Config c;
  std::string error;
  ASSERT_TRUE(ParseConfig(R"(# two cameras
state = /tmp/somewhere
[camera]
model = KMV 3K
serial = 30012345
firmware = V03.12
adapter = 1
target = 5
name = left-scope
[Camera]   # sections and keys without regard to case
MODEL = 4
Adapter = 0
target = 9
vendor = ACME
product = DISK
revision = 0001
peripheral = 0
attention = no
)",
                          &c, &error))
      << error;
  EXPECT_EQ(c.stateFolder, "/tmp/somewhere");
  ASSERT_EQ(c.cameras.size(), 2u);
  // A model may be given by product name or, as for the second camera, by type number: KMV 3K
  // yields type 8.
  EXPECT_EQ(c.cameras[0].model->type, 8);
  EXPECT_EQ(c.cameras[0].serial, "30012345");
  EXPECT_EQ(c.cameras[0].firmware, "V03.12");
  EXPECT_EQ(c.cameras[0].adapter, 1);
  EXPECT_EQ(c.cameras[0].target, 5);
  EXPECT_EQ(c.cameras[0].name, "left-scope");
  // The first section has no attention key, so this is the default; the second turns it off.
  EXPECT_TRUE(c.cameras[0].powerOnAttention);
  EXPECT_EQ(c.cameras[1].model->type, 4);
  // Without a name key the name is built from the address: adapter 0, target 9 gives a0t9.
  EXPECT_EQ(c.cameras[1].name, "a0t9");
  EXPECT_EQ(*c.cameras[1].vendor, "ACME");
  EXPECT_EQ(*c.cameras[1].product, "DISK");
  EXPECT_EQ(*c.cameras[1].revision, "0001");
  EXPECT_EQ(*c.cameras[1].peripheral, 0);
  EXPECT_FALSE(c.cameras[1].powerOnAttention);
}

TEST(SimConfig, FillsSerialAndFirmwareFromTheModel) {
  Config c;
  std::string error;
  ASSERT_TRUE(ParseConfig("[camera]\nmodel = kmv 2k boot code\n", &c, &error)) << error;
  ASSERT_EQ(c.cameras.size(), 1u);
  EXPECT_EQ(c.cameras[0].model->type, 7);
  EXPECT_TRUE(c.cameras[0].model->bootCode);
  EXPECT_FALSE(c.cameras[0].serial.empty());
  EXPECT_FALSE(c.cameras[0].firmware.empty());
  // Neither adapter nor target is given, so both count as 0.
  EXPECT_EQ(c.cameras[0].name, "a0t0");
}

// Lines count from 1. A missing model is reported at its section header, and clashes between two
// cameras carry no line number. The duplicate name case sets target = 1 so that the address clash
// does not arise first.
TEST(SimConfig, RefusesFaultsWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[camera]\nmodel = KMV 9K\n", "line 2: unknown model KMV 9K"},
      {"[camera]\nmodel = 8\nadapter = 16\n", "line 3: adapter must be 0-15"},
      {"[camera]\nmodel = 8\ntarget = -1\n", "line 3: target must be 0-15"},
      {"[camera]\nmodel = 8\ncolour = red\n", "line 3: unknown key colour"},
      {"model = 8\n", "line 1: unknown key model"},
      {"[scanner]\n", "line 1: unknown section [scanner]"},
      {"[camera]\nserial = 1\n[camera]\nmodel = 8\n", "line 1: camera without a model"},
      {"[camera]\nmodel = 8\njust words\n", "line 3: expected key = value"},
      {"[camera]\nmodel = 8\nname = ../escape\n", "line 3: name must be letters, digits, '-', '_' or '.'"},
      {"[camera]\nmodel = 8\nproduct = 12345678901234567\n", "line 3: product has at most 16 characters"},
      {"[camera]\nmodel = 8\n[camera]\nmodel = 6\n", "two cameras at adapter 0 target 0"},
      {"[camera]\nmodel = 8\nname = x\n[camera]\nmodel = 6\ntarget = 1\nname = x\n", "two cameras named x"},
  };
  for (const Case& c : cases) {
    Config config;
    std::string error;
    EXPECT_FALSE(ParseConfig(c.text, &config, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(SimConfig, RunCommandConfiguresOneNewestGenerationCamera) {
  Config c;
  std::string error;
  ASSERT_TRUE(kmvsim::LoadConfigFile(testsupport::SourceDir() + "/sim/run-camera.conf", &c, &error)) << error;
  ASSERT_EQ(c.cameras.size(), 1u);
  EXPECT_STREQ(c.cameras[0].model->product, "KMV 3K");
}

TEST(SimConfig, MissingFileIsAnError) {
  Config c;
  std::string error;
  EXPECT_FALSE(kmvsim::LoadConfigFile("/nonexistent/kmv.conf", &c, &error));
  // An unreadable file is reported by its path, without a line number.
  EXPECT_EQ(error, "cannot read /nonexistent/kmv.conf");
}
