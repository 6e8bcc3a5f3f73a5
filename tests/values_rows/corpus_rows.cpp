/*
 * Turns table cells from three sources into one kind of text key, so that tests can compare them
 * as strings: rows read from a database file, INSERT statements of a script, and gzipped
 * tab-separated dumps. Database detects the file's version, creates a reader for it and renders
 * each cell, which Comparable then parses back into a key. ReadTruthInserts runs the same Lit
 * parser over script text, while ReadPeer and PeerComparable handle the dumps. Keys start with n:,
 * s:, d: or x:, NULL and DEFAULT stand bare, and ?: marks text that was not understood. Read needs
 * a successful Open first.
 */
#include "tests/values_rows/corpus_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mdfdll/FieldValue2005.h"
#include "mdfdll/FieldValue70.h"
#include "mdfdll/FieldValueText.h"
#include "mdfdll/PageFormat.h"
#include "mdfdll/VersionDetect.h"
#include "platform/Platform.h"
#include "tests/support/TruthScript.h"

namespace corpus_rows {

namespace {

std::string LowerCase(std::string s) {
  // The step through unsigned char is needed because tolower is undefined for negative values,
  // which bytes of UTF-8 text can be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Picks the sequence length by the size of the code point: 0xE9 is below 0x800, so it becomes
// 0xC0|3 and 0x80|0x29, the bytes C3 A9.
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
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. An unpaired surrogate skips this branch and is encoded by itself.
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Calendar date of a day count from 1900-01-01 (proleptic Gregorian), worked out here
// on its own so that the renderer's conversion is checked against something else.
void CivilFromDays1900(long long days, int& y, int& m, int& d) {
  // 1900-01-01 is day -25567 of the 1970 epoch; then the usual era arithmetic.
  const long long e = days - 25567 + 719468;
  // Division truncates toward zero, so negative values are shifted first to get the floor; doe
  // then stays within 0..146096.
  const long long era = (e >= 0 ? e : e - 146096) / 146097;
  const long long doe = e - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, which puts the leap day at the end of the year. For days = 0
  // this gives era 4, yoe 299, doy 306 and mp 10, hence January 1, and the year is raised by one
  // to 1900.
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// Fixed-width form shared by date keys from scripts and from rendered text; the milliseconds are
// always written, so a time without them must be given 0.
std::string DateKey(int y, int mo, int d, int h, int mi, int s, int ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "d:%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return buf;
}

// Brings different spellings of a number to one key: "+1.50" becomes n:1.5, "1e3" becomes n:1000
// and "-0.00" becomes n:0.
std::string NumberKey(std::string t) {
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.find_first_of("eE") != std::string::npos) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", std::strtod(t.c_str(), nullptr));
    t = buf;
  }
  // Zeros are stripped only after a decimal point; without this test 100 would shrink to 1.
  if (t.find('.') != std::string::npos) {
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
  }
  if (t == "-0") t = "0";
  return "n:" + t;
}

bool IsNumberMark(char c) { return c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// A reader over one literal in UTF-8.
struct Lit {
  // Held by reference, so the string must outlive the Lit.
  const std::string& s;
  size_t i = 0;
  void Blank() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  // Matches without regard to case and without asking for a word boundary. On a mismatch only
  // leading blanks have been consumed, so callers can try one word after another. The subtraction
  // is unsigned and relies on i never passing the end of s.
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
  // One quoted part or CHAR(n) part; appended to text.
  bool Part(std::string& text) {
    Blank();
    size_t save = i;
    // Steps over the N of N'...' or NCHAR(...), but only when a quote or a C follows, so that
    // other words starting with N are left alone.
    if (i < s.size() && (s[i] == 'N' || s[i] == 'n') && i + 1 < s.size() && (s[i + 1] == '\'' || s[i + 1] == 'C' || s[i + 1] == 'c')) ++i;
    if (i < s.size() && s[i] == '\'') {
      ++i;
      while (i < s.size()) {
        if (s[i] == '\'') {
          // A doubled quote stands for one quote inside the text: 'O''Brien' yields O'Brien. A
          // single one ends the part.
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
      return false;
    }
    if (Take("CHAR(")) {
      size_t end = s.find(')', i);
      if (end == std::string::npos) return false;
      // The number is taken as a Unicode code point, so CHAR(13) adds a carriage return and values
      // from 128 up add several bytes.
      AppendUtf8(text, static_cast<uint32_t>(std::strtoul(s.substr(i, end - i).c_str(), nullptr, 10)));
      i = end + 1;
      return true;
    }
    i = save;
    return false;
  }
  // Joins parts linked by plus signs into one text, so 'a' + CHAR(10) + 'b' gives the same key as
  // a literal holding the line break itself.
  bool StringExpr(std::string& text) {
    if (!Part(text)) return false;
    for (;;) {
      size_t save = i;
      if (!Take("+")) break;
      if (!Part(text)) {
        // The plus belongs to something else when no part follows it, so the position returns to
        // before it.
        i = save;
        break;
      }
    }
    return true;
  }
  std::string Hex() {
    std::string h;
    while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])))
      h += static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++])));
    return h;
  }
  // One value of the script (or a whole rendered literal).
  std::string Value() {
    Blank();
    if (Take("NULL")) return "NULL";
    if (Take("DEFAULT")) return "DEFAULT";
    if (Take("CAST(")) {
      Blank();
      if (!Take("0x")) return "?:cast";
      const std::string h = Hex();
      Take("AS");
      Blank();
      std::string type;
      while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) type += s[i++];
      Take(")");
      // Sixteen hex digits are the two 32-bit halves of a datetime: days since 1900 first, then
      // ticks of 1/300 second. Other types and other lengths fall through to a ?:cast key.
      if (LowerCase(type) == "datetime" && h.size() == 16) {
        // The narrowing to int32_t restores the sign: FFFFFFFF becomes -1, which is 1899-12-31.
        const long long days = static_cast<int32_t>(std::strtoul(h.substr(0, 8).c_str(), nullptr, 16));
        const long long ticks = static_cast<long long>(std::strtoul(h.substr(8).c_str(), nullptr, 16));
        int y, m, d;
        CivilFromDays1900(days, y, m, d);
        // Rounds ticks to the nearest millisecond in integers: 1 tick gives 11/3 = 3, 2 give 21/3
        // = 7 and 3 give 31/3 = 10.
        const long long ms = (ticks * 10 + 1) / 3;
        return DateKey(y, m, d, static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                       static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
      }
      return "?:cast " + type;
    }
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      i += 2;
      return "x:" + Hex();
    }
    std::string text;
    // Tried before the number branch; text that is neither ends in a ?: key of up to 20
    // characters, with the position not moved past it.
    if (StringExpr(text)) return "s:" + text;
    std::string num;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || IsNumberMark(s[i])))
      num += s[i++];
    if (!num.empty()) return NumberKey(num);
    return "?:" + s.substr(i, 20);
  }
};

