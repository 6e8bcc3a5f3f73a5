/*
 * Turns the bytes of a T-SQL script into a Script: tables, keys, indexes, user types and insert
 * counts. LoadScript reads the file, DecodeScriptBytes brings it to UTF-8, Tokenize cuts the text
 * into a list closed by an END token, and Parser::Run walks that list once, handing each statement
 * it recognises to a method that adds to s_. Tokens no handler wants are stepped over, so other
 * statements pass without an error. Script order counts: a user type has to be declared before the
 * columns that use it, and a table created before the INSERT statements that raise its row count.
 */
#include "tests/testkit/TruthScript.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/testkit/ScriptValues.h"

namespace truth {

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which bytes from 0x80 up would be where char is signed.
std::string Lower(const std::string& s) {
  std::string o = s;
  for (char& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return o;
}

// The first match wins. The pointer leads into the columns vector, so it goes stale once a column
// is added or the table is copied or moved away.
const Column* Table::FindColumn(const std::string& n) const {
  for (const auto& c : columns)
    if (Lower(c.name) == Lower(n)) return &c;
  return nullptr;
}

// As with FindColumn, the pointer is good only while the tables vector stays unchanged.
const Table* Script::FindTable(const std::string& n) const {
  for (const auto& t : tables)
    if (Lower(t.name) == Lower(n)) return &t;
  return nullptr;
}

namespace {

// Windows-1252 bytes 0x80..0x9F.
const uint16_t kCp1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                  0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Decides in DecodeScriptBytes whether text without a byte-order mark stays as it is or is read as
// Windows-1252. Plain ASCII and empty text pass.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the number of continuation bytes: 0xE2 >> 4 is 14, so two
    // must follow. A continuation byte in lead position, such as 0x80, gives -1.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0) return false;
    for (int k = 1; k <= n; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}

// ---- tokens ------------------------------------------------------------------------------

enum Kind { WORD, NAME, STRING, NUMBER, PUNCT, END };
// A default Token has kind END, which is what Tokenize appends to close the list.
struct Token {
  Kind kind = END;
  std::string text;   // words as written; NAME without brackets/quotes; strings unquoted
  // Matches unbracketed words only, so a column called [index] is not taken for the keyword. The
  // argument must be in lower case, since only the token's text is lowered.
  bool Is(const char* w) const { return kind == WORD && Lower(text) == w; }
  bool IsP(char c) const { return kind == PUNCT && text.size() == 1 && text[0] == c; }
  bool IsName() const { return kind == WORD || kind == NAME; }
};

// The list is never empty, because the END token is added even for empty text; Parser::Peek
// depends on that when it computes size() - 1.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const size_t e = s.find("*/", i + 2);
      // A block comment without its end swallows the rest of the text.
      i = e == std::string::npos ? n : e + 2;
      continue;
    }
    Token t;
    // Only i moves on; c still holds the N. The string test below therefore looks at s[i] and has
    // to come before the tests on c, or the N would start a word.
    if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') ++i;  // N'...'
    if (s[i] == '\'') {
      t.kind = STRING;
      ++i;
      while (i < n) {
        if (s[i] == '\'') {
          // A doubled quote is one quote of the value: 'O''Neil' becomes O'Neil. A single one ends
          // the string.
          if (i + 1 < n && s[i + 1] == '\'') { t.text += '\''; i += 2; continue; }
          ++i;
          break;
        }
        t.text += s[i++];
      }
    } else if (c == '[') {
      t.kind = NAME;
      ++i;
      while (i < n) {
        if (s[i] == ']') {
          if (i + 1 < n && s[i + 1] == ']') { t.text += ']'; i += 2; continue; }
          ++i;
          break;
        }
        t.text += s[i++];
      }
    } else if (c == '"') {
      t.kind = NAME;
      ++i;
      while (i < n && s[i] != '"') t.text += s[i++];
      if (i < n) ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // Letters are taken in as well, so 0x0A or 1e5 stays one token. A sign is not part of the
      // number but a PUNCT token before it; see SignedNumber.
      t.kind = NUMBER;
      while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.')) t.text += s[i++];
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
               static_cast<unsigned char>(c) >= 0x80) {
      // Bytes from 0x80 up count as letters, which keeps a UTF-8 name with accents in one token.
      t.kind = WORD;
      while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '@' ||
                       s[i] == '#' || s[i] == '$' || static_cast<unsigned char>(s[i]) >= 0x80))
        t.text += s[i++];
    } else {
      t.kind = PUNCT;
      t.text = std::string(1, c);
      ++i;
    }
    out.push_back(std::move(t));
  }
  Token end;
  out.push_back(end);
  return out;
}

