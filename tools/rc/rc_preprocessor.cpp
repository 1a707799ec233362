/*
 * Turns a script and the files it includes into one flat token list with macros already replaced.
 * Run starts ProcessFile on the script, which joins continued lines and sends each to Directive
 * or, in an active branch, through LexLine and Expand into out_. Include calls ProcessFile again,
 * so included tokens land at the place of the #include. All files share macros_, which makes
 * reading order matter, while the stack of open conditionals belongs to one file.
 */
#include "rc_preprocessor.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kmv/ascii_case.h"
#include "rc_constants.h"
#include "rc_expr.h"

namespace kmvrc {

namespace {

// The script is depth 0, so files down to depth 32 are read and an #include in one of those fails.
// This stops a header that includes itself without a guard.
constexpr int kMaxIncludeDepth = 32;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\f\v");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\f\v");
  return s.substr(b, e - b + 1);
}

// Tells by extension whether a file gives only its directives. The dot has to come after the last
// slash: "inc.h/strings" has no extension and is read in full.
bool HeaderOnly(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  for (const char* e : {"h", "hh", "hpp", "hxx", "c"})
    if (kmv::EqualsNoCaseAscii(ext, e)) return true;
  return false;
}

std::string ReadIdent(const std::string& s, size_t* pos) {
  size_t i = *pos;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
  std::string id = s.substr(*pos, i - *pos);
  *pos = i;
  return id;
}

}  // namespace

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Preprocessor::Preprocessor(std::vector<std::string> includeDirs) : includeDirs_(std::move(includeDirs)) {
  Macro rcInvoked;
  rcInvoked.body = LexLine("1", Loc{});
  macros_["RC_INVOKED"] = rcInvoked;
}

// A deque keeps its elements in place as it grows at the end, so pointers given out earlier stay
// valid; a vector could move them.
const std::string* Preprocessor::Intern(const std::string& name) {
  names_.push_back(name);
  return &names_.back();
}

std::vector<Token> Preprocessor::Run(const std::string& script) {
  scriptDir_ = DirName(script);
  ProcessFile(script, false, Loc{Intern(script), 0}, 0);
  Token end;
  end.kind = Tok::End;
  end.loc = out_.empty() ? Loc{Intern(script), 1} : out_.back().loc;
  out_.push_back(end);
  return std::move(out_);
}

void Preprocessor::ProcessFile(const std::string& path, bool directivesOnly, const Loc& from, int depth) {
  std::ifstream in(path, std::ios::binary);
  // Opening a folder for reading can succeed on Linux, hence the second test.
  if (!in || !IsFile(path)) Fail(from, "cannot open '" + path + "'");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // A byte order mark left in place would hide a '#' at the start of the first line.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string absolute = AbsolutePath(path);
  if (std::find(deps_.begin(), deps_.end(), absolute) == deps_.end()) deps_.push_back(absolute);
  const std::string* name = Intern(path);
  text = StripComments(text, Loc{name, 0});

  // Logical lines: a backslash at the end of a line continues it.
  std::vector<std::pair<std::string, int>> lines;
  std::istringstream ls(text);
  std::string physical;
  int lineNo = 0;
  bool continued = false;
  while (std::getline(ls, physical)) {
    ++lineNo;
    // Has to go before the backslash test, or a CRLF line could not be continued.
    if (!physical.empty() && physical.back() == '\r') physical.pop_back();
    if (continued)
      lines.back().first += physical;
    else
      lines.emplace_back(physical, lineNo);
    continued = !lines.back().first.empty() && lines.back().first.back() == '\\';
    if (continued) lines.back().first.pop_back();
  }

  std::string curDir = DirName(path);
  std::vector<Cond> conds;
  for (const auto& [line, number] : lines) {
    Loc loc{name, number};
    std::string t = Trim(line);
    // Directives are handled even in a skipped branch, since nested #if and #endif have to be
    // paired there.
    if (!t.empty() && t[0] == '#') {
      Directive(t.substr(1), loc, curDir, conds, depth);
      continue;
    }
    // The innermost entry is enough, as parentActive already sums up the outer ones.
    bool active = conds.empty() || (conds.back().parentActive && conds.back().taking);
    if (!active || directivesOnly) continue;
    std::vector<Token> raw = LexLine(line, loc);
    std::vector<std::string> hide;
    Expand(raw, out_, hide, nullptr);
  }
  if (!conds.empty()) Fail(conds.back().loc, "#if without #endif");
}

