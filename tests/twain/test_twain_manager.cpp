// Our source manager as a TWAIN application meets it (the test is the application): the scan of
// the sources' folder, opening and closing with the manager's entries, unloading, notifications to
// the callback or for MSG_PROCESSEVENT, and the refusal of notifications nested in a call. Then the
// data source EKMV_T through it on a simulated camera, as any application acquires, and without a
// display the notice of each image only after the enable has returned.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquire_env.h"
#include "app_test_support.h"
#include "testsupport/sim_cameras.h"
#include "tiff_test_tools.h"
#include "twain/twain.h"
#include "winplat/clock.h"

namespace {

using testsupport::BinDir;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// A field of a packed TWAIN record by value (the test macros take references).
template <typename T>
T Val(T value) {
  return value;
}

// The notifications the manager delivered to the application's callback.
std::mutex g_mutex;
std::condition_variable g_signal;
std::vector<TW_UINT16> g_delivered;
// Set by the application while its MSG_ENABLEDS has not returned to it; the notifications delivered
// meanwhile.
std::atomic<bool> g_enabling = false;
std::atomic<int> g_deliveredWhileEnabling = 0;

TW_UINT16 Callback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) {
  EXPECT_NE(origin, nullptr);
  EXPECT_NE(dest, nullptr);
  EXPECT_EQ(dg, DG_CONTROL);
  EXPECT_EQ(dat, DAT_NULL);
  if (g_enabling) ++g_deliveredWhileEnabling;
  std::lock_guard lock(g_mutex);
  g_delivered.push_back(msg);
  g_signal.notify_all();
  return TWRC_SUCCESS;
}

