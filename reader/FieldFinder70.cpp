// The record analysis and the recognizers of the catalog-free detector.
#include "reader/FieldFinder70.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "reader/MDFParser.h"
#include "support/Logger.h"

namespace {

void D(const char* text) { WalkLog(text); }
void D(const char* text, long v) { WalkLog(text, v); }

// A record starts with a two-byte status word and the two-byte offset at which its fixed part
// ends, so column bytes begin at offset 4.
constexpr uint32_t kRecordHeader = 4;
constexpr uint32_t kMaxColumns = 4000;
constexpr int32_t kMaxDeclaredLength = 8000;
// Rows per table whose fixed parts are kept for the cutting into places.
constexpr uint32_t kSampleRows = 512;

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The copy avoids an unaligned read. Zero, NaN and infinity all fail the range test, so a zeroed
// field is left for the later rules instead of reading as a float.
bool FloatAt(const uint8_t* p, uint32_t r) {
  if (r < 8) return false;
  double x;
  std::memcpy(&x, p, 8);
  const double a = std::fabs(x);
  return a > 0.0000001 && a < 1000;
}

// Small integers are kept out by the lower bound: the bytes of the int 5 read as a real of about
// 7e-45, far below 0.0001.
bool RealAt(const uint8_t* p, uint32_t r) {
  if (r < 4) return false;
  float x;
  std::memcpy(&x, p, 4);
  const float a = std::fabs(x);
  return a > 0.0001f && a < 1000.0f;
}

// Days count from 1 January 1900. Dividing by 364 accepts 11284 to 47319 days, roughly late 1930
// to mid 2029; a narrow span keeps arbitrary integers from passing as dates.
bool PlausibleDays(int64_t days) {
  if (days < 0) return false;
  const int64_t years = days / 364;
  return years >= 31 && years <= 129;
}

bool DatetimeAt(const uint8_t* p, uint32_t r) {
  if (r <= 7) return false;
  // The time comes first, in 1/300 second ticks: 25919700 is 86399 * 300, the last whole second of
  // a day. The day count follows and is taken as signed, so that a value with the top bit set is
  // refused as negative.
  return U32(p) <= 25919700u && PlausibleDays(static_cast<int32_t>(U32(p + 4)));
}

bool SmallDatetimeAt(const uint8_t* p, uint32_t r) {
  if (r <= 3) return false;
  // Two bytes of minutes since midnight, then two bytes of days, under the same date span as the
  // eight-byte form.
  return U16(p) < 1440 && PlausibleDays(U16(p + 2));
}

// The printable run from p: at least six bytes. A blank-padded value followed by more
// printable bytes ends after its padding (the last blank closing a group of more than
// three blanks).
uint32_t CharAt(const uint8_t* p, uint32_t r) {
  uint32_t run = 0;
  while (run < r && IsPrintableByte(p[run])) ++run;
  if (run < 6) return 0;
  uint32_t last_blank = run;
  for (uint32_t i = run; i-- > 0;)
    if (p[i] == ' ') {
      last_blank = i;
      break;
    }
  // Separates two neighbouring padded columns. "AB", five blanks and "CDE" give a run of 10 with
  // the last blank at 6 and a group of 5, so 7 is returned and "CDE" is left for another column. A
  // run that ends in a blank is returned whole.
  if (last_blank < run && last_blank + 1 < run) {
    uint32_t group = 0;
    for (uint32_t i = last_blank + 1; i-- > 0 && p[i] == ' ';) ++group;
    if (group > 3) return last_blank + 1;
  }
  return run;
}

// Counts printable bytes that are each followed by a zero byte, both inside the range. At least
// six pairs are needed, and the result is in bytes: seven pairs give 14.
uint32_t NcharAt(const uint8_t* p, uint32_t r) {
  uint32_t pairs = 0;
  while (2 * pairs + 1 < r && IsPrintableByte(p[2 * pairs]) && p[2 * pairs + 1] == 0) ++pairs;
  return pairs >= 6 ? 2 * pairs : 0;
}

// Half open: end is the first offset past the range.
struct Range {
  uint32_t start, end;
};

// IsPrintableByte as a table, for the per-byte counts of every row.
struct PrintableTable {
  uint32_t at[256];
  PrintableTable() {
    for (int b = 0; b < 256; ++b) at[b] = IsPrintableByte(static_cast<uint8_t>(b)) ? 1 : 0;
  }
  uint32_t operator[](uint8_t b) const { return at[b]; }
};
const PrintableTable kPrintable;

// Only primary records carry a table's columns (no forwarding stubs, ghosts or index
// rows), with a fixed part that ends inside the record.
bool CarriesColumns(const uint8_t* row, uint32_t length) {
  // The length test comes first because both header words are read afterwards. The mask 0x0E
  // selects the record type bits, which are all zero for a primary record.
  if (length < kRecordHeader || (U16(row) & 0x0E) != 0) return false;
  const uint32_t F = U16(row + 2);
  return F >= kRecordHeader && F <= length;
}

}  // namespace

