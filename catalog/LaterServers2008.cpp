#include "catalog/LaterServers2008.h"

namespace {

struct TableLayouts {
  int32_t object_id;
  uint16_t page_lengths[4];   // minimum record lengths pages of the table carry (0 ends)
  uint16_t row_lengths[4];    // fixed parts of rows in a readable layout (0 ends)
};

// 2008 and 2008 R2 first, then 2012 and later; the 39 of the rowsets pages is the 2005
// length that upgraded files keep on their first rowsets page.
const TableLayouts kLayouts[] = {
    {LST_ROWSET_COLUMNS, {58, 54, 0, 0}, {58, 54, 0, 0}},
    {LST_ROWSETS, {57, 39, 0, 0}, {57, 0, 0, 0}},
    {LST_ALLOC_UNITS, {73, 69, 0, 0}, {73, 69, 0, 0}},
    {LST_OBJECTS, {44, 48, 0, 0}, {44, 48, 0, 0}},
    {LST_INDEX_COLUMNS, {26, 27, 28, 0}, {26, 27, 28, 0}},
};

const TableLayouts* Find(int32_t object_id) {
  for (const auto& t : kLayouts)
    if (t.object_id == object_id) return &t;
  return nullptr;
}

bool InList(const uint16_t (&list)[4], uint16_t v) {
  for (uint16_t x : list)
    if (x != 0 && x == v) return true;
  return false;
}

}  // namespace

bool LaterServerPageLength(int32_t object_id, uint16_t min_len) {
  const TableLayouts* t = Find(object_id);
  return t != nullptr && InList(t->page_lengths, min_len);
}

bool LaterServerRowLength(int32_t object_id, uint16_t fix_size) {
  const TableLayouts* t = Find(object_id);
  return t != nullptr && InList(t->row_lengths, fix_size);
}
