// A hand-made catalog with its source-text pages, a script folder, and a generator
// driven over them; the scripts are read back as text.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generate/SchemaScripts.h"
#include "tests/output/output_fixture.h"

namespace schematest {

class Fixture {
 public:
  explicit Fixture(int version = SV_2000) : version(version) {}
  ~Fixture() { out.CloseAll(); }

  int version;
  SystemTables tables;
  ScriptOutput out;
  RecoveryCounters counters;
  outtest::ScratchFolder folder;
  std::map<uint32_t, std::vector<uint8_t>> pages;
  std::vector<int> stages;               // stage text ids announced, in order
  std::vector<std::pair<size_t, size_t>> progress;
  int stop_at_call = -1;                 // the stop hook answers true from this call on
  int stop_calls = 0;

  Sysobject& Object(int32_t id, int kind, const std::string& name, int32_t parent = 0) {
    Sysobject o;
    o.id = id;
    o.kind = kind;
    o.name = name;
    o.parent_obj = parent;
    tables.objects.push_back(o);
    return tables.objects.back();
  }

  Syscolumn& Column(int32_t table, int16_t colid, const std::string& name, uint8_t xtype, int16_t length,
                    bool not_null = false) {
    Syscolumn c;
    c.id = table;
    c.colid = colid;
    c.name = name;
    c.xtype = xtype;
    c.xusertype = xtype;
    c.length = length;
    c.typestat = not_null ? 1 : 0;
    tables.columns.push_back(c);
    return tables.columns.back();
  }

  // One source-text piece on a page of its own (UTF-16 unless narrow).
  void Text(int32_t id, int16_t number, int16_t seq, const std::string& text, bool narrow = false) {
    const uint32_t page = 100 + static_cast<uint32_t>(pages.size());
    std::vector<uint8_t> bytes(8192, 0xEE);
    size_t size = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (narrow) {
        bytes[96 + i] = static_cast<uint8_t>(text[i]);
        size = i + 1;
      } else {
        bytes[96 + 2 * i] = static_cast<uint8_t>(text[i]);
        bytes[96 + 2 * i + 1] = 0;
        size = 2 * i + 2;
      }
    }
    pages[page] = bytes;
    Syscomment s;
    s.id = id;
    s.number = number;
    s.colid = seq;
    s.page = static_cast<int32_t>(page);
    s.offset = 96;
    s.length = static_cast<int32_t>(size);
    tables.comments.push_back(s);
  }

  Sysindex& Index(int32_t table, const std::string& name, int32_t status, std::vector<int> colids,
                  uint8_t fill = 0) {
    Sysindex ix;
    ix.id = table;
    ix.name = name;
    ix.status = status;
    ix.fill_factor = fill;
    ix.keycnt = static_cast<int16_t>(colids.size());
    for (int c : colids) {
      IndexKey k;
      k.colid = c;
      ix.keys.push_back(k);
    }
    tables.indexes.push_back(ix);
    return tables.indexes.back();
  }

  schema::Hooks Hooks() {
    schema::Hooks h;
    h.type_name = [this](int id) -> std::string {
      for (const auto& t : tables.types)
        if (static_cast<uint16_t>(t.xusertype) == id) return t.name;
      const char* n = BuiltinTypeName(id);
      return n ? n : "";
    };
    h.read_page = [this](uint32_t page, uint8_t* buffer) {
      auto it = pages.find(page);
      if (it == pages.end()) return PageRead::kUnreadable;
      std::memcpy(buffer, it->second.data(), 8192);
      return PageRead::kRead;
    };
    h.stop = [this] { return stop_at_call >= 0 && stop_calls++ >= stop_at_call; };
    h.announce = [this](int id) { stages.push_back(id); };
    h.progress = [this](size_t i, size_t n) { progress.emplace_back(i, n); };
    return h;
  }

  // Opens schema.sql and the side files (single-byte text, so files read back as is).
  void Open() {
    out.BeginRun(folder.path(), true);
    ASSERT_EQ(out.OpenSQL(folder.path(), 0), 0);
  }

  // The whole sequence; the files are closed afterwards.
  int Run() {
    Open();
    schema::SchemaGenerator g(tables, out, counters, version, Hooks());
    const int r = g.Run();
    out.CloseSQL(0);
    out.CloseAll();
    return r;
  }

  std::string File(const std::string& name) const { return outtest::ReadBytes(folder / name); }
  // schema.sql without its fixed header.
  std::string Schema() const {
    const std::string s = File("schema.sql");
    const std::string header = "SET DATEFORMAT dmy\r\nGO\r\n\r\nSET ANSI_WARNINGS OFF\r\nGO\r\n\r\n";
    return s.compare(0, header.size(), header) == 0 ? s.substr(header.size()) : s;
  }
};

}  // namespace schematest
