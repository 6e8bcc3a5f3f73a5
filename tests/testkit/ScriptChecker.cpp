/*
 * Finds places where a T-SQL script would break off or load differently than written, in two
 * passes over the same text. CheckScript first walks the characters with a small state machine
 * that carries open literals, comments and parentheses from line to line. It then hands the text
 * to CheckStatements, which cuts it at GO lines, turns each batch into tokens and looks at SET,
 * CREATE and INSERT. Both passes report through one callback that takes 0-based line numbers, so
 * the statement problems follow the character-level ones in the result instead of being merged by
 * line.
 */
#include "tests/testkit/ScriptChecker.h"

#include <cctype>
#include <functional>
#include <fstream>
#include <sstream>

#include "tests/testkit/TruthScript.h"

namespace scriptcheck {
namespace {

// The trimmed line must be exactly the two letters, so "GO 5" or "GO;" is ordinary text here.
bool IsGoLine(const std::string& line) {
  const std::string t = Trim(line);
  return t.size() == 2 && (t[0] == 'G' || t[0] == 'g') && (t[1] == 'O' || t[1] == 'o');
}

// The loop also runs at i == text.size(), which closes the last line without needing a line end.
// "a\n" therefore gives "a" and an empty line, and an empty text gives one empty line, so the
// result has at least one element. One CR before the line end is dropped.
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

// U+FEFF in UTF-8: the decoder drops the file's leading mark, so any other is inside.
const char kMark[] = "\xEF\xBB\xBF";

// Tokens of one batch for the statement checks: comments are dropped, strings keep their
// content, bracketed and double-quoted names their name.
struct Token {
  enum Kind { WORD, STRING, NAME, PUNCT } kind;
  std::string text;
  size_t line;   // 0-based line of the script
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Bytes from 0x80 up count as word characters, which keeps names with non-ASCII UTF-8 letters in
// one token without decoding them.
bool IsWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80; }

// Starts counting at first_line, so a token's line refers to the whole script although b holds one
// batch. Input that ends inside a literal or comment is no error here; CheckScript reports it.
std::vector<Token> Tokenize(const std::string& b, size_t first_line) {
  std::vector<Token> out;
  size_t line = first_line;
  const size_t n = b.size();
  size_t i = 0;
  // Reads from just after the opening character up to `close`, taking a doubled closing character
  // as one: 'it''s' yields it's. Text that never closes runs to the end of the batch and still
  // becomes a token.
  auto quoted = [&](char close, Token::Kind kind, size_t from) {
    std::string t;
    size_t j = from;
    // Kept before the loop, because line moves on when the literal spans several lines and the
    // token should point to where it opens.
    const size_t at = line;
    while (j < n) {
      if (b[j] == close) {
        if (j + 1 < n && b[j + 1] == close) {
          t += close;
          j += 2;
          continue;
        }
        ++j;
        break;
      }
      if (b[j] == '\n') ++line;
      t += b[j++];
    }
    out.push_back({kind, t, at});
    i = j;
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c == '\n') {
      ++line;
      ++i;
    } else if (std::isspace(c)) {
      ++i;
    } else if (b.compare(i, 2, "--") == 0) {
      while (i < n && b[i] != '\n') ++i;
    } else if (b.compare(i, 2, "/*") == 0) {
      int depth = 0;
      while (i < n) {
        if (b.compare(i, 2, "/*") == 0) {
          ++depth;
          i += 2;
        } else if (b.compare(i, 2, "*/") == 0) {
          i += 2;
          if (--depth == 0) break;
        } else {
          if (b[i] == '\n') ++line;
          ++i;
        }
      }
    } else if ((c == 'N' || c == 'n') && i + 1 < n && b[i + 1] == '\'') {
      // This must be tested before IsWordChar, or the N would become a word of its own in front of
      // the string.
      quoted('\'', Token::STRING, i + 2);
    } else if (c == '\'') {
      quoted('\'', Token::STRING, i + 1);
    } else if (c == '[') {
      quoted(']', Token::NAME, i + 1);
    } else if (c == '"') {
      quoted('"', Token::NAME, i + 1);
    } else if (IsWordChar(c)) {
      const size_t from = i;
      while (i < n && IsWordChar(static_cast<unsigned char>(b[i]))) ++i;
      out.push_back({Token::WORD, b.substr(from, i - from), line});
    } else {
      out.push_back({Token::PUNCT, std::string(1, b[i]), line});
      ++i;
    }
  }
  return out;
}

// `upper` has to be given in upper case. An index past the end is simply no match, so callers may
// look ahead freely, and a bracketed [SET] is a NAME and never passes as the keyword.
bool IsWord(const std::vector<Token>& t, size_t k, const char* upper) {
  return k < t.size() && t[k].kind == Token::WORD && Upper(t[k].text) == upper;
}
bool IsPunct(const std::vector<Token>& t, size_t k, char c) {
  return k < t.size() && t[k].kind == Token::PUNCT && t[k].text[0] == c;
}

// A literal the server converts by the session's DATEFORMAT: digits in three groups
// split by "/", "-" or ".", optionally followed by a time.
bool LooksLikeDate(const std::string& s) {
  size_t i = 0;
  int groups = 0;
  char sep = 0;
  for (;;) {
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    // The limit of four digits keeps out "19991231", which the server reads the same way under
    // every DATEFORMAT.
    if (digits == 0 || digits > 4) return false;
    if (++groups == 3) break;
    if (i >= s.size() || (s[i] != '/' && s[i] != '-' && s[i] != '.')) return false;
    if (sep != 0 && s[i] != sep) return false;
    sep = s[i++];
  }
  // After the third group comes either the end or a blank, a digit and a colon somewhere later, as
  // in "1/2/1999 9:05". A "T" there, as in "1999-01-02T09:05:00", means the literal is not
  // counted.
  return i == s.size() || (s[i] == ' ' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
                           s.find(':', i) != std::string::npos);
}

// From the "(" at k: the number of top-level items up to the matching ")", whose index
// goes to `end`; strings met on the way go to `strings`. -1 when it does not close.
int CountItems(const std::vector<Token>& t, size_t k, size_t& end, std::vector<const Token*>* strings) {
  int depth = 0;
  int items = 0;
  bool any = false;
  for (size_t j = k; j < t.size(); ++j) {
    if (IsPunct(t, j, '(')) {
      if (depth++ == 0) continue;
    } else if (IsPunct(t, j, ')')) {
      if (--depth == 0) {
        end = j;
        return any ? items + 1 : 0;
      }
    } else if (depth == 1 && IsPunct(t, j, ',')) {
      ++items;
      continue;
    }
    if (strings && t[j].kind == Token::STRING) strings->push_back(&t[j]);
    any = true;
  }
  return -1;
}

// The statement checks over the batches of a script.
void CheckStatements(const std::string& text, const Options& options,
                     const std::function<void(size_t, const std::string&)>& problem) {
  // This flag holds for the rest of the script once set, unlike the next two, which serve a single
  // CREATE.
  bool dateformat = false;
  bool quoted_identifier = false, ansi_nulls = false;
  size_t line = 0, batch_line = 0;
  std::string batch;
  auto run = [&]() {
    // The CREATE test runs before the SET scan below, so the two settings have to come from
    // earlier batches. With comments gone, t[0] is the first real word even when a header comment
    // precedes it.
    const std::vector<Token> t = Tokenize(batch, batch_line);
    // A view, procedure, function or trigger means what it meant when created only
    // under the settings it was created with.
    if (IsWord(t, 0, "CREATE") &&
        (IsWord(t, 1, "VIEW") || IsWord(t, 1, "PROC") || IsWord(t, 1, "PROCEDURE") || IsWord(t, 1, "FUNCTION") ||
         IsWord(t, 1, "TRIGGER"))) {
      if (!quoted_identifier) problem(t[0].line, "program text without its SET QUOTED_IDENTIFIER before it");
      if (!ansi_nulls) problem(t[0].line, "program text without its SET ANSI_NULLS before it");
      // Using up both flags makes the next view, procedure, function or trigger need its own pair
      // of SET lines.
      quoted_identifier = ansi_nulls = false;
    }
    for (size_t k = 0; k < t.size(); ++k) {
      if (IsWord(t, k, "SET")) {
        size_t j = k + 1;
        std::vector<std::string> names;
        // Collects a comma list such as "SET ANSI_NULLS, QUOTED_IDENTIFIER ON" and leaves j on the
        // ON or OFF that applies to all the names. DATEFORMAT stops the scan, as its argument is
        // neither.
        while (j < t.size() && t[j].kind == Token::WORD) {
          const std::string w = Upper(t[j].text);
          if (w == "ON" || w == "OFF") break;
          names.push_back(w);
          if (w == "DATEFORMAT") break;
          ++j;
          if (!IsPunct(t, j, ',')) break;
          ++j;
        }
        for (const std::string& w : names) {
          if (w == "DATEFORMAT") dateformat = true;
          // OFF counts as much as ON: what matters is that the script states the setting, not
          // which value it picks.
          if (IsWord(t, j, "ON") || IsWord(t, j, "OFF")) {
            if (w == "QUOTED_IDENTIFIER") quoted_identifier = true;
            if (w == "ANSI_NULLS") ansi_nulls = true;
          }
        }
        continue;
      }
      if (!IsWord(t, k, "INSERT")) continue;
      size_t j = k + 1;
      if (IsWord(t, j, "INTO")) ++j;
      if (j >= t.size() || (t[j].kind != Token::WORD && t[j].kind != Token::NAME)) continue;
      ++j;
      while (IsPunct(t, j, '.') && j + 1 < t.size() && (t[j + 1].kind == Token::WORD || t[j + 1].kind == Token::NAME))
        j += 2;
      // Without a column list there is no count to compare with, so such an INSERT is passed over.
      if (!IsPunct(t, j, '(')) continue;
      size_t end = 0;
      const int columns = CountItems(t, j, end, nullptr);
      // `end` is valid only when the count is not negative, hence the order of the two tests. An
      // INSERT ... SELECT leaves here.
      if (columns < 0 || !IsWord(t, end + 1, "VALUES")) continue;
      j = end + 2;
      // One turn per row of "VALUES (...), (...)", each held against the same column count.
      while (IsPunct(t, j, '(')) {
        std::vector<const Token*> strings;
        const int values = CountItems(t, j, end, &strings);
        if (values < 0) break;
        if (values != columns && options.value_counts)
          problem(t[k].line, "INSERT names " + std::to_string(columns) + " columns but gives " +
                                 std::to_string(values) + " values");
        for (const Token* s : strings)
          if (!dateformat && LooksLikeDate(s->text)) {
            problem(s->line, "date literal '" + s->text + "' before any SET DATEFORMAT");
            dateformat = true;   // once per file
          }
        j = end + 1;
        if (!IsPunct(t, j, ',')) break;
        ++j;
      }
      // The loop's own ++k then lands on j, the first token after the rows.
      k = j > k ? j - 1 : k;
    }
  };
  // Line ends are put back as "\n" so that Tokenize can count lines. A GO line always cuts here,
  // even inside an open literal.
  for (const std::string& l : Lines(text)) {
    if (IsGoLine(l)) {
      run();
      batch.clear();
      batch_line = line + 1;
    } else {
      batch += l;
      batch += '\n';
    }
    ++line;
  }
  // The text after the last GO is checked as a batch too.
  run();
}

}  // namespace

