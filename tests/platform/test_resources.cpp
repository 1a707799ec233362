// The resource runtime: string loading with a resource library present, missing or incomplete,
// LoadStringA, "%1" formatting, FindResource on embedded files, the current resource module.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "program_ids.h"
#include "testsupport/locale.h"
#include "testsupport/temp_dir.h"
#include "winplat/errors.h"
#include "winplat/module.h"
#include "winplat/resources.h"

namespace {

// The current resource module is process-wide, so a test may select a library and leave it
// selected: TearDown puts the program's own resources back before the next test runs.
class Resources : public ::testing::Test {
 protected:
  void TearDown() override {
    // The selection goes first. Freeing the libraries before it would leave the current resource
    // module pointing at an unloaded one.
    winplat::SetResourceModule(nullptr);
    for (HMODULE m : loaded_) FreeLibrary(m);
  }
  // Records a library only if it loaded, so TearDown makes exactly one FreeLibrary call for each
  // successful load. A null result is passed on for the test to judge.
  HMODULE Load(const char* name) {
    HMODULE m = LoadLibraryA(name);
    if (m) loaded_.push_back(m);
    return m;
  }
  std::vector<HMODULE> loaded_;
};

TEST_F(Resources, ProgramTextsWithoutResourceLibrary) {
  EXPECT_EQ(winplat::ResourceModule(), GetModuleHandleA(nullptr));
  EXPECT_EQ(winplat::LoadResString(IDS_HELLO), "Hello");
  // The preset text shows that a failed lookup clears the string instead of leaving it as it was.
  std::string s = "x";
  EXPECT_FALSE(winplat::TryLoadResString(9999, &s));
  EXPECT_EQ(s, "");
  EXPECT_EQ(winplat::LoadResString(9999), "");
  // Empty texts are missing texts, as in Windows string tables.
  EXPECT_FALSE(winplat::TryLoadResString(IDS_EMPTY, nullptr));
}

TEST_F(Resources, ResourceLibraryTextsWithSilentFallback) {
  HMODULE ja = Load("KmvTestResJa.dll");
  ASSERT_NE(ja, nullptr);
  winplat::SetResourceModule(ja);
  EXPECT_EQ(winplat::ResourceModule(), ja);
  testing::internal::CaptureStderr();
  EXPECT_EQ(winplat::LoadResString(IDS_HELLO), "こんにちは");
  EXPECT_EQ(winplat::LoadResString(IDS_UTF8), "日本語テキスト");
  // Missing from the library: the program's own text, without a word.
  EXPECT_EQ(winplat::LoadResString(IDS_ONLY_PROGRAM), "Only in the program");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The library's layouts are its own.
  const KmvDialogTemplate* d = winplat::FindDialogTemplate(ja, KmvResName{IDD_PLAIN, nullptr});
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->caption, "簡単");
  // A layout lookup has no fallback like the one for texts: what the given library lacks is null.
  EXPECT_EQ(winplat::FindDialogTemplate(ja, KmvResName{IDD_STYLED, nullptr}), nullptr);
  const KmvMenuTemplate* m = winplat::FindMenuTemplate(ja, KmvResName{IDR_MAINMENU, nullptr});
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->items[0].text, "ファイル(&F)");
  // Back to the program.
  winplat::SetResourceModule(nullptr);
  EXPECT_EQ(winplat::LoadResString(IDS_HELLO), "Hello");
}

TEST_F(Resources, MissingResourceLibraryLeavesTheProgramsTexts) {
  testing::internal::CaptureStderr();
  HMODULE missing = Load("KmvTestNotThere.dll");
  EXPECT_EQ(missing, nullptr);
  if (missing) winplat::SetResourceModule(missing);
  EXPECT_EQ(winplat::ResourceModule(), GetModuleHandleA(nullptr));
  EXPECT_EQ(winplat::LoadResString(IDS_HELLO), "Hello");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Resources, ModuleWithoutTablesFallsBackToTheProgram) {
  HMODULE plain = Load("KmvTestNoRes.dll");
  ASSERT_NE(plain, nullptr);
  // A library can load as a module and still carry no resource directory. That is null here, and
  // LoadResString then goes on to the program's table.
  EXPECT_EQ(winplat::ModuleResources(plain), nullptr);
  winplat::SetResourceModule(plain);
  EXPECT_EQ(winplat::LoadResString(IDS_HELLO), "Hello");
  // A handle that is no module at all.
  int notAModule = 0;
  EXPECT_EQ(winplat::ModuleResources(reinterpret_cast<HMODULE>(&notAModule)), nullptr);
}

