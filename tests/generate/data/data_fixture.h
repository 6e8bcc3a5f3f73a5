// A reader whose pages, rows and values the test controls, and a recovery run around it
// writing into a scratch folder.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/LibraryState.h"
#include "export/RowSink.h"
#include "format/PageFormat.h"
#include "generate/DataScripts.h"
#include "generate/ExportRows.h"
#include "generate/GeneratorContext.h"
#include "reader/MDFParser.h"
#include "recovery/MDFRecover.h"
#include "tsql/ValueText.h"
#include "tests/testkit/ColumnPlaces.h"

namespace datatest {

struct FakeRow {
  int32_t id = 0;             // written into the row's first four bytes
  int16_t del = 0;            // the listing's deleted marker
  int32_t offset = -1;        // -1: placed by the fake
  int16_t length = 16;
};

struct FakePage {
  int32_t object_id = 0;
  std::vector<FakeRow> rows;
  int list_result = 0;        // answer of AllocTableLines
  bool read_fails = false;
  int check = PAGE_CHECK_SOUND;   // the page's own check as the reader found it
};

// The bytes of one value of the row with the given id, as the reader would locate them:
// the answer of GetFDataPtr (0: located), `null` for a value the row does not hold.
using ValueFn = std::function<int(const Syscolumn&, int32_t row_id, std::string& bytes, bool& null)>;

// Little-endian bytes of an int value.
inline std::string IntBytes(int32_t v) {
  std::string b(4, '\0');
  std::memcpy(&b[0], &v, 4);
  return b;
}
// UTF-16LE bytes of a text.
inline std::string Utf16Bytes(const std::u16string& text) {
  std::string b;
  for (char16_t u : text) {
    b += static_cast<char>(u & 0xFF);
    b += static_cast<char>(u >> 8);
  }
  return b;
}

class FakeReader : public MDFParser {
 public:
  std::vector<FakePage> pages;
  ValueFn values;
  int locate_calls = 0;
  uint32_t last_row_length = 0;
  int32_t last_row_offset = 0;
  // Every value in one buffer, overwritten by the next value located, as a reader's
  // buffer of large values is (false: one buffer per column).
  bool shared_buffer = false;

  void Init(int, int64_t, int) override {}
  void Clear() override {}
  int Prepare(ProgressCallback, int, int) override { return 0; }
  AssemblyResult AllocSystemTables(SystemTables&) override { return AssemblyResult::kOk; }
  int GetTableRows(int32_t, std::vector<RecInfo>&) override { return -1234; }
  bool IsKnownType(int) override { return true; }
  std::string TypeName(int) override { return std::string(); }
  void RemapFileNames(const std::map<std::string, std::string>&) override {}

  size_t LineCount() const override { return pages.size(); }
  bool GetLine(size_t index, LinesData& out) const override {
    if (index >= pages.size()) return false;
    out.object_id = pages[index].object_id;
    out.page = static_cast<int32_t>(index + 100);
    out.slot_count = static_cast<uint16_t>(pages[index].rows.size());
    return true;
  }
  static int32_t PlacedOffset(size_t k) { return static_cast<int32_t>(96 + 32 * (k % 200)); }
  PageRead ReadPageByNumber(uint32_t n, uint8_t* buf) override {
    if (n < 100 || n - 100 >= pages.size()) return PageRead::kUnreadable;
    const FakePage& p = pages[n - 100];
    if (p.read_fails) return PageRead::kUnreadable;
    last_page_check = p.check;
    std::memset(buf, 0, 8192);
    for (size_t k = 0; k < p.rows.size(); ++k) {
      int32_t off = p.rows[k].offset >= 0 ? p.rows[k].offset : PlacedOffset(k);
      if (off < 0 || off + 4 > 8192) continue;
      std::memcpy(buf + off, &p.rows[k].id, 4);
    }
    return PageRead::kRead;
  }
  int AllocTableLines(uint32_t line, const uint8_t*, std::vector<RecInfo>& rows) override {
    rows.clear();
    if (line >= pages.size()) return 0;
    const FakePage& p = pages[line];
    for (size_t k = 0; k < p.rows.size(); ++k) {
      RecInfo ri;
      ri.page = line + 100;
      ri.line = line;
      ri.offset = p.rows[k].offset >= 0 ? p.rows[k].offset : PlacedOffset(k);
      ri.length = p.rows[k].length;
      ri.Del_flag = p.rows[k].del;
      rows.push_back(ri);
    }
    return p.list_result;
  }
  // The values are located in buffers of the fake, outside the row, as large values are:
  // the generator must keep what it uses after locating the next one.
  int GetFDataPtr(const Syscolumn& c, const uint8_t* page, const uint8_t* row, uint32_t len,
                  const uint8_t*& value, uint32_t& length) override {
    ++locate_calls;
    last_row_length = len;
    last_row_offset = static_cast<int32_t>(row - page);
    int32_t id = 0;
    if (len >= 4) std::memcpy(&id, row, 4);
    std::string& bytes = held_[shared_buffer ? 0 : c.colid];
    bytes.clear();
    bool null = false;
    const int r = values ? values(c, id, bytes, null) : DefaultValue(c, id, bytes, null);
    value = null ? nullptr : reinterpret_cast<const uint8_t*>(bytes.data());
    length = null ? 0 : static_cast<uint32_t>(bytes.size());
    return r;
  }

