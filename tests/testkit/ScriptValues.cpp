/*
 * Turns literals into prefixed text keys, so that values written in different ways can be compared
 * as plain strings. Lit is a cursor over the script text: its small readers advance a shared
 * position, and Value tries them in a fixed order. ReadValue and ValueOf run it on a single
 * literal, ReadInserts on whole statements. What cannot be read becomes a "?:" key instead of an
 * error, so a failure shows up as a mismatch in the comparison. SplitBcpRows stands apart: it cuts
 * bulk-copy text into raw fields and makes no keys.
 */
#include "tests/testkit/ScriptValues.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scriptvalues {

// The lead byte carries the length mark and the top bits, and each following byte six more bits:
// 0xE9 gives 0xC3 0xA9. The value is not checked, so a lone surrogate is encoded like any other
// three-byte code point.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8(const std::u16string& w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      // Each half of the pair carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Works byte by byte and keeps the length, so an offset found in the result also fits the original
// text. ColumnDefaults in TruthRows.cpp depends on that.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Worked out here on its own so that the renderers' conversions are checked against
// something else: 1900-01-01 is day -25567 of the 1970 epoch, then the usual era
// arithmetic.
void CivilFromDays1900(long long days, int& y, int& m, int& d) {
  // 719468 moves the origin to 0000-03-01, which puts the leap day at the end of a counted year.
  // Day 0 gives e = 693901, era 4, doe 109513, yoe 299, doy 306 and mp 10, which is 1900-01-01.
  const long long e = days - 25567 + 719468;
  // Integer division rounds toward zero, so a negative e is shifted first to get the era below it.
  const long long era = (e >= 0 ? e : e - 146096) / 146097;
  const long long doe = e - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the counted year that began the March before, hence the extra
  // 1.
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string DateKey(int y, int mo, int d, int h, int mi, int s, int ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "d:%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return buf;
}

// Works on the digits as text, so a long decimal loses no precision; only a number with an
// exponent goes through a double, at 15 significant digits.
std::string NumberKey(std::string t) {
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.find_first_of("eE") != std::string::npos) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", std::strtod(t.c_str(), nullptr));
    t = buf;
  }
  // Zeros are cut only where there is a point: "1.50" becomes "1.5" and "2.00" becomes "2", while
  // "100" stays as it is.
  if (t.find('.') != std::string::npos) {
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
  }
  // Reached by input such as ".00", from which the step above leaves nothing.
  if (t.empty()) return "n:0";
  // Leading zeros say nothing about the number ("007" is 7, "0.5" keeps its zero, ".5"
  // gets one).
  const size_t lead = t[0] == '-' ? 1 : 0;
  if (lead < t.size() && t[lead] == '.') t.insert(lead, "0");
  // Stops while one digit is left before the point or the end, so "-007" becomes "-7" and "0"
  // stays "0".
  while (t.size() > lead + 1 && t[lead] == '0' && std::isdigit(static_cast<unsigned char>(t[lead + 1])))
    t.erase(lead, 1);
  // "-0.00" has become "-0" by now and must equal plain zero.
  if (t == "-0" || t.empty()) t = "0";
  return "n:" + t;
}