// A file_id of 0 means the file is not known and only the page number is compared.
// FileIdOfHeaderPage returns that same 0 when page 0 does not identify itself, so its result can
// be passed straight in.
bool PageInPlace(const uint8_t* page, uint32_t place, uint16_t file_id) {
  const PageHeader h(page);
  return h.page_id() == place && (file_id == 0 || h.file_id() == file_id);
}

uint16_t FileIdOfHeaderPage(const uint8_t* page0) {
  constexpr uint8_t kFileHeaderPage = 15;
  const PageHeader h(page0);
  return h.type() == kFileHeaderPage && h.page_id() == 0 ? h.file_id() : 0;
}

// Maps stand at page 1 and then at each multiple of 8088. For n = 20000 the map is page 16176 and
// the byte is 100 + 3824 = 3924, whose bit 0x40 marks the page allocated.
bool AllocationMap::Allocated(uint32_t n) {
  constexpr uint32_t kPagesPerMap = 8088;
  constexpr uint8_t kMapPageType = 11;
  const uint32_t at = n < kPagesPerMap ? 1 : (n / kPagesPerMap) * kPagesPerMap;
  if (static_cast<int64_t>(at) != at_) {
    // The position is remembered even when the read fails, so a bad map is not read again for each
    // page it covers. Only one map is held; asking for pages in ascending order loads each map
    // once.
    at_ = at;
    sound_ = read_(at, page_.data()) == PageRead::kRead && PageHeader(page_.data()).type() == kMapPageType &&
             PageHeader(page_.data()).page_id() == at;
  }
  // Without a readable map every page it covers counts as allocated, so a damaged map costs no
  // rows.
  if (!sound_) return true;
  const size_t byte = 100 + n % kPagesPerMap;
  return byte >= kPageSize || (page_[byte] & 0x40) != 0;
}

bool IsPrintableByte(uint8_t b) {
  // Letters of the single-byte code pages (0xA0 and up) count as printable too: values
  // with accented letters are text, not binary.
  return (b >= 0x20 && b < 0x7F) || b >= 0xA0;
}

// The tests run from the most specific text form to plain binary, and the first match wins. 'A' 0
// 'B' 0 stops the single-byte test at its second byte and passes the pair test as nvarchar. An
// empty value would come out as varchar, which is why Analyse handles length 0 before calling.
uint8_t ClassifyVariable(const uint8_t* bytes, uint32_t n, uint64_t page_count) {
  uint32_t i = 0;
  while (i < n && kPrintable[bytes[i]]) ++i;
  if (i == n) return DT_VARCHAR;
  if (n % 2 == 0) {
    uint32_t k = 0;
    while (k + 1 < n && kPrintable[bytes[k]] && bytes[k + 1] == 0) k += 2;
    if (k + 1 >= n) return DT_NVARCHAR;
  }
  if (n == 16) {
    // A text pointer has zeros in bytes 0-1 and 6-7 and a page number at byte 8, which must not
    // exceed the file's page count. A 16-byte value that fails this gives 0, meaning no vote.
    if (U16(bytes) == 0 && U16(bytes + 6) == 0 && U32(bytes + 8) <= page_count) return DT_TEXT;
    return 0;
  }
  return DT_VARBINARY;
}

// Treats everything after the record header as one undetermined range. A fixed part that ends at
// offset 4 holds no columns and leaves the list empty.
void ClassifyFixedPart(const uint8_t* row, uint32_t fixed_end, std::vector<DetectedColumn>& out) {
  const std::pair<uint32_t, uint32_t> whole{kRecordHeader, fixed_end};
  ClassifyFixedRanges(row, &whole, fixed_end > kRecordHeader ? 1 : 0, out);
}