// "dd/mm/yyyy hh:mm:ss[.mmm]" as the renderer writes dates.
std::string RenderedDate(const std::string& text) {
  int d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0, ms = 0;
  const int n = std::sscanf(text.c_str(), "'%d/%d/%d %d:%d:%d.%d'", &d, &mo, &y, &h, &mi, &s, &ms);
  // Six fields are enough, since the milliseconds are optional and then count as 0; fewer give a
  // ?:date key that keeps the text for the failure message.
  if (n < 6) return "?:date " + text;
  return DateKey(y, mo, d, h, mi, s, n == 7 ? ms : 0);
}

}  // namespace

std::string CorpusPath(const std::string& kind, const std::string& name) {
  return std::string(TLX_CORPUS_DIR) + "/" + kind + "/" + name;
}

// The wide text wins when it is not empty; otherwise the narrow bytes are decoded with the
// column's code page. Quoted values of types 58 and 61 go to RenderedDate, because Lit would make
// plain s: keys of them. An unquoted NULL of these types still goes through Lit.
std::string Comparable(int xtype, unsigned code_page, const std::string& narrow, const std::u16string& wide) {
  std::string text = wide.empty() ? Utf8(plat::CodePageToWide(narrow, code_page)) : Utf8(wide);
  if ((xtype == 58 || xtype == 61) && !text.empty() && text[0] == '\'') return RenderedDate(text);
  Lit lit{text};
  std::string v = lit.Value();
  lit.Blank();
  // A literal must be used up completely; leftovers mean the rendering held more than one value or
  // something Lit cannot read.
  if (lit.i != text.size()) return "?:trailing " + text;
  return v;
}