TEST_F(Resources, AfxResourceHandle) {
  EXPECT_EQ(AfxGetInstanceHandle(), GetModuleHandleA(nullptr));
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
  HMODULE ja = Load("KmvTestResJa.dll");
  ASSERT_NE(ja, nullptr);
  AfxSetResourceHandle(ja);
  EXPECT_EQ(AfxGetResourceHandle(), ja);
  EXPECT_EQ(winplat::LoadResString(IDS_HELLO), "こんにちは");
  AfxSetResourceHandle(AfxGetInstanceHandle());
  EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
  EXPECT_EQ(winplat::LoadResString(IDS_HELLO), "Hello");
}

// One LoadStringA call and its outcome. bufferSize counts the terminating NUL and result does not,
// so an uncut text of 5 bytes needs a size of 6.
struct LoadStringCase {
  UINT id;
  int bufferSize;
  int result;
  const char* text;
};

TEST_F(Resources, LoadStringACutsToTheBuffer) {
  // For IDS_UTF8 a size of 5 leaves 4 bytes for text, just enough for G, r and the two bytes of ü.
  // A size of 4 leaves 3, which would end in the middle of ü, so the cut moves back to 2 bytes.
  const LoadStringCase cases[] = {
      {IDS_HELLO, 64, 5, "Hello"},    {IDS_HELLO, 6, 5, "Hello"},  // exact fit with the NUL
      {IDS_HELLO, 5, 4, "Hell"},                                   // cut to size - 1
      {IDS_HELLO, 1, 0, ""},          {IDS_LONG, 11, 10, "0123456789"},
      {IDS_UTF8, 5, 4, "Gr\xC3\xBC"},  // "Grü": a character is never split
      {IDS_UTF8, 4, 2, "Gr"},         {IDS_EMPTY, 16, 0, ""},
  };
  for (const auto& c : cases) {
    char buf[64];
    // With no zero byte in the buffer beforehand, the string comparison passes only if LoadStringA
    // writes the NUL itself.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(LoadStringA(nullptr, c.id, buf, c.bufferSize), c.result) << c.id << "/" << c.bufferSize;
    EXPECT_STREQ(buf, c.text) << c.id << "/" << c.bufferSize;
  }
  char buf[8] = "xxxxxxx";
  SetLastError(0);
  EXPECT_EQ(LoadStringA(nullptr, 9999, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(LoadStringA(nullptr, IDS_HELLO, nullptr, 10), 0);
  EXPECT_EQ(LoadStringA(nullptr, IDS_HELLO, buf, 0), 0);
}

TEST_F(Resources, LoadStringAReadsOnlyTheGivenModule) {
  HMODULE ja = Load("KmvTestResJa.dll");
  ASSERT_NE(ja, nullptr);
  char buf[64];
  EXPECT_EQ(LoadStringA(ja, IDS_HELLO, buf, sizeof buf), 15);  // 5 characters of 3 bytes
  EXPECT_STREQ(buf, "こんにちは");
  // LoadStringA does not fall back as LoadResString does: the id missing from the library gives 0
  // although the program has it, as the next call shows with its 19 bytes.
  EXPECT_EQ(LoadStringA(ja, IDS_ONLY_PROGRAM, buf, sizeof buf), 0);
  EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), IDS_ONLY_PROGRAM, buf, sizeof buf), 19);
}

