// The C preprocessor subset of resource scripts: #include, object-like #define/#undef,
// #if/#ifdef/#ifndef/#elif/#else/#endif, comments, line continuations.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "rc_lexer.h"

namespace kmvrc {

class Preprocessor {
 public:
  // RC_INVOKED is defined, as headers shared with C++ code expect.
  explicit Preprocessor(std::vector<std::string> includeDirs);

  // Reads the script and what it includes; the tokens end with an End token.
  std::vector<Token> Run(const std::string& script);

  // The script and every header it included, in the order they were read.
  const std::vector<std::string>& Dependencies() const { return deps_; }

  // Keeps a file name for the lifetime of the preprocessor (tokens point at it).
  const std::string* Intern(const std::string& name);

 private:
  struct Macro {
    bool functionLike = false;
    std::vector<Token> body;
  };
  struct Cond {
    bool parentActive;
    bool taking;    // this branch is being read
    bool anyTaken;  // some branch of this #if was taken
    bool seenElse;
    Loc loc;
  };

  void ProcessFile(const std::string& path, bool directivesOnly, const Loc& from, int depth);
  void Directive(const std::string& text, const Loc& loc, const std::string& curDir, std::vector<Cond>& conds,
                 int depth);
  void Include(const std::string& rest, const Loc& loc, const std::string& curDir, int depth);
  void Define(const std::string& rest, const Loc& loc);
  bool EvalCondition(const std::string& rest, const Loc& loc);
  void Expand(const std::vector<Token>& in, std::vector<Token>& out, std::vector<std::string>& hide, const Loc* at);

  std::vector<std::string> includeDirs_;
  std::string scriptDir_;
  std::deque<std::string> names_;
  std::map<std::string, Macro> macros_;
  std::vector<Token> out_;
  std::vector<std::string> deps_;
};

// Folder part of a path ("." when it has none).
std::string DirName(const std::string& path);
bool IsFile(const std::string& path);
// The absolute, normalized form of a path (the generated code and the depfile use these).
std::string AbsolutePath(const std::string& path);

}  // namespace kmvrc