Database::~Database() {
  // The reader was given fd_ in Open, so it goes before the descriptor is closed.
  reader.reset();
  if (fd_ >= 0) close(fd_);
}

// Returns false when the file can't be opened, holds fewer than 8 bytes or has no parser for its
// version; the descriptor then stays open until the destructor runs. The results of Prepare and
// AllocSystemTables do not affect the return value, so callers have to look at prepare_result and
// alloc_result themselves.
bool Database::Open(const std::string& path) {
  fd_ = open(path.c_str(), O_RDONLY);
  if (fd_ < 0) return false;
  const int64_t size = lseek(fd_, 0, SEEK_END);
  uint8_t header[8] = {};
  if (pread(fd_, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
  int32_t plus = 0;
  // Must come before the version detection, which takes plus as an input; the reader gets the same
  // value before Init.
  DetectPlusSize(fd_, header, plus);
  version = DetectServerVersion(fd_, size, header, plus);
  reader.reset(CreateParser(version));
  if (!reader) return false;
  reader->plus_size = static_cast<uint16_t>(plus);
  reader->Init(fd_, size, version);
  prepare_result = reader->Prepare(nullptr, 0, 1);
  alloc_result = reader->AllocSystemTables(tables);
  return true;
}

// The name is compared without regard to case and the first match wins. The pointer leads into
// tables.objects and lasts only as long as that container is unchanged.
const Sysobject* Database::FindTable(const std::string& name) const {
  for (const auto& o : tables.objects)
    if (o.kind == OK_TABLE && LowerCase(o.name) == LowerCase(name)) return &o;
  return nullptr;
}

std::vector<const Syscolumn*> Database::Columns(int32_t table_id) const {
  std::vector<const Syscolumn*> out;
  for (const auto& c : tables.columns)
    if (c.id == table_id) out.push_back(&c);
  // Orders by colid; the stable sort keeps catalog order among columns that share one.
  std::stable_sort(out.begin(), out.end(), [](const Syscolumn* a, const Syscolumn* b) { return a->colid < b->colid; });
  return out;
}

// Returns the live rows as keys. An unknown table gives an empty result, and damaged counts cells
// that failed to render, not rows.
TableRows Database::Read(const std::string& table, long* damaged) {
  TableRows out;
  if (damaged) *damaged = 0;
  const Sysobject* t = FindTable(table);
  if (t == nullptr) return out;
  std::vector<const Syscolumn*> cols;
  for (const Syscolumn* c : Columns(t->id)) {
    // Large object columns are left out here, before any of the parallel lists grow, so cell k of
    // a row always belongs to columns[k], xtypes[k], lengths[k] and placed[k].
    if (IsLargeObjectType(c->xtype)) continue;
    cols.push_back(c);
    out.columns.push_back(LowerCase(c->name));
    out.xtypes.push_back(c->xtype);
    out.lengths.push_back(c->length);
    out.placed.push_back(version < SV_2005 || c->storage_position > 0);
  }
  std::vector<RecInfo> rows;
  reader->GetTableRows(t->id, rows);
  std::vector<uint8_t> page(kPageSize);
  uint32_t loaded = UINT32_MAX;
  std::string text;
  std::u16string wide;
  for (const RecInfo& ri : rows) {
    if (ri.Del_flag != 0) continue;
    // Consecutive rows on one page share a single read; UINT32_MAX stands for no page loaded yet.
    if (ri.page != loaded) {
      if (reader->ReadPageByNumber(ri.page, page.data()) != 0) continue;
      loaded = ri.page;
    }
    // The record must lie wholly inside the page buffer, since the pointers below are formed from
    // these numbers. Rows that fail are dropped and not added to damaged.
    if (ri.offset <= 0 || ri.length <= 0 || static_cast<uint32_t>(ri.offset) + static_cast<uint16_t>(ri.length) > kPageSize)
      continue;
    const uint8_t* row = page.data() + ri.offset;
    const uint32_t len = static_cast<uint16_t>(ri.length);
    Row values;
    for (const Syscolumn* c : cols) {
      // Through the reader, as the data scripts ask for values.
      const uint8_t* v = nullptr;
      uint32_t n = 0;
      // This result is used only in the ?:damaged key, to show how locating the value went;
      // whether the cell counts as damaged is decided by GetFDataText.
      const int located = reader->GetFDataPtr(*c, page.data(), row, len, v, n);
      const int r = reader->GetFDataText(*c, page.data(), row, len, text, wide);
      if (r != 0 && damaged) ++*damaged;
      values.push_back(r == 0 ? Comparable(c->xtype, static_cast<unsigned>(c->code_page), text, wide)
                              : "?:damaged " + std::to_string(located) + " " + text);
    }
    out.rows.push_back(std::move(values));
  }
  return out;
}

// Collects the inserts by lower-case table name, in script order. A script that can't be opened
// gives an empty map.
std::map<std::string, std::vector<TruthInsert>> ReadTruthInserts(const std::string& script_path) {
  std::map<std::string, std::vector<TruthInsert>> out;
  std::ifstream f(script_path, std::ios::binary);
  if (!f) return out;
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = truth::DecodeScriptBytes(ss.str());
  size_t at = 0;
  while ((at = text.find("INSERT ", at)) != std::string::npos) {
    Lit lit{text, at + 7};
    lit.Take("INTO");
    lit.Blank();
    // [dbo].[Name] or [Name] or Name
    std::string name;
    for (;;) {
      lit.Blank();
      std::string part;
      if (lit.i < text.size() && text[lit.i] == '[') {
        size_t end = text.find(']', lit.i);
        if (end == std::string::npos) break;
        part = text.substr(lit.i + 1, end - lit.i - 1);
        lit.i = end + 1;
      } else {
        while (lit.i < text.size() && (std::isalnum(static_cast<unsigned char>(text[lit.i])) || text[lit.i] == '_'))
          part += text[lit.i++];
      }
      // Each part of a dotted name replaces the one before, so [dbo].[Name] ends up as Name.
      name = part;
      if (lit.i < text.size() && text[lit.i] == '.') {
        ++lit.i;
        continue;
      }
      break;
    }
    std::vector<std::string> columns;
    if (lit.Take("(")) {
      for (;;) {
        lit.Blank();
        std::string col;
        if (lit.i < text.size() && text[lit.i] == '[') {
          size_t end = text.find(']', lit.i);
          if (end == std::string::npos) break;
          col = text.substr(lit.i + 1, end - lit.i - 1);
          lit.i = end + 1;
        } else {
          while (lit.i < text.size() && text[lit.i] != ',' && text[lit.i] != ')') col += text[lit.i++];
        }
        columns.push_back(LowerCase(col));
        if (lit.Take(",")) continue;
        lit.Take(")");
        break;
      }
    }
    // Statements without a VALUES list are passed over, and the search goes on from where parsing
    // stopped.
    if (!lit.Take("VALUES") || !lit.Take("(")) {
      at = lit.i;
      continue;
    }
    TruthInsert row;
    for (size_t k = 0;; ++k) {
      const std::string v = lit.Value();
      // Values are matched to the column list by position; those beyond its end are parsed but not
      // stored.
      if (k < columns.size()) row.values[columns[k]] = v;
      if (lit.Take(",")) continue;
      lit.Take(")");
      break;
    }
    out[LowerCase(name)].push_back(std::move(row));
    // Going on after the value list keeps the word INSERT inside a quoted value from being taken
    // for a new statement.
    at = lit.i;
  }
  return out;
}

}  // namespace corpus_rows

namespace corpus_rows {

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  // Starts with one empty field, so an empty line yields one field and a trailing tab yields a
  // last empty one.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

std::string Unescape(const std::string& f) {
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '\\' && i + 1 < f.size()) {
      const char n = f[++i];
      // Letters other than t, n and r stand for themselves, which turns a doubled backslash into
      // one.
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += f[i];
    }
  }
  return out;
}

}  // namespace

