// A reader of one version over a whole small file: the page scan with every catalog
// extractor, the assembly of the catalog, the row listing of every data page, and each
// column's value located (large values through the reader's large-value reader) and
// rendered as a literal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "model/SystemTables.h"
#include "reader/MDFParser.h"
#include "tsql/LocatedValue.h"

namespace fuzz {

// At most this many pages: enough for a catalog, a few data and text pages.
constexpr size_t kMaxPages = 48;

inline void RunReader(MDFParser& reader, int version, const uint8_t* data, size_t size) {
  QuietLog();
  const std::vector<uint8_t> bytes = Pages(data, size, kMaxPages);
  MemoryFile file(bytes);
  if (file.fd() < 0) return;
  reader.Init(file.fd(), file.size(), version);
  if (reader.Prepare(nullptr, 0, 1) != 0 && reader.LineCount() == 0) return;
  SystemTables tables;
  reader.AllocSystemTables(tables);
  std::vector<uint8_t> page(kPageSize);
  std::vector<RecInfo> rows;
  std::string text;
  std::u16string wide;
  for (size_t line = 0; line < reader.LineCount() && line < 64; ++line) {
    LinesData entry;
    if (!reader.GetLine(line, entry)) continue;
    // As the row pass reads them: through the read-ahead window over the listed pages.
    if (reader.ReadListedPage(line, static_cast<uint32_t>(entry.page), page.data()) != PageRead::kRead) continue;
    if (reader.AllocTableLines(static_cast<uint32_t>(line), page.data(), rows) == -6) continue;
    for (const RecInfo& ri : rows) {
      if (ri.offset < 0 || ri.offset >= static_cast<int32_t>(kPageSize) || ri.length < 0) continue;
      const uint32_t room = kPageSize - static_cast<uint32_t>(ri.offset);
      const uint32_t length = static_cast<uint32_t>(ri.length) < room ? static_cast<uint32_t>(ri.length) : room;
      for (const Syscolumn& c : tables.columns) {
        if (c.id != entry.object_id) continue;
        const uint8_t* value = nullptr;
        uint32_t value_length = 0;
        const int r = reader.GetFDataPtr(c, page.data(), page.data() + ri.offset, length, value, value_length);
        RenderLocatedValue(version, c, r, value, value_length, text, wide);
      }
    }
  }
}

}  // namespace fuzz
