// Data scripts of the 7.0, 2000, 2005 and 2008 readers: every row of every user table
// becomes one INSERT statement. The row walk (generate/RowWalk.h) hands the rows over one
// listed page at a time, and each statement is written as soon as it is built.
#include "generate/DataScripts.h"

#include <exception>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "format/PageFormat.h"
#include "reader/MDFParser.h"
#include "generate/GeneratorContext.h"
#include "output/LoadBatch.h"
#include "generate/RowWalk.h"
#include "output/RecoveryReport.h"
#include "tsql/ValueText.h"
#include "platform/Platform.h"

namespace {

Logger& Log() { return Logger::Get(); }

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
  auto unstored = [](const Syscolumn& c) { return IsComputed(c) || !c.place.stored(); };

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
                           const std::vector<Syscolumn>& columns, int version, bool no_fields)
    : out_(out), counters_(counters), reader_(reader), columns_(columns),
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
    r.result = RenderFieldText(reader_, version_, c, page, row, row_length, r.text, r.wide, &r.located);
  } catch (const std::exception& e) {
    // The row goes to the damaged rows (threw); the log says why.
    Log().error("Cannot render a value:", e.what());
    r.threw = true;
    r.located = LocatedField();
  }
  // A large value lives in the reader's buffer only until the next value is located.
  LocatedField& l = r.located;
  const uintptr_t at = reinterpret_cast<uintptr_t>(l.value), from = reinterpret_cast<uintptr_t>(row);
  if ((keep || keep_located_) && l.valid && l.value != nullptr &&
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
  // The field from the value's bytes, never from its literal; one that cannot be made
  // (never for a value whose literal was sound) keeps the row a statement.
  if (!l.valid || MakeBulkCopyField(version_, c, l.result, l.value, l.length, f) != FT_SOUND)
    bcp_unsafe_ = true;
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
                                  uint32_t row_length, bool deleted) {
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

// The scripts' side of the row walk: a table's identity setting around its rows, a new
// data file every max_lines rows, and each row's statement through the InsertWriter.
class ScriptRowWriter : public datascripts::ScriptRows {
 public:
  ScriptRowWriter(const GeneratorContext& run, MDFParser& reader)
      : run_(run), out_(run.out),
        writer_(run.out, run.counters, reader, run.tables.columns, run.version, run.no_fields),
        lines_at_open_(run.counters.lines) {
    // The exports take the values this writer locates: their bytes must outlive the row.
    writer_.KeepLocatedValues(run.sink != nullptr);
  }

  bool WriteFailed() const override { return out_.write_failure != 0; }

  void BeginTable(const Sysobject& object, const ColumnLists& lists) override {
    name_ = object.name;
    handed_ = 0;
    writer_.SetBulkCopyFits(lists.every_column);
    writer_.SetBulkCopyName(BatchSafeTableName(name_));
    // Deleted rows carry their identity values as the live rows do.
    writer_.SetDeletedStart(lists.identity ? IdentityLine(name_, true) : std::string());
    if (lists.identity) {
      Log().debug("    found identity flag in one of the field");
      out_.WriteSQL(IdentityLine(name_, true), ScriptOutput::MAIN);
      identity_on_ = true;
    }
    Log().debug("    appending lines for table", name_.c_str());
    if (lists.names.empty()) return;
    for (uint32_t pos : lists.index) {
      if (!IsBinaryType(run_.tables.columns[pos].xtype)) continue;
      Log().debug("New bcp file:", out_.FolderFile(ScriptOutput::BcpName(0, name_)).c_str());
      // Each table gets its own bulk-copy file, opened on first use.
      out_.CloseSlot(ScriptOutput::S_BCP);
      out_.CloseSlot(ScriptOutput::S_BCP_DELETED);
    }
  }

  void BeginPage(int32_t page_number, int check) override {
    writer_.SetPage(page_number, check);
    if (check != PAGE_CHECK_SOUND)
      Log().errorf("Page %d fails its %s check: its rows go to corrupted.sql", static_cast<int>(page_number),
                   PageCheckName(check));
  }

  int BeforeRow() override {
    const int64_t lines_now = run_.counters.lines;
    if (lines_now == 0 || run_.max_lines == 0 || lines_now % run_.max_lines != 0 || lines_now == lines_at_open_)
      return DATA_OK;
    try {
      Log().debug("Creating a new SQL output file");
      out_.WriteSQL("GO\r\n\r\n", ScriptOutput::MAIN);
      // A data file that cannot be closed has not been written.
      if (out_.CloseSQL(out_.dest_cnt) != 0) return DATA_WRITE_FAILED;
      ++out_.dest_cnt;
      out_.OpenSQL(std::string(), out_.dest_cnt);
      lines_at_open_ = lines_now;
      if (identity_on_) out_.WriteSQL(IdentityLine(name_, true), ScriptOutput::MAIN);
    } catch (const std::exception& e) {
      TLX_ASSERT_FAILED("Error while adding a new SQL output file!", "mdfdll/GenerateData70.cpp");
      Log().error(e.what());
      return datascripts::ROW_PASSED_OVER;
    }
    return DATA_OK;
  }

  int Row(const Sysobject& object, const ColumnLists& lists, const uint8_t* page, const uint8_t* row,
          uint32_t row_length, bool deleted) override {
    try {
      const int r = writer_.SQL_INSERT_LINE(object, lists.index, page, row, lists.names, row_length, deleted);
      ++handed_;
      return r;
    } catch (const std::exception& e) {
      Log().error("Error is SQL_INSERT_LINE!", e.what());
      return datascripts::ROW_PASSED_OVER;
    }
  }

  const LocatedField* Located(size_t k) const override { return writer_.Located(k); }

  void EndTable(bool faulted) override {
    out_.CloseTableFiles();
    if (!faulted && handed_ != 0) out_.WriteSQL("GO\r\n\r\n", ScriptOutput::MAIN);
    // Left on, the setting would refuse the next table's identity rows.
    if (identity_on_) out_.WriteSQL(IdentityLine(name_, false), ScriptOutput::MAIN);
    identity_on_ = false;
  }

 private:
  const GeneratorContext& run_;
  ScriptOutput& out_;
  datascripts::InsertWriter writer_;
  // Lines written when the current data file was opened: a new file is started only
  // after rows went into this one.
  int64_t lines_at_open_;
  std::string name_;
  bool identity_on_ = false;
  uint64_t handed_ = 0;
};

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
  if (run.reader == nullptr) return datascripts::WalkRows(run, base, span, nullptr);
  ScriptRowWriter scripts(run, *run.reader);
  return datascripts::WalkRows(run, base, span, &scripts);
}