// Each rule sweeps all the ranges still open, claims the places it accepts and passes the gaps on
// to the next rule. With 4..24 open and a float found at 8, the next rule sees 4..8 and 16..24.
// Results are in order of discovery, not of offset, and the ranges must lie inside the row.
void ClassifyFixedRanges(const uint8_t* row, const std::pair<uint32_t, uint32_t>* undetermined, size_t count,
                         std::vector<DetectedColumn>& out) {
  out.clear();
  // Kept between rows: no allocation once they have grown to the longest row's needs.
  thread_local std::vector<Range> ranges, next;
  ranges.clear();
  for (size_t i = 0; i < count; ++i)
    if (undetermined[i].first < undetermined[i].second) ranges.push_back({undetermined[i].first, undetermined[i].second});
  using Recognizer = uint32_t (*)(const uint8_t*, uint32_t);
  struct Rule {
    Recognizer accept;
    uint8_t type;
  };
  // The order is the priority: a byte belongs to the first rule that accepts it, so moving an
  // entry changes the types detected. Each recognizer returns the number of bytes it takes, or 0
  // to refuse.
  static const Rule kRules[] = {
      {[](const uint8_t* p, uint32_t r) -> uint32_t { return FloatAt(p, r) ? 8 : 0; }, DT_FLOAT},
      {[](const uint8_t* p, uint32_t r) -> uint32_t { return RealAt(p, r) ? 4 : 0; }, DT_REAL},
      {[](const uint8_t* p, uint32_t r) -> uint32_t { return DatetimeAt(p, r) ? 8 : 0; }, DT_DATETIME},
      {CharAt, DT_CHAR},
      {NcharAt, DT_NCHAR},
      {[](const uint8_t* p, uint32_t r) -> uint32_t { return SmallDatetimeAt(p, r) ? 4 : 0; }, DT_SMALLDATETIME}};
  for (const Rule& rule : kRules) {
    next.clear();
    for (size_t i = 0; i < ranges.size(); ++i) {
      uint32_t p = ranges[i].start, from = p;
      const uint32_t e = ranges[i].end;
      while (p < e) {
        const uint32_t k = rule.accept(row + p, e - p);
        // On a refusal the search moves on by one byte only, since columns in the fixed part need
        // not be aligned. The skipped bytes stay in the gap that begins at from.
        if (k == 0 || k > e - p) {
          ++p;
          continue;
        }
        if (p > from) next.push_back({from, p});
        out.push_back({static_cast<int16_t>(p), static_cast<int32_t>(k), rule.type});
        p += k;
        from = p;
      }
      if (from < e) next.push_back({from, e});
    }
    ranges.swap(next);
  }
  // What no recognizer took: short ranges by their size, longer ones four bytes at a time
  // while they read as a real or a small int, the rest as binary so that no byte of the
  // row is lost.
  static const uint8_t kBySize[] = {0, DT_TINYINT, DT_SMALLINT, DT_BINARY, DT_INT};
  // Ten bytes holding the ints 5 and 7 and two more bytes become int, int and smallint. Once four
  // bytes read as neither a real nor a modest int, the whole remainder of the range becomes one
  // binary column. A remainder of three bytes is binary too, as no integer type has that size.
  for (size_t i = 0; i < ranges.size(); ++i) {
    uint32_t s = ranges[i].start;
    const uint32_t e = ranges[i].end;
    while (s < e) {
      const uint32_t d = e - s;
      if (d <= 4) {
        out.push_back({static_cast<int16_t>(s), static_cast<int32_t>(d), kBySize[d]});
        break;
      }
      uint8_t type = 0;
      if (RealAt(row + s, 4)) {
        type = DT_REAL;
      } else {
        const int64_t v = static_cast<int32_t>(U32(row + s));
        if (v >= -1048574 && v <= 1048574) type = DT_INT;
      }
      if (type == 0) {
        out.push_back({static_cast<int16_t>(s), static_cast<int32_t>(d), DT_BINARY});
        break;
      }
      out.push_back({static_cast<int16_t>(s), 4, type});
      s += 4;
    }
  }
}

// Decides one type for a whole column. A single binary value, or a mix of single-byte and Unicode
// text, makes it image, the type that holds any bytes. With no non-empty value the result is 0,
// undecided.
uint8_t ClassifyLargeValues(const std::vector<std::pair<const uint8_t*, uint32_t>>& values) {
  // The first bytes tell: a picture shows its header there, text its letters.
  constexpr uint32_t kLooked = 4096;
  // Tabs and line breaks are accepted here, though IsPrintableByte refuses them, because long
  // texts commonly contain them.
  auto texty = [](uint8_t b) { return IsPrintableByte(b) || b == '\t' || b == '\r' || b == '\n'; };
  bool text = false, wide = false, binary = false;
  for (const auto& [bytes, length] : values) {
    if (bytes == nullptr || length == 0) continue;
    const uint32_t n = std::min(length, kLooked);
    bool single = true, pairs = length % 2 == 0;
    for (uint32_t i = 0; i < n && single; ++i) single = texty(bytes[i]);
    for (uint32_t i = 0; i + 1 < n && pairs; i += 2) pairs = texty(bytes[i]) && bytes[i + 1] == 0;
    if (pairs) wide = true;
    else if (single) text = true;
    else binary = true;
  }
  if (binary || (text && wide)) return DT_IMAGE;
  if (wide) return DT_NTEXT;
  return text ? DT_TEXT : 0;
}

