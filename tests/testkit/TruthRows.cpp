/*
 * Works out the rows that a script's INSERT statements leave in their tables, and compares two
 * sets of rows. ReadTruthInserts joins three readings of one decoded text: the table definitions
 * from ParseScript, the defaults from ColumnDefaults and the statements from ReadInserts. It fills
 * in what a statement leaves out, and AsStored then brings each value to its stored form.
 * CompareRows takes rows of such values and lets a wildcard stand for dates the script cannot
 * tell. Table and column names are lower case in the lookups, so both sides of a lookup must be
 * lowered.
 */
#include "tests/testkit/TruthRows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tests/testkit/ScriptValues.h"
#include "tests/testkit/TruthScript.h"

namespace truthrows {

using scriptvalues::DateKey;
using scriptvalues::Lower;

// Has none of the key prefixes, so it cannot be mistaken for a value that was read.
const char* const kAnyDate = "*date";

namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' || c == '@' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A name at text[i] ([a].[b], a.b): its last part, lower case; i ends after it.
std::string NameAt(const std::string& text, size_t& i) {
  std::string last;
  for (;;) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string part;
    if (i < text.size() && text[i] == '[') {
      const size_t end = text.find(']', i);
      if (end == std::string::npos) return last;
      part = text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < text.size() && IsNameChar(text[i])) part += text[i++];
    }
    last = Lower(part);
    if (i < text.size() && text[i] == '.') {
      ++i;
      continue;
    }
    return last;
  }
}

// Expects both arguments in lower case. The neighbours on both sides must not be name characters,
// so "default" is not found inside "df_default_x". Returns an offset or npos.
size_t FindWord(const std::string& lower_text, const std::string& word, size_t from) {
  for (size_t p = lower_text.find(word, from); p != std::string::npos; p = lower_text.find(word, p + 1)) {
    const bool before = p == 0 || !IsNameChar(lower_text[p - 1]);
    const bool after = p + word.size() >= lower_text.size() || !IsNameChar(lower_text[p + word.size()]);
    if (before && after) return p;
  }
  return std::string::npos;
}

// The default of a column from the text after its DEFAULT keyword: a constant in any
// number of parentheses, or kAnyDate for an expression the script cannot know.
std::string DefaultAt(const std::string& text, size_t i) {
  while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '(')) ++i;
  // Whatever ReadValue cannot read, such as getdate(), comes back as "?:" and becomes the
  // wildcard, while "((0))" gives "n:0".
  const std::string v = scriptvalues::ReadValue(text, i);
  return v.rfind("?:", 0) == 0 ? kAnyDate : v;
}

// Column defaults by table and column (lower case), from the CREATE TABLE bodies
// ("col type DEFAULT (x)") and from "ALTER TABLE t ADD [CONSTRAINT n] DEFAULT (x) FOR col".
std::map<std::string, std::map<std::string, std::string>> ColumnDefaults(const std::string& text) {
  std::map<std::string, std::map<std::string, std::string>> out;
  const std::string lower = Lower(text);
  for (size_t p = FindWord(lower, "create", 0); p != std::string::npos; p = FindWord(lower, "create", p + 6)) {
    size_t i = p + 6;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (lower.compare(i, 5, "table") != 0) continue;
    i += 5;
    const std::string table = NameAt(text, i);
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (table.empty() || i >= text.size() || text[i] != '(') continue;
    // Column definitions: the body split at commas outside parentheses and quotes.
    int depth = 0;
    size_t def_start = i + 1;
    for (size_t k = i; k < text.size(); ++k) {
      const char c = text[k];
      // Jumps over string constants, so a comma or parenthesis inside one does not split. A
      // doubled quote reads as two strings side by side, with the same effect.
      if (c == '\'') {
        const size_t q = text.find('\'', k + 1);
        if (q == std::string::npos) break;
        k = q;
        continue;
      }
      if (c == '(') ++depth;
      // A definition ends at a comma at depth 1 or at the body's closing parenthesis; the comma in
      // numeric(10, 2) is at depth 2 and is ignored.
      if (c == ')' || (c == ',' && depth == 1)) {
        if (depth == 1) {
          size_t n = def_start;
          const std::string column = NameAt(text, n);
          const std::string body = lower.substr(def_start, k - def_start);
          const size_t d = FindWord(body, "default", 0);
          // A definition that begins with CONSTRAINT is a table constraint and names no column.
          // The 7 below is the length of "default".
          if (!column.empty() && column != "constraint" && d != std::string::npos)
            out[table][column] = DefaultAt(text, def_start + d + 7);
          def_start = k + 1;
        }
        if (c == ')' && --depth == 0) break;
      }
    }
  }
  for (size_t p = FindWord(lower, "alter", 0); p != std::string::npos; p = FindWord(lower, "alter", p + 5)) {
    size_t i = p + 5;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (lower.compare(i, 5, "table") != 0) continue;
    i += 5;
    const std::string table = NameAt(text, i);
    // Only the rest of the line is searched, so DEFAULT and FOR must stand on the same line as the
    // table name. "ALTER TABLE t ADD DEFAULT (0) FOR c" sets column c of t to "n:0", replacing a
    // default from CREATE TABLE.
    const size_t end = lower.find('\n', i);
    const std::string line = lower.substr(i, end == std::string::npos ? std::string::npos : end - i);
    const size_t d = FindWord(line, "default", 0);
    const size_t f = FindWord(line, "for", d == std::string::npos ? 0 : d);
    if (d == std::string::npos || f == std::string::npos) continue;
    size_t n = i + f + 3;
    out[table][NameAt(text, n)] = DefaultAt(text, i + d + 7);
  }
  return out;
}

