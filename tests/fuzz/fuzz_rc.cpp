// The resource compiler: any text as a resource script through the preprocessor, the parser and
// the writer of the C++ tables. A script is compiled or refused with the compiler's error; one
// that compiles gives the same tables twice.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "rc_lexer.h"
#include "rc_parser.h"
#include "rc_preprocessor.h"
#include "rc_writer.h"

namespace {

std::string Compile(const std::string& script) {
  kmvrc::Preprocessor pp({});
  std::vector<kmvrc::Token> tokens = pp.Run(script);
  kmvrc::Parser parser(tokens, {kmvrc::DirName(script)});
  const kmvrc::Script parsed = parser.Parse();
  return kmvrc::GenerateCpp(parsed, kmvrc::OutputKind::Program, script, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string script = fuzzsupport::WriteScratch("fuzz.rc", data, size);
  std::string first;
  try {
    first = Compile(script);
  } catch (const kmvrc::RcError&) {
    return 0;  // refused with the compiler's error
  }
  FUZZ_CHECK(Compile(script) == first, "the same script gave other tables");
  return 0;
}