// Follows the sampled text pointers to their values and classifies what they hold. `read` fills
// the page buffer and returns 0 on success. A row that fails at any step is skipped, so the result
// is 0 when no value could be fetched.
uint8_t GuessLargeValueType(MDFParser& reader, const Syscolumn& column, const std::vector<RowPlace>& rows,
                            const std::function<int(const RowPlace&, uint8_t*)>& read) {
  std::vector<uint8_t> page(kPageSize);
  // Each value is copied before the next one is located (it may lie in the reader's
  // large-value buffer); its first bytes are enough to tell its kind.
  std::vector<std::vector<uint8_t>> kept;
  LocatorState state;
  for (const RowPlace& at : rows) {
    if (read(at, page.data()) != 0) continue;
    int16_t length = 0;
    // The locator carries state from one slot to the next, and these rows come from unrelated
    // pages, so each lookup starts afresh.
    state.Reset();
    const int16_t off = LocateRecord(state, page.data(), at.slot, length);
    if (off <= 0 || length < 4 || static_cast<uint32_t>(off) + static_cast<uint32_t>(length) > kPageSize) continue;
    const uint8_t* value = nullptr;
    uint32_t n = 0;
    try {
      if (reader.GetFDataPtr(column, page.data(), page.data() + off, static_cast<uint32_t>(length), value, n) != 0 ||
          value == nullptr)
        continue;
    } catch (const std::exception&) {
      continue;
    }
    kept.emplace_back(value, value + std::min<uint32_t>(n, 4096));
  }
  // The pointers lead into kept, which must stay unchanged until the classification is done.
  std::vector<std::pair<const uint8_t*, uint32_t>> values;
  for (const auto& v : kept) values.emplace_back(v.data(), static_cast<uint32_t>(v.size()));
  return ClassifyLargeValues(values);
}

// ---- Finder70 --------------------------------------------------------------------------

void Finder70::Votes::Add(uint8_t type, int32_t length, uint32_t order) {
  // first_seen belongs to the first vote and later breaks ties between places in Columns, so it
  // must be set before total grows.
  if (total == 0) first_seen = order;
  ++total;
  if (length > max_length) max_length = length;
  for (auto& t : by_type)
    if (t.first == type) {
      ++t.second;
      return;
    }
  by_type.emplace_back(type, 1);
}

// Gives 0 when nothing was voted for; Columns turns that into varchar for a variable column.
uint8_t Finder70::Votes::Winner() const {
  uint8_t best = 0;
  uint32_t n = 0;
  for (const auto& t : by_type)   // a tie goes to the type seen first
    if (t.second > n) {
      best = t.first;
      n = t.second;
    }
  return best;
}

// index_ holds positions in tables_, so the two must be emptied together.
void Finder70::Clear() {
  tables_.clear();
  index_.clear();
  order_ = 0;
}

// Finds a table's entry or makes one. The position is taken before the entry is appended, so it is
// the new entry's index; entries must not be moved or removed without updating index_.
Finder70::TableGuess& Finder70::Table(int32_t object_id) {
  const auto it = index_.find(object_id);
  if (it != index_.end()) return tables_[it->second];
  index_.emplace(object_id, tables_.size());
  tables_.emplace_back();
  tables_.back().object_id = object_id;
  return tables_.back();
}