// Waits for a delivered notification (the source sends them from a thread of its own).
TW_UINT16 WaitForNotification() {
  std::unique_lock lock(g_mutex);
  // A bound only against a hang: the notification comes at once.
  g_signal.wait_for(lock, std::chrono::seconds(60), [] { return !g_delivered.empty(); });
  if (g_delivered.empty()) return 0;
  const TW_UINT16 msg = g_delivered.front();
  g_delivered.erase(g_delivered.begin());
  return msg;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

class TwainManager : public ::testing::Test {
 protected:
  TwainManager() {
    manager_ = dlopen((BinDir() + "/kmvtwaindsm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(manager_, nullptr) << dlerror();
    if (manager_) dsm_ = reinterpret_cast<DSMENTRYPROC>(dlsym(manager_, "DSM_Entry"));
    g_delivered.clear();
  }
  ~TwainManager() override {
    if (manager_) dlclose(manager_);
  }

  // An application of that protocol, with the manager opened for it.
  TW_IDENTITY OpenManager(const char* name, TW_UINT16 minor = 4) {
    TW_IDENTITY app{};
    app.ProtocolMajor = 2;
    app.ProtocolMinor = minor;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    std::strcpy(app.ProductName, name);
    EXPECT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
    EXPECT_NE(Val(app.Id), 0u);
    EXPECT_TRUE(app.SupportedGroups & DF_DSM2);
    return app;
  }
  TW_UINT16 OpenSource(TW_IDENTITY* app, const char* name, TW_IDENTITY* source) {
    *source = TW_IDENTITY{};
    std::strcpy(source->ProductName, name);
    return dsm_(app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, source);
  }
  TW_UINT16 Condition(TW_IDENTITY* app, TW_IDENTITY* dest = nullptr) {
    TW_STATUS status{};
    EXPECT_EQ(dsm_(app, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    return status.ConditionCode;
  }
  TW_UINT16 RegisterCallback(TW_IDENTITY* app, TW_IDENTITY* source) {
    TW_CALLBACK cb{reinterpret_cast<TW_MEMREF>(&Callback), 0, 0};
    return dsm_(app, source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb);
  }
  std::vector<std::string> ListNames(TW_IDENTITY* app) {
    std::vector<std::string> names;
    TW_IDENTITY id{};
    TW_UINT16 rc = dsm_(app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &id);
    for (; rc == TWRC_SUCCESS; rc = dsm_(app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &id))
      names.push_back(id.ProductName);
    EXPECT_TRUE(rc == TWRC_ENDOFLIST || (rc == TWRC_FAILURE && names.empty()));
    return names;
  }

  void* manager_ = nullptr;
  DSMENTRYPROC dsm_ = nullptr;
  TempDir logs_;
  ScopedEnv managerLog_{"KMV_TWAIN_DSM_LOG", logs_.File("manager.log")};
  ScopedEnv fixtureLog_{"KMV_TWAIN_FIXTURE_LOG", logs_.File("fixture.log")};
};

// Fixture sources copied into a folder of the test under the names that choose their behaviour.
class TwainManagerFixtures : public TwainManager {
 protected:
  TwainManagerFixtures() {
    const std::string fixture = BinDir() + "/twain_fixture_source.so";
    std::filesystem::create_directories(folder_.File("sub/deeper"));
    for (const char* name : {"good.ds", "sub/deeper/good2.ds", "protocol3.ds", "control-only.ds", "failing.ds",
                             "nested.ds", "not-a-source.so"})
      std::filesystem::copy_file(fixture, folder_.File(name));
    testsupport::WriteFile(folder_.File("broken.ds"), "not a library");
    EXPECT_EQ(symlink(folder_.File("good.ds").c_str(), folder_.File("linked.ds").c_str()), 0);
  }
  std::string ManagerLog() { return ReadFile(logs_.File("manager.log")); }
  std::string FixtureLog() { return ReadFile(logs_.File("fixture.log")); }

  TempDir folder_;
  ScopedEnv sources_{"KMV_TWAIN_FOLDER", folder_.path()};
};

TEST_F(TwainManagerFixtures, ListsTheRegularSourceFilesOfTheFolderAndItsSubFolders) {
  ASSERT_TRUE(dsm_);
  TW_IDENTITY app = OpenManager("Lister");
  // In the order of their paths; those of another protocol or without DG_IMAGE are left out.
  EXPECT_EQ(ListNames(&app), (std::vector<std::string>{"failing", "good", "nested", "good2"}));
  // Each candidate was loaded, asked with no origin, and unloaded again; the link was never loaded.
  const std::string log = ManagerLog();
  EXPECT_EQ(log.find("linked.ds"), std::string::npos);
  EXPECT_EQ(log.find("not-a-source"), std::string::npos);
  for (const char* name : {"good.ds", "protocol3.ds", "control-only.ds", "failing.ds", "nested.ds", "good2.ds"}) {
    SCOPED_TRACE(name);
    size_t loads = 0, unloads = 0;
    for (const std::string& line : Lines(log)) {
      if (line.find(name) == std::string::npos) continue;
      loads += line.rfind("load ", 0) == 0;
      unloads += line.rfind("unload ", 0) == 0;
    }
    EXPECT_EQ(loads, 1u);
    EXPECT_EQ(unloads, 1u);
  }
  EXPECT_NE(log.find("refused " + folder_.File("broken.ds")), std::string::npos);
  EXPECT_NE(FixtureLog().find("good.ds call 3 1 no origin"), std::string::npos);
  EXPECT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

TEST_F(TwainManagerFixtures, OpenHandsTheEntriesAndCloseOrAFailedOpenUnloads) {
  ASSERT_TRUE(dsm_);
  TW_IDENTITY app = OpenManager("Opener");
  TW_ENTRYPOINT entries{};
  entries.Size = sizeof entries;
  ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entries), TWRC_SUCCESS);
  ASSERT_NE(Val(entries.DSM_MemAllocate), nullptr);
  // The manager's memory is the C library's: free() releases it.
  void* block = entries.DSM_MemAllocate(100);
  EXPECT_EQ(entries.DSM_MemLock(block), block);
  std::free(block);

  TW_IDENTITY source{};
  ASSERT_EQ(OpenSource(&app, "good", &source), TWRC_SUCCESS);
  EXPECT_NE(Val(source.Id), 0u);
  EXPECT_STREQ(source.ProductName, "good");
  EXPECT_NE(FixtureLog().find("good.ds entrypoint size " + std::to_string(sizeof(TW_ENTRYPOINT)) + " memory"),
            std::string::npos);
  // The manager refuses to close while a source is open.
  EXPECT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_FAILURE);
  ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
  std::vector<std::string> lines = Lines(ManagerLog());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "unload " + folder_.File("good.ds"));

  EXPECT_EQ(OpenSource(&app, "failing", &source), TWRC_FAILURE);
  EXPECT_EQ(Condition(&app), TWCC_OPERATIONERROR);  // the source's own condition
  lines = Lines(ManagerLog());
  EXPECT_EQ(lines.back(), "unload " + folder_.File("failing.ds"));
  EXPECT_EQ(OpenSource(&app, "no such source", &source), TWRC_FAILURE);
  EXPECT_EQ(Condition(&app), TWCC_NODS);
  EXPECT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

TEST_F(TwainManagerFixtures, NotificationsGoToTheCallbackOrWaitForTheNextEvent) {
  ASSERT_TRUE(dsm_);
  TW_IDENTITY app = OpenManager("Listener");
  TW_IDENTITY source{};
  ASSERT_EQ(OpenSource(&app, "good", &source), TWRC_SUCCESS);
  void* fixture = dlopen(folder_.File("good.ds").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(fixture, nullptr);
  auto notify = reinterpret_cast<TW_UINT16 (*)(TW_UINT16)>(dlsym(fixture, "FixtureNotify"));
  ASSERT_NE(notify, nullptr);
  // No callback: held until the application asks with MSG_PROCESSEVENT, in order.
  notify(MSG_XFERREADY);
  notify(MSG_CLOSEDSREQ);
  TW_EVENT event{nullptr, MSG_NULL};
  EXPECT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(event.TWMessage, MSG_XFERREADY);
  EXPECT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
  EXPECT_EQ(event.TWMessage, MSG_CLOSEDSREQ);
  EXPECT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_NOTDSEVENT);
  // With a callback: delivered at once.
  ASSERT_EQ(RegisterCallback(&app, &source), TWRC_SUCCESS);
  notify(MSG_XFERREADY);
  EXPECT_EQ(g_delivered, std::vector<TW_UINT16>{MSG_XFERREADY});
  dlclose(fixture);
  ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
}

TEST_F(TwainManagerFixtures, ANotificationInsideACallIsRefusedForNewerApplications) {
  ASSERT_TRUE(dsm_);
  for (TW_UINT16 minor : {TW_UINT16{1}, TW_UINT16{2}}) {
    SCOPED_TRACE(minor);
    std::remove(logs_.File("fixture.log").c_str());
    g_delivered.clear();
    TW_IDENTITY app = OpenManager("Nested", minor);
    TW_IDENTITY source{};
    ASSERT_EQ(OpenSource(&app, "nested", &source), TWRC_SUCCESS);
    ASSERT_EQ(RegisterCallback(&app, &source), TWRC_SUCCESS);
    TW_USERINTERFACE ui{0, 0, nullptr};
    ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    const bool refused = minor >= 2;
    EXPECT_NE(FixtureLog().find("nested.ds notified 257 rc " + std::to_string(refused ? 1 : 0)), std::string::npos)
        << FixtureLog();
    EXPECT_EQ(g_delivered.size(), refused ? 0u : 1u);
    EXPECT_EQ(ManagerLog().find("refused notification 257") != std::string::npos, refused);
    ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
    ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
  }
}

// EKMV_T from the program folder, over a simulated camera with the test's clock, as an application
// acquires through the manager.
class TwainManagerSource : public TwainManager {
 protected:
  apptest::AppEnv env_;
  winplat::FakeClock clock_{1'000'000, 1'700'000'000, 0};
  winplat::ScopedClock scopedClock_{&clock_};
  testsupport::SimCameras sim_{{testsupport::SimCamera("KMV 2K", 0, 2, apptest::kSimSerial)}};
  ScopedEnv sources_{"KMV_TWAIN_FOLDER", BinDir()};
};

TEST_F(TwainManagerSource, AnApplicationListsOpensAcquiresAndClosesTheCameraSource) {
  ASSERT_TRUE(dsm_);
  if (!tifftest::HaveTiffTools()) GTEST_SKIP() << "tools missing";
  TW_IDENTITY app = OpenManager("Acquirer");
  EXPECT_EQ(ListNames(&app), std::vector<std::string>{"Veldmark KMV 2"});
  TW_ENTRYPOINT entries{};
  entries.Size = sizeof entries;
  ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entries), TWRC_SUCCESS);
  TW_IDENTITY source{};
  ASSERT_EQ(OpenSource(&app, "Veldmark KMV 2", &source), TWRC_SUCCESS) << Condition(&app);
  ASSERT_EQ(RegisterCallback(&app, &source), TWRC_SUCCESS);

  // A second application is refused, and told why.
  TW_IDENTITY second = OpenManager("Second");
  TW_IDENTITY refused{};
  EXPECT_EQ(OpenSource(&second, "Veldmark KMV 2", &refused), TWRC_FAILURE);
  EXPECT_EQ(Condition(&second), TWCC_MAXCONNECTIONS);
  EXPECT_EQ(apptest::MessageTexts(env_.Ui()).size(), 1u);

  for (bool memory : {false, true}) {
    SCOPED_TRACE(memory);
    TW_CAPABILITY cap{ICAP_XFERMECH, TWON_ONEVALUE, entries.DSM_MemAllocate(sizeof(TW_ONEVALUE))};
    *static_cast<TW_ONEVALUE*>(cap.hContainer) = {TWTY_UINT16, memory ? TWSX_MEMORY : TWSX_NATIVE};
    ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
    entries.DSM_MemFree(cap.hContainer);
    TW_USERINTERFACE ui{0, 0, nullptr};
    ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    // The announcement comes through the callback once the call has returned.
    ASSERT_EQ(WaitForNotification(), MSG_XFERREADY);
    TW_IMAGEINFO info{};
    ASSERT_EQ(dsm_(&app, &source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_GT(Val(info.ImageWidth), 0);
    if (!memory) {
      TW_HANDLE h = nullptr;
      ASSERT_EQ(dsm_(&app, &source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(std::memcmp(h, "II*\0", 4), 0);
      std::free(h);  // the manager's memory: the application frees it with free()
    } else {
      const size_t rowBytes = static_cast<size_t>(info.ImageWidth) * info.BitsPerPixel / 8;
      std::vector<uint8_t> buffer(32767);
      TW_IMAGEMEMXFER x{};
      size_t rows = 0;
      TW_UINT16 rc;
      do {
        x = TW_IMAGEMEMXFER{};
        x.Memory = {TWMF_APPOWNS | TWMF_POINTER, static_cast<TW_UINT32>(buffer.size() / rowBytes * rowBytes),
                    buffer.data()};
        rc = dsm_(&app, &source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        rows += x.Rows;
      } while (rc == TWRC_SUCCESS);
      EXPECT_EQ(rc, TWRC_XFERDONE);
      EXPECT_EQ(rows, static_cast<size_t>(info.ImageLength));
    }
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 0);
    ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  }
  ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
  EXPECT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(dsm_(&second, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
  // The module is never unloaded: it stays after the manager let it go.
  EXPECT_NE(dlopen((BinDir() + "/EKMV_T.ds").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// A capability's answer to one message, as the application reads it from the manager's memory.
struct Answer {
  TW_UINT16 rc = 0;
  TW_UINT16 conType = 0;
  TW_UINT16 itemType = 0;
  std::vector<uint8_t> bytes;  // the whole container
  // The items, each as its bytes (a one-value container: its one item).
  std::vector<std::vector<uint8_t>> items;
  uint32_t currentIndex = 0, defaultIndex = 0;
};

// Reads a container the source built; it is the application's to free.
Answer ReadAnswer(TW_UINT16 rc, const TW_CAPABILITY& cap) {
  Answer a;
  a.rc = rc;
  if (rc != TWRC_SUCCESS || !cap.hContainer) return a;
  a.conType = cap.ConType;
  const auto* p = static_cast<const uint8_t*>(cap.hContainer);  // the Linux manager's handles are addresses
  std::memcpy(&a.itemType, p, 2);
  const size_t size = std::max<size_t>(TwainItemSize(a.itemType), 1);
  uint32_t n = 0;
  size_t first = 0;
  switch (cap.ConType) {
    case TWON_ONEVALUE:
      n = 1, first = 2;
      break;
    case TWON_ARRAY:
      std::memcpy(&n, p + 2, 4);
      first = 6;
      break;
    case TWON_ENUMERATION:
      std::memcpy(&n, p + 2, 4);
      std::memcpy(&a.currentIndex, p + 6, 4);
      std::memcpy(&a.defaultIndex, p + 10, 4);
      first = 14;
      break;
    default:
      ADD_FAILURE() << "container " << cap.ConType;
      break;
  }
  for (uint32_t i = 0; i < n; ++i) a.items.emplace_back(p + first + i * size, p + first + (i + 1) * size);
  a.bytes.assign(p, p + first + n * size);
  std::free(cap.hContainer);
  return a;
}

TEST_F(TwainManagerSource, EveryCapabilityAnswersEveryMessageAsItsQuerySupportSays) {
  ASSERT_TRUE(dsm_);
  TW_IDENTITY app = OpenManager("Prober");
  TW_IDENTITY source{};
  ASSERT_EQ(OpenSource(&app, "Veldmark KMV 2", &source), TWRC_SUCCESS) << Condition(&app);
  auto ask = [&](TW_UINT16 id, TW_UINT16 msg) {
    TW_CAPABILITY cap{id, TWON_DONTCARE16, nullptr};
    const TW_UINT16 rc = dsm_(&app, &source, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
    return ReadAnswer(rc, cap);
  };
  auto set = [&](TW_UINT16 id, const Answer& value) {
    TW_CAPABILITY cap{id, value.conType, std::calloc(value.bytes.size(), 1)};
    std::memcpy(cap.hContainer, value.bytes.data(), value.bytes.size());
    const TW_UINT16 rc = dsm_(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    std::free(cap.hContainer);
    return rc;
  };
  const Answer supported = ask(CAP_SUPPORTEDCAPS, MSG_GET);
  ASSERT_EQ(supported.rc, TWRC_SUCCESS);
  ASSERT_EQ(supported.itemType, TWTY_UINT16);
  // What TWAIN asks of every image source is among them.
  std::vector<TW_UINT16> ids;
  for (const auto& item : supported.items) ids.push_back(static_cast<TW_UINT16>(item[0] | item[1] << 8));
  for (TW_UINT16 required :
       {CAP_SUPPORTEDCAPS, CAP_UICONTROLLABLE, CAP_XFERCOUNT, CAP_DEVICEONLINE, ICAP_BITDEPTH, ICAP_BITORDER,
        ICAP_COMPRESSION, ICAP_PHYSICALHEIGHT, ICAP_PHYSICALWIDTH, ICAP_PIXELFLAVOR, ICAP_PIXELTYPE, ICAP_PLANARCHUNKY,
        ICAP_UNITS, ICAP_XFERMECH, ICAP_XRESOLUTION, ICAP_YRESOLUTION, ICAP_IMAGEFILEFORMAT, ICAP_FRAMES})
    EXPECT_NE(std::find(ids.begin(), ids.end(), required), ids.end()) << required;

  for (TW_UINT16 id : ids) {
    SCOPED_TRACE(testing::Message() << "capability 0x" << std::hex << id);
    const Answer query = ask(id, MSG_QUERYSUPPORT);
    ASSERT_EQ(query.rc, TWRC_SUCCESS);
    ASSERT_EQ(query.conType, TWON_ONEVALUE);
    ASSERT_EQ(query.itemType, TWTY_INT32);
    TW_INT32 ops = 0;
    std::memcpy(&ops, query.items[0].data(), 4);
    auto claims = [ops](TW_INT32 op) { return (ops & op) != 0; };
    auto answered = [&](TW_UINT16 rc, TW_INT32 op) {
      EXPECT_EQ(rc == TWRC_SUCCESS, claims(op)) << "operation " << op << " answered " << rc;
      if (rc != TWRC_SUCCESS) {
        EXPECT_NE(Condition(&app, &source), TWCC_SUCCESS);
      }
    };
    const Answer get = ask(id, MSG_GET), current = ask(id, MSG_GETCURRENT), def = ask(id, MSG_GETDEFAULT);
    answered(get.rc, TWQC_GET);
    answered(current.rc, TWQC_GETCURRENT);
    answered(def.rc, TWQC_GETDEFAULT);
    if (get.rc != TWRC_SUCCESS || current.rc != TWRC_SUCCESS || def.rc != TWRC_SUCCESS) continue;
    // One item type; the current and default values are those the full answer marks.
    EXPECT_EQ(current.itemType, get.itemType);
    EXPECT_EQ(def.itemType, get.itemType);
    switch (get.conType) {
      case TWON_ONEVALUE:
        EXPECT_EQ(current.conType, TWON_ONEVALUE);
        EXPECT_EQ(current.items, get.items);
        break;
      case TWON_ENUMERATION:
        EXPECT_EQ(current.conType, TWON_ONEVALUE);
        EXPECT_EQ(def.conType, TWON_ONEVALUE);
        ASSERT_LT(get.currentIndex, get.items.size());
        ASSERT_LT(get.defaultIndex, get.items.size());
        EXPECT_EQ(current.items[0], get.items[get.currentIndex]);
        EXPECT_EQ(def.items[0], get.items[get.defaultIndex]);
        break;
      case TWON_ARRAY:
        EXPECT_EQ(current.conType, TWON_ARRAY);
        for (const auto& item : current.items)
          EXPECT_NE(std::find(get.items.begin(), get.items.end(), item), get.items.end());
        break;
      default:
        ADD_FAILURE() << "MSG_GET container " << get.conType;
    }
    // The current value set back: taken, and nothing changes; refused where no setting is claimed.
    answered(set(id, current), TWQC_SET);
    EXPECT_EQ(ask(id, MSG_GETCURRENT).bytes, current.bytes);
    EXPECT_EQ(ask(id, MSG_GET).bytes, get.bytes);
    // The reset answers the values after it, the current one the default.
    const Answer reset = ask(id, MSG_RESET);
    answered(reset.rc, TWQC_RESET);
    if (reset.rc == TWRC_SUCCESS) {
      EXPECT_EQ(reset.bytes, ask(id, MSG_GET).bytes);
      EXPECT_EQ(ask(id, MSG_GETCURRENT).bytes, ask(id, MSG_GETDEFAULT).bytes);
    }
  }
  TW_CAPABILITY all{CAP_SUPPORTEDCAPS, TWON_DONTCARE16, nullptr};
  EXPECT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_RESETALL, &all), TWRC_SUCCESS);
  ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
  EXPECT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

// What an application negotiates before it acquires holds for the image: the layout it read sets
// back and is the image's, in centimetres; the resolution is the image's; a transfer count of 2 is
// answered with the one image that comes, and the end of its transfer leaves none pending.
TEST_F(TwainManagerSource, TheNegotiatedLayoutAndCountHoldForTheImage) {
  ASSERT_TRUE(dsm_);
  TW_IDENTITY app = OpenManager("Negotiator");
  TW_IDENTITY source{};
  ASSERT_EQ(OpenSource(&app, "Veldmark KMV 2", &source), TWRC_SUCCESS) << Condition(&app);
  ASSERT_EQ(RegisterCallback(&app, &source), TWRC_SUCCESS);
  auto setOne = [&](TW_UINT16 id, TW_UINT16 type, TW_UINT32 value) {
    TW_CAPABILITY cap{id, TWON_ONEVALUE, std::calloc(sizeof(TW_ONEVALUE), 1)};
    *static_cast<TW_ONEVALUE*>(cap.hContainer) = {type, value};
    const TW_UINT16 rc = dsm_(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    std::free(cap.hContainer);
    return rc;
  };
  ASSERT_EQ(setOne(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
  EXPECT_EQ(setOne(CAP_XFERCOUNT, TWTY_INT16, 2), TWRC_CHECKSTATUS);
  TW_CAPABILITY count{CAP_XFERCOUNT, TWON_DONTCARE16, nullptr};
  ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &count), TWRC_SUCCESS);
  EXPECT_EQ(static_cast<TW_INT16>(static_cast<TW_ONEVALUE*>(count.hContainer)->Item), 1);
  std::free(count.hContainer);
  TW_IMAGELAYOUT layout{};
  ASSERT_EQ(dsm_(&app, &source, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
  EXPECT_EQ(dsm_(&app, &source, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout), TWRC_SUCCESS);
  TW_CAPABILITY resolution{ICAP_XRESOLUTION, TWON_DONTCARE16, nullptr};
  ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &resolution), TWRC_SUCCESS);
  TW_FIX32 perCentimetre;
  std::memcpy(&perCentimetre, &static_cast<TW_ONEVALUE*>(resolution.hContainer)->Item, 4);
  std::free(resolution.hContainer);

  TW_USERINTERFACE ui{0, 0, nullptr};
  ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  ASSERT_EQ(WaitForNotification(), MSG_XFERREADY);
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 1);
  TW_IMAGEINFO info{};
  ASSERT_EQ(dsm_(&app, &source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  const double perUnit = Fix32ToFloat(perCentimetre);
  EXPECT_NEAR(perUnit, 300 / 2.54, 1.0 / 65536);
  EXPECT_EQ(std::memcmp(&info.XResolution, &perCentimetre, 4), 0);
  EXPECT_EQ(std::lround(Fix32ToFloat(layout.Frame.Right) * perUnit), Val(info.ImageWidth));
  EXPECT_EQ(std::lround(Fix32ToFloat(layout.Frame.Bottom) * perUnit), Val(info.ImageLength));
  TW_HANDLE h = nullptr;
  ASSERT_EQ(dsm_(&app, &source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
  std::free(h);
  ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 0);
  ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
  EXPECT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

// A test clock closed like a gate: while it is closed, a sleep on another thread than the test's
// waits until the test opens it, so that a capture the source runs on a thread of its own cannot
// get past its exposure wait before then; a sleep on the test's own thread (inside a call the test
// is making) is counted.
class GateClock : public winplat::FakeClock {
 public:
  GateClock() : FakeClock(1'000'000, 1'700'000'000, 0) {}
  void SleepMs(uint32_t ms) override {
    {
      std::unique_lock lock(mutex_);
      if (std::this_thread::get_id() == test_) {
        if (closed_) ++sleptInCall_;
      } else {
        // The bound only stops a test that would hang.
        opened_.wait_for(lock, std::chrono::seconds(testsupport::kWaitLimitSeconds), [this] { return !closed_; });
      }
    }
    FakeClock::SleepMs(ms);
  }
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      closed_ = false;
    }
    opened_.notify_all();
  }
  int SleptInCall() {
    std::lock_guard lock(mutex_);
    return sleptInCall_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool closed_ = false;
  int sleptInCall_ = 0;
  const std::thread::id test_ = std::this_thread::get_id();
};

// EKMV_T without a display (the calls are carried out on the application's thread), with quick
// captures on the gate clock.
class TwainManagerHeadless : public TwainManager {
 protected:
  twaintest::AcquireEnv acquire_;
  GateClock clock_;
  winplat::ScopedClock scopedClock_{&clock_};
  ScopedEnv display_{"DISPLAY", std::nullopt};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

// Without the user interface the enable returns before the capture starts: the capture waits on
// the closed clock until the test has the enable's answer, and the notice of its image comes
// after, cycle after cycle. The capture never runs inside the enable.
TEST_F(TwainManagerHeadless, TheNoticeOfTheImageNeverArrivesBeforeTheEnableHasReturned) {
  ASSERT_TRUE(dsm_);
  TW_IDENTITY app = OpenManager("Cycler");
  TW_IDENTITY source{};
  ASSERT_EQ(OpenSource(&app, "Veldmark KMV 2", &source), TWRC_SUCCESS) << Condition(&app);
  ASSERT_EQ(RegisterCallback(&app, &source), TWRC_SUCCESS);
  for (int cycle = 0; cycle < 12; ++cycle) {
    SCOPED_TRACE(cycle);
    clock_.Close();
    g_enabling = true;
    TW_USERINTERFACE ui{0, 0, nullptr};
    const TW_UINT16 rc = dsm_(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    g_enabling = false;
    clock_.Open();
    ASSERT_EQ(rc, TWRC_SUCCESS);
    ASSERT_EQ(WaitForNotification(), MSG_XFERREADY);
    TW_HANDLE h = nullptr;
    ASSERT_EQ(dsm_(&app, &source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h), TWRC_XFERDONE);
    std::free(h);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    ASSERT_EQ(dsm_(&app, &source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  }
  EXPECT_EQ(g_deliveredWhileEnabling, 0);
  EXPECT_EQ(clock_.SleptInCall(), 0);
  ASSERT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
  EXPECT_EQ(dsm_(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

}  // namespace
