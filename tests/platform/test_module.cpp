// Module loading: Windows-style names, search folders, ordinals, reference counts, DllMain.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "module_internal.h"
#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"
#include "winplat/errors.h"
#include "winplat/module.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Loads a real fixture library through the Win32-style loader and checks which file a name leads
// to, which handle comes back and what error a failure leaves. Some tests use the fixture in the
// program folder; others copy it into a TempDir to control its name, folder or first load.
// Environment variables steer the loader and the fixture: KMV_MODULE_PATH adds search folders, the
// locale variables choose a language subfolder, and KMV_FIXTURE_LOG names the file that receives
// the attach and detach lines. Loads are counted for the whole process, so a test has to free what
// it loads or a later one would find the module already attached.
const char kFixture[] = "KmvFixtureOrdinals.so";

std::string FixturePath() {
  return testsupport::BinDir() + "/" + kFixture;
}

// A copy of the fixture module under another name (a separate module for the loader).
std::string CopyFixture(const std::string& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  std::string to = folder + "/" + name;
  // Throws if the target exists, so a name can be used once per folder. An existing folder is no
  // problem for create_directories above.
  std::filesystem::copy_file(FixturePath(), to);
  return to;
}

// Builds the string from the returned length, which does not count the terminating zero. An
// unknown module gives length 0 and so an empty string; a null module asks for the program's own
// file.
std::string FileNameOf(HMODULE module) {
  char buf[4096];
  DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
  return std::string(buf, n);
}

// Loads a module for the life of the object.
class Loaded {
 public:
  // A failed load leaves a null handle, which the tests check through get() and the destructor
  // skips.
  explicit Loaded(const std::string& name) : handle_(LoadLibraryA(name.c_str())) {}
  ~Loaded() {
    if (handle_) FreeLibrary(handle_);
  }
  // A copy would free the same reference a second time.
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  HMODULE get() const { return handle_; }

 private:
  HMODULE handle_;
};

TEST(Module, BareNamesAreFoundInTheProgramFolderWithoutRegardToCase) {
  // In every locale: in a Turkish session "KMVFIXTUREORDINALS" is still "KmvFixtureOrdinals".
  testsupport::InUserLocales([] {
    for (const char* name :
         {"KmvFixtureOrdinals.dll", "kmvfixtureordinals.DLL", "KMVFIXTUREORDINALS.SO", "KmvFixtureOrdinals"}) {
      SCOPED_TRACE(name);
      Loaded module(name);
      ASSERT_NE(module.get(), nullptr);
      // The loader reports a normalised path, so the expected one is normalised too; a dot segment
      // in the folder name would otherwise spoil the comparison.
      EXPECT_EQ(FileNameOf(module.get()), std::filesystem::path(FixturePath()).lexically_normal().string());
      EXPECT_EQ(winplat::ResolveModulePath(name), FileNameOf(module.get()));
    }
  });
}