// Collects evidence from one data page; no column is decided until Columns is called. A row that
// cannot be located makes the result kBadRecordOffset, but the page's other rows are still
// analysed.
WalkResult Finder70::DetectFields(const uint8_t* page) {
  D("Running Finder70::DetectFields()");
  const PageHeader h(page);
  const int32_t oid = h.object_id();
  if (oid < first_user_object_) {
    D("Data of system tables");
    return WalkResult::kOk;
  }
  const uint32_t M = h.min_len();
  const uint32_t C = h.slot_count();
  if (C == 0) return WalkResult::kNotThisTable;
  // Each record needs at least M bytes and a two-byte slot. With M = 20, 8096 / 22 allows 368
  // records, so a page claiming 369 is refused before its slots are walked.
  if (8096 / (M + 2) < C) {
    Logger::Get().error("  this block has more than max_recs records");
    return WalkResult::kNotThisTable;
  }
  WalkResult result = WalkResult::kOk;
  // The locator's state must not carry over from the previous page, as its answers depend on the
  // slots it has already passed.
  locator_.Reset();
  // Every row of a page belongs to the same table: it is looked up once. Rows are not
  // logged one by one (millions of lines for a large file); only those that fail are.
  TableGuess* table = nullptr;
  for (uint32_t s = 0; s < C; ++s) {
    int16_t length = 0;
    const int16_t off = LocateRecord(locator_, page, static_cast<uint16_t>(s), length);
    if (off <= 0 || length < 4 || static_cast<uint32_t>(off) + static_cast<uint32_t>(length) > kPageSize) {
      D("  record number", static_cast<long>(s));
      D("    invalid offset of record");
      result = WalkResult::kBadRecordOffset;
      continue;
    }
    const RowPlace place{h.file_id(), h.page_id(), static_cast<uint16_t>(s)};
    const uint8_t* row = page + off;
    // Rows that carry no columns are passed over before the table is made.
    if (!CarriesColumns(row, static_cast<uint32_t>(length))) continue;
    if (table == nullptr) table = &Table(oid);
    Analyse(*table, row, static_cast<uint32_t>(length), &place);
  }
  return result;
}

// Entry for a row the caller has already located. With a null place the row still votes, but it
// cannot be kept as a pointer row.
void Finder70::AnalyseRecord(int32_t object_id, const uint8_t* row, uint32_t L, const RowPlace* place) {
  if (row == nullptr || !CarriesColumns(row, L)) return;
  Analyse(Table(object_id), row, L, place);
}

void Finder70::Analyse(TableGuess& t, const uint8_t* row, uint32_t L, const RowPlace* place) {
  const uint16_t status = U16(row);
  const uint32_t F = U16(row + 2);
  ++t.rows;
  const uint32_t order = order_++;

  bool fixed_ok = true;
  // Bit 0x20 says the row has variable columns. A row without it, or with no room for the column
  // count, skips this part and counts for the fixed part only.
  if (F + 3 < L && (status & 0x20) != 0) {
    const uint32_t ncols = U16(row + F);
    // After the fixed part come the column count, a null bitmap of one bit per column, the count
    // of variable columns and their end offsets. With F = 20 and 5 columns the bitmap takes 1
    // byte, so q = 23; with V = 2 the data starts at 23 + 2 + 4 = 29.
    const uint32_t B = (ncols + 7) / 8;
    const uint32_t q = F + 2 + B;
    if (ncols == 0 || ncols > kMaxColumns || q + 2 > L) {
      fixed_ok = false;
    } else {
      const uint32_t V = U16(row + q);
      const uint32_t data_start = q + 2 + 2 * V;
      if (V > ncols || data_start > L) {
        fixed_ok = false;
      } else {
        uint32_t start = data_start;
        for (uint32_t i = 1; i <= V; ++i) {
          // The top bit of an end offset is a flag, not part of the position. Each value starts
          // where the one before it ended, so the ends must not decrease.
          const uint32_t end = U16(row + q + 2 * i) & 0x7FFF;
          if (end < start || end > L) {
            // A value pointing outside the row: the row's layout cannot be trusted.
            fixed_ok = false;
            break;
          }
          // The variable columns are taken as the last V bits of the bitmap: with 5 columns and V
          // = 2, the values use bits 3 and 4.
          const uint32_t e = i + ncols - V - 1;
          const bool null = (row[F + 2 + e / 8] >> (e % 8)) & 1;
          if (!null) {
            const uint32_t n = end - start;
            // Empty values count for the length only; a 16-byte value that fails the
            // text pointer test is not recorded at all.
            const uint8_t type = n == 0 ? 0xFF : ClassifyVariable(row + start, n, page_count_);
            if (type != 0) {
              if (t.variable.size() < i) t.variable.resize(i);
              Votes& v = t.variable[i - 1];
              if (type == 0xFF) {
                if (v.total == 0) v.first_seen = order;
              } else {
                v.Add(type, static_cast<int32_t>(n), order);
                // The first few rows with a text pointer are remembered, so that the value behind
                // it can be fetched later through PointerRows.
                if (type == DT_TEXT && place != nullptr && v.pointer_row_count < kPointerRows)
                  v.pointer_rows[v.pointer_row_count++] = *place;
              }
            }
          } else if (t.variable.size() < i) {
            t.variable.resize(i);
          }
          start = end;
        }
      }
    }
  }
  // A row whose variable part does not add up leaves no trace in the fixed-part counts or the
  // sample.
  if (!fixed_ok) return;
  if (F > t.fixed_end) t.fixed_end = F;
  // The three arrays grow together: ends needs an element for F itself, the other two one for each
  // byte before it. Existing counts are kept.
  if (t.ends.size() <= F) {
    t.ends.resize(F + 1, 0);
    t.printable.resize(F, 0);
    t.wide.resize(F, 0);
  }
  // How many rows reach each offset follows from where their fixed parts end.
  ++t.ends[F];
  uint32_t* printable = t.printable.data();
  uint32_t* wide = t.wide.data();
  uint32_t b = kRecordHeader;
  for (; b + 1 < F; ++b) {
    const uint32_t p = kPrintable[row[b]];
    printable[b] += p;
    wide[b] += p & static_cast<uint32_t>(row[b + 1] == 0);
  }
  // The last byte of the fixed part has no following byte to pair with, so it counts for
  // single-byte text only.
  if (b < F) printable[b] += kPrintable[row[b]];
  // The fixed parts of the first rows are kept for the cutting at the end, when the
  // text runs of the table are known.
  if (t.sample_rows < kSampleRows) {
    // A sample entry is a two-byte length, low byte first, and then the row from its first byte.
    // Keeping the header makes offsets in the sample equal to offsets in the record. Columns reads
    // this same layout.
    t.sample.push_back(static_cast<uint8_t>(F));
    t.sample.push_back(static_cast<uint8_t>(F >> 8));
    t.sample.insert(t.sample.end(), row, row + F);
    ++t.sample_rows;
  }
}

