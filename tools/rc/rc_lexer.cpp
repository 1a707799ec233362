/*
 * Turns script text into tokens in two steps. StripComments works on a whole file and keeps its
 * line breaks, so that line numbers still hold afterwards; LexLine then splits a line without
 * comments, with LexString decoding the literals into plain bytes. Bad input ends in Fail, which
 * throws an RcError. Each token of a line carries the location the caller passed in, so positions
 * are exact to the line, not to the column.
 */
#include "rc_lexer.h"

#include <cctype>
#include <cstring>

#include "kmv/ascii_case.h"

namespace kmvrc {

void Fail(const Loc& loc, const std::string& message) {
  throw RcError(loc, message);
}

bool Token::IsKeyword(const char* word) const {
  return kind == Tok::Ident && kmv::EqualsNoCaseAscii(text, word);
}

std::string Describe(const Token& t) {
  switch (t.kind) {
    case Tok::End:
      return "end of file";
    case Tok::String:
      return "string \"" + t.text + "\"";
    case Tok::Number:
      return "number " + std::to_string(t.value);
    default:
      return "'" + t.text + "'";
  }
}

namespace {

// Three bytes are enough for the four hexadecimal or three octal digits of an escape. 0xE9 becomes
// C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A string literal of the resource language: "" is a quote; the backslash escapes are \n \r \t \a,
// a doubled backslash, \xHH (\xHHHH in wide strings) and octal \ooo. Narrow escapes give bytes,
// wide ones characters.
size_t LexString(const std::string& line, size_t i, bool wide, const Loc& loc, std::string* out) {
  // On entry i is at the opening quote; the result is the index just after the closing one. The
  // doubled quote has to be tested before the closing one: "a""b" is one literal with the text
  // a"b.
  ++i;  // opening quote
  for (;;) {
    if (i >= line.size()) Fail(loc, "unterminated string");
    char c = line[i];
    if (c == '"') {
      if (i + 1 < line.size() && line[i + 1] == '"') {
        *out += '"';
        i += 2;
        continue;
      }
      return i + 1;
    }
    if (c != '\\' || i + 1 >= line.size()) {
      *out += c;
      ++i;
      continue;
    }
    char e = line[i + 1];
    i += 2;
    switch (e) {
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case 'a':  // right-alignment mark of menu texts
        *out += '\b';
        break;
      case '\\':
        *out += '\\';
        break;
      case 'x':
      case 'X': {
        // The digit limit decides where the escape ends: "\x41BC" is the byte 0x41 followed by the
        // text BC, while L"\x41BC" is the single character U+41BC.
        uint32_t v = 0;
        int n = 0, maxDigits = wide ? 4 : 2;
        while (n < maxDigits && i < line.size() && HexDigit(line[i]) >= 0) v = v * 16 + HexDigit(line[i++]), ++n;
        if (n == 0) Fail(loc, "\\x without hexadecimal digits in string");
        if (wide)
          AppendUtf8(*out, v);
        else
          *out += static_cast<char>(v);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          // The first digit is already in e, and up to two more follow: \101 is 65. A lone \0 puts
          // a zero byte into the text, which std::string holds without ending there.
          uint32_t v = static_cast<uint32_t>(e - '0');
          int n = 1;
          while (n < 3 && i < line.size() && line[i] >= '0' && line[i] <= '7') v = v * 8 + (line[i++] - '0'), ++n;
          if (wide)
            AppendUtf8(*out, v);
          else
            *out += static_cast<char>(v & 0xFF);
        } else {
          // Not an escape: kept as written.
          *out += '\\';
          *out += e;
        }
    }
  }
}

// The two-character operators come first because LexLine takes the first match; otherwise <= would
// be read as < and =.
const char* const kPuncts[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||", ",", "|", "&", "^", "+", "-", "*",
                               "/",  "%",  "~",  "!",  "(",  ")",  "{",  "}",  "<", ">", "?", ":", "#", "="};

}  // namespace

std::vector<Token> LexLine(const std::string& line, const Loc& loc) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    Token t;
    t.loc = loc;
    // Tested before identifiers, or the L of a wide literal would become a name of its own.
    if ((c == 'L' || c == 'l') && i + 1 < line.size() && line[i + 1] == '"') {
      t.kind = Tok::String;
      t.wide = true;
      i = LexString(line, i + 1, true, loc, &t.text);
    } else if (c == '"') {
      t.kind = Tok::String;
      i = LexString(line, i, false, loc, &t.text);
    } else if (std::isalpha(c) || c == '_') {
      size_t j = i;
      while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
      t.kind = Tok::Ident;
      t.text = line.substr(i, j - i);
      i = j;
    } else if (std::isdigit(c)) {
      size_t j = i;
      uint64_t v = 0;
      if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
        j = i + 2;
        size_t start = j;
        while (j < line.size() && HexDigit(line[j]) >= 0) v = v * 16 + HexDigit(line[j++]);
        if (j == start) Fail(loc, "bad hexadecimal number");
      } else {
        while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) v = v * 10 + (line[j++] - '0');
      }
      while (j < line.size() && std::strchr("lLuU", line[j])) {
        if (line[j] == 'l' || line[j] == 'L') t.isLong = true;
        ++j;
      }
      // A letter, digit or underscore directly after the number and its suffix is an error, not
      // the start of a new token: 12ab is refused as a whole.
      if (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_'))
        Fail(loc, "bad number '" + line.substr(i, j + 1 - i) + "'");
      t.kind = Tok::Number;
      // Only the low 32 bits are kept and the value is never negative: 0xFFFFFFFF is 4294967295,
      // while -1 is two tokens, a minus and a 1.
      t.value = static_cast<int64_t>(v & 0xFFFFFFFFu);
      t.text = line.substr(i, j - i);
      i = j;
    } else if (c == '\'') {
      // Character constant of a header: its code.
      if (i + 2 >= line.size() || line[i + 2] != '\'') Fail(loc, "bad character constant");
      t.kind = Tok::Number;
      t.value = static_cast<unsigned char>(line[i + 1]);
      t.text = line.substr(i, 3);
      i += 3;
    } else {
      for (const char* p : kPuncts) {
        size_t n = std::strlen(p);
        if (line.compare(i, n, p) == 0) {
          t.kind = Tok::Punct;
          t.text = p;
          i += n;
          break;
        }
      }
      // A fresh token has the kind End, so any kind but Punct here means that no entry of the
      // table matched.
      if (t.kind != Tok::Punct) Fail(loc, std::string("unexpected character '") + line[i] + "'");
    }
    out.push_back(std::move(t));
  }
  return out;
}

std::string StripComments(const std::string& text, const Loc& fileLoc) {
  std::string out;
  out.reserve(text.size());
  int line = 1, commentLine = 0;
  bool inString = false, inBlock = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Handled before the comment and string states, so that a break inside a block comment is
    // copied too and the lines below keep their numbers.
    if (c == '\n') {
      ++line;
      inString = false;  // an unterminated string is reported by the lexer
      out += c;
      continue;
    }
    if (inBlock) {
      if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
        inBlock = false;
        out += ' ';
        ++i;
      }
      continue;
    }
    // Inside quotes the comment marks are plain text, as in "a//b".
    if (inString) {
      if (c == '"') inString = false;  // "" closes and reopens: same result
      out += c;
      continue;
    }
    if (c == '"') {
      inString = true;
      out += c;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      inBlock = true;
      // Remembered so that an unterminated comment is reported where it opens and not at the end
      // of the file.
      commentLine = line;
      ++i;
    } else {
      out += c;
    }
  }
  if (inBlock) Fail(Loc{fileLoc.file, commentLine}, "unterminated comment");
  return out;
}

}  // namespace kmvrc
