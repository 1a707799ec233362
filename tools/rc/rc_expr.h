// Integer expressions of resource statements and of #if lines.
#pragma once

#include <vector>

#include "rc_lexer.h"

namespace kmvrc {

class TokenStream {
 public:
  explicit TokenStream(const std::vector<Token>& tokens) : tokens_(tokens) {}
  const Token& Peek(size_t ahead = 0) const;
  const Token& Next();
  bool AtEnd() const { return Peek().kind == Tok::End; }
  // Consumes the punctuator when it is next.
  bool Accept(const char* punct);
  void Expect(const char* punct);
  const Loc& Where() const { return Peek().loc; }

 private:
  const std::vector<Token>& tokens_;
  size_t pos_ = 0;
};

struct ExprValue {
  int64_t value = 0;
  bool isLong = false;  // one of its numbers had an L suffix (a 32-bit item of inline data)
};

enum class IdentMode {
  Zero,      // #if: names that are not macros are 0
  Constant,  // resource statements: the built-in constants; any other name is an error
};

// Lowest precedence levels, for callers that stop at an operator.
inline constexpr int kPrecAll = 0;
inline constexpr int kPrecAboveOr = 4;  // stops at '|' (style terms, where NOT may follow)

ExprValue ParseExpr(TokenStream& ts, IdentMode mode, int minPrec = kPrecAll);
// True when the next token can start an expression.
bool StartsExpr(const Token& t);

}  // namespace kmvrc
