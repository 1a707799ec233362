// COM: GUID texts, registration with regsvr, activation through the registry, unloading.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fixture_server.h"
#include "module_internal.h"
#include "testsupport/temp_dir.h"
#include "winplat/com.h"
#include "winplat/module.h"
#include "winplat/registry.h"

namespace {

using testsupport::RunCommand;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// Tests the COM layer from GUID texts up to loading and freeing an in-process server. The regsvr
// tool writes the fixture server's keys into a registry store private to each test,
// CoCreateInstance and CoGetClassObject find the module through those keys, and the server's
// exported counters show which objects and locks are alive. COM initialization is counted, so a
// test that changes the count must bring it back to one before TearDown.
std::string ServerPath() {
  return testsupport::BinDir() + "/KmvFixtureServer.so";
}
std::string RegsvrPath() {
  return testsupport::BinDir() + "/regsvr";
}

// Widens char by char, which is right for ASCII text such as GUIDs.
std::u16string Wide(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// Reads the default value of a key under HKEY_CLASSES_ROOT. Any failure gives "<missing>", which
// keeps an absent key apart from one with an empty value.
std::string DefaultValue(const std::string& key) {
  char buf[4096];
  LONG size = sizeof buf;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), buf, &size) != ERROR_SUCCESS) return "<missing>";
  return buf;
}

// Creates the key if needed and writes its default value, with the terminating NUL counted in the
// size. A failed ASSERT leaves just this helper; the calling test goes on.
void SetDefault(const std::string& key, const std::string& value) {
  HKEY hkey = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &hkey, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(hkey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(hkey);
}

std::string InprocKey(REFCLSID clsid) {
  return "CLSID\\" + winplat::GuidToString(clsid) + "\\InprocServer32";
}

// Each test has its own registry store and COM initialization.
class Com : public ::testing::Test {
 protected:
  // Wants S_OK, not S_FALSE, so a test that left COM initialized makes the next one fail here.
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }

  // Runs the regsvr program with its path put in front of the arguments and returns its exit
  // status. What it registers reaches the test through the store named by KMV_REGISTRY.
  int Regsvr(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    args.insert(args.begin(), RegsvrPath());
    return RunCommand(args, out, err);
  }

  // The server's counters, read through its exports (it must be loaded).
  LONG ServerCount(const char* entry) {
    // GetModuleHandleA takes no reference, so asking for a count does not keep the server loaded.
    // A result of -1 means the module or the export was not found, which no real count can be
    // mistaken for.
    HMODULE server = GetModuleHandleA(ServerPath().c_str());
    if (!server) return -1;
    auto proc = reinterpret_cast<FixtureCountProc>(GetProcAddress(server, entry));
    return proc ? proc() : -1;
  }

  TempDir tmp_;
  // Must stay below tmp_: its initializer uses the directory, and as the later member it is
  // destroyed first, before the directory object goes.
  ScopedEnv registry_{"KMV_REGISTRY", tmp_.File("registry.reg")};
};

