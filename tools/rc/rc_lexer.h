// Tokens of a resource script and the errors of the compiler.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kmvrc {

struct Loc {
  const std::string* file = nullptr;
  int line = 0;
};

// A compile error: reported as "file:line: message", exit status 1.
class RcError : public std::runtime_error {
 public:
  RcError(const Loc& loc, const std::string& message)
      : std::runtime_error(message), file_(loc.file ? *loc.file : ""), line_(loc.line) {}
  const std::string& file() const { return file_; }
  int line() const { return line_; }

 private:
  std::string file_;
  int line_;
};
[[noreturn]] void Fail(const Loc& loc, const std::string& message);

enum class Tok { Ident, Number, String, Punct, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;     // identifier, punctuator, or the decoded bytes of a string (UTF-8)
  int64_t value = 0;    // number
  bool isLong = false;  // number written with an L suffix
  bool wide = false;    // L"..."
  Loc loc;

  bool Is(Tok k, const char* t) const { return kind == k && text == t; }
  bool IsPunct(const char* p) const { return Is(Tok::Punct, p); }
  // Keywords of the language are not case-sensitive.
  bool IsKeyword(const char* word) const;
};

// Splits one logical line (comments already removed) into tokens.
std::vector<Token> LexLine(const std::string& line, const Loc& loc);

// Removes // and /* */ comments from a whole file, keeping its line breaks and string literals.
std::string StripComments(const std::string& text, const Loc& fileLoc);

std::string Describe(const Token& t);

}  // namespace kmvrc