namespace {

bool IsNumberMark(char c) { return c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// A reader over script text in UTF-8.
struct Lit {
  const std::string& s;
  size_t i = 0;
  void Blank() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  // Ignores case and accepts a match inside a longer word; TakeWord adds the boundary test. On a
  // mismatch the cursor has still moved past leading blanks.
  bool Take(const char* word) {
    Blank();
    size_t n = std::char_traits<char>::length(word);
    if (s.size() - i < n) return false;
    for (size_t k = 0; k < n; ++k)
      if (std::toupper(static_cast<unsigned char>(s[i + k])) != std::toupper(static_cast<unsigned char>(word[k])))
        return false;
    i += n;
    return true;
  }
  // A keyword that is not the start of a longer word.
  bool TakeWord(const char* word) {
    const size_t save = i;
    if (!Take(word)) return false;
    if (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) {
      i = save;
      return false;
    }
    return true;
  }
  // One quoted part or CHAR(n) part; appended to text.
  bool Part(std::string& text) {
    Blank();
    const size_t save = i;
    // The N is skipped only before a quote or a C, so N'...' and NCHAR( go on below while NULL is
    // left alone. If neither form follows, the cursor returns to `save`.
    if (i + 1 < s.size() && (s[i] == 'N' || s[i] == 'n') && (s[i + 1] == '\'' || s[i + 1] == 'C' || s[i + 1] == 'c'))
      ++i;
    if (i < s.size() && s[i] == '\'') {
      ++i;
      while (i < s.size()) {
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          return true;
        }
        text += s[i++];
      }
      i = save;
      return false;
    }
    if (Take("CHAR(")) {
      const size_t end = s.find(')', i);
      if (end == std::string::npos) {
        i = save;
        return false;
      }
      // The number is taken as a Unicode code point, so CHAR(13) adds a carriage return.
      AppendUtf8(text, static_cast<uint32_t>(std::strtoul(s.substr(i, end - i).c_str(), nullptr, 10)));
      i = end + 1;
      return true;
    }
    i = save;
    return false;
  }
  bool StringExpr(std::string& text) {
    if (!Part(text)) return false;
    for (;;) {
      const size_t save = i;
      if (!Take("+")) break;
      if (!Part(text)) {
        // A "+" without a string part after it is given back, so that in 'a' + @x the cursor stops
        // before the "+" and ValueOf sees trailing text.
        i = save;
        break;
      }
    }
    return true;
  }
  // Stops at the first character that is no hex digit. "A" is one itself, so Cast needs the blank
  // that separates the digits from AS.
  std::string Hex() {
    std::string h;
    while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])))
      h += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++])));
    return h;
  }
  // Called with "CAST(" already read. The first half of the digits holds the days from 1900-01-01,
  // the second the time: 0x0000000A0000012C AS datetime is day 10 and 300 ticks, thus 1900-01-11
  // 00:00:01.000.
  std::string Cast() {
    Blank();
    if (!Take("0x")) return "?:cast";
    const std::string h = Hex();
    Take("AS");
    Blank();
    std::string type;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) type += s[i++];
    Take(")");
    type = Lower(type);
    if ((type == "datetime" && h.size() == 16) || (type == "smalldatetime" && h.size() == 8)) {
      const size_t half = h.size() / 2;
      long long days = static_cast<long long>(std::strtoul(h.substr(0, half).c_str(), nullptr, 16));
      // datetime days are signed 32-bit, so FFFFFFFF is day -1, 1899-12-31. The 16-bit days of
      // smalldatetime are unsigned and stay as read.
      if (type == "datetime") days = static_cast<int32_t>(static_cast<uint32_t>(days));
      const long long ticks = static_cast<long long>(std::strtoul(h.substr(half).c_str(), nullptr, 16));
      // datetime counts 1/300 s, smalldatetime minutes.
      const long long ms = type == "datetime" ? (ticks * 10 + 1) / 3 : ticks * 60000;
      int y, m, d;
      CivilFromDays1900(days, y, m, d);
      return DateKey(y, m, d, static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                     static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    }
    return "?:cast " + type;
  }
  // The order matters: 0x has to be tried before the numbers, which would otherwise take its
  // leading 0 as a value.
  std::string Value() {
    Blank();
    if (TakeWord("NULL")) return "NULL";
    if (TakeWord("DEFAULT")) return "DEFAULT";
    if (Take("CAST(")) return Cast();
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      i += 2;
      return "x:" + Hex();
    }
    std::string text;
    if (StringExpr(text)) return "s:" + text;
    std::string num;
    // The sign is kept before the "$" is dropped, so -$1.50 reads as "n:-1.5".
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) num += s[i++];
    if (i < s.size() && s[i] == '$') ++i;   // money
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || IsNumberMark(s[i]))) num += s[i++];
    if (!num.empty() && num != "-" && num != "+") return NumberKey(num);
    // The cursor stays in front of the text quoted here, so a caller that loops must not count on
    // progress.
    return "?:" + s.substr(i, 20);
  }
  // [a].[b] or a.b or "a": the last part.
  bool Name(std::string& name) {
    name.clear();
    for (;;) {
      Blank();
      std::string part;
      if (i < s.size() && s[i] == '[') {
        ++i;
        for (;;) {
          if (i >= s.size()) return false;
          if (s[i] == ']') {
            if (i + 1 < s.size() && s[i + 1] == ']') {
              part += ']';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          part += s[i++];
        }
      } else if (i < s.size() && s[i] == '"') {
        const size_t end = s.find('"', i + 1);
        if (end == std::string::npos) return false;
        part = s.substr(i + 1, end - i - 1);
        i = end + 1;
      } else {
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '#' ||
                                s[i] == '@' || s[i] == '$' || static_cast<unsigned char>(s[i]) >= 0x80))
          part += s[i++];
        if (part.empty()) return false;
      }
      name = part;
      if (i < s.size() && s[i] == '.') {
        ++i;
        continue;
      }
      return true;
    }
  }
};

// Blanks and tabs before the position are allowed, so an indented statement still counts as
// starting its line.
bool AtLineStart(const std::string& s, size_t at) {
  while (at > 0 && (s[at - 1] == ' ' || s[at - 1] == '\t')) --at;
  return at == 0 || s[at - 1] == '\n' || s[at - 1] == '\r';
}

}  // namespace

std::string ReadValue(const std::string& text, size_t& i) {
  Lit lit{text, i};
  std::string v = lit.Value();
  i = lit.i;
  return v;
}

std::string ValueOf(const std::string& literal) {
  Lit lit{literal};
  std::string v = lit.Value();
  lit.Blank();
  // A value that was itself unreadable keeps its own "?:" text; "1 2" gives "?:trailing 1 2".
  if (lit.i != literal.size() && v.rfind("?:", 0) != 0) return "?:trailing " + literal;
  return v;
}