TEST(Guid, TextsRoundTrip) {
  struct Case {
    GUID guid;
    const char* text;
  } cases[] = {
      {CLSID_KmvFixtureCounter, "{6A0E4B1C-3D5F-4E21-9B7A-0C1D2E3F4A5B}"},
      {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
      {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
      {{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
       "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(c.guid, &text), S_OK);
    EXPECT_EQ(std::u16string(text), Wide(c.text));
    CLSID back;
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_TRUE(IsEqualCLSID(back, c.guid));
    // StringFromCLSID allocates the text and the caller owns it, so it is freed here.
    CoTaskMemFree(text);

    OLECHAR buf[39];
    // The text has 38 characters with its braces, and the count includes the NUL: 39 fits exactly,
    // while 38 is too small and returns 0.
    EXPECT_EQ(StringFromGUID2(c.guid, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), Wide(c.text));
    EXPECT_EQ(StringFromGUID2(c.guid, buf, 38), 0);

    EXPECT_EQ(winplat::GuidToString(c.guid), c.text);
    GUID parsed;
    ASSERT_TRUE(winplat::GuidFromString(c.text, &parsed));
    EXPECT_TRUE(IsEqualGUID(parsed, c.guid));
    // Skips the opening brace and takes the 36 characters up to the closing one. GuidFromString
    // reads this form too, unlike CLSIDFromString.
    std::string bare(c.text + 1, 36);
    ASSERT_TRUE(winplat::GuidFromString(bare.c_str(), &parsed));
    EXPECT_TRUE(IsEqualGUID(parsed, c.guid));
  }
}

TEST(Guid, LowerCaseTextIsRead) {
  CLSID clsid;
  EXPECT_EQ(CLSIDFromString(u"{6a0e4b1c-3d5f-4e21-9b7a-0c1d2e3f4a5b}", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_KmvFixtureCounter));
}

TEST(Guid, MalformedTextsAreRefused) {
  const char* cases[] = {
      "",
      "6A0E4B1C-3D5F-4E21-9B7A-0C1D2E3F4A5B",     // CLSIDFromString wants the braces
      "{6A0E4B1C-3D5F-4E21-9B7A-0C1D2E3F4A5}",    // a digit short
      "{6A0E4B1C-3D5F-4E21-9B7A-0C1D2E3F4A5BB}",  // a digit too many
      "{6A0E4B1C-3D5F-4E21-9B7A-0C1D2E3F4A5G}",   // not hex
      "{6A0E4B1C-3D5F4-E21-9B7A-0C1D2E3F4A5B}",   // dash misplaced
      "{6A0E4B1C-3D5F-4E21-9B7A-0C1D2E3F4A5B",    // no closing brace
      "{6A0E4B1C-3D5F-4E21-9B7A-0C1D2E3F4A5B}x",
      "{+A0E4B1C-3D5F-4E21-9B7A-0C1D2E3F4A5B}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // Starts as a real class id, so the check below proves that a refused text resets the output
    // to GUID_NULL.
    CLSID clsid = CLSID_KmvFixtureCounter;
    EXPECT_EQ(CLSIDFromString(Wide(text).c_str(), &clsid), CO_E_CLASSSTRING);
    EXPECT_TRUE(IsEqualCLSID(clsid, GUID_NULL));
    // The text without braces is left out here because GuidFromString accepts it.
    if (*text != '6') {
      GUID g;
      EXPECT_FALSE(winplat::GuidFromString(text, &g));
    }
  }
  CLSID clsid = CLSID_KmvFixtureCounter;
  // A null text is no error: it succeeds and gives GUID_NULL.
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, GUID_NULL));
  EXPECT_EQ(StringFromCLSID(GUID_NULL, nullptr), E_INVALIDARG);
}

TEST(Interlocked, CountsFromManyThreads) {
  LONG volatile count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each round adds a net 1, so four threads of 10,000 rounds make 40,000. Updates that were
      // not atomic could be lost and leave another total.
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&count);
        InterlockedIncrement(&count);
        InterlockedDecrement(&count);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 40000);
  // Both calls return the new value, not the one before the change.
  EXPECT_EQ(InterlockedIncrement(&count), 40001);
  EXPECT_EQ(InterlockedDecrement(&count), 40000);
}

TEST_F(Com, InitializationIsCounted) {
  // SetUp already holds one initialization, so these two raise the count to three. S_FALSE is
  // still a success and has to be matched by its own CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, 0), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  // Back to the fixture's one initialization: its release ends COM, and the next one is first again.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);  // released again by TearDown
}

