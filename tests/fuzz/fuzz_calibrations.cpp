// The objective calibrations (KMV.cal): any text is read as far as it reads. When its count and
// its entries agree, an appended entry changes none of them and reads back as written.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "kmv2/app_context.h"
#include "kmv2/objective_calibrations.h"
#include "kmv2/settings_store.h"

namespace {

struct Fixture {
  Fixture() {
    const std::string docs = fuzzsupport::ScratchFolder() + "/docs";
    std::system(("mkdir -p '" + docs + "'").c_str());
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    fuzzsupport::QuietMessageBoxes();
    store.ReadSettings(0);
  }
  KmvAppContext app;
  CSettingsStore store{app};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  static Fixture fixture;
  CObjectiveCalibrations cal(fixture.app.calibrations, fixture.store);
  FILE* f = std::fopen(cal.FilePath().c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  fixture.app.calibrations.loaded = false;
  int count = 0;
  {
    CalibrationFile file;
    count = cal.CountCalibrations(&file, 0, 0);
  }
  const int read = cal.LoadCalibrations(0);
  FUZZ_CHECK(read <= (count > 0 ? count : 0), "more entries than the count");
  if (count < 0 || read != count) return 0;  // a count that does not parse, or entries missing
  const ObjectiveCalibrationList before = fixture.app.calibrations;
  const int index = cal.AppendCalibration("Probe objective 63x", 1234.5f, "micron");
  if (index == -2) return 0;  // the description is there already
  FUZZ_CHECK(index == count, "the appended entry is not the last");
  fixture.app.calibrations.loaded = false;
  FUZZ_CHECK(cal.LoadCalibrations(0) == count + 1, "the appended entry does not read back");
  const ObjectiveCalibrationList& after = fixture.app.calibrations;
  for (int i = 0; i < count; ++i) {
    FUZZ_CHECK(after.entries[i].description == before.entries[i].description, "a description changed");
    FUZZ_CHECK(after.entries[i].unit == before.entries[i].unit, "a unit changed");
    FUZZ_CHECK(after.entries[i].pixelsPerUnit == before.entries[i].pixelsPerUnit ||
                   (std::isnan(after.entries[i].pixelsPerUnit) && std::isnan(before.entries[i].pixelsPerUnit)),
               "a value changed");
  }
  FUZZ_CHECK(after.entries[count].unit == "micron" && std::fabs(after.entries[count].pixelsPerUnit - 1234.5f) < 0.01f,
             "the appended entry reads back otherwise");
  return 0;
}