// A cursor p_ over the tokens with no way back: a handler that gives up leaves the cursor where it
// stopped, and Run goes on from there.
class Parser {
 public:
  explicit Parser(std::vector<Token> toks) : t_(std::move(toks)) {}
  Script Run();

 private:
  // Looking past the end gives the END token, so callers can peek ahead without checking the
  // length.
  const Token& Peek(size_t k = 0) const { return t_[std::min(p_ + k, t_.size() - 1)]; }
  // Stays on END once it is reached. The reference returned remains valid after the step, because
  // t_ does not change after construction.
  const Token& Next() { const Token& x = Peek(); if (p_ < t_.size() - 1) ++p_; return x; }
  bool Accept(const char* w) { if (Peek().Is(w)) { Next(); return true; } return false; }
  bool AcceptP(char c) { if (Peek().IsP(c)) { Next(); return true; } return false; }
  // Skips a balanced parenthesised group starting at "(".
  void SkipGroup();
  // Object name with optional schema parts; returns the last part.
  std::string ObjectName();
  std::vector<std::string> NameList();   // "(a ASC, b)" -> a, b
  void CreateTable();
  void AlterTable();
  void CreateIndex();
  void Insert();
  void AddType();
  // One table constraint (after an optional CONSTRAINT name).
  void TableConstraint(Table& tab, const std::string& cname);
  void ColumnDef(Table& tab);
  long long SignedNumber();

  std::vector<Token> t_;
  size_t p_ = 0;
  Script s_;
};

// Parentheses inside strings do not disturb the depth, since a string is a single token. An
// unclosed group stops at END; without an opening parenthesis the cursor stays put.
void Parser::SkipGroup() {
  if (!Peek().IsP('(')) return;
  int depth = 0;
  do {
    const Token& x = Next();
    if (x.kind == END) return;
    if (x.IsP('(')) ++depth;
    if (x.IsP(')')) --depth;
  } while (depth > 0);
}

// For dbo.Authors the result is Authors. When no name follows, the result is empty and the cursor
// does not move.
std::string Parser::ObjectName() {
  std::string last;
  if (!Peek().IsName()) return last;
  last = Next().text;
  while (Peek().IsP('.') && Peek(1).IsName()) {
    Next();
    last = Next().text;
  }
  return last;
}

// Without a list the result is empty and nothing is consumed, as for REFERENCES with a table name
// alone.
std::vector<std::string> Parser::NameList() {
  std::vector<std::string> names;
  if (!AcceptP('(')) return names;
  while (Peek().kind != END && !Peek().IsP(')')) {
    if (Peek().IsName()) {
      names.push_back(Next().text);
      while (Peek().Is("asc") || Peek().Is("desc")) Next();
    } else {
      // Steps over whatever is not a name, so that each pass of the loop moves the cursor.
      Next();
    }
    AcceptP(',');
  }
  AcceptP(')');
  return names;
}

long long Parser::SignedNumber() {
  bool neg = false;
  if (AcceptP('-')) neg = true;
  long long v = std::atoll(Next().text.c_str());
  return neg ? -v : v;
}

// Each branch consumes at least one token, which guarantees the end of the loop. The handlers
// expect the cursor behind the keywords that chose them.
Script Parser::Run() {
  while (Peek().kind != END) {
    if (Peek().Is("create") && Peek(1).Is("table")) {
      Next();
      Next();
      CreateTable();
    } else if (Peek().Is("create") && (Peek(1).Is("index") || Peek(1).Is("unique") || Peek(1).Is("clustered") ||
                                       Peek(1).Is("nonclustered"))) {
      Next();
      CreateIndex();
    } else if (Peek().Is("alter") && Peek(1).Is("table")) {
      Next();
      Next();
      AlterTable();
    } else if (Peek().Is("insert")) {
      Next();
      Insert();
    } else if (Peek().Is("sp_addtype") || (Peek().kind == NAME && Lower(Peek().text) == "sp_addtype")) {
      // A leading EXEC or schema name has already been dropped as unknown tokens by the last
      // branch.
      Next();
      AddType();
    } else {
      Next();
    }
  }
  return s_;
}

