// The resource compiler as the build runs it: errors, the dependency file, the two outputs,
// and large embedded files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Runs the kmvrc program on small scripts and checks what a build would see: exit status, error
// text and the files left behind. Tests write their input into a TempDir or use the shared
// fixtures, then go through RunRc, which captures standard error apart from standard output. The
// failing scripts sit in one table that drives a parameterized test. The tests on successful runs
// read the generated C++ source or dependency file as text, and the last one also compiles the
// source and compares the embedded bytes.
std::string Kmvrc() {
  return testsupport::BinDir() + "/kmvrc";
}
std::string Fixtures() {
  return KMV_RES_FIXTURES;
}

struct Result {
  int status;
  std::string out, err;
};

// Puts the path of kmvrc in front of the given arguments, so callers list just the options and the
// script.
Result RunRc(const std::vector<std::string>& args) {
  std::vector<std::string> argv{Kmvrc()};
  argv.insert(argv.end(), args.begin(), args.end());
  Result r;
  r.status = RunCommand(argv, &r.out, &r.err);
  return r;
}

// One failing script. The name becomes part of the test's name, so it must be unique and use only
// letters, digits and underscores. Lines count from 1.
struct ErrorCase {
  const char* name;
  const char* script;
  int line;             // where the error is reported
  const char* message;  // part of the message
};

const ErrorCase kErrors[] = {
    {"UnterminatedString", "STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", 3, "unterminated string"},
    {"UndefinedIdentifier", "1 DIALOG 0, 0, WIDTH, 10\nBEGIN\nEND\n", 1, "undefined identifier 'WIDTH'"},
    {"DuplicateString", "STRINGTABLE\nBEGIN\n  7 \"a\"\n  7 \"b\"\nEND\n", 4, "already defined at"},
    {"StringIdRange", "STRINGTABLE\nBEGIN\n  70000 \"a\"\nEND\n", 3, "outside 0..65535"},
    {"MissingInclude", "\n#include \"nothere.h\"\n", 2, "cannot find include file 'nothere.h'"},
    {"MissingFile", "X RCDATA \"nothere.bin\"\n", 1, "cannot find file 'nothere.bin'"},
    {"IfWithoutEndif", "#define A\n#ifdef A\nSTRINGTABLE BEGIN 1 \"a\" END\n", 2, "#if without #endif"},
    {"ElseWithoutIf", "\n\n#else\n", 3, "#else without #if"},
    {"ErrorDirective", "#if 1\n#error stop here\n#endif\n", 2, "#error stop here"},
    {"UnknownDirective", "#frobnicate\n", 1, "unknown directive #frobnicate"},
    {"UnknownControl", "1 DIALOG 0, 0, 10, 10\nBEGIN\n  SLIDER \"x\", 1, 0, 0, 1, 1\nEND\n", 3,
     "unknown control statement SLIDER"},
    {"MissingEnd", "1 MENU\nBEGIN\n  MENUITEM \"a\", 1\n", 3, "missing END"},
    {"CaretVirtKey", "1 ACCELERATORS\nBEGIN\n  \"^C\", 1, VIRTKEY\nEND\n", 3, "cannot be VIRTKEY"},
    {"ShiftWithoutVirtKey", "1 ACCELERATORS\nBEGIN\n  \"a\", 1, SHIFT\nEND\n", 3, "need VIRTKEY"},
    {"LongAcceleratorKey", "1 ACCELERATORS\nBEGIN\n  \"ab\", 1\nEND\n", 3, "one character"},
    {"UnterminatedComment", "STRINGTABLE\n/* no end\nBEGIN\n", 2, "unterminated comment"},
    {"FunctionLikeMacro", "#define F(x) x\nSTRINGTABLE BEGIN F(1) \"a\" END\n", 2, "function-like macro 'F'"},
    {"DivisionByZero", "1 DIALOG 0, 0, 10 / 0, 10\nBEGIN\nEND\n", 1, "division by zero"},
    {"NotABitmap", "1 BITMAP \"data.bin\"\n", 1, "is not a BMP file"},
    {"TwoStringBlocks",
     "1 VERSIONINFO\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  BLOCK \"040904b0\"\n  BEGIN\n  END\n"
     "  BLOCK \"041104b0\"\n  BEGIN\n  END\n END\nEND\n",
     8, "only one string block"},
    {"DuplicateDialog", "5 DIALOG 0, 0, 1, 1\nBEGIN\nEND\n5 DIALOG 0, 0, 1, 1\nBEGIN\nEND\n", 4, "already defined"},
    {"BadNumber", "STRINGTABLE BEGIN 12ab \"x\" END\n", 1, "bad number"},
    {"ToolbarItem", "1 TOOLBAR 16, 15\nBEGIN\n  BUTTON 3\n  MENUITEM 4\nEND\n", 4, "expected BUTTON or SEPARATOR"},
    {"ToolbarSize", "1 TOOLBAR 0, 15\nBEGIN\nEND\n", 1, "outside 1..65535"},
    {"ToolbarCommand", "1 TOOLBAR 16, 15\nBEGIN\n  BUTTON 70000\nEND\n", 3, "outside 1..65535"},
    {"DuplicateToolbar", "1 TOOLBAR 16, 15\nBEGIN\nEND\n1 TOOLBAR 16, 15\nBEGIN\nEND\n", 4, "already defined"},
};

class RcErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RcErrors, ReportsFileAndLineAndExitsWithOne) {
  const ErrorCase& c = GetParam();
  TempDir dir;
  std::string script = dir.File("bad.rc"), out = dir.File("bad.cpp");
  WriteFile(script, c.script);
  // Written for every case, though just NotABitmap names it. The file has to exist there, or the
  // error would be about a missing file instead of its content.
  WriteFile(dir.File("data.bin"), "not a bitmap at all, but long enough");
  // Passing -d matters even though the run fails: without it, the check that no dependency file
  // appears would prove nothing.
  Result r = RunRc({"--program", "-o", out, "-d", out + ".d", script});
  EXPECT_EQ(r.status, 1);
  std::string where = script + ":" + std::to_string(c.line) + ": ";
  // rfind with position 0 can match only at the start, so this is a "starts with" test: the
  // location must be the first thing on standard error.
  EXPECT_EQ(r.err.rfind(where, 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // Nothing is written after an error.
  EXPECT_FALSE(FileExists(out));
  EXPECT_FALSE(FileExists(out + ".d"));
}

// The lambda names each test after its case, giving
// Scripts/RcErrors.ReportsFileAndLineAndExitsWithOne/MissingEnd instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Scripts, RcErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rc, ErrorInAnIncludedFileNamesThatFile) {
  TempDir dir;
  WriteFile(dir.File("main.rc"), "// main\n#include \"part.rc\"\n");
  WriteFile(dir.File("part.rc"), "\n\n1 DIALOG 0, 0, 1, 1\nBEGIN\n  LTEXT \"x\" 1, 0, 0, 1, 1\nEND\n");
  Result r = RunRc({"--module", "-o", dir.File("out.cpp"), dir.File("main.rc")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(dir.File("part.rc") + ":5: ", 0), 0u) << r.err;
}

TEST(Rc, HeadersContributeOnlyTheirDirectives) {
  TempDir dir;
  // C++ in a header is not read as resource statements.
  WriteFile(dir.File("ids.h"), "#define IDS_A 5\nstruct NotAResource { int x; };\nint f(int);\n");
  WriteFile(dir.File("main.rc"), "#include \"ids.h\"\nSTRINGTABLE\nBEGIN\n  IDS_A \"a\"\nEND\n");
  Result r = RunRc({"--program", "-o", dir.File("out.cpp"), dir.File("main.rc")});
  EXPECT_EQ(r.status, 0) << r.err;
  // Matches the generated initializer literally, with IDS_A already replaced by 5. A change in how
  // the generator spaces or suffixes entries needs a change here.
  EXPECT_NE(ReadFile(dir.File("out.cpp")).find("{5u, \"a\"}"), std::string::npos);
}

TEST(Rc, UsageErrorsExitWithOne) {
  EXPECT_EQ(RunRc({}).status, 1);
  TempDir dir;
  // The script exists, so the next three commands fail over their options and not over a missing
  // input.
  WriteFile(dir.File("a.rc"), "");
  EXPECT_EQ(RunRc({"-o", dir.File("a.cpp"), dir.File("a.rc")}).status, 1);  // no --program/--module
  EXPECT_EQ(RunRc({"--program", dir.File("a.rc")}).status, 1);              // no -o
  EXPECT_EQ(RunRc({"--program", "--bogus", "-o", dir.File("a.cpp"), dir.File("a.rc")}).status, 1);
  EXPECT_EQ(RunRc({"--program", "-o", dir.File("a.cpp"), dir.File("missing.rc")}).status, 1);
}

TEST(Rc, DepfileListsScriptHeadersAndEmbeddedFiles) {
  TempDir dir;
  std::string out = dir.File("prog.cpp");
  Result r =
      RunRc({"--program", "-I", Fixtures() + "/include", "-o", out, "-d", out + ".d", Fixtures() + "/program.rc"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string dep = ReadFile(out + ".d");
  // Splitting at white space drops the layout of the make rule, and the lone backslashes that
  // continue its lines are skipped. This relies on paths without spaces.
  std::istringstream words(dep);
  std::vector<std::string> entries;
  for (std::string w; words >> w;)
    if (w != "\\") entries.push_back(w);
  // Must stop the test here, since the code below reads entries[0] and starts a range at begin() +
  // 1.
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0], out + ":");
  std::vector<std::string> expected;
  for (const char* f : {"program.rc", "program_ids.h", "include/extra_ids.h", "sub/more.rc", "blob.bin", "main.s19",
                        "camlist.txt", "small.bmp", "app.ico", "sub/more.txt"})
    expected.push_back(Fixtures() + "/" + f);
  // Each once (camlist.txt is named twice in the script), in the order they were read.
  EXPECT_EQ(std::vector<std::string>(entries.begin() + 1, entries.end()), expected) << dep;
}

// Compiles one script both ways and checks that each output has its own entry point and lacks the
// other's. A module exports a C symbol with default visibility, so it can be looked up by its
// plain name.
TEST(Rc, ProgramAndModuleOutputs) {
  TempDir dir;
  WriteFile(dir.File("a.rc"), "STRINGTABLE BEGIN 1 \"a\" END\n");
  ASSERT_EQ(RunRc({"--program", "-o", dir.File("p.cpp"), dir.File("a.rc")}).status, 0);
  ASSERT_EQ(RunRc({"--module", "-o", dir.File("m.cpp"), dir.File("a.rc")}).status, 0);
  std::string p = ReadFile(dir.File("p.cpp")), m = ReadFile(dir.File("m.cpp"));
  EXPECT_NE(p.find("RegisterProgramResources"), std::string::npos);
  EXPECT_EQ(p.find("kmv_resource_directory"), std::string::npos);
  EXPECT_NE(m.find("extern \"C\" __attribute__((visibility(\"default\"))) constinit const KmvResourceDirectory "
                   "kmv_resource_directory"),
            std::string::npos);
  EXPECT_EQ(m.find("RegisterProgramResources"), std::string::npos);
}

// A firmware-sized file is embedded by the assembler: the generated source stays small and the
// object carries the bytes.
TEST(Rc, LargeFilesAreEmbeddedByTheAssembler) {
  if (!testsupport::HaveTool("c++") || !testsupport::HaveTool("objcopy")) GTEST_SKIP() << "no c++ or objcopy";
  TempDir dir;
  std::string big(4 * 1024 * 1024, '\0');
  uint32_t x = 12345;
  // A fixed seed gives the same bytes on each run. Unsigned arithmetic wraps at 32 bits, and the
  // top byte is taken because the low bits of such a generator repeat quickly. The first step
  // gives 3554416254 (0xD3DC167E), so the first byte is 0xD3.
  for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  WriteFile(dir.File("image.s19"), big);
  WriteFile(dir.File("big.rc"), "IDR_MAIN RT_BINFILE \"image.s19\"\n");
  ASSERT_EQ(RunRc({"--module", "-o", dir.File("big.cpp"), dir.File("big.rc")}).status, 0);
  // Writing out 4 MiB of data as source text would far exceed this limit, so staying below it
  // shows that the bytes are not in the source.
  EXPECT_LT(ReadFile(dir.File("big.cpp")).size(), 4096u);
  std::string err;
  ASSERT_EQ(RunCommand({"c++", "-std=c++20", "-fPIC", "-c", "-I", testsupport::SourceDir() + "/platform/include",
                        dir.File("big.cpp"), "-o", dir.File("big.o")},
                       nullptr, &err),
            0)
      << err;
  // Dumps the raw contents of that one section. The name .rodata.kmvrc must match the one in the
  // generated source.
  ASSERT_EQ(RunCommand({"objcopy", "-O", "binary", "--only-section=.rodata.kmvrc", dir.File("big.o"),
                        dir.File("section.bin")}),
            0);
  std::string section = ReadFile(dir.File("section.bin"));
  ASSERT_EQ(section.size(), big.size() + 1);  // and the NUL after it
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 4 MiB.
  EXPECT_TRUE(section.compare(0, big.size(), big) == 0);
}

}  // namespace