TEST_F(Com, RegistrationRoundTrip) {
  std::string out, err;
  ASSERT_EQ(Regsvr({"/s", ServerPath()}, &out, &err), 0) << err;
  EXPECT_EQ(out + err, "");  // silent
  std::string clsid = winplat::GuidToString(CLSID_KmvFixtureCounter);
  // Three entries tie the class together: the module path, the ProgID under the class id, and the
  // class id under the ProgID.
  EXPECT_EQ(DefaultValue(InprocKey(CLSID_KmvFixtureCounter)), ServerPath());
  EXPECT_EQ(DefaultValue("CLSID\\" + clsid + "\\ProgID"), kFixtureCounterProgId);
  EXPECT_EQ(DefaultValue(std::string(kFixtureCounterProgId) + "\\CLSID"), clsid);

  IKmvFixtureCounter* counter = nullptr;
  // Finds the module path in the registry and loads the server into this process, which is what
  // makes ServerCount usable below.
  ASSERT_EQ(CoCreateInstance(CLSID_KmvFixtureCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IKmvFixtureCounter,
                             reinterpret_cast<LPVOID*>(&counter)),
            S_OK);
  ASSERT_NE(counter, nullptr);
  LONG total = 0;
  EXPECT_EQ(counter->Add(5, &total), S_OK);
  EXPECT_EQ(counter->Add(37, &total), S_OK);
  EXPECT_EQ(total, 42);
  EXPECT_EQ(ServerCount("FixtureObjectCount"), 1);
  counter->Release();
  // Zero, not -1: the object is gone but the server module is still loaded.
  EXPECT_EQ(ServerCount("FixtureObjectCount"), 0);

  ASSERT_EQ(Regsvr({"/u", "/s", ServerPath()}), 0);
  EXPECT_EQ(DefaultValue(InprocKey(CLSID_KmvFixtureCounter)), "<missing>");
  EXPECT_EQ(DefaultValue(kFixtureCounterProgId), "<missing>");
  // A non-null value that is not a real object. It is there to show that the failing call clears
  // the output, and must not be used as a pointer.
  counter = reinterpret_cast<IKmvFixtureCounter*>(&total);
  // The server is still loaded from before, yet activation fails, because the class is looked up
  // in the registry.
  EXPECT_EQ(CoCreateInstance(CLSID_KmvFixtureCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IKmvFixtureCounter,
                             reinterpret_cast<LPVOID*>(&counter)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(counter, nullptr);
}

TEST_F(Com, ObjectsAnswerTheirInterfacesAndCount) {
  ASSERT_EQ(Regsvr({"/s", ServerPath()}), 0);
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_KmvFixtureCounter, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<LPVOID*>(&a)),
            S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_KmvFixtureCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<LPVOID*>(&b)),
            S_OK);
  // Each activation makes a new object, so the object count below is 2.
  EXPECT_NE(a, b);
  EXPECT_EQ(ServerCount("FixtureObjectCount"), 2);

  IKmvFixtureCounter* counter = nullptr;
  // A successful QueryInterface adds a reference, so the object now has two: a and counter.
  ASSERT_EQ(a->QueryInterface(IID_IKmvFixtureCounter, reinterpret_cast<void**>(&counter)), S_OK);
  // Set to something non-null first, so the check below shows that a refused interface clears it.
  void* factory = &counter;
  EXPECT_EQ(a->QueryInterface(IID_IClassFactory, &factory), E_NOINTERFACE);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(a->Release(), 1u);  // the counter reference keeps it
  EXPECT_EQ(ServerCount("FixtureObjectCount"), 2);
  // The last reference to the first object goes here; b still holds the second one until the next
  // line.
  EXPECT_EQ(counter->Release(), 0u);
  EXPECT_EQ(b->Release(), 0u);
  EXPECT_EQ(ServerCount("FixtureObjectCount"), 0);

  // An interface the class lacks: the new object is destroyed again.
  IUnknown* none = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_KmvFixtureCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                             reinterpret_cast<LPVOID*>(&none)),
            E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ServerCount("FixtureObjectCount"), 0);

  // No aggregation.
  EXPECT_EQ(CoCreateInstance(CLSID_KmvFixtureCounter, reinterpret_cast<IUnknown*>(&factory), CLSCTX_INPROC_SERVER,
                             IID_IUnknown, reinterpret_cast<LPVOID*>(&none)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(CLSID_KmvFixtureCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
            E_INVALIDARG);
}

TEST_F(Com, ActivationFailures) {
  ASSERT_EQ(Regsvr({"/s", ServerPath()}), 0);
  // The five ids differ in their last byte, and each is set up below to fail at a different stage
  // of activation.
  const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  const CLSID missingModule = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 9}};
  const CLSID noEntry = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 10}};
  const CLSID otherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 11}};
  const CLSID emptyPath = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 12}};
  SetDefault(InprocKey(missingModule), tmp_.File("NotThere.so"));
  // This module exists and can be loaded, but does not export DllGetClassObject.
  SetDefault(InprocKey(noEntry), testsupport::BinDir() + "/KmvFixtureOrdinals.so");
  SetDefault(InprocKey(otherClass), ServerPath());  // the server does not serve this class
  SetDefault(InprocKey(emptyPath), "");
  SetDefault("CLSID\\" + winplat::GuidToString(unknown), "a class without InprocServer32");

  struct Case {
    const char* what;
    CLSID clsid;
    DWORD context;
    HRESULT expected;
  } cases[] = {
      {"not registered", unknown, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"empty InprocServer32", emptyPath, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"module missing", missingModule, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", noEntry, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {"class not served", otherClass, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
      {"local servers only", CLSID_KmvFixtureCounter, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointer starts with its own address, a handy non-null value, so the null check below
    // proves that the failure cleared it.
    IUnknown* object = reinterpret_cast<IUnknown*>(&object);
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, reinterpret_cast<LPVOID*>(&object)),
              c.expected);
    EXPECT_EQ(object, nullptr);
    IClassFactory* factory = reinterpret_cast<IClassFactory*>(&factory);
    // Asking for the class object directly must fail with the same code as creating an instance.
    EXPECT_EQ(CoGetClassObject(c.clsid, c.context, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory)),
              c.expected);
    EXPECT_EQ(factory, nullptr);
  }
}