void Preprocessor::Directive(const std::string& text, const Loc& loc, const std::string& curDir,
                             std::vector<Cond>& conds, int depth) {
  std::string body = Trim(text);
  size_t pos = 0;
  std::string name = ReadIdent(body, &pos);
  std::string rest = Trim(body.substr(pos));
  bool active = conds.empty() || (conds.back().parentActive && conds.back().taking);

  if (name == "if" || name == "ifdef" || name == "ifndef") {
    bool value = false;
    if (active) {
      if (name == "if") {
        value = EvalCondition(rest, loc);
      } else {
        size_t p = 0;
        std::string macro = ReadIdent(rest, &p);
        if (macro.empty()) Fail(loc, "#" + name + " without a name");
        value = macros_.count(macro) != 0;
        if (name == "ifndef") value = !value;
      }
    }
    conds.push_back(Cond{active, value, value, false, loc});
    return;
  }
  if (name == "elif" || name == "else" || name == "endif") {
    if (conds.empty()) Fail(loc, "#" + name + " without #if");
    Cond& c = conds.back();
    if (name == "endif") {
      conds.pop_back();
      return;
    }
    if (c.seenElse) Fail(loc, "#" + name + " after #else");
    if (name == "else") {
      c.seenElse = true;
      // In a skipped region this can become true; parentActive still keeps the branch out.
      c.taking = !c.anyTaken;
    } else {
      // The expression is evaluated only if no earlier branch was taken. With #if 1, #elif 1,
      // #else, anyTaken is true after the first, so the other two are skipped.
      c.taking = !c.anyTaken && c.parentActive && EvalCondition(rest, loc);
    }
    c.anyTaken = c.anyTaken || c.taking;
    return;
  }
  // The directives below have effects, so in a skipped branch even an #error or an unknown name is
  // ignored.
  if (!active) return;
  if (name == "include") {
    Include(rest, loc, curDir, depth);
  } else if (name == "define") {
    Define(rest, loc);
  } else if (name == "undef") {
    size_t p = 0;
    macros_.erase(ReadIdent(rest, &p));
  } else if (name == "error") {
    Fail(loc, "#error " + rest);
  } else if (name == "pragma" || name == "line" || name == "warning" || name.empty()) {
    // Code pages and the like: scripts are UTF-8.
  } else {
    Fail(loc, "unknown directive #" + name);
  }
}

void Preprocessor::Include(const std::string& rest, const Loc& loc, const std::string& curDir, int depth) {
  if (rest.size() < 2 || !((rest[0] == '"' && rest.find('"', 1) != std::string::npos) ||
                           (rest[0] == '<' && rest.find('>', 1) != std::string::npos)))
    Fail(loc, "#include expects \"file\" or <file>");
  bool angled = rest[0] == '<';
  std::string file = rest.substr(1, rest.find(angled ? '>' : '"', 1) - 1);
  std::replace(file.begin(), file.end(), '\\', '/');
  if (depth >= kMaxIncludeDepth) Fail(loc, "#include nested too deeply");

  std::vector<std::string> dirs;
  // The first match wins: the including file's folder, then the script's, then includeDirs_ in
  // order. The angled form searches includeDirs_ alone.
  if (!angled) {
    dirs.push_back(curDir);
    dirs.push_back(scriptDir_);
  }
  dirs.insert(dirs.end(), includeDirs_.begin(), includeDirs_.end());
  std::string found;
  if (!file.empty() && file[0] == '/') {
    if (IsFile(file)) found = file;
  } else {
    for (const auto& d : dirs) {
      std::string candidate = d + "/" + file;
      if (IsFile(candidate)) {
        found = candidate;
        break;
      }
    }
  }
  // Built-in headers are considered only after the search, so a real file of the same name wins.
  if (found.empty()) {
    std::string base = file.substr(file.find_last_of('/') + 1);
    if (IsSystemHeader(base)) return;  // its constants are built into the compiler
    Fail(loc, "cannot find include file '" + file + "'");
  }
  // The extension of the found file decides, whatever kind of file includes it.
  ProcessFile(found, HeaderOnly(found), loc, depth + 1);
}