void Parser::AddType() {
  // sp_addtype name, 'base(len)' [, 'NOT NULL']
  if (!Peek().IsName() && Peek().kind != STRING) return;
  const std::string name = Lower(Next().text);
  AcceptP(',');
  if (Peek().kind != STRING) return;
  const std::string def = Lower(Next().text);
  UserType u;
  const size_t paren = def.find('(');
  // Without a parenthesis, find gives npos and substr takes the whole text. For 'varchar(20)' the
  // base type is varchar and the length 20, as atoi stops at the closing parenthesis.
  u.base_type = def.substr(0, paren);
  while (!u.base_type.empty() && u.base_type.back() == ' ') u.base_type.pop_back();
  if (paren != std::string::npos) {
    const std::string args = def.substr(paren + 1);
    const size_t comma = args.find(',');
    if (comma == std::string::npos) {
      u.length = std::atoi(args.c_str());
    } else {
      // Two arguments are precision and scale: 'decimal(9,2)' gives 9 and 2, and the length stays
      // -1.
      u.precision = std::atoi(args.c_str());
      u.scale = std::atoi(args.c_str() + comma + 1);
    }
  }
  if (AcceptP(',') && Peek().kind == STRING) u.not_null = Lower(Next().text).find("not null") != std::string::npos;
  s_.user_types[name] = u;
}

void Parser::CreateTable() {
  Table tab;
  tab.name = ObjectName();
  if (tab.name.empty() || !AcceptP('(')) return;
  while (Peek().kind != END && !Peek().IsP(')')) {
    // A bracketed column name such as [check] fails these tests, as Is matches plain words only,
    // and goes to ColumnDef.
    if (Peek().Is("constraint") || Peek().Is("primary") || Peek().Is("foreign") || Peek().Is("unique") ||
        Peek().Is("check") || Peek().Is("index")) {
      std::string cname;
      if (Accept("constraint")) cname = Next().text;
      TableConstraint(tab, cname);
    } else {
      ColumnDef(tab);
    }
    // Skip whatever is left of this item.
    while (Peek().kind != END && !Peek().IsP(',') && !Peek().IsP(')')) {
      // Groups are skipped whole so that a comma inside them does not end the item early. This
      // also passes over the expression of a computed column, which ColumnDef leaves unread.
      if (Peek().IsP('(')) SkipGroup(); else Next();
    }
    AcceptP(',');
  }
  AcceptP(')');
  // The table enters s_ only after its whole body, while its foreign keys were added to s_ along
  // the way.
  s_.tables.push_back(std::move(tab));
}

// Shared by CreateTable and AlterTable, with the cursor behind the optional constraint name.
// Options after the constraint are left for the caller to skip.
void Parser::TableConstraint(Table& tab, const std::string& cname) {
  if (Accept("primary")) {
    Accept("key");
    while (Peek().Is("clustered") || Peek().Is("nonclustered")) tab.primary_key_clustered = Next().Is("clustered") ? 1 : 0;
    tab.primary_key = NameList();
    tab.primary_key_name = cname;
    // Key columns cannot be NULL, even where their definition did not say so.
    for (const auto& k : tab.primary_key)
      for (auto& c : tab.columns)
        if (Lower(c.name) == Lower(k)) c.not_null = true;
  } else if (Accept("foreign")) {
    Accept("key");
    ForeignKey fk;
    fk.name = cname;
    fk.table = tab.name;
    fk.columns = NameList();
    if (Accept("references")) {
      fk.ref_table = ObjectName();
      fk.ref_columns = NameList();
    }
    s_.foreign_keys.push_back(std::move(fk));
  } else if (Accept("unique")) {
    KeyConstraint u;
    u.name = cname;
    while (Peek().Is("clustered") || Peek().Is("nonclustered")) u.clustered = Next().Is("clustered") ? 1 : 0;
    u.columns = NameList();
    tab.uniques.push_back(std::move(u));
  } else if (Accept("check")) {
    Accept("not");
    Accept("for");
    Accept("replication");
    SkipGroup();
    // Unnamed checks are added with an empty name, so the size of the list still gives the number
    // of checks.
    tab.checks.push_back(cname);
  } else if (Accept("default")) {
    if (Peek().IsP('(')) SkipGroup(); else Next();
    if (Accept("for")) tab.defaults.push_back(Next().text);
  }
}

