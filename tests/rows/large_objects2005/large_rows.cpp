/*
 * Turns a table's undeleted rows into comparable strings, so that tests can set them against other
 * readings of the same file. The chosen columns fix one order, shared by the names, types,
 * lengths, placed flags and the values of each row, so a single index serves them all. Rows come
 * as locations, and their bytes are taken from a one-page buffer.
 */
#include "generate/FieldValueText.h"
#include "tests/rows/large_objects2005/large_rows.h"

#include "rows/FieldValue70.h"
#include "format/PageFormat.h"
#include "tests/testkit/ScriptValues.h"

namespace large_rows {

bool IsLargeColumn(const Syscolumn& c) { return IsLargeObjectType(c.xtype) || c.length == -1; }

corpus_rows::TableRows ReadWithLarge(corpus_rows::Database& db, const std::string& table,
                                     const std::vector<std::string>& keys, long* damaged) {
  corpus_rows::TableRows out;
  // Reset before the lookup, so an unknown table gives no rows and a count of 0.
  if (damaged) *damaged = 0;
  const Sysobject* t = db.FindTable(table);
  if (t == nullptr) return out;
  std::vector<const Syscolumn*> cols;
  const std::vector<const Syscolumn*> all = db.Columns(t->id);
  for (const std::string& k : keys)
    for (const Syscolumn* c : all)
      if (scriptvalues::Lower(c->name) == k) cols.push_back(c);
  // A large column also named in `keys` appears twice.
  for (const Syscolumn* c : all)
    if (IsLargeColumn(*c)) cols.push_back(c);
  for (const Syscolumn* c : cols) {
    out.columns.push_back(scriptvalues::Lower(c->name));
    out.xtypes.push_back(c->xtype);
    out.lengths.push_back(c->length);
    out.placed.push_back(c->null_bit > 0);
  }
  std::vector<RecInfo> rows;
  db.reader->GetTableRows(t->id, rows);
  std::vector<uint8_t> page(kPageSize);
  // No page is loaded yet; consecutive rows of one page then share a single read.
  uint32_t loaded = UINT32_MAX;
  std::string text;
  std::u16string wide;
  for (const RecInfo& ri : rows) {
    if (ri.Del_flag != 0) continue;
    if (ri.page != loaded) {
      if (db.reader->ReadPageByNumber(ri.page, page.data()) != PageRead::kRead) continue;
      loaded = ri.page;
    }
    // A row must end within its page: with 8192 bytes, offset 8000 and length 200 end at 8200 and
    // the row is skipped, uncounted in `damaged`.
    if (ri.offset <= 0 || ri.length <= 0 ||
        static_cast<uint32_t>(ri.offset) + static_cast<uint16_t>(ri.length) > kPageSize)
      continue;
    const uint8_t* row = page.data() + ri.offset;
    const uint32_t len = static_cast<uint16_t>(ri.length);
    corpus_rows::Row values;
    for (const Syscolumn* c : cols) {
      const uint8_t* v = nullptr;
      uint32_t n = 0;
      // The location result only labels a damaged value; the rendering result decides whether it
      // is one.
      const int located = db.reader->GetFDataPtr(*c, page.data(), row, len, v, n);
      const int r = RenderFieldText(*db.reader, db.version, *c, page.data(), row, len, text, wide);
      if (r != 0 && damaged) ++*damaged;
      values.push_back(r == 0 ? corpus_rows::Comparable(c->xtype, static_cast<unsigned>(c->code_page), text, wide)
                              : "?:damaged " + std::to_string(located) + " " + text);
    }
    out.rows.push_back(std::move(values));
  }
  return out;
}

}  // namespace large_rows
