/*
 * Brings stored rows and peer dump fields to the same tagged text, so that two sources can be
 * compared as strings. Open has to succeed first: it picks the reader by version and fills the
 * catalog that FindTable and Columns search. Read then walks the reader's row list, renders each
 * value and passes it through Comparable. PeerComparable gives dump fields the same tags by type
 * number. The lookups return pointers into the tables member, which last only while its contents
 * stay unchanged.
 */
#include "tests/testkit/CorpusRows.h"


#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "rows/FieldValue2005.h"
#include "rows/FieldValue70.h"
#include "generate/FieldValueText.h"
#include "format/PageFormat.h"
#include "format/VersionDetect.h"
#include "platform/Platform.h"
#include "tests/testkit/ScriptValues.h"

namespace corpus_rows {

namespace {

using scriptvalues::DateKey;
using scriptvalues::Lower;
using scriptvalues::Utf8;

// "dd/mm/yyyy hh:mm:ss[.mmm]" as the renderer writes dates.
std::string RenderedDate(const std::string& text) {
  int d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0, ms = 0;
  // The seventh number is optional. '05/03/2001 10:20:30' gives n = 6, so ms counts as 0 and the
  // key is built from year 2001, month 3, day 5; fewer than six numbers mark the text as
  // unreadable.
  const int n = std::sscanf(text.c_str(), "'%d/%d/%d %d:%d:%d.%d'", &d, &mo, &y, &h, &mi, &s, &ms);
  if (n < 6) return "?:date " + text;
  return DateKey(y, mo, d, h, mi, s, n == 7 ? ms : 0);
}

}  // namespace

std::string CorpusPath(const std::string& kind, const std::string& name) {
  return std::string(TLX_CORPUS_DIR) + "/" + kind + "/" + name;
}

std::string Comparable(int xtype, unsigned code_page, const std::string& narrow, const std::u16string& wide) {
  std::string text = wide.empty() ? Utf8(plat::CodePageToWide(narrow, code_page)) : Utf8(wide);
  // Only quoted text of the two date types goes to the date parser; an unquoted NULL falls through
  // to ValueOf.
  if ((xtype == 58 || xtype == 61) && !text.empty() && text[0] == '\'') return RenderedDate(text);
  return scriptvalues::ValueOf(text);
}

Database::~Database() {
  // Init handed fd_ to the reader, so the reader goes first, while the descriptor is still open.
  reader.reset();
  if (fd_ >= 0) plat::CloseFile(fd_);
}

bool Database::Open(const std::string& path) {
  fd_ = plat::OpenFile(path, plat::kOpenRead);
  if (fd_ < 0) return false;
  const int64_t size = plat::SeekFile(fd_, 0, 2);
  uint8_t header[8] = {};
  // A file shorter than eight bytes ends here. fd_ stays set on this and the later failures, and
  // the destructor closes it.
  if (plat::ReadFullAt(fd_, header, sizeof header, 0) != static_cast<int64_t>(sizeof header)) return false;
  int32_t plus = 0;
  DetectPlusSize(fd_, header, plus);
  version = DetectServerVersion(fd_, size, header, plus).version;
  reader.reset(CreateParser(version));
  if (!reader) return false;
  reader->plus_size = static_cast<uint16_t>(plus);
  reader->Init(fd_, size, version);
  // Both results are stored, not judged: Open returns true even when these steps report trouble,
  // so callers must look at prepare_result and alloc_result themselves.
  prepare_result = reader->Prepare(nullptr, 0, 1);
  alloc_result = reader->AllocSystemTables(tables);
  return true;
}

const Sysobject* Database::FindTable(const std::string& name) const {
  for (const auto& o : tables.objects)
    if (o.kind == OK_TABLE && Lower(o.name) == Lower(name)) return &o;
  return nullptr;
}

std::vector<const Syscolumn*> Database::Columns(int32_t table_id) const {
  std::vector<const Syscolumn*> out;
  for (const auto& c : tables.columns)
    if (c.id == table_id) out.push_back(&c);
  // The sort is stable, so entries with an equal colid keep their catalog order.
  std::stable_sort(out.begin(), out.end(), [](const Syscolumn* a, const Syscolumn* b) { return a->colid < b->colid; });
  return out;
}

TableRows Database::Read(const std::string& table, long* damaged) {
  TableRows out;
  if (damaged) *damaged = 0;
  const Sysobject* t = FindTable(table);
  if (t == nullptr) return out;
  std::vector<const Syscolumn*> cols;
  for (const Syscolumn* c : Columns(t->id)) {
    if (IsLargeObjectType(c->xtype)) continue;
    cols.push_back(c);
    out.columns.push_back(Lower(c->name));
    out.xtypes.push_back(c->xtype);
    out.lengths.push_back(c->length);
    out.placed.push_back(c->null_bit > 0);
  }
  std::vector<RecInfo> rows;
  reader->GetTableRows(t->id, rows);
  std::vector<uint8_t> page(kPageSize);
  // Stands for no page loaded yet. Neighbouring rows on one page share a single read.
  uint32_t loaded = UINT32_MAX;
  std::string text;
  std::u16string wide;
  for (const RecInfo& ri : rows) {
    if (ri.Del_flag != 0) continue;
    if (ri.page != loaded) {
      if (reader->ReadPageByNumber(ri.page, page.data()) != PageRead::kRead) continue;
      loaded = ri.page;
    }
    // A listed row must lie wholly inside the page buffer; otherwise it is skipped and not counted
    // as damaged.
    if (ri.offset <= 0 || ri.length <= 0 || static_cast<uint32_t>(ri.offset) + static_cast<uint16_t>(ri.length) > kPageSize)
      continue;
    const uint8_t* row = page.data() + ri.offset;
    const uint32_t len = static_cast<uint16_t>(ri.length);
    Row values;
    for (const Syscolumn* c : cols) {
      // Through the reader, as the data scripts ask for values.
      const uint8_t* v = nullptr;
      uint32_t n = 0;
      const int located = reader->GetFDataPtr(*c, page.data(), row, len, v, n);
      const int r = RenderFieldText(*reader, version, *c, page.data(), row, len, text, wide);
      // Counts values, not rows: a row with two unreadable columns adds 2. The result of
      // GetFDataPtr only goes into the text of a damaged value.
      if (r != 0 && damaged) ++*damaged;
      values.push_back(r == 0 ? Comparable(c->xtype, static_cast<unsigned>(c->code_page), text, wide)
                              : "?:damaged " + std::to_string(located) + " " + text);
    }
    out.rows.push_back(std::move(values));
  }
  return out;
}

}  // namespace corpus_rows

namespace corpus_rows {

std::vector<PeerTable> ReadPeer(const std::string& file_name) {
  return peerdump::ReadPeer(std::string(TLX_CORPUS_DIR) + "/peer", file_name);
}

std::string PeerComparable(int xtype, int length, const std::string& f) {
  // Tested before the type, so a NULL is comparable even for types whose other values give an
  // empty string.
  if (f == "\\N") return "NULL";
  switch (xtype) {
    case 48: case 52: case 56: case 127: case 59: case 62: case 60: case 122: case 106: case 108: case 104:
      return scriptvalues::NumberKey(f);
    case 167: case 175: case 231: case 239:
      return "s:" + f;
    case 61:
      return "d:" + f;
    case 58:
      // Type 58 comes without milliseconds, so zeros are added to match the date form used
      // elsewhere.
      return "d:" + f + ".000";
    case 36: {
      std::string g = "s:";
      for (char c : f) g += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return g;
    }
    case 165: case 173:
      return "x:" + f;
    default:
      (void)length;
      return "";
  }
}

}  // namespace corpus_rows