// A % with a digit from 1 to 9 is replaced when that argument exists. The rest is copied as it
// stands: %0, a lone %, a number past the last argument, and %%1, which keeps both signs.
TEST(FormatText, SubstitutesNumberedArguments) {
  // args only refers to its strings. They live as long as the cases array because the braces
  // initialize it directly, so the loop below can read them by reference.
  struct Case {
    const char* templ;
    std::initializer_list<std::string> args;
    const char* expected;
  } const cases[] = {
      {"error - %1.", {"UNIT_ATTN"}, "error - UNIT_ATTN."},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"%1%1", {"x"}, "xx"},
      {"%%1 stays", {"x"}, "%%1 stays"},
      {"%3 has no argument", {"a", "b"}, "%3 has no argument"},
      {"%0 and %", {"a"}, "%0 and %"},
      {"zoom %1 %.", {"200"}, "zoom 200 %."},
      {"%1", {"%2"}, "%2"},  // arguments are not read again
      {"%9", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}, "nine"},
      {"", {"a"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(winplat::FormatText(c.templ, c.args), c.expected) << c.templ;
}

TEST_F(Resources, FormatResStringUsesTheCurrentModule) {
  EXPECT_EQ(winplat::FormatResString(IDS_FORMAT, {"3", "5"}), "Value 3 of 5, %%1 stays, %3 has no argument");
  HMODULE ja = Load("KmvTestResJa.dll");
  ASSERT_NE(ja, nullptr);
  winplat::SetResourceModule(ja);
  // The same arguments come out in the other order: the library's text can place %2 before %1,
  // since arguments are chosen by number and not by position.
  EXPECT_EQ(winplat::FormatResString(IDS_FORMAT, {"3", "5"}), "5 の 3 番目");
  EXPECT_EQ(winplat::FormatResString(9999, {"3"}), "");
}

// Runs the find, load and lock sequence and returns the bytes as a string, with the length from
// SizeofResource so that zero bytes in the data do not end it. The bracketed texts tell a failed
// find from missing data when a comparison fails.
std::string ResourceBytes(HMODULE module, LPCSTR name, LPCSTR type) {
  HRSRC r = FindResourceA(module, name, type);
  if (!r) return "<not found>";
  HGLOBAL h = LoadResource(module, r);
  const void* p = LockResource(h);
  return p ? std::string(static_cast<const char*>(p), SizeofResource(module, r)) : "<no data>";
}

std::string Fixture(const char* name) {
  return testsupport::ReadFile(std::string(KMV_RES_FIXTURES) + "/" + name);
}

TEST_F(Resources, FindResourceOfEmbeddedFiles) {
  std::string s19 = Fixture("main.s19");
  // Integer name, type by its text in any case (in every locale), or the "#id" text form.
  testsupport::InUserLocales([&] {
    EXPECT_EQ(ResourceBytes(nullptr, MAKEINTRESOURCE(IDR_FIRMWARE), "RT_BINFILE"), s19);
    EXPECT_EQ(ResourceBytes(nullptr, MAKEINTRESOURCE(IDR_FIRMWARE), "rt_binfile"), s19);
    EXPECT_EQ(ResourceBytes(nullptr, "#401", "RT_BINFILE"), s19);
    EXPECT_EQ(ResourceBytes(GetModuleHandleA(nullptr), "camList", "RT_BinFile"), Fixture("camlist.txt"));
  });
  EXPECT_EQ(ResourceBytes(nullptr, MAKEINTRESOURCE(IDR_BLOB), RT_RCDATA_TYPE()), Fixture("blob.bin"));
  // 10 is the number of the predefined RT_RCDATA type, so both calls name the same resource.
  EXPECT_EQ(ResourceBytes(nullptr, MAKEINTRESOURCE(IDR_BLOB), "#10"), Fixture("blob.bin"));
  // A bitmap is a packed DIB.
  HRSRC bmp = FindResourceA(nullptr, MAKEINTRESOURCE(IDB_SMALL), RT_BITMAP_TYPE());
  ASSERT_NE(bmp, nullptr);
  BITMAPINFOHEADER bih;
  std::memcpy(&bih, LockResource(LoadResource(nullptr, bmp)), sizeof bih);
  // A packed DIB begins with the info header. A bitmap file's header in front of it would put the
  // letters BM here and not the size 40.
  EXPECT_EQ(bih.biSize, 40u);
  EXPECT_EQ(bih.biWidth, 2);
  EXPECT_EQ(bih.biHeight, 2);
  EXPECT_EQ(bih.biBitCount, 24);
}

TEST_F(Resources, FindResourceFailures) {
  SetLastError(0);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCE(9999), "RT_BINFILE"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The type is judged on its own: IDR_FIRMWARE exists, but with a type that is not found the
  // error speaks of the type and not of the name.
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCE(IDR_FIRMWARE), "RT_OTHER"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResourceA(nullptr, "#x1", "RT_BINFILE"), nullptr);
  // A resource library holds texts and layouts, not the program's data.
  HMODULE ja = Load("KmvTestResJa.dll");
  ASSERT_NE(ja, nullptr);
  EXPECT_EQ(FindResourceA(ja, MAKEINTRESOURCE(IDR_FIRMWARE), "RT_BINFILE"), nullptr);
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
}