// n counts variable columns from 1, so it is the column's negative offset from Columns with the
// sign removed. An unknown table or column gives an empty list.
std::vector<RowPlace> Finder70::PointerRows(int32_t object_id, int n) const {
  const auto it = index_.find(object_id);
  if (it == index_.end() || n < 1) return {};
  const TableGuess& t = tables_[it->second];
  if (static_cast<size_t>(n) > t.variable.size()) return {};
  const Votes& v = t.variable[static_cast<size_t>(n) - 1];
  return std::vector<RowPlace>(v.pointer_rows, v.pointer_rows + v.pointer_row_count);
}

// Turns the votes into columns that do not overlap: fixed ones sorted by offset, then variable
// ones at offsets -1, -2 and so on. The work is repeated on each call and changes nothing in the
// finder. A table not met gives an empty list.
std::vector<DetectedColumn> Finder70::Columns(int32_t object_id) const {
  std::vector<DetectedColumn> cols;
  const auto it = index_.find(object_id);
  if (it == index_.end()) return cols;
  const TableGuess& t = tables_[it->second];
  // Fixed places: text runs, then the places most rows agree on, none overlapping
  // another; every byte range left over becomes a binary column of its length.
  std::vector<uint8_t> taken(t.fixed_end, 0);
  std::vector<DetectedColumn> fixed;
  // Rows whose fixed part reaches each offset.
  std::vector<uint32_t> reach(t.printable.size(), 0);
  {
    // Summing from the far end turns row ends into reach. With 3 rows ending at 8 and 2 at 12,
    // offset 7 is reached by 5 rows and offset 8 by 2.
    uint32_t beyond = 0;
    for (size_t b = t.ends.size(); b-- > 1;) {
      beyond += t.ends[b];
      if (b - 1 < reach.size()) reach[b - 1] = beyond;
    }
  }
  // Text first: runs of places that most rows fill with text (Unicode pairs, then single
  // bytes), as one column each.
  auto mostly = [&](const std::vector<uint32_t>& counts, uint32_t b) {
    // At least three quarters of the rows reaching the byte, in whole numbers: of 10 rows, 8 are
    // enough and 7 are not. Counting only rows that reach it keeps short rows from outvoting a
    // later column.
    return b < counts.size() && reach[b] > 0 && counts[b] * 4 >= reach[b] * 3;
  };
  // Moves by pairs within a run but by single bytes between runs, so a Unicode column may begin at
  // an odd offset. Two pairs are the least that makes a column.
  for (uint32_t b = kRecordHeader; b + 1 < t.fixed_end;) {
    uint32_t e = b;
    while (e + 1 < t.fixed_end && !taken[e] && mostly(t.wide, e) && e - b < 8000) e += 2;
    if (e - b >= 4) {
      for (uint32_t k = b; k < e; ++k) taken[k] = 1;
      fixed.push_back({static_cast<int16_t>(b), static_cast<int32_t>(e - b), DT_NCHAR});
      b = e;
    } else {
      ++b;
    }
  }
  // Four bytes are enough here, against six in CharAt, since the evidence comes from many rows and
  // not from one.
  for (uint32_t b = kRecordHeader; b < t.fixed_end;) {
    uint32_t e = b;
    while (e < t.fixed_end && !taken[e] && mostly(t.printable, e) && e - b < 8000) ++e;
    if (e - b >= 4) {
      for (uint32_t k = b; k < e; ++k) taken[k] = 1;
      fixed.push_back({static_cast<int16_t>(b), static_cast<int32_t>(e - b), DT_CHAR});
      b = e;
    } else {
      ++b;
    }
  }
  // The sampled rows cut by the recognizers around the text runs; each place counts the
  // rows that show it.
  struct Candidate {
    uint32_t offset, length, total, first_seen;
    uint8_t type;
  };
  // Keyed by offset in the high half and length in the low half, so places of different length at
  // one offset compete as separate candidates. Both fit in 16 bits because F does.
  std::unordered_map<uint32_t, Votes> votes;
  {
    std::vector<std::pair<uint32_t, uint32_t>> open;
    for (uint32_t b = kRecordHeader; b < t.fixed_end;) {
      if (taken[b]) {
        ++b;
        continue;
      }
      uint32_t e = b;
      while (e < t.fixed_end && !taken[e]) ++e;
      open.emplace_back(b, e);
      b = e;
    }
    std::vector<std::pair<uint32_t, uint32_t>> clipped;
    std::vector<DetectedColumn> places;
    uint32_t order = 0;
    for (size_t at = 0; at + 2 <= t.sample.size();) {
      const uint32_t F = t.sample[at] | (uint32_t(t.sample[at + 1]) << 8);
      const uint8_t* row = t.sample.data() + at + 2;
      at += 2 + F;
      if (at > t.sample.size()) break;
      clipped.clear();
      // Ranges are cut to the row's own fixed part: 10..40 becomes 10..30 in a row with F = 30,
      // and a range that starts at or past F is dropped.
      for (const auto& r : open)
        if (r.first < F) clipped.emplace_back(r.first, std::min(r.second, F));
      ClassifyFixedRanges(row, clipped.data(), clipped.size(), places);
      for (const DetectedColumn& c : places) {
        const uint32_t key = (static_cast<uint32_t>(static_cast<uint16_t>(c.offset)) << 16) | static_cast<uint32_t>(c.length);
        votes[key].Add(c.type, c.length, order);
      }
      ++order;
    }
  }
  std::vector<Candidate> cands;
  cands.reserve(votes.size());
  for (const auto& kv : votes)
    cands.push_back({kv.first >> 16, kv.first & 0xFFFF, kv.second.total, kv.second.first_seen, kv.second.Winner()});
  // The map's iteration order is unspecified, so the sort must settle every tie. One row cannot
  // show two places at the same offset, hence equal votes, first row and offset do not occur
  // together.
  std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
    if (a.total != b.total) return a.total > b.total;
    if (a.first_seen != b.first_seen) return a.first_seen < b.first_seen;
    return a.offset < b.offset;
  });
  // The best supported place takes its bytes first, and any later one that touches them is
  // dropped. If 4..8 has 300 votes and 4..12 has 40, the second is lost and 8..12 goes to another
  // candidate or to the binary fill below.
  for (const Candidate& c : cands) {
    if (c.offset < kRecordHeader || c.offset + c.length > t.fixed_end || c.length == 0) continue;
    bool free = true;
    for (uint32_t b = c.offset; b < c.offset + c.length && free; ++b) free = taken[b] == 0;
    if (!free) continue;
    for (uint32_t b = c.offset; b < c.offset + c.length; ++b) taken[b] = 1;
    fixed.push_back({static_cast<int16_t>(c.offset), static_cast<int32_t>(c.length), c.type});
  }
  for (uint32_t b = kRecordHeader; b < t.fixed_end;) {
    if (taken[b]) {
      ++b;
      continue;
    }
    uint32_t e = b;
    while (e < t.fixed_end && !taken[e] && e - b < static_cast<uint32_t>(kMaxDeclaredLength)) ++e;
    fixed.push_back({static_cast<int16_t>(b), static_cast<int32_t>(e - b), DT_BINARY});
    b = e;
  }
  std::sort(fixed.begin(), fixed.end(), [](const DetectedColumn& a, const DetectedColumn& b) { return a.offset < b.offset; });
  cols = fixed;
  for (size_t i = 0; i < t.variable.size(); ++i) {
    const Votes& v = t.variable[i];
    uint8_t type = v.Winner();
    int32_t length = v.max_length;
    if (type == 0) type = DT_VARCHAR;   // only empty or NULL values seen
    if (type == DT_TEXT) {
      // A text pointer is 16 bytes in every row; other values make the column binary.
      bool all = true;
      // One value of another kind is enough: many pointers and a single 40-byte binary value give
      // varbinary of length 40.
      for (const auto& o : v.by_type) all = all && o.first == DT_TEXT;
      if (!all) type = DT_VARBINARY;
    }
    if (type == DT_TEXT) length = 16;
    // The longest value may come from a vote of another type and be odd, while nvarchar lengths
    // are in bytes and must be even. The limits below then keep the length between one character
    // and 8000 bytes.
    if (type == DT_NVARCHAR && length % 2 != 0) ++length;
    if (length < (type == DT_NVARCHAR ? 2 : 1)) length = type == DT_NVARCHAR ? 2 : 1;
    if (length > kMaxDeclaredLength) length = kMaxDeclaredLength;
    cols.push_back({static_cast<int16_t>(-static_cast<int32_t>(i + 1)), length, type});
  }
  return cols;
}

