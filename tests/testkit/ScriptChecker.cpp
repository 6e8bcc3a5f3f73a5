#include "tests/testkit/ScriptChecker.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "tests/testkit/TruthScript.h"

namespace scriptcheck {
namespace {

bool IsGoLine(const std::string& line) {
  const std::string t = Trim(line);
  return t.size() == 2 && (t[0] == 'G' || t[0] == 'g') && (t[1] == 'O' || t[1] == 'o');
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      std::string line = text.substr(start, i - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      start = i + 1;
    }
  }
  return lines;
}

}  // namespace

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

std::vector<std::string> CheckScript(const std::string& text, const Options& options) {
  std::vector<std::string> problems;
  auto problem = [&](size_t line, const std::string& what) {
    problems.push_back("line " + std::to_string(line + 1) + ": " + what);
  };
  enum State { CODE, STRING, BRACKET, DQUOTE, COMMENT };
  State state = CODE;
  int comment_depth = 0;
  int parens = 0;
  bool batch_has_code = false;
  size_t batch_start = 0;
  const std::vector<std::string> lines = Lines(text);
  for (size_t ln = 0; ln < lines.size(); ++ln) {
    const std::string& s = lines[ln];
    if (IsGoLine(s)) {
      if (state != CODE) {
        problem(ln, "GO line inside an open string, name or comment");
      } else {
        if (parens != 0) problem(ln, "unbalanced parentheses in the batch from line " + std::to_string(batch_start + 1));
        parens = 0;
        batch_has_code = false;
        batch_start = ln + 1;
        continue;
      }
    }
    for (size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      const char d = i + 1 < s.size() ? s[i + 1] : '\0';
      switch (state) {
        case CODE:
          if (c == '-' && d == '-') {
            i = s.size();
          } else if (c == '/' && d == '*') {
            state = COMMENT;
            comment_depth = 1;
            ++i;
          } else if (c == '\'') {
            state = STRING;
            batch_has_code = true;
          } else if (c == '[') {
            state = BRACKET;
            batch_has_code = true;
          } else if (c == '"') {
            state = DQUOTE;
            batch_has_code = true;
          } else if (c == '(') {
            ++parens;
            batch_has_code = true;
          } else if (c == ')') {
            if (--parens < 0) {
              problem(ln, "closing parenthesis without an opening one");
              parens = 0;
            }
          } else if (c == ']') {
            problem(ln, "closing bracket outside a name");
          } else if (!std::isspace(static_cast<unsigned char>(c))) {
            batch_has_code = true;
          }
          break;
        case STRING:
          if (c == '\'') {
            if (d == '\'') ++i; else state = CODE;
          }
          break;
        case BRACKET:
          if (c == ']') {
            if (d == ']') ++i; else state = CODE;
          }
          break;
        case DQUOTE:
          if (c == '"') {
            if (d == '"') ++i; else state = CODE;
          }
          break;
        case COMMENT:
          if (c == '/' && d == '*') {
            ++comment_depth;
            ++i;
          } else if (c == '*' && d == '/') {
            ++i;
            if (--comment_depth == 0) state = CODE;
          }
          break;
      }
    }
  }
  const size_t last = lines.empty() ? 0 : lines.size() - 1;
  if (state == STRING) problem(last, "string not closed");
  if (state == BRACKET) problem(last, "bracketed name not closed");
  if (state == DQUOTE) problem(last, "quoted name not closed");
  if (state == COMMENT) problem(last, "comment not closed");
  if (parens != 0) problem(last, "unbalanced parentheses at the end");
  if (options.require_go && batch_has_code) problem(last, "last batch (from line " + std::to_string(batch_start + 1) + ") has no GO");
  return problems;
}

std::vector<std::string> SplitBatches(const std::string& text) {
  std::vector<std::string> batches(1);
  for (const std::string& line : Lines(text)) {
    if (IsGoLine(line)) {
      batches.emplace_back();
      continue;
    }
    batches.back() += line;
    batches.back() += "\n";
  }
  return batches;
}

std::string ReadScriptText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::string();
  std::stringstream ss;
  ss << f.rdbuf();
  return truth::DecodeScriptBytes(ss.str());
}

}  // namespace scriptcheck