void Parser::ColumnDef(Table& tab) {
  Column col;
  col.name = Next().text;
  if (Accept("as")) {  // computed column
    col.computed = true;
    tab.columns.push_back(col);
    return;
  }
  col.type = Lower(ObjectName());
  if (AcceptP('(')) {
    if (Peek().Is("max")) {
      Next();
      // The code for max; -1 is taken by "no length given".
      col.length = -2;
    } else {
      const int a = std::atoi(Next().text.c_str());
      if (AcceptP(',')) {
        col.precision = a;
        col.scale = std::atoi(Next().text.c_str());
      } else {
        col.length = a;
        // A single argument goes into both fields for now; the base type decides below which one
        // stays.
        col.precision = a;  // float(n), decimal(p)
      }
    }
    AcceptP(')');
  }
  col.base_type = col.type;
  if (col.base_type == "dec") col.base_type = "decimal";
  if (col.base_type == "integer") col.base_type = "int";
  if (col.base_type == "character") col.base_type = "char";
  const auto ut = s_.user_types.find(col.type);
  std::string pending_name;   // CONSTRAINT name before a column constraint
  // Runs before the column options are read, so a NULL or NOT NULL written on the column overrides
  // what the user type says.
  if (ut != s_.user_types.end()) {
    col.base_type = ut->second.base_type;
    col.length = ut->second.length;
    col.precision = ut->second.precision;
    col.scale = ut->second.scale;
    col.not_null = ut->second.not_null;
  }
  if (col.base_type == "decimal" || col.base_type == "numeric") {
    // Equal length and precision mean a single argument was written: decimal(9) becomes precision
    // 9, scale 0. For decimal(9, 2) the length is still -1 and the scale stays 2.
    if (col.length >= 0 && col.precision == col.length && col.scale < 0) col.scale = 0;
    col.length = -1;
  } else if (col.base_type == "float") {
    col.length = -1;
  } else {
    // For varchar(40) both fields hold 40, and only the length has a meaning. For max they differ,
    // -2 and -1, and nothing changes.
    if (col.precision == col.length) col.precision = -1;
  }
  while (Peek().kind != END && !Peek().IsP(',') && !Peek().IsP(')')) {
    if (Accept("identity")) {
      col.identity = true;
      col.not_null = true;
      // Plain IDENTITY counts from 1 in steps of 1; IDENTITY (100, 5) replaces both values.
      col.ident_seed = 1;
      col.ident_increment = 1;
      if (AcceptP('(')) {
        col.ident_seed = SignedNumber();
        if (AcceptP(',')) col.ident_increment = SignedNumber();
        AcceptP(')');
      }
    } else if (Accept("not")) {
      if (Accept("null")) {
        col.not_null = true;
      } else {
        // This NOT belongs to NOT FOR REPLICATION and says nothing about NULL.
        Accept("for");
        Accept("replication");
      }
    } else if (Accept("null")) {
      if (!col.identity) col.not_null = false;
    } else if (Accept("constraint")) {
      // Held until the constraint that follows takes it. Each kind of constraint clears it, so
      // that a later unnamed one on the same column does not inherit the name.
      pending_name = Next().text;
    } else if (Accept("primary")) {
      Accept("key");
      while (Peek().Is("clustered") || Peek().Is("nonclustered")) tab.primary_key_clustered = Next().Is("clustered") ? 1 : 0;
      if (Peek().IsP('(')) SkipGroup();
      tab.primary_key = {col.name};
      tab.primary_key_name = pending_name;
      pending_name.clear();
      col.not_null = true;
    } else if (Accept("references")) {
      ForeignKey fk;
      fk.name = pending_name;
      pending_name.clear();
      fk.table = tab.name;
      fk.columns = {col.name};
      fk.ref_table = ObjectName();
      fk.ref_columns = NameList();
      s_.foreign_keys.push_back(std::move(fk));
    } else if (Accept("default")) {
      // One token or group is enough here: the rest of getdate() or of -1 is stepped over by the
      // last branches of this loop.
      if (Peek().IsP('(')) SkipGroup(); else Next();
      tab.defaults.push_back(col.name);
      pending_name.clear();
    } else if (Accept("check")) {
      SkipGroup();
      tab.checks.push_back(pending_name);
      pending_name.clear();
    } else if (Accept("unique")) {
      KeyConstraint u;
      u.name = pending_name;
      pending_name.clear();
      while (Peek().Is("clustered") || Peek().Is("nonclustered")) u.clustered = Next().Is("clustered") ? 1 : 0;
      u.columns = {col.name};
      tab.uniques.push_back(std::move(u));
    } else if (Accept("collate")) {
      Next();
    } else if (Peek().IsP('(')) {
      SkipGroup();
    } else {
      Next();
    }
  }
  tab.columns.push_back(std::move(col));
}