// Blank-only text makes both ends meet and gives an empty string.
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
        // There is no `continue` on this path: the line is scanned as part of the literal, and the
        // batch and its parenthesis count go on.
        problem(ln, "GO line inside an open string, name or comment");
      } else {
        if (parens != 0) problem(ln, "unbalanced parentheses in the batch from line " + std::to_string(batch_start + 1));
        // Starting again from zero keeps one unbalanced batch from being reported in the following
        // ones.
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
          if (s.compare(i, 3, kMark) == 0) {
            // A server reads a mark outside a literal as text: the statement fails.
            problem(ln, "byte-order mark inside the file");
            // With the loop's ++i this steps over all three bytes of the mark.
            i += 2;
          } else if (c == '-' && d == '-') {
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
              // Back to zero, so a stray ")" is reported once and not again as an imbalance at the
              // end of the batch.
              parens = 0;
            }
          } else if (c == ']') {
            problem(ln, "closing bracket outside a name");
          } else if (!std::isspace(static_cast<unsigned char>(c))) {
            // Comments and blanks never set this, so a closing remark after the last GO is
            // accepted.
            batch_has_code = true;
          }
          break;
        case STRING:
          if (c == '\'') {
            // A doubled quote is skipped as a pair and the string stays open. d is '\0' at the end
            // of a line, so a quote there closes the string.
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
  // What is still open at the end is reported on the last line, since the place where it opened is
  // not remembered.
  const size_t last = lines.empty() ? 0 : lines.size() - 1;
  if (state == STRING) problem(last, "string not closed");
  if (state == BRACKET) problem(last, "bracketed name not closed");
  if (state == DQUOTE) problem(last, "quoted name not closed");
  if (state == COMMENT) problem(last, "comment not closed");
  if (parens != 0) problem(last, "unbalanced parentheses at the end");
  if (options.require_go && batch_has_code) problem(last, "last batch (from line " + std::to_string(batch_start + 1) + ") has no GO");
  CheckStatements(text, options, problem);
  return problems;
}

// Each GO opens a new batch, so n GO lines give n + 1 batches. For "SELECT 1\nGO\n" they are
// "SELECT 1\n" and "\n", the second from the empty line after the last line end.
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

std::vector<std::string> CheckScriptFile(const std::string& path, const Options& options) {
  // Binary mode hands the decoder the bytes unchanged, which UTF-16 input needs.
  std::ifstream f(path, std::ios::binary);
  if (!f) return {"cannot read " + path};
  std::stringstream ss;
  ss << f.rdbuf();
  return CheckScript(truth::DecodeScriptBytes(ss.str()), options);
}

// An unreadable file gives an empty string and no error, so a caller who must tell the two apart
// should use CheckScriptFile.
std::string ReadScriptText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::string();
  std::stringstream ss;
  ss << f.rdbuf();
  return truth::DecodeScriptBytes(ss.str());
}

}  // namespace scriptcheck
