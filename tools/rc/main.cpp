// kmvrc: the resource compiler of the build.
//
//   kmvrc --program|--module [-I dir]... -o out.cpp [-d out.d] script.rc
//
// Errors are reported as "file:line: message" on stderr, with exit status 1; nothing is written then.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "rc_parser.h"
#include "rc_preprocessor.h"
#include "rc_writer.h"

namespace {

// Returns the exit status, so that main can report and leave in one statement.
int Usage(const char* why) {
  std::cerr << "kmvrc: " << why << "\n"
            << "usage: kmvrc --program|--module [-I dir]... -o out.cpp [-d out.d] script.rc\n";
  return 1;
}

// Written next to the target and renamed over it, so that a failed run leaves no half file.
bool WriteFileAtomically(const std::string& path, const std::string& contents) {
  // The temporary file lies in the target's own folder, which keeps the rename within one file
  // system.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << contents;
    // Closed before the check, because buffered data may fail to reach the disk only at this
    // point. A file that could not be opened is caught by the same check.
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// A short tag from the output path keeps the assembler symbols of two scripts apart.
std::string Tag(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  // The product wraps modulo 2^64. Taking the characters as unsigned keeps bytes from 0x80 up from
  // being sign-extended into the upper bits.
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  char buf[20];
  // Sixteen hex digits with leading zeros, so each tag has the same length; with the terminator
  // that is 17 of the 20 bytes.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  kmvrc::OutputKind kind = kmvrc::OutputKind::Program;
  bool kindGiven = false;
  std::vector<std::string> includeDirs;
  std::string out, dep, script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes both spellings of an option: "-Iinc" yields "inc" from the argument itself, while "-I
    // inc" moves i on to the next argument and so consumes it. With nothing left it yields an
    // empty string.
    auto value = [&](const char* opt) -> std::string {
      if (a.size() > std::strlen(opt)) return a.substr(std::strlen(opt));
      if (i + 1 >= argc) return "";
      return argv[++i];
    };
    if (a == "--program" || a == "--module") {
      kind = a == "--module" ? kmvrc::OutputKind::Module : kmvrc::OutputKind::Program;
      kindGiven = true;
    } else if (a.rfind("-I", 0) == 0) {
      std::string d = value("-I");
      if (d.empty()) return Usage("-I needs a folder");
      includeDirs.push_back(d);
    } else if (a.rfind("-o", 0) == 0) {
      // A missing value leaves out empty, which the check after the loop reports.
      out = value("-o");
    } else if (a.rfind("-d", 0) == 0) {
      dep = value("-d");
    } else if (!a.empty() && a[0] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else if (script.empty()) {
      script = a;
    } else {
      return Usage("more than one script");
    }
  }
  if (!kindGiven) return Usage("--program or --module is required");
  if (script.empty() || out.empty()) return Usage("a script and -o are required");

  try {
    kmvrc::Preprocessor pp(includeDirs);
    std::vector<kmvrc::Token> tokens = pp.Run(script);
    // The script's own folder is searched ahead of the -I folders, which keep their command-line
    // order.
    std::vector<std::string> searchDirs{kmvrc::DirName(script)};
    searchDirs.insert(searchDirs.end(), includeDirs.begin(), includeDirs.end());
    kmvrc::Parser parser(tokens, searchDirs);
    // Preprocessing and parsing finish before the first write, so an RcError thrown by either
    // leaves an earlier output untouched.
    kmvrc::Script parsed = parser.Parse();

    std::string cpp = kmvrc::GenerateCpp(parsed, kind, script, Tag(out));
    if (!WriteFileAtomically(out, cpp)) {
      std::cerr << "kmvrc: cannot write " << out << "\n";
      return 1;
    }
    if (!dep.empty()) {
      std::vector<std::string> deps = pp.Dependencies();
      // Embedded files are known from the parsed script, so they are joined here to the
      // preprocessor's list.
      deps.insert(deps.end(), parsed.embeddedFiles.begin(), parsed.embeddedFiles.end());
      if (!WriteFileAtomically(dep, kmvrc::GenerateDepfile(out, deps))) {
        std::cerr << "kmvrc: cannot write " << dep << "\n";
        return 1;
      }
    }
  } catch (const kmvrc::RcError& e) {
    // An error that carries no file name is reported against the script itself.
    std::cerr << (e.file().empty() ? script : e.file()) << ":" << e.line() << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
