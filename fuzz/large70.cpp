// The 7.0/2000 large-value reader: the first 16 bytes are the text pointer a row holds
// (the in-row bytes of a text, ntext or image column), the rest is the file of text pages
// it points into (as file 1).
#include "fuzz/FuzzInput.h"
#include "format/DatabaseFileSet.h"
#include "model/SystemTables.h"
#include "rows/LargeObject70.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size < 18) return 0;
  const std::vector<uint8_t> bytes = fuzz::Pages(data + 18, size - 18, 24);
  fuzz::MemoryFile file(bytes);
  if (file.fd() < 0) return 0;
  DatabaseFileSet files;
  files.SetCurrent(1, file.fd(), file.size(), 0);
  TextPageIndex index;
  // Every page that says it is a text page is listed for the object its header names.
  for (size_t at = 0; at + kPageSize <= bytes.size(); at += kPageSize) {
    const PageHeader h(bytes.data() + at);
    if (h.type() == 3 || h.type() == 4) index.Add(h.object_id(), 1, static_cast<uint32_t>(at / kPageSize));
  }
  LargeValueReader70 reader(files, index);
  Syscolumn c;
  c.id = 101;
  c.xtype = data[16] % 3 == 0 ? 34 : (data[16] % 3 == 1 ? 35 : 99);   // image, text, ntext
  c.code_page = 1252;
  std::vector<uint8_t> page(kPageSize, 0);
  const uint8_t* value = nullptr;
  uint32_t value_length = 0;
  reader.ReadLargeValue(c, page.data(), page.data(), 0, data, 16, value, value_length);
  return 0;
}