TEST_F(Com, UnusedServersAreFreed) {
  ASSERT_EQ(Regsvr({"/s", ServerPath()}), 0);
  IClassFactory* factory = nullptr;
  // Holding the factory also keeps the module loaded, so the handle and the export fetched next
  // stay usable.
  ASSERT_EQ(CoGetClassObject(CLSID_KmvFixtureCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<LPVOID*>(&factory)),
            S_OK);
  HMODULE server = GetModuleHandleA(ServerPath().c_str());
  ASSERT_NE(server, nullptr);
  auto canUnload = reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(server, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);

  // A lock keeps the server.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // The lock is counted by the server, apart from references to the factory. That is why it still
  // holds after the factory is released below.
  EXPECT_EQ(ServerCount("FixtureLockCount"), 1);
  EXPECT_EQ(canUnload(), S_FALSE);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_EQ(GetModuleHandleA(ServerPath().c_str()), server);

  // So does a live object.
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_KmvFixtureCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<LPVOID*>(&object)),
            S_OK);
  // A fresh factory is fetched to undo the lock taken through the earlier one. From then on the
  // live object alone keeps the server.
  ASSERT_EQ(CoGetClassObject(CLSID_KmvFixtureCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<LPVOID*>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  CoFreeUnusedLibraries();
  EXPECT_NE(winplat::detail::NativeHandle(server), nullptr);

  object->Release();
  // Must be asked before the unused libraries are freed: afterwards canUnload would point into an
  // unloaded module.
  EXPECT_EQ(canUnload(), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_EQ(winplat::detail::NativeHandle(server), nullptr);  // the last reference is gone
}

TEST_F(Com, LastUninitializeFreesUnusedServers) {
  ASSERT_EQ(Regsvr({"/s", ServerPath()}), 0);
  // A second initialization on top of the one from SetUp, so the first CoUninitialize below is not
  // the last.
  ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_KmvFixtureCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<LPVOID*>(&object)),
            S_OK);
  // No object is left now, so the server is unused, but it stays loaded until something frees it.
  object->Release();
  HMODULE server = GetModuleHandleA(ServerPath().c_str());
  ASSERT_NE(server, nullptr);
  CoUninitialize();
  // One initialization remains, so the server is still there. The next CoUninitialize brings the
  // count to zero and frees it without a call to CoFreeUnusedLibraries.
  EXPECT_NE(winplat::detail::NativeHandle(server), nullptr);
  CoUninitialize();
  EXPECT_EQ(winplat::detail::NativeHandle(server), nullptr);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);  // for TearDown
}

TEST_F(Com, RegsvrReportsItsOutcome) {
  std::string out, err;
  EXPECT_EQ(Regsvr({ServerPath()}, &out, &err), 0);
  // Without /s the tool prints the name of the entry it called and the outcome.
  EXPECT_NE(out.find("DllRegisterServer"), std::string::npos) << out;
  EXPECT_NE(out.find("succeeded"), std::string::npos) << out;
  // Options may also start with a dash and be in upper case.
  EXPECT_EQ(Regsvr({"-U", ServerPath()}, &out, &err), 0);
  EXPECT_NE(out.find("DllUnregisterServer"), std::string::npos) << out;
  // Unregistering what is not registered is no fault of the server.
  EXPECT_EQ(Regsvr({"/u", "/s", ServerPath()}), 0);

  struct Case {
    std::vector<std::string> args;
    // The exit status tells the stages apart: 1 for wrong arguments, 3 for a module that does not
    // load, 4 for a module without the entry.
    int status;
    const char* message;
  } cases[] = {
      {{}, 1, "usage"},
      {{"/x", ServerPath()}, 1, "usage"},
      {{ServerPath(), ServerPath()}, 1, "usage"},
      {{tmp_.File("NotThere.dll")}, 3, "cannot load"},
      {{testsupport::BinDir() + "/KmvFixtureOrdinals.so"}, 4, "no entry DllRegisterServer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    out.clear();
    err.clear();
    EXPECT_EQ(Regsvr(c.args, &out, &err), c.status);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    auto silent = c.args;
    // With /s in front, the same failure must give the same status and print nothing. That holds
    // for wrong usage too: /s with no module still returns 1.
    silent.insert(silent.begin(), "/s");
    EXPECT_EQ(Regsvr(silent, &out, &err), c.status);
    EXPECT_EQ(out + err, "");
  }
}

}  // namespace