TEST_F(Resources, LookupByNameText) {
  EXPECT_NE(winplat::FindDialogTemplate(nullptr, KmvResName{0, "#200"}), nullptr);
  EXPECT_EQ(winplat::FindDialogTemplate(nullptr, KmvResName{0, "IDD_PLAIN"}), nullptr);  // ids are numbers
  EXPECT_NE(winplat::FindAcceleratorTable(nullptr, KmvResName{IDR_ACCEL, nullptr}), nullptr);
  EXPECT_EQ(winplat::FindMenuTemplate(nullptr, KmvResName{IDR_ACCEL, nullptr}), nullptr);
}

// A resource library is tables and nothing else: one exported symbol, no code of its own, none of
// the project's libraries.
TEST(ResourceLibrary, ExportsItsTablesOnly) {
  if (!testsupport::HaveTool("nm") || !testsupport::HaveTool("objdump")) GTEST_SKIP() << "no binutils";
  std::string lib = testsupport::BinDir() + "/KmvTestResJa.so", out;
  ASSERT_EQ(testsupport::RunCommand({"nm", "-D", "--defined-only", lib}, &out), 0);
  std::istringstream symbols(out);
  std::vector<std::string> names;
  // nm prints address, kind and name for each defined symbol, so the output reads as groups of
  // three words.
  for (std::string addr, kind, name; symbols >> addr >> kind >> name;)
    if (name.rfind("__odr_asan", 0) != 0) names.push_back(kind + " " + name);  // the sanitizer build's own
  // D marks a global symbol in initialized data. An exported function would appear as T and make
  // the lists differ.
  EXPECT_EQ(names, std::vector<std::string>{"D " KMV_RESOURCE_DIRECTORY_SYMBOL});
  ASSERT_EQ(testsupport::RunCommand({"objdump", "-p", lib}, &out), 0);
  std::istringstream headers(out);
  for (std::string line; std::getline(headers, line);)
    if (line.find("NEEDED") != std::string::npos) {
      EXPECT_EQ(line.find("kmv"), std::string::npos) << line;
    }
}

TEST_F(Resources, ASecondProgramTableIsIgnored) {
  const KmvResourceDirectory* own = winplat::ModuleResources(nullptr);
  // Static, so the tables and the pointers in them would stay valid after the test if a
  // registration kept them.
  static const KmvStringEntry strings[] = {{IDS_HELLO, "other"}};
  static const KmvResourceDirectory other = {
      KMV_RESOURCE_MAGIC, KMV_RESOURCE_FORMAT, strings, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
  static const KmvResourceDirectory bad = {
      0, KMV_RESOURCE_FORMAT, strings, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr};
  testing::internal::CaptureStderr();
  winplat::RegisterProgramResources(&other);
  winplat::RegisterProgramResources(&bad);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ignored"), std::string::npos);
  EXPECT_EQ(winplat::ModuleResources(nullptr), own);
  EXPECT_EQ(winplat::LoadResString(IDS_HELLO), "Hello");
}

}  // namespace
