// What the servers after SQL Server 2008 changed in the catalog base tables that the
// 2008 reader reads (2008 R2 and later files come to it).
//
// A base table's page keeps the minimum record length it was created with, while its
// rows are rewritten in the layout of the server that last opened the database. So a
// file upgraded from 2005 holds rowset rows of the 2008 layout (57 bytes) on pages that
// still say 39, and 2012 and later servers widened the objects rows to 48 bytes, the
// index key rows to 27 (2012) and 28 (2016) bytes, and narrowed the rowset-column rows to
// 54 and the allocation-unit rows to 69 bytes. The fields the reader uses keep their row
// offsets in every layout, so accepting these lengths is all that is needed; rows of an
// older layout that no server of this reader writes any more (rowsets of 39 bytes) are
// left alone. Since a page's own length may be that of any older layout, the data pages
// of these tables are known by their object ids alone; the page lengths listed here only
// add the pages that are not data pages.
#pragma once

#include <cstdint>

// Object ids (page header offset 24) of the base tables concerned.
enum LaterServerTable : int32_t {
  LST_ROWSET_COLUMNS = 3,
  LST_ROWSETS = 5,
  LST_ALLOC_UNITS = 7,
  LST_OBJECTS = 34,
  LST_INDEX_COLUMNS = 55
};

// True when a page of base table `object_id` with this minimum record length may hold
// rows the 2008 reader can read.
bool LaterServerPageLength(int32_t object_id, uint16_t min_len);
// True when a row of base table `object_id` with this fixed part is in a layout the
// 2008 reader reads.
bool LaterServerRowLength(int32_t object_id, uint16_t fix_size);