// After a statement the search resumes where its value list ended, so words inside the values are
// not searched again. Each pass moves `at` forward by at least the six letters of the keyword,
// which guarantees an end.
std::vector<InsertStatement> ReadInserts(const std::string& text) {
  std::vector<InsertStatement> out;
  size_t at = 0;
  while (at < text.size()) {
    // The next "insert" (any case) that starts a line.
    size_t found = std::string::npos;
    for (size_t p = at; p + 6 <= text.size(); ++p) {
      const char c = text[p];
      if ((c == 'i' || c == 'I') && Lower(text.substr(p, 6)) == "insert" && AtLineStart(text, p) &&
          (p + 6 == text.size() || std::isspace(static_cast<unsigned char>(text[p + 6])))) {
        found = p;
        break;
      }
      // Lines only start after a line end: jump to the next one.
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') {
        const size_t nl = text.find('\n', p);
        if (nl == std::string::npos) break;
        // The loop's ++p then stands on the first character of the next line.
        p = nl;
      }
    }
    if (found == std::string::npos) break;
    Lit lit{text, found + 6};
    InsertStatement st;
    st.at = found;
    lit.TakeWord("INTO");
    if (!lit.Name(st.table)) {
      at = found + 6;
      continue;
    }
    const size_t before_list = lit.i;
    if (lit.Take("(")) {
      for (;;) {
        std::string col;
        if (!lit.Name(col)) break;
        st.columns.push_back(Lower(col));
        if (lit.Take(",")) continue;
        lit.Take(")");
        break;
      }
    } else {
      // No column list: st.columns stays empty, and the caller has to supply the table's order.
      lit.i = before_list;
    }
    if (!lit.TakeWord("VALUES") || !lit.Take("(")) {
      at = lit.i > found + 6 ? lit.i : found + 6;
      continue;
    }
    for (;;) {
      // An unreadable value is pushed as well, but the cursor stays before it, so unless a comma
      // comes next the list ends there and may be shorter than the columns.
      st.values.push_back(lit.Value());
      if (lit.Take(",")) continue;
      lit.Take(")");
      break;
    }
    at = lit.i;
    out.push_back(std::move(st));
  }
  return out;
}

// On failure `rows` may still hold the rows split before the bad one. An empty text is a file with
// no rows and succeeds.
bool SplitBcpRows(const std::string& text, size_t columns, std::vector<std::vector<std::string>>& rows,
                  std::string& problem) {
  rows.clear();
  problem.clear();
  if (text.empty()) return true;
  if (columns == 0) {
    problem = "no columns";
    return false;
  }
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
    problem = "the last row is not ended by CR LF";
    return false;
  }
  // Split at tabs; the piece between the last field of one row and the first of the next
  // holds the row end: the last CR LF in it, since the first field holds none.
  std::vector<std::string> pieces(1);
  // The bound leaves out the final CR LF, which was checked above and would otherwise end up in
  // the last field.
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '\t')
      pieces.emplace_back();
    else
      pieces.back() += text[i];
  }
  // Rows of n fields give r * (n - 1) + 1 pieces before the row ends are split.
  std::vector<std::string> fields;
  for (size_t k = 0; k < pieces.size(); ++k) {
    // For three columns, "a\tb\tc\r\nd\te\tf\r\n" gives the pieces a, b, "c\r\nd", e, f. Piece 2
    // joins two rows; piece 4 is also a multiple of 2 but is the last one and holds no row end.
    const bool row_end = columns > 1 && k % (columns - 1) == 0 && k > 0 && k + 1 < pieces.size();
    // Without tabs nothing marks a row boundary but the CR LF, so here each one ends a row.
    if (columns == 1) {
      size_t from = 0;
      for (size_t e; (e = pieces[k].find("\r\n", from)) != std::string::npos; from = e + 2)
        rows.push_back({pieces[k].substr(from, e - from)});
      rows.push_back({pieces[k].substr(from)});
      continue;
    }
    if (!row_end) {
      fields.push_back(pieces[k]);
      continue;
    }
    const size_t e = pieces[k].rfind("\r\n");
    // No row end where one is due means that more tabs came before it than the columns allow.
    if (e == std::string::npos) {
      problem = "row " + std::to_string(rows.size() + 1) + " has more than " + std::to_string(columns) + " fields";
      return false;
    }
    fields.push_back(pieces[k].substr(0, e));
    rows.push_back(std::move(fields));
    // The vector was just moved from, so it is cleared to a known empty state before it takes the
    // next row's first field.
    fields.clear();
    fields.push_back(pieces[k].substr(e + 2));
  }
  if (columns > 1) {
    if (fields.size() != columns) {
      problem = "row " + std::to_string(rows.size() + 1) + " has " + std::to_string(fields.size()) + " fields, not " +
                std::to_string(columns);
      return false;
    }
    rows.push_back(std::move(fields));
  }
  return true;
}

// Read in binary so that CR LF pairs and encoded bytes survive. An empty file and an unreadable
// one look the same to the caller.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::string();
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace scriptvalues