  // ints: id * 10 + colid; varchar: "v<id>"; varbinary: the byte 0a; others NULL.
  static int DefaultValue(const Syscolumn& c, int32_t id, std::string& bytes, bool& null) {
    switch (c.xtype) {
      case vtext::XT_INT: bytes = IntBytes(id * 10 + c.colid); return 0;
      case vtext::XT_VARCHAR: bytes = "v" + std::to_string(id); return 0;
      case vtext::XT_VARBINARY: bytes = "\x0a"; return 0;
      default: null = true; return 0;
    }
  }

 private:
  std::map<int, std::string> held_;   // one buffer per column id
};

// Catalog builders.
inline void AddTable(SystemTables& t, int32_t id, const std::string& name, int kind = OK_TABLE) {
  Sysobject o;
  o.id = id;
  o.kind = kind;
  o.name = name;
  t.objects.push_back(o);
}
inline Syscolumn& AddColumn(SystemTables& t, int32_t table, const std::string& name, int16_t colid,
                            uint8_t xtype, ColumnPlace place = Fix(4), int16_t colstat = 0,
                            uint8_t ident = 0) {
  Syscolumn c;
  c.id = table;
  c.name = name;
  c.colid = colid;
  c.xtype = xtype;
  c.xusertype = xtype;
  c.place = place;
  c.colstat = colstat;
  c.ident_flag = ident;
  t.columns.push_back(c);
  for (Sysobject& o : t.objects)
    if (o.id == table) ++o.fld_qnt;
  return t.columns.back();
}
inline FakePage Page(int32_t object, int first_id, int count) {
  FakePage p;
  p.object_id = object;
  for (int i = 0; i < count; ++i) {
    FakeRow r;
    r.id = first_id + i;
    p.rows.push_back(r);
  }
  return p;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A UTF-16LE script as text: the mark dropped, units below 0x100 as bytes, others "?".
inline std::string ReadScript(const std::string& path) {
  std::string b = ReadBytes(path);
  size_t i = (b.size() >= 2 && b[0] == '\xFF' && b[1] == '\xFE') ? 2 : 0;
  std::string out;
  for (; i + 1 < b.size(); i += 2) out += b[i + 1] == 0 ? b[i] : '?';
  return out;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline size_t CountOf(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// A recovery run over the fake reader, writing into a fresh folder.
class DataRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tlx_data_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    reader_ = new FakeReader;
    run_.reader = reader_;  // the run owns it
    run_.version = SV_2000;
    run_.MaxLines = 500;
    run_.counters.Reset();
    run_.folder_as_given = folder_;
    run_.stage_total = 7;
    run_.stage_counter = 1;
    tlx::SetStopFlagPointer(nullptr);
  }
  void TearDown() override {
    tlx::SetStopFlagPointer(nullptr);
    run_.out.CloseAll();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // Opens schema.sql as the run does, generates, and closes the files.
  // With a sink, the exports are fed beside the scripts.
  int Generate(bool not_unicode = false, exportdb::RowSink* sink = nullptr) {
    run_.out.BeginRun(folder_, not_unicode);
    if (run_.reader) run_.reader->NotUnicode = not_unicode;
    EXPECT_EQ(run_.out.OpenSQL(folder_, 0), 0);
    GeneratorContext context = run_.Generators();
    context.sink = sink;
    int r = GenerateData_70(context, 0, 100);
    run_.out.CloseSQL(run_.out.dest_cnt);
    run_.out.CloseRunFiles();
    return r;
  }
  // The rows into the sink alone, no script written.
  int ExportOnly(exportdb::RowSink& sink) {
    GeneratorContext context = run_.Generators();
    context.sink = &sink;
    return datascripts::ExportRowsOnly(context, 0, 100);
  }
  std::string File(const std::string& name) const { return folder_ + "/" + name; }
  std::string Script(const std::string& name) const { return ReadScript(File(name)); }

  MDFRecover run_;
  FakeReader* reader_ = nullptr;
  std::string folder_;
};

}  // namespace datatest