std::vector<PeerTable> ReadPeer(const std::string& file_name) {
  std::vector<PeerTable> out;
  const std::string cmd = "gzip -dc '" + CorpusPath("peer", file_name + ".tsv.gz") + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::string line;
  int ch;
  // Handles one finished line. Table and column headers are tested before the general "== "
  // prefix, which would otherwise swallow them; other lines are rows of the latest table, and
  // those before the first table are dropped.
  auto flush = [&]() {
    if (line.rfind("== TABLE\t", 0) == 0) {
      out.emplace_back();
      std::string n = line.substr(9);
      const size_t dot = n.find('.');
      out.back().name = LowerCase(dot == std::string::npos ? n : n.substr(dot + 1));
    } else if (line.rfind("== COLUMNS\t", 0) == 0 && !out.empty()) {
      for (const std::string& c : SplitTabs(line.substr(11))) {
        const size_t sp = c.find(' ');
        out.back().columns.push_back(LowerCase(c.substr(0, sp)));
        const size_t comma = c.find(',', sp);
        // A column reads as name, space, type, then optional details after a comma: "Id int,4"
        // gives id and int. Without a comma the count becomes huge and substr takes the rest.
        out.back().types.push_back(sp == std::string::npos ? "" : c.substr(sp + 1, comma - sp - 1));
      }
    } else if (line.rfind("== ", 0) == 0) {
      // END, COMPUTED: nothing to keep
    } else if (!out.empty()) {
      std::vector<std::string> fields;
      // The null mark is kept as it stands, because Unescape would reduce it to a plain N.
      for (const std::string& f : SplitTabs(line)) fields.push_back(f == "\\N" ? f : Unescape(f));
      out.back().rows.push_back(std::move(fields));
    }
    line.clear();
  };
  while ((ch = std::fgetc(p)) != EOF) {
    if (ch == '\n')
      flush();
    else
      line += static_cast<char>(ch);
  }
  // The last line may lack a line break.
  if (!line.empty()) flush();
  pclose(p);
  return out;
}

// Builds the key that Comparable would give for the same value. Types not listed give an empty
// string, which is never a key of a listed type.
std::string PeerComparable(int xtype, int length, const std::string& f) {
  if (f == "\\N") return "NULL";
  switch (xtype) {
    case 48: case 52: case 56: case 127: case 59: case 62: case 60: case 122: case 106: case 108: case 104:
      return NumberKey(f);
    case 167: case 175: case 231: case 239:
      return "s:" + f;
    case 61:
      return "d:" + f;
    case 58:
      // These values come without milliseconds, while DateKey always writes three digits.
      return "d:" + f + ".000";
    case 36: {
      std::string g = "s:";
      for (char c : f) g += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return g;
    }
    case 165: case 173:
      // Only the prefix is added, so the field must already be lower-case hex without 0x to equal
      // a key from Lit.
      return "x:" + f;
    default:
      (void)length;
      return "";
  }
}

}  // namespace corpus_rows