// A date given as a string, read as the server reads it under SET DATEFORMAT mdy:
// m/d/y[y[yy]] or yyyy-mm-dd or yyyymmdd, each with an optional time.
std::string DateFromString(const std::string& s) {
  int a = 0, b = 0, c = 0, year_at = 0, used = 0;
  int y = 0, mo = 0, d = 0;
  // The two %n store offsets and do not count as conversions, so 3 means a full date. Their
  // difference is the width of the year: "1/2/49" is 2049, "1/2/50" is 1950, and a four-digit year
  // is taken as written.
  if (std::sscanf(s.c_str(), "%d/%d/%n%d%n", &a, &b, &year_at, &c, &used) == 3) {
    mo = a;
    d = b;
    // Two-digit years run from 1950 to 2049.
    y = used - year_at <= 2 ? (c < 50 ? 2000 + c : 1900 + c) : c;
  } else if (std::sscanf(s.c_str(), "%d-%d-%d%n", &a, &b, &c, &used) == 3) {
    y = a;
    mo = b;
    d = c;
  } else if (s.size() >= 8 && std::sscanf(s.c_str(), "%4d%2d%2d%n", &a, &b, &c, &used) == 3) {
    y = a;
    mo = b;
    d = c;
  } else {
    return "?:date " + s;
  }
  const char* rest = s.c_str() + used;
  while (*rest == ' ' || *rest == 'T') ++rest;
  int h = 0, mi = 0, sec = 0;
  char frac[8] = {};
  // Hours and minutes are required once something follows the date; seconds and fraction may be
  // missing and stay zero.
  if (*rest && std::sscanf(rest, "%d:%d:%d.%7[0-9]", &h, &mi, &sec, frac) < 2) return "?:date " + s;
  std::string f = frac;
  // Pads or cuts the fraction to milliseconds: ".5" becomes 500 and ".1234567" becomes 123.
  f.resize(3, '0');
  return DateKey(y, mo, d, h, mi, sec, std::atoi(f.c_str()));
}

// Code points of a UTF-8 text.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The value as the column stores it.
std::string AsStored(const truth::Column& c, std::string v) {
  const std::string& t = c.base_type;
  if ((t == "datetime" || t == "smalldatetime") && v.rfind("s:", 0) == 0) return DateFromString(v.substr(2));
  // A bit keeps only whether the number was zero.
  if (t == "bit" && v.rfind("n:", 0) == 0) return std::strtod(v.c_str() + 2, nullptr) != 0 ? "n:1" : "n:0";
  if ((t == "char" || t == "nchar") && c.length > 0 && v.rfind("s:", 0) == 0) {
    // The 2 is the "s:" prefix. Characters are counted, not bytes, so "s:ab" in a char(5) gets
    // three blanks, and a non-ASCII letter takes one place.
    const size_t chars = CharCount(v) - 2;
    if (chars < static_cast<size_t>(c.length)) v.append(static_cast<size_t>(c.length) - chars, ' ');
  }
  // Two hex digits make a byte: "x:ab" in a binary(4) becomes "x:ab000000".
  if (t == "binary" && c.length > 0 && v.rfind("x:", 0) == 0 && v.size() - 2 < 2 * static_cast<size_t>(c.length))
    v.append(2 * static_cast<size_t>(c.length) - (v.size() - 2), '0');
  return v;
}

