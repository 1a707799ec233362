// The component module as a COM server: exports, counts, registration, texts, message file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "rodez/optocamio.h"
#include "testsupport/temp_dir.h"
#include "winplat/com.h"
#include "winplat/module.h"
#include "winplat/registry.h"

namespace {

// The component module loaded by name, as CoCreateInstance loads it.
class ServerTest : public ::testing::Test {
 protected:
  // The fixture's members are constructed before SetUp runs, so the simulated bus is already
  // chosen in the environment when the module loads.
  void SetUp() override { Load("zr_RodEZ.dll"); }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // Replaces the loaded module and looks its four exports up again. A test may call it after
  // SetUp, so the earlier handle is freed first and TearDown has just one left to free. The
  // assertions end this helper alone; the calling test goes on.
  void Load(const std::string& name) {
    if (module_) FreeLibrary(module_);
    module_ = LoadLibraryA(name.c_str());
    ASSERT_NE(module_, nullptr) << name;
    getClassObject_ = reinterpret_cast<DllGetClassObjectProc>(GetProcAddress(module_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<DllCanUnloadNowProc>(GetProcAddress(module_, "DllCanUnloadNow"));
    register_ = reinterpret_cast<DllRegisterServerProc>(GetProcAddress(module_, "DllRegisterServer"));
    unregister_ = reinterpret_cast<DllRegisterServerProc>(GetProcAddress(module_, "DllUnregisterServer"));
    ASSERT_TRUE(getClassObject_ && canUnloadNow_ && register_ && unregister_);
  }

  // Asks the module for its class factory. The reference returned belongs to the caller, who must
  // release it.
  IClassFactory* Factory() {
    IClassFactory* f = nullptr;
    EXPECT_EQ(getClassObject_(CLSID_OptocamIO, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    return f;
  }

  // Creates the component the way a COM client does, through the factory. The factory can be
  // released before returning because the new object has a reference of its own, which the caller
  // must release.
  IOptocamIO* Create() {
    IClassFactory* f = Factory();
    IOptocamIO* io = nullptr;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IOptocamIO, reinterpret_cast<void**>(&io)), S_OK);
    f->Release();
    return io;
  }

  // Fetches one text into a buffer of the stated length. At least one byte is allocated, so a
  // length of 0 still has a valid address, and the 'X' filling means that an empty result proves
  // the component wrote the terminator itself.
  std::string Text(IOptocamIO* io, int code, LONG length = 512, LONG* result = nullptr) {
    std::vector<char> buf(static_cast<size_t>(std::max<LONG>(length, 1)), 'X');
    LONG r = io->GetErrorText(buf.data(), static_cast<int16_t>(code), length);
    if (result) *result = r;
    return std::string(buf.data());
  }

  // The simulated bus (here without cameras), so that ASPI opens on any machine.
  testsupport::ScopedEnv backend_{"KMV_ASPI_BACKEND", "sim"};
  // Owned by the fixture and freed in TearDown. The four function pointers below point into this
  // module and are good only while it stays loaded.
  HMODULE module_ = nullptr;
  DllGetClassObjectProc getClassObject_ = nullptr;
  DllCanUnloadNowProc canUnloadNow_ = nullptr;
  DllRegisterServerProc register_ = nullptr;
  DllRegisterServerProc unregister_ = nullptr;
};

// Every key of HKEY_CLASSES_ROOT with its default value ("" when it has none).
void Collect(HKEY parent, const std::string& path, std::map<std::string, std::string>* out) {
  HKEY h = nullptr;
  // A key that does not open adds nothing to the map, so a loss of this kind shows up as a missing
  // entry in the comparison.
  if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
  char value[512];
  DWORD size = sizeof value, type = 0;
  // The root is visited with an empty path and gets no entry of its own.
  if (!path.empty()) {
    if (RegQueryValueExA(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS) {
      EXPECT_EQ(type, REG_SZ) << path;
      (*out)[path] = value;
    } else {
      (*out)[path] = "";
    }
  }
  char sub[256];
  // Each subkey is opened again by its full path from the root, not relative to this handle:
  // "CLSID" and a class id become "CLSID\{...}". The handle stays open during the recursion,
  // because the enumeration by index continues on it afterwards.
  for (DWORD i = 0; RegEnumKeyA(h, i, sub, sizeof sub) == ERROR_SUCCESS; ++i)
    Collect(HKEY_CLASSES_ROOT, path.empty() ? sub : path + "\\" + sub, out);
  RegCloseKey(h);
}

// Takes a snapshot of the whole tree. Since the map sorts its keys, two snapshots compare equal
// whatever order the registry lists the subkeys in.
std::map<std::string, std::string> ClassesRoot() {
  std::map<std::string, std::string> keys;
  Collect(HKEY_CLASSES_ROOT, "", &keys);
  return keys;
}

// The class id in registry text form with its braces. It serves both as a key name under CLSID and
// as the value that leads from the two program ids back to the class.
const char kClsid[] = "{40071B80-BF33-11D1-BF71-00104B291C47}";

}  // namespace

// Compares the complete tree and not just the expected keys, so a stray entry fails as well. The
// expected map has eleven entries: the component's nine, the CLSID key and the neighbour.
TEST_F(ServerTest, RegistrationWritesTheNineEntriesAndUnregistrationRemovesThem) {
  testsupport::TempDir dir;
  // Points the registry at a file in a fresh folder before the first key is created, so the
  // snapshots below hold nothing but what this test writes.
  testsupport::ScopedEnv store("KMV_REGISTRY", dir.File("registry.reg"));
  // A neighbour that must survive.
  HKEY other = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}", &other), ERROR_SUCCESS);
  RegCloseKey(other);

  ASSERT_EQ(register_(), S_OK);
  char path[MAX_PATH + 1] = {};
  // The server path must be that of the module actually loaded, so it is asked of the handle and
  // not spelled out.
  GetModuleFileNameA(module_, path, sizeof path);
  const std::string c = std::string("CLSID\\") + kClsid;
  std::map<std::string, std::string> expected = {
      {"CLSID", ""},
      {"CLSID\\{00000000-1111-2222-3333-444444444444}", ""},
      {c, "Veldmark OptocamIO Class"},
      {c + "\\InprocServer32", path},
      {c + "\\ProgID", "Veldmark.OptocamIO.1"},
      {c + "\\VersionIndependentProgID", "Veldmark.OptocamIO"},
      {"Veldmark.OptocamIO", "Veldmark OptocamIO Class"},
      {"Veldmark.OptocamIO\\CLSID", kClsid},
      {"Veldmark.OptocamIO\\CurVer", "Veldmark.OptocamIO.1"},
      {"Veldmark.OptocamIO.1", "Veldmark OptocamIO Class"},
      {"Veldmark.OptocamIO.1\\CLSID", kClsid},
  };
  EXPECT_EQ(ClassesRoot(), expected);
  // No ThreadingModel value.
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (c + "\\InprocServer32").c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD size = 0;
  // Asks for the size alone, which is enough to learn whether the value exists. COM runs an
  // in-process server without this value in the main single-threaded apartment.
  EXPECT_EQ(RegQueryValueExA(h, "ThreadingModel", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(h);

  ASSERT_EQ(register_(), S_OK);  // again: the same entries
  EXPECT_EQ(ClassesRoot(), expected);

  ASSERT_EQ(unregister_(), S_OK);
  // CLSID itself has to stay because the neighbour lives under it; unregistration may take away
  // only the component's own keys.
  std::map<std::string, std::string> left = {{"CLSID", ""}, {"CLSID\\{00000000-1111-2222-3333-444444444444}", ""}};
  EXPECT_EQ(ClassesRoot(), left);
  EXPECT_EQ(unregister_(), S_OK);  // nothing left to remove
}

TEST_F(ServerTest, RegistrationIntoAStoreThatCannotBeWrittenFails) {
  testsupport::TempDir dir;
  {
    // The inner block closes the stream, so the file is complete on disk before a path is led
    // through it.
    std::ofstream f(dir.File("file"));
    f << "x";
  }
  // The store's folder is a file: no key can be created.
  testsupport::ScopedEnv store("KMV_REGISTRY", dir.File("file/registry.reg"));
  // The store cannot be written, and registration reports it with the standard self-registration
  // error for class entries, whereas unregistration below treats absent keys as success.
  EXPECT_EQ(register_(), SELFREG_E_CLASS);
  EXPECT_EQ(unregister_(), S_OK);  // nothing there to remove
}

TEST_F(ServerTest, ClassObjectOnlyForTheComponentsClass) {
  // Starts out non-null, so the null found after the refused call proves that the function cleared
  // the output pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject_(IID_IOptocamIO, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(getClassObject_(CLSID_OptocamIO, IID_IOptocamIO, &p), E_NOINTERFACE);
  IClassFactory* f = Factory();
  // The factory is passed merely as some non-null outer object; its presence alone must make the
  // creation fail.
  IUnknown* outer = reinterpret_cast<IUnknown*>(f);
  EXPECT_EQ(f->CreateInstance(outer, IID_IOptocamIO, &p), CLASS_E_NOAGGREGATION);
  // A successful query adds a reference, which is why the next line releases it separately from
  // the factory's own.
  EXPECT_EQ(f->QueryInterface(IID_IUnknown, &p), S_OK);
  static_cast<IUnknown*>(p)->Release();
  f->Release();
}

TEST_F(ServerTest, UnloadFollowsObjectsAndLocks) {
  EXPECT_EQ(canUnloadNow_(), S_OK);
  IClassFactory* f = Factory();
  EXPECT_EQ(canUnloadNow_(), S_OK);  // a factory alone does not hold the module
  IOptocamIO* io = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IOptocamIO, reinterpret_cast<void**>(&io)), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  // A failed query destroys the new object at once.
  void* p = nullptr;
  // If this failed creation left its object counted, the module would still refuse to unload after
  // the release of the one good object below.
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(io->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_OK);
  // With no object alive, the lock alone must hold the module, and the matching unlock must let it
  // go again.
  EXPECT_EQ(f->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  EXPECT_EQ(f->LockServer(FALSE), S_OK);
  EXPECT_EQ(canUnloadNow_(), S_OK);
  f->Release();
}

TEST_F(ServerTest, StatusTextsWithTheirHints) {
  // These two hints follow the main text after a line break. Most rows end in one of them, some in
  // neither.
  const std::string connect = "\nPlease make sure that the device is properly connected and terminated.";
  const std::string support = "\nPlease call Veldmark Customer Support for assistance.";
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {10001,
       "An error occurred while initializing the Windows ASPI dll. The file wnaspi32.dll may be old or missing."},
      {10002, "An error occurred while initializing the Windows Still Image layer."},
      {10008, "Software support for SCSI is available, but no SCSI boards were found." + support},
      {10009, "A SCSI board is available, but the device could not be found." + connect},
      {10010, "Internal error: Unable to attach to device." + support},
      {10011, "No active device. Either a device was never selected, or the selected device is no longer responding."},
      {10017,
       "An error occurred while accessing the Windows ASPI dll. Your copy of wnaspi32.dll may be old or corrupted."},
      {10024, "Missing resource string (10024) in zrRodEZ.dll"},
      {10025, "Missing resource string (10025) in zrRodEZ.dll"},
      {10026, "The device has remained busy for more than a minute." + support},
      {10032, "Communication error: Command complete." + connect},
      {10033, "Communication error: Unexpected bus free." + connect},
      {10034, "Communication error: Phase sequence failure." + connect},
      {10035, "Communication error: Command aborted." + connect},
      {10036,
       "Communication error: An attempt to abort a SCSI command failed.\nYou may have to reboot the computer to "
       "re-establish SCSI communications."},
      {10037, "Communication error: Data transfer failure." + connect},
      {10038, "Communication error: Timeout during selection phase." + connect},
      {10039,
       "The SCSI adapter refused a data transfer of less than 64K.\nPlease check with the SCSI board manufacturer "
       "for an updated driver."},
      {10040, "Communication error: Parity error." + connect},
      {10041, "Communication error: Timeout during command phase." + connect},
      {10042, "Communication error: Timeout waiting to process command." + connect},
      {10043, "Communication error: Received MESSAGE REJECT." + connect},
      {10044, "Communication error: Bus reset." + connect},
      {10045, "Communication error: Error during REQUEST SENSE." + connect},
      {10046, "Windows NT timed out because the scanner remained busy for too long." + support},
      {10064, "Internal error: Device IO function called prior to initialization."},
      {10065, "Internal error: Bad parameter send to RodEZ toolkit" + connect},
      {10066, "Internal error: Invalid SCSI adapter ID" + connect},
      {10067, "Internal error: Invalid SCSI command" + connect},
      {10000, "Missing resource string (10000) in zrRodEZ.dll"},
      {10097, "Missing resource string (10097) in zrRodEZ.dll"},
  };
  // The object is not initialized here: the texts in this table do not depend on an opened layer.
  IOptocamIO* io = Create();
  for (const Case& c : cases) {
    LONG r = 0;
    EXPECT_EQ(Text(io, c.code, 512, &r), c.text) << c.code;
    EXPECT_EQ(r, 1) << c.code;
  }
  // Set to 1 first, so the 0 checked below must come from the call. Codes 5 and 10100 lie outside
  // the component's range and give an empty text.
  LONG r = 1;
  EXPECT_EQ(Text(io, 5, 512, &r), "");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Text(io, 10100, 512, &r), "");
  EXPECT_EQ(r, 0);
  io->Release();
}

TEST_F(ServerTest, TextsAreBoundedByTheBuffer) {
  IOptocamIO* io = Create();
  // The length includes the terminating NUL: 10 bytes hold the nine characters "A SCSI bo", and a
  // length of 1 leaves room for the NUL alone.
  struct Case {
    int code;
    LONG length;
    std::string text;
  } cases[] = {
      {10009, 1, ""},
      {10009, 10, "A SCSI bo"},
      {10009, 20, "A SCSI board is ava"},
      {10024, 1, ""},
      {10024, 10, "Missing r"},
      {10024, 20, "Missing resource st"},
      {10050, 10, "Missing r"},
      // The hint goes on only as far as the buffer holds.
      {10044, 40, "Communication error: Bus reset.\nPlease "},
      {10099, 10, "Missing r"},
  };
  ASSERT_EQ(io->Initialize(), 0);
  for (const Case& c : cases) {
    LONG r = 0;
    std::string text = Text(io, c.code, c.length, &r);
    // With the object initialized, this code's text comes from the layer: nine characters of
    // "Unknown ASPI error" fit into ten bytes.
    if (c.code == 10099) {
      EXPECT_EQ(text, "Unknown A");
    } else {
      EXPECT_EQ(text, c.text) << c.code << " " << c.length;
    }
    EXPECT_EQ(r, 1);
    EXPECT_LT(text.size(), static_cast<size_t>(c.length));
  }
  // A buffer of no bytes gets nothing; a code of the component's own still answers 1, any other 0.
  char none[1] = {'X'};
  for (int16_t code : {10000, 10009, 10024, 10064, 10097}) {
    EXPECT_EQ(io->GetErrorText(none, code, 0), 1) << code;
    // A null buffer is acceptable with a length of 0, because nothing may be written then.
    EXPECT_EQ(io->GetErrorText(nullptr, code, 0), 1) << code;
  }
  for (int16_t code : {5, 9999, 10100}) EXPECT_EQ(io->GetErrorText(none, code, 0), 0) << code;
  EXPECT_EQ(none[0], 'X');
  io->Release();
}

TEST_F(ServerTest, LayerErrorTexts) {
  IOptocamIO* io = Create();
  ASSERT_EQ(io->Initialize(), 0);
  // No request has failed yet, so the three statuses are 0, each printed as two hexadecimal
  // digits.
  EXPECT_EQ(Text(io, 10099),
            "Unknown ASPI error: device=00H host=00H aspi=00H\nPlease make sure that the device is properly connected "
            "and terminated.");
  EXPECT_EQ(Text(io, 10098), "Unknown STI error: 0\nPlease call Veldmark Customer Support for assistance.");
  io->Release();
}

TEST_F(ServerTest, LayerInformationOfTheComponentAndAspi) {
  IOptocamIO* io = Create();
  RodEzLayerInfo info{};
  // The kind is an input: it selects the layer to be described, and the call leaves it in the
  // record.
  info.kind = RODEZ_LAYER_ASPI;
  io->GetLayerInfo(&info);
  EXPECT_EQ(info.kind, RODEZ_LAYER_ASPI);
  EXPECT_STREQ(info.layerName, "ASPI32");
  EXPECT_STREQ(info.libraryVersion, "4.60.0.1021");
  EXPECT_STREQ(info.libraryFile, "wnaspi32.dll");
  EXPECT_STREQ(info.componentVersion, "2.1");
  EXPECT_STREQ(info.componentFile, "zr_RodEZ.dll");
  EXPECT_STREQ(info.driverVersion, "");
  EXPECT_STREQ(info.driverFile, "");
  // The Still Image layer names the service and the still-image driver shipped beside the component.
  info = RodEzLayerInfo{};
  // The record was cleared first, so no field left by the ASPI query can satisfy the checks that
  // follow.
  info.kind = RODEZ_LAYER_STI;
  io->GetLayerInfo(&info);
  EXPECT_EQ(info.kind, RODEZ_LAYER_STI);
  EXPECT_STREQ(info.layerName, "Still Image");
  EXPECT_STREQ(info.libraryVersion, "5.1.2600");
  EXPECT_STREQ(info.libraryFile, "sti.dll");
  EXPECT_STREQ(info.componentFile, "zr_RodEZ.dll");
  EXPECT_STREQ(info.driverVersion, "1.0.0.2");
  EXPECT_STREQ(info.driverFile, "zrSc2Usd.dll");
  io->Release();
}

TEST_F(ServerTest, MessageFileReplacesAndSuppliesTexts) {
  // A copy of the component in a folder of its own, with a message file beside it.
  testsupport::TempDir dir;
  // The component looks for its message file beside itself, so the module is copied too and the
  // message file gets the name it expects.
  std::filesystem::copy_file(testsupport::BinDir() + "/zr_RodEZ.so", dir.File("zr_RodEZ.so"));
  std::filesystem::copy_file(testsupport::BinDir() + "/test_rodez_messages.irf", dir.File("zrRodEZ.irf"));
  Load(dir.File("zr_RodEZ.so"));
  IOptocamIO* io = Create();
  // The file replaces the main text only; the hint is still added after it.
  EXPECT_EQ(Text(io, 10009),
            "Replaced: no such device.\nPlease make sure that the device is properly connected and terminated.");
  // This code has no text built in, so without the file the answer would be the "Missing resource
  // string" text.
  EXPECT_EQ(Text(io, 10024), "Supplied: the device reported a check condition.");
  EXPECT_EQ(Text(io, 10026),
            "The device has remained busy for more than a minute.\nPlease call Veldmark Customer "
            "Support for assistance.");
  io->Release();
}