void Preprocessor::Define(const std::string& rest, const Loc& loc) {
  size_t pos = 0;
  std::string name = ReadIdent(rest, &pos);
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) Fail(loc, "#define without a name");
  Macro m;
  // Only a parenthesis directly after the name starts parameters: A(x) is function-like, while A
  // (1) is object-like with the body (1).
  if (pos < rest.size() && rest[pos] == '(') {
    // Kept so that a use is reported; scripts do not need them.
    m.functionLike = true;
    size_t close = rest.find(')', pos);
    if (close == std::string::npos) Fail(loc, "unterminated macro parameter list");
    pos = close + 1;
  }
  // The body is stored unexpanded, so names in it take the definitions in force at the use. It may
  // be empty, and a repeated #define replaces the earlier one.
  m.body = LexLine(rest.substr(pos), loc);
  macros_[name] = std::move(m);
}

bool Preprocessor::EvalCondition(const std::string& rest, const Loc& loc) {
  std::vector<Token> raw = LexLine(rest, loc);
  // "defined X" and "defined(X)" are decided before macros are replaced.
  std::vector<Token> resolved;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i].kind == Tok::Ident && raw[i].text == "defined") {
      size_t j = i + 1;
      bool paren = j < raw.size() && raw[j].IsPunct("(");
      if (paren) ++j;
      if (j >= raw.size() || raw[j].kind != Tok::Ident) Fail(loc, "'defined' without a name");
      Token n = raw[i];
      n.kind = Tok::Number;
      n.value = macros_.count(raw[j].text) ? 1 : 0;
      n.text = std::to_string(n.value);
      resolved.push_back(n);
      if (paren) {
        if (j + 1 >= raw.size() || !raw[j + 1].IsPunct(")")) Fail(loc, "expected ')' after 'defined('");
        ++j;
      }
      i = j;
      continue;
    }
    resolved.push_back(raw[i]);
  }
  std::vector<Token> expanded;
  std::vector<std::string> hide;
  Expand(resolved, expanded, hide, nullptr);
  // A macro with an empty body also ends here, as in #define X followed by #if X.
  if (expanded.empty()) Fail(loc, "#if without an expression");
  Token end;
  end.loc = loc;
  expanded.push_back(end);
  TokenStream ts(expanded);
  ExprValue v = ParseExpr(ts, IdentMode::Zero);
  if (!ts.AtEnd()) Fail(loc, "unexpected " + Describe(ts.Peek()) + " in #if expression");
  return v.value != 0;
}

// Appends in to out, replacing macros recursively. hide holds the names being expanded, so with A
// defined as B and B as A, a use of A gives A instead of endless recursion. at is null for source
// tokens, which keep their place; body tokens get the place of the outermost use, so errors point
// there and not at the #define.
void Preprocessor::Expand(const std::vector<Token>& in, std::vector<Token>& out, std::vector<std::string>& hide,
                          const Loc* at) {
  for (size_t i = 0; i < in.size(); ++i) {
    Token t = in[i];
    if (at) t.loc = *at;
    auto it = t.kind == Tok::Ident ? macros_.find(t.text) : macros_.end();
    if (it == macros_.end() || std::find(hide.begin(), hide.end(), t.text) != hide.end()) {
      out.push_back(std::move(t));
      continue;
    }
    if (it->second.functionLike) {
      // Without a '(' next to it in the same list, the name passes through as an ordinary
      // identifier.
      if (i + 1 < in.size() && in[i + 1].IsPunct("("))
        Fail(t.loc, "function-like macro '" + t.text + "' is not supported");
      out.push_back(std::move(t));
      continue;
    }
    hide.push_back(t.text);
    Loc use = t.loc;
    std::vector<Token> body = it->second.body;
    Expand(body, out, hide, &use);
    hide.pop_back();
  }
}

}  // namespace kmvrc