// The wildcard works on the expected side only, and a NULL does not satisfy it.
bool Matches(const std::string& want, const std::string& have) {
  return want == have || (want == kAnyDate && have.rfind("d:", 0) == 0);
}

bool RowMatches(const Row& want, const Row& have) {
  if (want.size() != have.size()) return false;
  for (size_t i = 0; i < want.size(); ++i)
    if (!Matches(want[i], have[i])) return false;
  return true;
}

}  // namespace

// Rows stay in script order under their table's name. A table that the script does not define
// still gets its rows, with the values as read and no defaults filled in.
std::map<std::string, std::vector<TruthInsert>> ReadTruthInserts(const std::string& script_path) {
  std::map<std::string, std::vector<TruthInsert>> out;
  const std::string bytes = scriptvalues::ReadFileBytes(script_path);
  if (bytes.empty()) return out;
  const std::string text = truth::DecodeScriptBytes(bytes);
  const truth::Script script = truth::ParseScript(text);
  const auto defaults = ColumnDefaults(text);
  std::map<std::string, long long> next_identity;
  for (const scriptvalues::InsertStatement& st : scriptvalues::ReadInserts(text)) {
    const std::string name = Lower(st.table);
    const truth::Table* table = script.FindTable(name);
    std::vector<std::string> columns = st.columns;
    // Without a column list the values belong to the table's columns in order, leaving out those
    // that take no value: computed, identity and timestamp.
    if (columns.empty() && table != nullptr)
      for (const truth::Column& c : table->columns)
        if (!c.computed && !c.identity && c.base_type != "timestamp") columns.push_back(Lower(c.name));
    TruthInsert row;
    for (size_t k = 0; k < columns.size() && k < st.values.size(); ++k) row.values[columns[k]] = st.values[k];
    if (table != nullptr) {
      auto td = defaults.find(name);
      for (const truth::Column& c : table->columns) {
        const std::string col = Lower(c.name);
        auto it = row.values.find(col);
        // The DEFAULT keyword counts as no value, so the column's default, or NULL, is filled in
        // below.
        const bool given = it != row.values.end() && it->second != "DEFAULT";
        std::string v;
        if (c.identity) {
          // emplace does nothing when the table already has a counter, so the seed applies to its
          // first row only.
          auto nx = next_identity.emplace(name, c.ident_seed).first;
          if (given) {
            v = it->second;
            const long long explicit_value = std::atoll(v.c_str() + 2);
            // An explicit identity moves the counter on but never back: with increment 1, a given
            // 10 makes the next row 11, and a later 3 changes nothing.
            if (v.rfind("n:", 0) == 0 && explicit_value + c.ident_increment > nx->second)
              nx->second = explicit_value + c.ident_increment;
          } else {
            v = "n:" + std::to_string(nx->second);
            nx->second += c.ident_increment;
          }
        } else if (given) {
          v = it->second;
        } else if (td != defaults.end() && td->second.count(col) != 0) {
          v = td->second.at(col);
        } else {
          v = "NULL";
        }
        row.values[col] = AsStored(c, v);
      }
    }
    out[name].push_back(std::move(row));
  }
  return out;
}

// Takes its inputs by value because it sorts them, which set_difference requires. Duplicates
// count: expected A, A, B against actual A, B, B leaves one A missing and one B extra.
void CompareRows(std::vector<Row> want, std::vector<Row> have, std::vector<Row>& missing, std::vector<Row>& extra) {
  missing.clear();
  extra.clear();
  std::sort(want.begin(), want.end());
  std::sort(have.begin(), have.end());
  std::vector<Row> loose;   // expected rows with a wildcard, matched after the exact ones
  std::vector<Row> rest;
  // Exact pairs are removed first, so a wildcard row cannot take an actual row that has an exact
  // partner.
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(rest));
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(extra));
  for (Row& r : rest) {
    auto it = std::find_if(extra.begin(), extra.end(), [&](const Row& h) { return RowMatches(r, h); });
    // A matched row is erased, so it can satisfy one expected row only; what stays in `extra` had
    // no match.
    if (it != extra.end())
      extra.erase(it);
    else
      missing.push_back(std::move(r));
  }
}

}  // namespace truthrows
