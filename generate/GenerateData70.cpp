// Data scripts of the 7.0, 2000, 2005 and 2008 readers: every row of every user table
// becomes one INSERT statement. Rows are taken one listed page at a time (one page
// buffer, one row-location list), and each statement is written as soon as it is built.
#include "generate/DataScripts.h"

#include <exception>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "format/PageFormat.h"
#include "reader/MDFParser.h"
#include "generate/GeneratorContext.h"
#include "output/LoadBatch.h"
#include "generate/ExportRows.h"
#include "output/RecoveryReport.h"
#include "tsql/ValueText.h"
#include "platform/Platform.h"

namespace {

Logger& Log() { return Logger::Get(); }

constexpr uint32_t kPageBytes = 8192;
// A rendered binary or Unicode large value longer than this moves its row to the
// bulk-copy file.
constexpr size_t kBigValueChars = 4096;
// Name-list errors tolerated before the scan of a table's columns gives up.
constexpr int kMaxNameErrors = 51;

bool IsBinaryType(int xtype) {
  return xtype == vtext::XT_BINARY || xtype == vtext::XT_VARBINARY || xtype == vtext::XT_IMAGE;
}
bool IsUnicodeType(int xtype) {
  return xtype == vtext::XT_NCHAR || xtype == vtext::XT_NVARCHAR || xtype == vtext::XT_NTEXT;
}
bool IsBigCandidate(int xtype) { return IsBinaryType(xtype) || xtype == vtext::XT_NTEXT; }
// Variable-length types whose unstored columns shift the row's column count.
bool CountsAsUnstored(int xtype) {
  switch (xtype) {
    case vtext::XT_VARCHAR: case vtext::XT_IMAGE: case vtext::XT_NTEXT: case vtext::XT_NVARCHAR:
    case vtext::XT_TEXT: case vtext::XT_VARBINARY: case vtext::XT_SQL_VARIANT:
      return true;
    default:
      return false;
  }
}

// A tab or line break: the bulk-copy character format has no escape for them.
template <class S>
bool HasFieldBreak(const S& s) {
  bool found = false;
  for (auto c : s) found |= (c == '\t') | (c == '\r') | (c == '\n');
  return found;
}

template <class S>
bool StartsWithHexPrefix(const S& s) {
  return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

template <class S>
bool IsNullWord(const S& s) {
  return s.size() == 4 && s[0] == 'N' && s[1] == 'U' && s[2] == 'L' && s[3] == 'L';
}

template <class S>
bool MatchAt(const S& s, size_t at, const char* word) {
  for (size_t k = 0; word[k]; ++k)
    if (at + k >= s.size() || s[at + k] != static_cast<typename S::value_type>(word[k])) return false;
  return true;
}

template <class S>
bool DecodeLiteralImpl(const S& lit, S& out) {
  using C = typename S::value_type;
  using U = typename std::make_unsigned<C>::type;
  const uint32_t max_unit = static_cast<uint32_t>(static_cast<U>(~U(0)));
  out.clear();
  const size_t n = lit.size();
  size_t i = 0;
  if (n == 0) return false;
  for (;;) {
    if (i < n && lit[i] == 'N' && i + 1 < n && lit[i + 1] == '\'') ++i;
    if (i < n && lit[i] == '\'') {
      ++i;
      for (;;) {
        if (i >= n) return false;
        if (lit[i] == '\'') {
          if (i + 1 < n && lit[i + 1] == '\'') {
            out.push_back(C('\''));
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // The run up to the next quote goes over at once.
        size_t end = i + 1;
        while (end < n && lit[end] != '\'') ++end;
        out.append(lit, i, end - i);
        i = end;
      }
    } else if (MatchAt(lit, i, "CHAR(") || MatchAt(lit, i, "NCHAR(")) {
      i += lit[i] == 'N' ? 6 : 5;
      uint32_t v = 0;
      size_t digits = 0;
      while (i < n && lit[i] >= '0' && lit[i] <= '9' && digits < 7) {
        v = v * 10 + static_cast<uint32_t>(lit[i] - '0');
        ++i;
        ++digits;
      }
      if (digits == 0 || i >= n || lit[i] != ')' || v > max_unit) return false;
      ++i;
      out.push_back(static_cast<C>(v));
    } else {
      return false;
    }
    if (i == n) return true;
    if (!MatchAt(lit, i, " + ")) return false;
    i += 3;
  }
}

// The plain fallback for a quoted text the decoder does not know: its first and
// last characters removed.
template <class S>
void StripEnds(const S& s, S& out) {
  if (s.size() >= 2) out.assign(s, 1, s.size() - 2);
  else out.clear();
}

bool IsRepresentable(char16_t u) {
  if (u < 0x80) return true;
  if (u >= 0xD800 && u <= 0xDFFF) return false;
  std::u16string one(1, u);
  std::string narrow = plat::WideToCodePage(one, 0);
  return plat::CodePageToWide(narrow, 0) == one;
}

}  // namespace

namespace datascripts {

bool DecodeStringLiteral(const std::string& literal, std::string& out) {
  return DecodeLiteralImpl(literal, out);
}
bool DecodeStringLiteral(const std::u16string& literal, std::u16string& out) {
  return DecodeLiteralImpl(literal, out);
}

bool BcpDateText(const std::string& literal, bool with_millis, std::string& out) {
  if (literal.size() < 3 || literal.front() != '\'' || literal.back() != '\'') return false;
  // The literal as the 7.0+ renderer writes it, 'dd/mm/yyyy hh:mm:ss' and maybe '.mmm',
  // is rearranged in place; any other shape takes the general reading below.
  {
    const char* l = literal.data();
    const size_t n = literal.size();
    auto digits = [&](size_t at, size_t count) {
      for (size_t k = 0; k < count; ++k)
        if (l[at + k] < '0' || l[at + k] > '9') return false;
      return true;
    };
    if ((n == 21 || n == 25) && digits(1, 2) && l[3] == '/' && digits(4, 2) && l[6] == '/' && digits(7, 4) &&
        l[11] == ' ' && digits(12, 2) && l[14] == ':' && digits(15, 2) && l[17] == ':' && digits(18, 2) &&
        (n == 21 || (l[20] == '.' && digits(21, 3))) && l[7] != '0') {
      out.assign(l + 7, 4);
      out += '-';
      out.append(l + 4, 2);
      out += '-';
      out.append(l + 1, 2);
      out.append(l + 11, 9);
      if (n == 25) out.append(l + 20, 4);
      else if (with_millis) out += ".000";
      return true;
    }
  }
  const std::string inner = literal.substr(1, literal.size() - 2);
  if (inner.find('\0') != std::string::npos) return false;
  int d = 0, m = 0, y = 0, h = 0, mi = 0, s = 0, used = 0;
  if (std::sscanf(inner.c_str(), "%d/%d/%d %d:%d:%d%n", &d, &m, &y, &h, &mi, &s, &used) != 6)
    return false;
  std::string fraction;
  size_t at = static_cast<size_t>(used);
  if (at < inner.size()) {
    if (inner[at] != '.') return false;
    fraction = inner.substr(at);
    for (size_t k = 1; k < fraction.size(); ++k)
      if (fraction[k] < '0' || fraction[k] > '9') return false;
    if (fraction.size() < 2 || fraction.size() > 8) return false;
  }
  if (y < 0 || y > 9999 || m < 0 || m > 99 || d < 0 || d > 99 || h < 0 || h > 999 || mi < 0 ||
      mi > 99 || s < 0 || s > 99)
    return false;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, mi, s);
  out = buf;
  if (!fraction.empty()) out += fraction;
  else if (with_millis) out += ".000";
  return true;
}

std::string NarrowLiteral(const std::u16string& literal) {
  std::u16string units;
  if (!DecodeStringLiteral(literal, units)) return plat::WideToCodePage(literal, 0);
  std::string out;
  std::u16string run;
  bool any = false;
  auto flush = [&]() {
    if (run.empty()) return;
    if (any) out += " + ";
    vtext::AppendQuotedString(out, plat::WideToCodePage(run, 0), true);
    run.clear();
    any = true;
  };
  for (char16_t u : units) {
    if (IsRepresentable(u)) {
      run.push_back(u);
      continue;
    }
    flush();
    if (any) out += " + ";
    out += "NCHAR(" + std::to_string(static_cast<unsigned>(u)) + ")";
    any = true;
  }
  flush();
  if (!any) out = "N''";
  return out;
}

void AppendBcpValue(const Syscolumn& column, const std::string& text, const std::u16string& wide,
                    bool rendered_wide, std::string& out_text, std::u16string& out_wide,
                    bool& out_has_wide) {
  out_text.clear();
  out_wide.clear();
  out_has_wide = false;
  const int xtype = column.xtype;
  if (rendered_wide) {
    if (IsNullWord(wide)) return;
    out_has_wide = true;
    if (IsBinaryType(xtype)) {
      out_wide = StartsWithHexPrefix(wide) ? wide.substr(2) : wide;
      return;
    }
    if (!wide.empty() && (wide[0] == '\'' || wide[0] == 'N' || wide[0] == '"' || wide[0] == 'C')) {
      if (DecodeStringLiteral(wide, out_wide)) return;
      if (wide[0] == '\'' || wide[0] == '"') {
        StripEnds(wide, out_wide);
        return;
      }
    }
    out_wide = wide;
    return;
  }
  if (IsNullWord(text)) return;
  if (IsBinaryType(xtype)) {
    size_t from = StartsWithHexPrefix(text) ? 2 : 0;
    out_text.assign(text, from, std::string::npos);
    // Image values always come through the large-object reader, whose bulk-copy form
    // is uppercase hex.
    if (xtype == vtext::XT_IMAGE)
      for (char& c : out_text) c = static_cast<char>(c - ((c >= 'a' && c <= 'f') ? 32 : 0));
    return;
  }
  if ((xtype == vtext::XT_DATETIME || xtype == vtext::XT_SMALLDATETIME) &&
      BcpDateText(text, xtype == vtext::XT_DATETIME, out_text))
    return;
  if (!text.empty() && (text[0] == '\'' || text[0] == 'N' || text[0] == '"' || text[0] == 'C')) {
    if (DecodeStringLiteral(text, out_text)) return;
    if (text[0] == '\'' || text[0] == '"') {
      StripEnds(text, out_text);
      return;
    }
  }
  out_text = text;
}

ColumnLists BuildColumnLists(SystemTables& tables, const std::vector<uint32_t>& table_columns,
                             int version) {
  ColumnLists lists;
  std::vector<Syscolumn>& cols = tables.columns;
  int name_errors = 0;
  auto list = [&](uint32_t pos, bool named) {
    const Syscolumn& c = cols[pos];
    lists.index.push_back(pos);
    if (c.ident_flag) lists.identity = true;
    if (!named || name_errors >= kMaxNameErrors) return;
    try {
      if (!lists.names.empty()) lists.names += ", ";
      vtext::AppendQuotedName(lists.names, c.name);
    } catch (const std::exception& e) {
      ++name_errors;
      Log().error("Error while creating a list of field IDs. Error:", static_cast<long>(name_errors));
      Log().error(e.what());
    }
  };
  auto unstored = [](const Syscolumn& c) { return IsComputed(c) || c.xoffset == 0; };

  if (version == SV_2005) {
    // Ascending column ids from 1; the first id that no column has ends the list. The
    // first column of the list with an id wins, as a scan from the start would find it.
    std::unordered_map<int, uint32_t> by_colid;
    by_colid.reserve(table_columns.size());
    for (uint32_t pos : table_columns) by_colid.emplace(cols[pos].colid, pos);
    size_t met = 0;
    for (int expected = 1;; ++expected) {
      auto it = by_colid.find(expected);
      if (it == by_colid.end()) break;
      ++met;
      const Syscolumn& c = cols[it->second];
      if (unstored(c)) {
        if (CountsAsUnstored(c.xtype)) ++lists.unstored_count;
        if (!IsComputed(c)) lists.every_column = false;
        continue;
      }
      list(it->second, true);
    }
    // Columns after a gap in the ids are not listed.
    if (met < by_colid.size()) lists.every_column = false;
  } else {
    int expected = 1;
    for (uint32_t pos : table_columns) {
      const Syscolumn& c = cols[pos];
      if (unstored(c)) {
        if (c.colid == expected) {
          ++expected;
          if (CountsAsUnstored(c.xtype)) ++lists.unstored_count;
        }
        // A computed column has no stored value: it keeps its place in the value list
        // for bulk-copy rows but is never named. A stored column whose place in the row
        // is unknown is left out of both lists.
        if (IsComputed(c)) list(pos, false);
        else lists.every_column = false;
        continue;
      }
      list(pos, true);
    }
  }
  if (lists.unstored_count != 0)
    for (uint32_t pos : table_columns)
      cols[pos].table_column_count =
          static_cast<int16_t>(cols[pos].table_column_count - lists.unstored_count);
  return lists;
}

// ---- One row ---------------------------------------------------------------------------

InsertWriter::InsertWriter(ScriptOutput& out, RecoveryCounters& counters, MDFParser& reader,
                           const std::vector<Syscolumn>& columns, int version, bool no_fields,
                           const FieldRenderer* renderer)
    : out_(out), counters_(counters), reader_(reader), renderer_(renderer), columns_(columns),
      version_(version), no_fields_(no_fields) {}

void InsertWriter::Render(const Syscolumn& c, const uint8_t* page, const uint8_t* row,
                          uint32_t row_length, Rendered& r, bool keep) {
  r.text.clear();
  r.wide.clear();
  r.threw = false;
  r.result = 0;
  r.have = true;
  r.located = LocatedField();
  try {
    r.result = renderer_ ? (*renderer_)(reader_, version_, c, page, row, row_length, r.text, r.wide)
                         : RenderFieldText(reader_, version_, c, page, row, row_length, r.text, r.wide,
                                           &r.located);
  } catch (const std::exception& e) {
    // The row goes to the damaged rows (threw); the log says why.
    Log().error("Cannot render a value:", e.what());
    r.threw = true;
    r.located = LocatedField();
  }
  // A large value lives in the reader's buffer only until the next value is located.
  LocatedField& l = r.located;
  const uintptr_t at = reinterpret_cast<uintptr_t>(l.value), from = reinterpret_cast<uintptr_t>(row);
  if (keep && l.valid && l.value != nullptr &&
      (row == nullptr || at < from || l.length > row_length || at - from > row_length - l.length)) {
    r.kept.assign(reinterpret_cast<const char*>(l.value), l.length);
    l.value = reinterpret_cast<const uint8_t*>(r.kept.data());
  }
}

void InsertWriter::AddValue(const Syscolumn& c, const Rendered& r) {
  const int32_t cp = version_ == SV_65 ? 0 : c.code_page;
  const bool binary = IsBinaryType(c.xtype);
  if (!r.wide.empty()) {
    const bool prefixed = binary && !IsNullWord(r.wide) && !StartsWithHexPrefix(r.wide);
    const std::u16string* wide = &r.wide;
    if (prefixed) {
      scratch_wide_ = u"0x";
      scratch_wide_ += r.wide;
      wide = &scratch_wide_;
    }
    // ANSI scripts carry narrow text only: the UTF-16-only literal is rewritten so that
    // no character is lost.
    narrow_.clear();
    if (out_.NotUnicode()) narrow_ = r.text.empty() ? NarrowLiteral(*wide) : r.text;
    stmt_.AddWide(*wide, narrow_);
    return;
  }
  // Hex digits follow their prefix on the same line: added in two pieces, not copied.
  if (binary && !IsNullWord(r.text) && !StartsWithHexPrefix(r.text)) stmt_.Add("0x", 2, cp);
  stmt_.Add(r.text, cp);
}

void InsertWriter::AddBcp(const Syscolumn& c, const Rendered& r, bool last) {
  BulkCopyField& f = field_;
  const LocatedField& l = r.located;
  if (l.valid && l.result == 0 && l.value != nullptr && IsBinaryType(c.xtype)) {
    // A binary field is the value's hex (uppercase for image), which holds no separator:
    // written into the line in UTF-16 at once.
    bcp_.AddHex(l.value, l.length, c.xtype == vtext::XT_IMAGE, version_ == SV_65 ? 0 : c.code_page);
    if (last) bcp_.Add("\r\n", 2, 0);
    else bcp_.Add("\t", 1, 0);
    return;
  }
  if (r.located.valid) {
    // The field from the value's bytes; one that cannot be made (never for a value whose
    // literal was sound) keeps the row a statement.
    if (MakeBulkCopyField(version_, c, r.located.result, r.located.value, r.located.length, f) != FT_SOUND)
      bcp_unsafe_ = true;
  } else {
    AppendBcpValue(c, r.text, r.wide, !r.wide.empty(), f.text, f.wide, f.has_wide);
  }
  // The character format has no escape for its own separators.
  if (HasFieldBreak(f.text) || HasFieldBreak(f.wide)) bcp_unsafe_ = true;
  if (f.has_wide) {
    if (!f.wide.empty()) {
      narrow_.clear();
      if (out_.NotUnicode()) narrow_ = plat::WideToCodePage(f.wide, 0);
      bcp_.AddWide(f.wide, narrow_);
    }
  } else {
    bcp_.Add(f.text, version_ == SV_65 ? 0 : c.code_page);
  }
  if (last) bcp_.Add("\r\n", 2, 0);
  else bcp_.Add("\t", 1, 0);
}

int InsertWriter::SQL_INSERT_LINE(const Sysobject& object, const std::vector<uint32_t>& index,
                                  const uint8_t* page, const uint8_t* row, const std::string& names,
                                  uint32_t row_length) {
  out_.BeginText(stmt_);
  out_.BeginText(bcp_);
  big_ = false;
  bcp_unsafe_ = false;
  int result = ROW_OK;
  if (cache_.size() < index.size()) cache_.resize(index.size());
  for (size_t k = 0; k < index.size(); ++k) cache_[k].have = false;

  scratch_ = "INSERT ";
  vtext::AppendQuotedName(scratch_, object.name);
  scratch_ += " (";
  scratch_ += names;
  scratch_ += ")\r\n\tVALUES (";
  stmt_.Add(scratch_, 0);

  // Big-row test: a long binary or Unicode value sends the row to the bulk-copy file.
  try {
    for (size_t k = 0; k < index.size(); ++k) {
      if (index[k] >= columns_.size()) continue;
      const Syscolumn& c = columns_[index[k]];
      if (!IsBigCandidate(c.xtype)) continue;
      Rendered& r = cache_[k];
      Render(c, page, row, row_length, r, true);
      if (r.threw) {
        big_ = false;
        break;
      }
      const size_t chars = r.wide.empty() ? r.text.size() : r.wide.size();
      if (r.result == 0 && chars > kBigValueChars) {
        big_ = true;
        Log().debugf("Big Data in %s", object.name.c_str());
      }
      if (no_fields_ && c.xtype == vtext::XT_BINARY) big_ = false;
    }
  } catch (const std::exception& e) {
    Log().error("Cannot size the values of a row:", e.what());
    big_ = false;
  }

  bool first = true;
  size_t last = index.size();
  while (last > 0 && index[last - 1] >= columns_.size()) --last;
  // A big row's statement is written only when the row cannot be a bulk-copy line: its
  // values are kept and the statement is built from them after the loop, if at all.
  size_t stopped_at = index.size();
  for (size_t k = 0; k < index.size(); ++k) {
    if (tlx::StopRequested()) return ROW_STOPPED;
    if (index[k] >= columns_.size()) continue;
    const Syscolumn& c = columns_[index[k]];
    const bool computed = IsComputed(c);
    // Computed columns have no stored value: never in the statement, in the bulk-copy
    // line of a big row as the table's column.
    if (computed && !big_) continue;
    if (!computed && !big_) {
      if (!first) stmt_.Add(", ", 2, 0);
      first = false;
    }
    Rendered& r = cache_[k];
    if (!r.have) Render(c, page, row, row_length, r);
    if (r.threw) {
      // The value could not be read at all: the row is kept as a damaged one, so
      // that it is never lost without a trace.
      Log().error("Crash in pParser::GetFDataText()");
      ++counters_.invalid_fields_data;
      result = ROW_DAMAGED;
      stopped_at = k;
      break;
    }
    if (r.result == 0 && IsUnicodeType(c.xtype) && r.text.empty() && r.wide.empty()) r.text = "''";
    if (r.result != 0) {
      Log().errorf("      MDFParser::GetFDataText returned [%d], field name [%s]", r.result,
                   c.name.c_str());
      ++counters_.invalid_fields_data;
      result = ROW_DAMAGED;
      if (r.result == vtext::VR_UNKNOWN_TYPE) continue;
      stopped_at = k;
      break;
    }
    if (!computed && !big_) AddValue(c, r);
    if (big_) AddBcp(c, r, k + 1 == last);
  }
  const bool failed_page = page_check_ != PAGE_CHECK_SOUND;
  const bool bulk_copy_line =
      big_ && result == ROW_OK && !bcp_unsafe_ && bulk_copy_fits_ && bulk_copy_name_ && !failed_page;
  if (big_ && !bulk_copy_line) {
    // The statement as the loop above would have built it: every stored column up to
    // the value that stopped the row, that one with its separator but no value.
    for (size_t k = 0; k < index.size() && k <= stopped_at; ++k) {
      if (index[k] >= columns_.size()) continue;
      const Syscolumn& c = columns_[index[k]];
      if (IsComputed(c)) continue;
      if (!first) stmt_.Add(", ", 2, 0);
      first = false;
      const Rendered& r = cache_[k];
      if (k == stopped_at || r.threw || r.result != 0) continue;
      AddValue(c, r);
    }
  }
  stmt_.Add(")\r\nGO\r\n", 7, 0);

  const bool deleted = reader_.del_flag != 0;
  if (big_ && result == ROW_OK && !bulk_copy_name_ && !name_fallback_noted_) {
    name_fallback_noted_ = true;
    ++counters_.statement_tables;
    Log().error("Table name unsafe on a command line, its rows are written as INSERT statements instead of bcp:",
                object.name.c_str());
  }
  if (!bulk_copy_line) {
    // A big row with a damaged value is kept like any damaged row, so that it can be
    // reviewed instead of vanishing; one whose values hold a tab or a line break, or
    // of a table some column of which is not in the value list (its fields would land
    // in the wrong columns), cannot be a bulk-copy line and keeps its statement.
    if (deleted) {
      out_.WriteDeletedSQL(stmt_, object.name, deleted_start_);
    } else if (result == ROW_DAMAGED || failed_page) {
      if (failed_page && !page_noted_) {
        // The rows of such a page are kept, but never passed as sound ones.
        page_noted_ = true;
        char note[160];
        std::snprintf(note, sizeof note, "\r\n-- Page %d failed its %s check: its rows below may hold damaged values\r\n",
                      static_cast<int>(page_number_), PageCheckName(page_check_));
        out_.BeginText(note_);
        note_.Add(note, std::strlen(note), 0);
        out_.outerr(note_);
      }
      out_.outerr(stmt_);
    } else {
      out_.WriteSQLText(stmt_);
    }
    ++counters_.lines;
  } else {
    out_.WriteBcp(deleted ? 1 : 0, object.name, bcp_);
  }
  return result;
}

}  // namespace datascripts

// ---- The generator ---------------------------------------------------------------------

namespace {

using datascripts::ColumnLists;

std::string IdentityLine(const std::string& table, bool on) {
  std::string line = "SET IDENTITY_INSERT ";
  vtext::AppendQuotedName(line, table);
  line += on ? " ON\r\nGO\r\n\r\n" : " OFF\r\nGO\r\n\r\n";
  return line;
}

void ReportObjectProgress(const GeneratorContext& run, int base, int span, size_t i, size_t n) {
  if (n == 0) return;
  const double total = run.progress.StageTotal() != 0 ? static_cast<double>(run.progress.StageTotal()) : 1.0;
  double value = static_cast<double>(base) +
                 (static_cast<double>(span) / total) *
                     (static_cast<double>(i + 1) / static_cast<double>(n) + run.progress.StagesAnnounced() - 1);
  if (!std::isfinite(value)) value = 0;
  if (value > 1e9) value = 1e9;
  if (value < -1e9) value = -1e9;
  run.progress.ReportProgress(static_cast<uint16_t>(static_cast<int64_t>(value)));
}

}  // namespace

int GenerateData_70(const GeneratorContext& run, int base, int span) {
  Log().debug("Running MDFRecover::GenerateData_70()");
  run.progress.AnnounceStage(run.progress.Text(TX_TABLE_ROWS));
  ScriptOutput& out = run.out;
  run.out.CloseSQL(out.dest_cnt);
  ++out.dest_cnt;
  if (out.OpenSQL(out.Folder().empty() ? run.folder_as_given : std::string(), out.dest_cnt) != 0)
    return DATA_WRITE_FAILED;  // the rows would have nowhere to go
  // The kernel takes the full blocks on the other core while this thread renders rows.
  ScriptOutput::BackgroundWrites background(out, tlx::Workers() >= 2);
  // A table's bulk-copy and deleted-rows files stay open between its rows; whatever way
  // the generator ends, they are closed before the writer's thread is joined.
  struct TableFilesClosed {
    ScriptOutput& out;
    ~TableFilesClosed() { out.CloseTableFiles(); }
  } table_files{out};

  MDFParser* reader = run.reader;
  int result = DATA_OK;
  if (reader != nullptr && reader->LineCount() != 0) {
    SystemTables& tables = run.tables;
    const size_t n = tables.objects.size();

    // The catalog's columns and the listed pages of every table, grouped once.
    std::unordered_map<int32_t, std::vector<uint32_t>> columns_of;
    std::unordered_map<int32_t, std::vector<uint32_t>> pages_of;
    std::unordered_map<int32_t, uint64_t> rows_of;
    std::vector<uint8_t> page;
    std::vector<RecInfo> rows;
    try {
      for (size_t k = 0; k < tables.columns.size(); ++k)
        columns_of[tables.columns[k].id].push_back(static_cast<uint32_t>(k));
      LinesData entry;
      const size_t line_count = reader->LineCount();
      for (size_t k = 0; k < line_count && k <= UINT32_MAX; ++k) {
        if (!reader->GetLine(k, entry)) continue;
        pages_of[entry.object_id].push_back(static_cast<uint32_t>(k));
        rows_of[entry.object_id] += entry.slot_count;
      }
      page.assign(kPageBytes, 0);
    } catch (const std::bad_alloc&) {
      Log().error("    cannot allocate memory for the lists of tables");
      return DATA_NO_MEMORY;
    }
    const std::vector<uint32_t> no_columns;
    datascripts::InsertWriter writer(out, run.counters, *reader, tables.columns, run.version,
                                     run.no_fields, run.field_renderer);
    // The exports get every table and row beside the scripts.
    std::unique_ptr<datascripts::RowExporter> exporter;
    if (run.sink != nullptr)
      exporter = std::make_unique<datascripts::RowExporter>(*run.sink, *reader, tables, run.version);
    // Lines written when the current data file was opened: a new file is started only
    // after rows went into this one.
    int64_t lines_at_open = run.counters.lines;

    for (size_t i = 0; i < n; ++i) {
      if (tlx::StopRequested()) return DATA_STOPPED;
      if (out.write_failure != 0) return DATA_WRITE_FAILED;
      // An export that failed is not fed further; the scripts go on (the run reports it).
      if (exporter && run.sink->Failed()) exporter.reset();
      const Sysobject& object = tables.objects[i];
      if (object.kind != OK_TABLE || object.id == 0) {
        ReportObjectProgress(run, base, span, i, n);
        continue;
      }
      const std::string name = object.name;
      Log().debug("  table name", name.c_str());
      auto rows_it = rows_of.find(object.id);
      if (rows_it == rows_of.end() || rows_it->second == 0) {
        Log().debug("    this table haven't lines");
        if (exporter) {
          auto cols_it = columns_of.find(object.id);
          exporter->EmptyTable(object, cols_it == columns_of.end() ? no_columns : cols_it->second);
        }
        ReportObjectProgress(run, base, span, i, n);
        continue;
      }

      bool identity_on = false;
      try {
        auto cols_it = columns_of.find(object.id);
        const std::vector<uint32_t>& table_columns =
            cols_it == columns_of.end() ? no_columns : cols_it->second;
        ColumnLists lists;
        try {
          const size_t wanted = object.fld_qnt > 0 ? static_cast<size_t>(object.fld_qnt) : 0;
          lists.index.reserve(std::min(wanted, table_columns.size()));
        } catch (const std::bad_alloc&) {
          Log().error("    cannot allocate memory for array of DWORD. Size =",
                      static_cast<long>(object.fld_qnt) * 4);
          return DATA_NO_MEMORY;
        }
        Log().debug("    creating list of fields");
        lists = datascripts::BuildColumnLists(tables, table_columns, run.version);
        if (exporter) exporter->BeginTable(object, lists.index);
        writer.SetBulkCopyFits(lists.every_column);
        writer.SetBulkCopyName(BatchSafeTableName(name));
        // Deleted rows carry their identity values as the live rows do.
        writer.SetDeletedStart(lists.identity ? IdentityLine(name, true) : std::string());
        if (lists.identity) Log().debug("    found identity flag in one of the field");
        if (lists.identity) {
          out.WriteSQL(IdentityLine(name, true), ScriptOutput::MAIN);
          identity_on = true;
        }
        Log().debug("    appending lines for table", name.c_str());

        uint64_t handed = 0;
        if (!lists.names.empty()) {
          for (uint32_t pos : lists.index) {
            if (!IsBinaryType(tables.columns[pos].xtype)) continue;
            Log().debug("New bcp file:", out.FolderFile(ScriptOutput::BcpName(0, name)).c_str());
            // Each table gets its own bulk-copy file, opened on first use.
            out.CloseSlot(ScriptOutput::S_BCP);
            out.CloseSlot(ScriptOutput::S_BCP_DELETED);
          }

          const std::vector<uint32_t>& lines_of_table = pages_of[object.id];
          for (uint32_t line : lines_of_table) {
            LinesData entry;
            if (!reader->GetLine(line, entry)) continue;
            if (reader->ReadPageByNumber(static_cast<uint32_t>(entry.page), page.data()) != 0) {
              Log().error("    cannot read block from source file. Block number",
                          static_cast<long>(entry.page));
              return DATA_READ_FAILED;
            }
            {
              const int check = reader->last_page_check;
              writer.SetPage(entry.page, check);
              if (check != PAGE_CHECK_SOUND) {
                ++run.counters.failed_check_pages;
                Log().errorf("Page %d fails its %s check: its rows go to corrupted.sql",
                             static_cast<int>(entry.page), PageCheckName(check));
              }
            }
            Log().debugf("AllocTableLines(%d, buf, &rinfo, &rqnt)", static_cast<int>(line));
            const int listed = reader->AllocTableLines(line, page.data(), rows);
            Log().debug("    MDFParser_70::AllocTableLines returned", static_cast<long>(listed));
            Log().debug("  Del_flag:", static_cast<long>(reader->del_flag));
            if (listed == -6) return DATA_READ_FAILED;
            if (listed != 0) result = DATA_PAGE_PROBLEM;

            for (const RecInfo& ri : rows) {
              const int64_t lines_now = run.counters.lines;
              if (lines_now != 0 && run.max_lines != 0 && lines_now % run.max_lines == 0 &&
                  lines_now != lines_at_open) {
                try {
                  Log().debug("Creating a new SQL output file");
                  out.WriteSQL("GO\r\n\r\n", ScriptOutput::MAIN);
                  if (run.out.CloseSQL(out.dest_cnt) == -6) return DATA_READ_FAILED;
                  ++out.dest_cnt;
                  out.OpenSQL(std::string(), out.dest_cnt);
                  lines_at_open = lines_now;
                  if (identity_on) out.WriteSQL(IdentityLine(name, true), ScriptOutput::MAIN);
                } catch (const std::exception& e) {
                  TLX_ASSERT_FAILED("Error while adding a new SQL output file!",
                                    "mdfdll/GenerateData70.cpp");
                  Log().error(e.what());
                  continue;
                }
              }
              plat::PumpMessages();
              if (out.write_failure != 0) return DATA_WRITE_FAILED;
              if (ri.Del_flag == 0) reader->del_flag = 0;
              else if (ri.Del_flag == 1) reader->del_flag = 1;
              if (static_cast<int32_t>(ri.length) > static_cast<int32_t>(kPageBytes)) break;
              // The row must lie inside the page buffer whatever the listing said.
              if (ri.offset < 0 || ri.offset >= static_cast<int32_t>(kPageBytes) || ri.length < 0) {
                Log().error("    row outside of the page, skipped. Offset", static_cast<long>(ri.offset));
                continue;
              }
              uint32_t row_length = static_cast<uint32_t>(ri.length);
              const uint32_t room = kPageBytes - static_cast<uint32_t>(ri.offset);
              if (row_length > room) row_length = room;
              int r = 0;
              try {
                r = writer.SQL_INSERT_LINE(object, lists.index, page.data(),
                                           page.data() + ri.offset, lists.names, row_length);
              } catch (const std::exception& e) {
                Log().error("Error is SQL_INSERT_LINE!", e.what());
                continue;
              }
              ++handed;
              if (r == datascripts::ROW_STOPPED) return DATA_STOPPED;
              if (exporter)
                exporter->Row(page.data(), page.data() + ri.offset, row_length, reader->del_flag != 0,
                              r == datascripts::ROW_DAMAGED || reader->last_page_check != PAGE_CHECK_SOUND,
                              reader->last_page_check == PAGE_TORN           ? "its page failed its torn-page check"
                              : reader->last_page_check != PAGE_CHECK_SOUND ? "its page failed its checksum"
                                                                             : nullptr);
              if (r != 0) result = r - 40;
            }
          }
        }
        if (exporter) exporter->EndTable();
        out.CloseTableFiles();
        if (handed != 0) out.WriteSQL("GO\r\n\r\n", ScriptOutput::MAIN);
        // Left on, the setting would refuse the next table's identity rows.
        if (identity_on) out.WriteSQL(IdentityLine(name, false), ScriptOutput::MAIN);
        identity_on = false;
      } catch (const std::exception& e) {
        if (identity_on) out.WriteSQL(IdentityLine(name, false), ScriptOutput::MAIN);
        TLX_ASSERT_FAILED("Error while attempting to parse sysobj", "mdfdll/GenerateData70.cpp");
        Log().error(e.what());
      }
      ReportObjectProgress(run, base, span, i, n);
    }
  }
  run.progress.ReportText(run.progress.Text(TX_DONE));
  run.progress.ReportProgress(100);
  return result;
}
