// The downloaders' fault sweep: a clean download of an outdated camera is recorded; then, for
// commands of that download (a sample in the normal test run, every one with KMV_FAULT_SWEEP=full)
// and each kind of fault, a fresh camera is downloaded with that fault, brought back and downloaded
// again answering Yes to every question, and must end repaired (RomloadTest::Repaired). Built
// once per downloader (ROMLOAD_SWEEP_MODEL).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "romload_test_support.h"

CAppFw theApp(ROMLOAD_SWEEP_MODEL);

namespace {

using testsupport::FaultKind;

class RomloadSweep : public romloadtest::RomloadTest, public ::testing::WithParamInterface<FaultKind> {};

TEST_P(RomloadSweep, EveryCameraIsRepairedByTheNextDownload) {
  RecordReference();
  ASSERT_FALSE(referenceRun_.empty());
  std::vector<testsupport::FaultPoint> points;
  for (testsupport::FaultPoint& p : testsupport::SweepPoints(referenceRun_, testsupport::FullSweepAsked()))
    if (p.kind == GetParam()) points.push_back(std::move(p));
  points = testsupport::ThisShard(std::move(points));
  ASSERT_FALSE(points.empty());
  std::vector<std::string> unrepaired;
  for (const testsupport::FaultPoint& point : points)
    if (std::string problem = FaultAndRepair(point); !problem.empty()) unrepaired.push_back(problem);
  EXPECT_TRUE(unrepaired.empty()) << unrepaired.size() << " of " << points.size()
                                  << " not repaired, the first: " << unrepaired.front();
  for (size_t i = 1; i < unrepaired.size() && i < 20; ++i) ADD_FAILURE() << unrepaired[i];
}

INSTANTIATE_TEST_SUITE_P(Faults, RomloadSweep, ::testing::ValuesIn(testsupport::kFaultKinds),
                         [](const ::testing::TestParamInfo<FaultKind>& info) {
                           std::string name = testsupport::FaultName(info.param);
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