void Parser::AlterTable() {
  const std::string name = ObjectName();
  Table* tab = nullptr;
  // The pointer stays valid through the loop below, because TableConstraint adds to foreign_keys
  // and to the table itself but not to s_.tables.
  for (auto& t : s_.tables)
    if (Lower(t.name) == Lower(name)) tab = &t;
  if (Accept("with")) {
    Accept("check");
    Accept("nocheck");
  }
  if (!Accept("add")) return;
  // One ADD can carry several constraints, separated by commas. Anything else, such as a new
  // column, ends the reading.
  for (;;) {
    std::string cname;
    if (Accept("constraint")) cname = Next().text;
    if (!(Peek().Is("primary") || Peek().Is("foreign") || Peek().Is("unique") || Peek().Is("check") ||
          Peek().Is("default")))
      return;
    if (tab) {
      TableConstraint(*tab, cname);
    } else {
      // The tokens still have to be consumed, and a foreign key still reaches s_ under the written
      // table name. Other constraints vanish with the dummy.
      Table dummy;
      dummy.name = name;
      TableConstraint(dummy, cname);
    }
    // An ON [PRIMARY] or WITH (...) left standing would hide the comma before the next constraint.
    while (Peek().Is("with") || Peek().Is("on")) {
      Next();
      if (Peek().IsP('(')) SkipGroup(); else Next();
    }
    if (!AcceptP(',')) return;
  }
}

void Parser::CreateIndex() {
  // After CREATE: [UNIQUE] [CLUSTERED | NONCLUSTERED] INDEX name ON table (columns)
  Index ix;
  // Takes the words in whatever order they come; clustered stays -1 when neither form is written.
  for (;;) {
    if (Accept("unique")) {
      ix.unique = true;
    } else if (Peek().Is("clustered") || Peek().Is("nonclustered")) {
      ix.clustered = Next().Is("clustered") ? 1 : 0;
    } else {
      break;
    }
  }
  if (!Accept("index")) return;
  ix.name = ObjectName();
  if (!Accept("on")) return;
  ix.table = ObjectName();
  ix.columns = NameList();
  s_.indexes.push_back(std::move(ix));
}

// Counts the value groups and ignores their content. INSERT ... SELECT adds nothing, since its row
// number cannot be told from the text.
void Parser::Insert() {
  Accept("into");
  if (!Peek().IsName() || Peek().Is("values") || Peek().Is("select")) return;
  const std::string name = ObjectName();
  if (Peek().IsP('(')) SkipGroup();
  if (!Accept("values")) return;
  long rows = 0;
  while (Peek().IsP('(')) {
    SkipGroup();
    ++rows;
    // Multi-row form: VALUES (1), (2), (3) counts 3. A comma without a group behind it ends the
    // count.
    if (!(Peek().IsP(',') && Peek(1).IsP('('))) break;
    Next();
  }
  for (auto& t : s_.tables)
    if (Lower(t.name) == Lower(name)) t.insert_rows += rows;
}

}  // namespace

std::string DecodeScriptBytes(const std::string& b) {
  std::string out;
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE) {
    // Starts behind the byte-order mark, low byte first. A lone last byte is dropped.
    for (size_t i = 2; i + 1 < b.size(); i += 2) {
      uint32_t u = static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
        const uint32_t lo = static_cast<unsigned char>(b[i + 2]) | (static_cast<unsigned char>(b[i + 3]) << 8);
        if (lo >= 0xDC00 && lo < 0xE000) {
          // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
          // extra step of i then passes over the second half.
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      scriptvalues::AppendUtf8(out, u);
    }
    return out;
  }
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xEF && static_cast<unsigned char>(b[1]) == 0xBB &&
      static_cast<unsigned char>(b[2]) == 0xBF)
    return b.substr(3);
  if (ValidUtf8(b)) return b;
  for (char ch : b) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // From 0xA0 up, 1252 bytes equal their Unicode code points, so only 0x80 to 0x9F need the
    // table: 0x93 becomes 0x201C, a left double quote.
    scriptvalues::AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
  }
  return out;
}

Script ParseScript(const std::string& text) { return Parser(Tokenize(text)).Run(); }

bool LoadScript(const std::string& path, Script& out) {
  // Binary mode keeps the bytes unchanged, which UTF-16 decoding needs. When the file cannot be
  // opened, out is not touched.
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  out = ParseScript(DecodeScriptBytes(ss.str()));
  return true;
}

}  // namespace truth