namespace {

void PutU16(uint8_t* row, size_t off, uint16_t v) {
  row[off] = static_cast<uint8_t>(v);
  row[off + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* row, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) row[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Types that carry no precision of their own, such as the character and binary ones, give 0.
uint8_t PrecisionOf(uint8_t type) {
  switch (type) {
    case DT_FLOAT: return 53;
    case DT_REAL: return 24;
    case DT_DATETIME: return 23;
    case DT_SMALLDATETIME: return 16;
    case DT_INT: return 10;
    case DT_SMALLINT: return 5;
    case DT_TINYINT: return 3;
    default: return 0;
  }
}

}  // namespace

// Writes the detected tables as catalog rows, so they can be used like rows read from a real
// catalog. A null `only` takes all tables. An object already listed keeps its entry, but its
// detected fields are appended all the same. The result counts the tables given fields.
int Finder70::BuildTables(int version, std::vector<SysobjInfo_70>& objects, std::vector<FieldInfo_70>& fields,
                          const std::unordered_set<int32_t>* only) {
  int made = 0;
  for (const TableGuess& t : tables_) {
    if (only && !only->count(t.object_id)) continue;
    const std::vector<DetectedColumn> cols = Columns(t.object_id);
    if (cols.empty()) continue;
    bool listed = false;
    for (const auto& o : objects) listed = listed || o.id() == t.object_id;
    if (!listed) {
      SysobjInfo_70 o;
      // The made-up row begins like a stored record: the status word, then at byte 2 the offset
      // where the fixed part ends.
      PutU16(o.row, 0, 0x30);
      PutU16(o.row, 2, 42);
      PutU32(o.row, 4, static_cast<uint32_t>(t.object_id));
      o.row[8] = 'U';
      o.row[9] = ' ';
      char name[32];
      std::snprintf(name, sizeof name, "table_%d", static_cast<int>(objects.size()));
      o.name = name;
      o.field_count = static_cast<int32_t>(cols.size());
      o.valid = 1;
      objects.push_back(std::move(o));
    }
    int16_t colid = 0;
    for (const DetectedColumn& c : cols) {
      FieldInfo_70 f;
      f.row.assign(46, 0);
      PutU16(f.row.data(), 0, 0x30);
      // The buffer has 46 bytes for either version; only the stated end of the fixed part differs.
      PutU16(f.row.data(), 2, version == SV_70 ? 38 : 46);
      PutU32(f.row.data(), 4, static_cast<uint32_t>(t.object_id));
      f.row[8] = c.type;
      PutU16(f.row.data(), 10, c.type);
      PutU16(f.row.data(), 12, static_cast<uint16_t>(c.length));
      f.row[14] = PrecisionOf(c.type);
      f.row[15] = c.type == DT_DATETIME ? 3 : 0;
      // Column ids start at 1 and follow the order of Columns: fixed columns by offset, then the
      // variable ones.
      ++colid;
      PutU16(f.row.data(), 16, static_cast<uint16_t>(colid));
      // A variable column's negative offset is stored in two's complement, so -1 becomes 0xFFFF.
      PutU16(f.row.data(), 18, static_cast<uint16_t>(c.offset));
      char name[32];
      std::snprintf(name, sizeof name, "field_%d", static_cast<int>(colid));
      f.name = name;
      f.detected = 1;
      f.valid = 1;
      fields.push_back(std::move(f));
    }
    ++made;
  }
  return made;
}