TEST(Module, NamesWithAFolderAreLookedUpThere) {
  TempDir tmp;
  std::string copy = CopyFixture(tmp.File("Sub"), "Ordinals.so");
  std::string windows = tmp.File("Sub\\ORDINALS.DLL");
  // Turns the slashes of the temporary folder's own path as well, so that the whole name is
  // written the Windows way.
  std::replace(windows.begin(), windows.end(), '/', '\\');
  testsupport::InUserLocales([&] {
    for (std::string name : {tmp.File("Sub/ordinals.dll"), tmp.File("Sub/Ordinals.so"), windows}) {
      SCOPED_TRACE(name);
      Loaded module(name);
      ASSERT_NE(module.get(), nullptr);
      // The reported name is the one on disk, with its slashes and its case, whatever spelling the
      // caller used.
      EXPECT_EQ(FileNameOf(module.get()), copy);
    }
  });
  // A trailing dot: a file without extension.
  std::string plain = CopyFixture(tmp.path(), "Plain");
  // As on Windows, the final dot keeps a default extension from being added, so "PLAIN." leads to
  // Plain.
  Loaded noExtension(tmp.File("PLAIN."));
  ASSERT_NE(noExtension.get(), nullptr);
  EXPECT_EQ(FileNameOf(noExtension.get()), plain);
  // The folder given is the only place searched.
  SetLastError(0);
  // The program folder does hold a fixture of this name, so the failure proves that a name with a
  // folder does not fall back to it.
  EXPECT_EQ(LoadLibraryA(tmp.File("KmvFixtureOrdinals.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Module, RelativeFolderNamesStartAtTheCurrentFolder) {
  TempDir tmp;
  std::string copy = CopyFixture(tmp.File("lib"), "Rel.so");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  {
    Loaded module("lib\\REL.dll");
    ASSERT_NE(module.get(), nullptr);
    EXPECT_EQ(FileNameOf(module.get()), copy);
  }
  // The current folder belongs to the whole process, and this one is about to be deleted with the
  // TempDir. The inner block has already unloaded the module by now.
  std::filesystem::current_path(old);
}

TEST(Module, BareNamesAreAlsoLookedUpInTheModulePath) {
  TempDir tmp;
  std::string copy = CopyFixture(tmp.File("second"), "OrdCopy.so");
  {
    // Without the variable the copy is not found, which shows that the later success comes from
    // KMV_MODULE_PATH.
    ScopedEnv env("KMV_MODULE_PATH", std::nullopt);
    EXPECT_EQ(LoadLibraryA("ordcopy.dll"), nullptr);
  }
  // Neither the folder that does not exist nor the empty entry between the two colons may stop the
  // search before it gets to "second".
  ScopedEnv env("KMV_MODULE_PATH", tmp.File("missing") + "::" + tmp.File("second"));
  Loaded module("ordcopy.dll");
  ASSERT_NE(module.get(), nullptr);
  EXPECT_EQ(FileNameOf(module.get()), copy);
  // The program folder comes first.
  CopyFixture(tmp.File("second"), kFixture);
  // Both folders now hold a file of this name, so the reported path tells which one won.
  Loaded fromProgram("KmvFixtureOrdinals.dll");
  EXPECT_EQ(FileNameOf(fromProgram.get()), std::filesystem::path(FixturePath()).lexically_normal().string());
}

TEST(Module, TheUsersLanguageFromTheLocaleVariables) {
  using Env = std::optional<std::string>;
  // LC_ALL goes before LC_MESSAGES and that before LANG, and an empty value counts as unset. The
  // first one set decides even when it names no language: with LC_ALL "POSIX" and LANG "ja_JP" the
  // result is empty. The language is cut at the underscore and put in lower case, so "JA_JP" gives
  // "ja".
  const struct {
    Env all, messages, lang;
    const char* language;
  } cases[] = {
      {std::nullopt, std::nullopt, "ja_JP.UTF-8", "ja"}, {"", "", "JA_JP", "ja"},
      {"de_DE.UTF-8", "fr_FR", "ja_JP", "de"},           {std::nullopt, "fr_FR.UTF-8", "ja_JP", "fr"},
      {std::nullopt, std::nullopt, "C.UTF-8", ""},       {"POSIX", std::nullopt, "ja_JP", ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},    {std::nullopt, std::nullopt, "C", ""},
  };
  for (const auto& c : cases) {
    ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
    EXPECT_EQ(winplat::ResourceLanguage(), c.language)
        << c.all.value_or("-") << " " << c.messages.value_or("-") << " " << c.lang.value_or("-");
  }
}

TEST(Module, ResourceLibrariesOfTheUsersLanguageComeFirst) {
  TempDir tmp;
  const std::string both = CopyFixture(tmp.File("lib"), "Both.so");
  const std::string bothJa = CopyFixture(tmp.File("lib/ja"), "Both.so");
  const std::string onlyJa = CopyFixture(tmp.File("lib/ja"), "OnlyJa.so");
  ScopedEnv path("KMV_MODULE_PATH", tmp.File("lib"));
  // Both would override LANG, the only variable the cases change, so they are cleared whatever the
  // session has set.
  ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt);
  // For Japanese, lib/ja is searched before lib, so BOTH.DLL gives the copy in ja. There is no
  // folder for English, so Both.dll comes from lib itself. OnlyJa exists in ja alone and is not
  // found for another language, shown by an empty path.
  const struct {
    const char* lang;
    const char* name;
    std::string expected;
  } cases[] = {{"ja_JP.UTF-8", "BOTH.DLL", bothJa},
               {"ja_JP.UTF-8", "OnlyJa.dll", onlyJa},
               {"en_GB.UTF-8", "Both.dll", both},
               {"en_GB.UTF-8", "OnlyJa.dll", ""},
               {"C", "OnlyJa.dll", ""}};
  for (const auto& c : cases) {
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(winplat::ResolveModulePath(c.name), c.expected) << c.lang << " " << c.name;
  }
}

TEST(Module, MissingOrUnloadableModulesGiveModNotFound) {
  TempDir tmp;
  testsupport::WriteFile(tmp.File("Bogus.so"), "not a shared library");
  // Bogus.dll leads to a file that exists but is no library. It gives the same error as a missing
  // file, an empty name or a missing folder.
  for (std::string name : {std::string("NoSuchModule.dll"), std::string(), tmp.File("Bogus.dll"),
                           tmp.File("nofolder/KmvFixtureOrdinals.dll")}) {
    SCOPED_TRACE(name);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(winplat::ResolveModulePath("NoSuchModule.dll"), "");
}

TEST(Module, EntriesByNameAndByOrdinal) {
  Loaded module("KmvFixtureOrdinals.dll");
  ASSERT_NE(module.get(), nullptr);
  FARPROC byName = GetProcAddress(module.get(), "OrdAdd");
  ASSERT_NE(byName, nullptr);
  // MAKEINTRESOURCE carries a small number in place of the name pointer, so GetProcAddress must
  // tell the two apart before it reads any text.
  EXPECT_EQ(GetProcAddress(module.get(), MAKEINTRESOURCE(1)), byName);
  EXPECT_EQ(reinterpret_cast<int (*)(int, int)>(byName)(2, 40), 42);
  auto name = reinterpret_cast<const char* (*)()>(GetProcAddress(module.get(), MAKEINTRESOURCE(7)));
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name(), "ordinals fixture");

  // The last row matters because dlsym on a library also searches the libraries it depends on and
  // would find malloc there. Only entries of the module itself may be returned.
  struct Missing {
    LPCSTR proc;
    const char* what;
  } cases[] = {
      {MAKEINTRESOURCE(2), "ordinal not in the table"},
      {MAKEINTRESOURCE(9), "ordinal naming a missing entry"},
      {MAKEINTRESOURCE(0), "ordinal 0"},
      {"OrdNothing", "unknown name"},
      {"ordadd", "names are case-sensitive"},
      {"malloc", "an entry of a library the module uses"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module.get(), c.proc), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
}

TEST(Module, SameFileGivesSameHandleWithAReferenceCount) {
  TempDir tmp;
  // Set before the load, since attaching already writes the first line.
  ScopedEnv log("KMV_FIXTURE_LOG", tmp.File("log"));
  std::string copy = CopyFixture(tmp.path(), "Counted.so");
  HMODULE first = LoadLibraryA(copy.c_str());
  ASSERT_NE(first, nullptr);
  // Another spelling of the same file gives the same handle and raises the count to 2; the log
  // shows that the module was attached only once.
  HMODULE second = LoadLibraryA(tmp.File("COUNTED.DLL").c_str());
  EXPECT_EQ(second, first);
  // Takes no reference: the two FreeLibrary calls below match the two loads and are enough to
  // unload the module.
  EXPECT_EQ(GetModuleHandleA("counted.dll"), first);
  EXPECT_EQ(testsupport::ReadFile(tmp.File("log")), "attach\n");

  // The count goes from 2 to 1, so no detach is logged yet and the entries can still be looked up.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(testsupport::ReadFile(tmp.File("log")), "attach\n");
  EXPECT_EQ(GetProcAddress(second, "OrdAdd") != nullptr, true);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(testsupport::ReadFile(tmp.File("log")), "attach\ndetach\n");

  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("counted.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetLastError(0);
  // The handle went stale with the last reference and has to be refused, not counted down again.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Loaded afresh: attached again.
  HMODULE again = LoadLibraryA(copy.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(testsupport::ReadFile(tmp.File("log")), "attach\ndetach\nattach\ndetach\n");
}

TEST(Module, DllMainGetsTheModuleHandle) {
  TempDir tmp;
  ScopedEnv log("KMV_FIXTURE_LOG", tmp.File("log"));
  // This has to be the load that attaches the fixture. If something still held the module, DllMain
  // would not run again and the log would stay empty.
  Loaded module("KmvFixtureOrdinals.dll");
  ASSERT_NE(module.get(), nullptr);
  auto self = reinterpret_cast<HMODULE (*)()>(GetProcAddress(module.get(), "OrdSelf"));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self(), module.get());
  // The fixture checked ModuleFromAddress against its handle inside DllMain.
  EXPECT_EQ(testsupport::ReadFile(tmp.File("log")), "attach\n");
  EXPECT_EQ(winplat::ModuleFromAddress(reinterpret_cast<const void*>(self)), module.get());
}

TEST(Module, RefusedAttachFailsTheLoad) {
  TempDir tmp;
  ScopedEnv log("KMV_FIXTURE_LOG", tmp.File("log"));
  ScopedEnv refuse("KMV_FIXTURE_REFUSE_ATTACH", "1");
  std::string copy = CopyFixture(tmp.path(), "Refusing.so");
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(copy.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  // A refused attach is followed by a detach, as on Windows, so the module can undo what it had
  // begun.
  EXPECT_EQ(testsupport::ReadFile(tmp.File("log")), "attach\ndetach\n");
  // The failed load must not leave the module in the table of loaded ones.
  EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr);
}

// Lies in the program's own image, so its address has to lead to the program's handle.
int ProgramSymbol = 0;

TEST(Module, TheProgramHandle) {
  HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), program);
  EXPECT_TRUE(winplat::detail::IsProgram(program));
  // The program was not opened through the loader, so it has a module handle but no native one.
  EXPECT_EQ(winplat::detail::NativeHandle(program), nullptr);
  EXPECT_EQ(winplat::ModuleFromAddress(&ProgramSymbol), program);
  EXPECT_EQ(FileNameOf(nullptr), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(FileNameOf(program), FileNameOf(nullptr));
  // Freeing the program reports success and changes nothing: the handle is still the same
  // afterwards.
  EXPECT_TRUE(FreeLibrary(program));
  EXPECT_EQ(GetModuleHandleA(nullptr), program);
}

TEST(Module, NativeHandlesOfLoadedModules) {
  Loaded module("KmvFixtureOrdinals.dll");
  ASSERT_NE(module.get(), nullptr);
  EXPECT_FALSE(winplat::detail::IsProgram(module.get()));
  void* native = winplat::detail::NativeHandle(module.get());
  ASSERT_NE(native, nullptr);
  EXPECT_NE(dlsym(native, "OrdAdd"), nullptr);
  int unrelated = 0;
  // A pointer that is no module handle gives null, so callers can tell it from a loaded module.
  EXPECT_EQ(winplat::detail::NativeHandle(reinterpret_cast<HMODULE>(&unrelated)), nullptr);
  EXPECT_FALSE(winplat::detail::IsProgram(nullptr));
}

TEST(Module, ModuleFromAddressOfModulesNotLoadedByName) {
  // The platform library is linked to the program, never loaded with LoadLibraryA.
  HMODULE platform = winplat::ModuleFromAddress(reinterpret_cast<const void*>(&LoadLibraryA));
  ASSERT_NE(platform, nullptr);
  EXPECT_FALSE(winplat::detail::IsProgram(platform));
  EXPECT_EQ(std::filesystem::path(FileNameOf(platform)).filename(), "libkmvplatform.so");
  // Two functions of one library must give one handle, whichever address is asked about.
  EXPECT_EQ(winplat::ModuleFromAddress(reinterpret_cast<const void*>(&FreeLibrary)), platform);
  EXPECT_EQ(GetModuleHandleA("libkmvplatform.so"), platform);
  // Its handle stays: freeing it does not unload what the program was linked with.
  EXPECT_TRUE(FreeLibrary(platform));
  EXPECT_EQ(winplat::ModuleFromAddress(reinterpret_cast<const void*>(&LoadLibraryA)), platform);

  int onTheStack = 0;
  auto onTheHeap = std::make_unique<int>(0);
  // Stack and heap addresses belong to no loaded file, so there is no module to name.
  EXPECT_EQ(winplat::ModuleFromAddress(&onTheStack), nullptr);
  EXPECT_EQ(winplat::ModuleFromAddress(onTheHeap.get()), nullptr);
  EXPECT_EQ(winplat::ModuleFromAddress(nullptr), nullptr);
}

TEST(Module, FileNameIsCutToTheBuffer) {
  Loaded module("KmvFixtureOrdinals.dll");
  ASSERT_NE(module.get(), nullptr);
  std::string full = FileNameOf(module.get());
  char buf[8];
  SetLastError(0);
  // The path is longer than the buffer, so the call returns the full size, 8, while the buffer
  // holds 7 characters and the terminating zero. A path that fits returns its length without the
  // zero, as the exact buffer below shows.
  EXPECT_EQ(GetModuleFileNameA(module.get(), buf, sizeof buf), sizeof buf);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(buf), full.substr(0, sizeof buf - 1));
  std::vector<char> exact(full.size() + 1);
  EXPECT_EQ(GetModuleFileNameA(module.get(), exact.data(), static_cast<DWORD>(exact.size())), full.size());
  EXPECT_EQ(std::string(exact.data()), full);
  int unrelated = 0;
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&unrelated), buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Module, LoadingFromSeveralThreadsKeepsOneHandle) {
  // Held until the threads are done. Without this reference the count could drop to 0 between two
  // loads, and the module would be unloaded and might return under another handle.
  HMODULE reference = LoadLibraryA("KmvFixtureOrdinals.dll");
  ASSERT_NE(reference, nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        HMODULE h = LoadLibraryA("kmvfixtureordinals.dll");
        // Mismatches are counted, not asserted, so a thread always goes on to free what it loaded
        // and the count stays balanced.
        if (h != reference || !GetProcAddress(h, MAKEINTRESOURCE(1))) ++mismatches;
        FreeLibrary(h);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_TRUE(FreeLibrary(reference));
}

}  // namespace
