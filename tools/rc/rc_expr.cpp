/*
 * Reads integer expressions by precedence climbing: ParseExpr handles ?: and leaves the rest to
 * ParseBinary, which takes its operands from ParseUnary, and a parenthesis leads back to
 * ParseExpr. Values are computed while parsing, so no tree is built. The functions share the
 * position of one TokenStream and leave it at the first token that cannot continue the expression.
 * Errors leave through Fail, which throws.
 */
#include "rc_expr.h"

#include <cstring>

#include "rc_constants.h"

namespace kmvrc {

// Past the end the last token is repeated, so the list must not be empty and has to end with an
// End token for AtEnd to work; LexLine adds none itself.
const Token& TokenStream::Peek(size_t ahead) const {
  size_t i = pos_ + ahead;
  return i < tokens_.size() ? tokens_[i] : tokens_.back();
}

// The position stops at the last token, so reading on at the end keeps giving that token.
const Token& TokenStream::Next() {
  const Token& t = Peek();
  if (pos_ < tokens_.size() - 1) ++pos_;
  return t;
}

bool TokenStream::Accept(const char* punct) {
  if (!Peek().IsPunct(punct)) return false;
  Next();
  return true;
}

void TokenStream::Expect(const char* punct) {
  if (!Accept(punct)) Fail(Where(), std::string("expected '") + punct + "' before " + Describe(Peek()));
}

bool StartsExpr(const Token& t) {
  if (t.kind == Tok::Number || t.kind == Tok::Ident) return true;
  return t.kind == Tok::Punct && (t.text == "(" || t.text == "-" || t.text == "+" || t.text == "~" || t.text == "!");
}

namespace {

// Values are kept in 64 bits; overflow wraps as in the 32-bit compilers the scripts were made for.
int64_t Wrap(uint64_t v) {
  return static_cast<int64_t>(v);
}

int Precedence(const Token& t) {
  if (t.kind != Tok::Punct) return -1;
  static const struct {
    const char* op;
    int prec;
  } kOps[] = {{"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
              {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
  for (const auto& o : kOps)
    if (t.text == o.op) return o.prec;
  return -1;
}

ExprValue ParseUnary(TokenStream& ts, IdentMode mode) {
  const Token& t = ts.Next();
  ExprValue v;
  switch (t.kind) {
    case Tok::Number:
      v.value = t.value;
      v.isLong = t.isLong;
      return v;
    case Tok::Ident:
      if (mode == IdentMode::Zero) return v;
      if (!LookupConstant(t.text, &v.value)) Fail(t.loc, "undefined identifier '" + t.text + "'");
      return v;
    case Tok::Punct:
      if (t.text == "(") {
        v = ParseExpr(ts, mode);
        ts.Expect(")");
        return v;
      }
      if (t.text == "-" || t.text == "+" || t.text == "~" || t.text == "!") {
        v = ParseUnary(ts, mode);
        if (t.text == "-") v.value = Wrap(0 - static_cast<uint64_t>(v.value));
        if (t.text == "~") v.value = ~v.value;
        if (t.text == "!") v.value = !v.value;
        return v;
      }
      break;
    default:
      break;
  }
  Fail(t.loc, "expected a number or an expression, found " + Describe(t));
}

// Takes operators of at least minPrec. The right operand is read with prec + 1, so equal operators
// group to the left: in 10-4-3 it stops at the second minus, giving 6 and then 3. In 2+3*4 it
// takes the product first, giving 14.
ExprValue ParseBinary(TokenStream& ts, IdentMode mode, int minPrec) {
  ExprValue lhs = ParseUnary(ts, mode);
  for (;;) {
    const Token& op = ts.Peek();
    int prec = Precedence(op);
    if (prec < 0 || prec < minPrec) return lhs;
    std::string o = op.text;
    Loc loc = op.loc;
    ts.Next();
    ExprValue rhs = ParseBinary(ts, mode, prec + 1);
    int64_t a = lhs.value, b = rhs.value, r = 0;
    // Zero is refused here, and -1 has its own branch below because the smallest int64_t divided
    // by -1 overflows.
    if ((o == "/" || o == "%") && b == 0) Fail(loc, "division by zero");
    if (o == "||")
      r = a || b;
    else if (o == "&&")
      r = a && b;
    else if (o == "|")
      r = a | b;
    else if (o == "^")
      r = a ^ b;
    else if (o == "&")
      r = a & b;
    else if (o == "==")
      r = a == b;
    else if (o == "!=")
      r = a != b;
    else if (o == "<")
      r = a < b;
    else if (o == ">")
      r = a > b;
    else if (o == "<=")
      r = a <= b;
    else if (o == ">=")
      r = a >= b;
    else if (o == "<<")
      r = static_cast<int64_t>(static_cast<uint64_t>(a) << (b & 63));
    else if (o == ">>")
      r = a >> (b & 63);
    else if (o == "+")
      r = Wrap(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    else if (o == "-")
      r = Wrap(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    else if (o == "*")
      r = Wrap(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
    else if (b == -1)
      r = o == "/" ? Wrap(0 - static_cast<uint64_t>(a)) : 0;
    else if (o == "/")
      r = a / b;
    else
      r = a % b;
    lhs.value = r;
    // One long operand makes the result long: 1L+2 fills four bytes of inline data, 1+2 two.
    lhs.isLong = lhs.isLong || rhs.isLong;
  }
}

}  // namespace

ExprValue ParseExpr(TokenStream& ts, IdentMode mode, int minPrec) {
  // Only a full expression may continue with ?:. A caller that passes a higher level gets the
  // operator it stops at left in the stream.
  ExprValue v = ParseBinary(ts, mode, minPrec == kPrecAll ? 1 : minPrec);
  if (minPrec == kPrecAll && ts.Accept("?")) {
    ExprValue a = ParseExpr(ts, mode);
    ts.Expect(":");
    ExprValue b = ParseExpr(ts, mode);
    return v.value ? a : b;
  }
  return v;
}

}  // namespace kmvrc
