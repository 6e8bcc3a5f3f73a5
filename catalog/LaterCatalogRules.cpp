#include "catalog/LaterCatalogRules.h"

#include "catalog/LaterServers2008.h"

namespace {

// The classes both versions tell alike, once the version's own base tables are known.
int LastPageClasses(const PageHeader& h) {
  const uint16_t w0 = h.w0();
  const uint8_t fb = h.flag_byte();
  const uint16_t m = h.min_len();
  const int32_t oid = h.object_id();
  const bool data = (w0 == kPageData);
  if (w0 == kPageText) return BL5_TEXT_PAGE;
  if (w0 == kPageTextTree) return BL5_TEXT_TREE;
  if (data && fb == 0 && m == 45 && oid == 41) return BL5_COLUMNS;
  if (data && fb == 2 && m == 20) return BL5_SKIPPED;
  // The sysfiles1 page carries flag bits 0x0206; the catalog bit alone identifies it.
  if (data && (fb & 0x02) != 0 && m == 786) return BL5_FILES;
  if (data && fb == 2 && m == 11) return BL5_PROPERTIES;
  if (w0 == kPageBoot) return BL5_BOOT;
  return BL5_IGNORED;
}

int ClassifyPage2005(const uint8_t* page) {
  const PageHeader h(page);
  const uint16_t w0 = h.w0();
  const uint16_t fl = h.flag_bits();
  const uint8_t fb = h.flag_byte();
  const uint16_t m = h.min_len();
  const int32_t oid = h.object_id();
  const bool data = (w0 == kPageData);
  // Data pages of user tables. User allocation units carry index id 256 and the bits
  // of their unit id as object id, a counter that databases created on pre-release
  // builds start low enough to meet the base tables' ids; the base tables of the
  // catalog keep index id 0 or 1 on their pages and go on to their own classes. Pages
  // a database kept from SQL Server 2000 carry index id 0 and the table's own id
  // (above 100).
  if (data && (fl & 0x0300) != 0 && (h.index_id() == 256 || oid > 100)) return BL5_DATA;
  // The base tables whose rows tie the data pages to their tables and columns are known
  // by their object ids: a page keeps the minimum record length it was created with,
  // whatever the layout its rows have now, and each row is read by its own length.
  const bool base = data && h.index_id() <= 1;
  if (base && oid == 4) return BL5_ROWSET_COLUMNS;
  if (base && oid == 5) return BL5_ROWSETS;
  if (base && oid == 7) return BL5_ALLOC_UNITS;
  if (base && oid == 13) return BL5_HOBT_COLUMNS;
  if (oid == 60) return BL5_TEXTS;
  if (data && fb == 0 && oid == 34 && (m == 44 || base)) return BL5_OBJECTS;
  if (data && fb == 0 && m == 49 && oid == 50 && h.index_id() == 1) return BL5_TYPES;
  if (data && fb == 0 && m == 21 && oid == 26) return BL5_CLASS13;
  if (data && fb == 0 && m == 39 && oid == 54) return BL5_INDEXES;
  if (data && fb == 0 && m == 26 && oid == 55) return BL5_INDEX_KEYS;
  if (data && m == 37 && oid == 15) return BL5_DOP_INDEXES;
  if (data && m == 25 && oid == 74) return BL5_REFERENCES;
  return LastPageClasses(h);
}

int ClassifyPage2008(const uint8_t* page) {
  const PageHeader h(page);
  const uint16_t w0 = h.w0();
  const uint16_t fl = h.flag_bits();
  const uint8_t fb = h.flag_byte();
  const uint16_t m = h.min_len();
  const int32_t oid = h.object_id();
  const bool data = (w0 == kPageData);
  // Data pages of user allocation units. The page-verify bit is either the checksum
  // (0x0200) or, in databases that came from SQL Server 2000, torn-page detection
  // (0x0100). Pages such a database kept from 2000 still carry index id 0 and the
  // table's own object id (never one of the base tables, whose ids lie below 100).
  if (data && (fl & 0x0300) != 0 && (h.index_id() == 256 || (h.index_id() == 0 && oid > 100))) return BL5_DATA;
  // A data page of one of these base tables (index id 0 or 1) keeps the minimum record
  // length of the layout it was created with, while its rows take the layout of the
  // server that wrote them last: the page is known by its object id and each row is
  // read by its own length.
  const bool base = data && h.index_id() <= 1;
  auto of = [&](LaterServerTable t) { return oid == t && (base || LaterServerPageLength(oid, m)); };
  if (of(LST_ROWSET_COLUMNS)) return BL5_ROWSET_COLUMNS;
  if (of(LST_ROWSETS)) return BL5_ROWSETS;
  if (of(LST_ALLOC_UNITS)) return BL5_CLASS13;
  if (m == 39 && oid == 54) return BL5_INDEXES;
  if (of(LST_INDEX_COLUMNS)) return BL5_INDEX_KEYS;
  if (data && fb == 0 && m == 17) return BL5_TEXTS;
  if (data && fb == 0 && of(LST_OBJECTS)) return BL5_OBJECTS;
  if (data && fb == 0 && m == 49 && oid == 50 && h.index_id() == 1) return BL5_TYPES;
  if (oid == 26) return BL5_CLASS13;
  if (data && m == 57 && oid == 5) return BL5_DOP_INDEXES;
  if (data && m == 25 && oid == 74) return BL5_REFERENCES;
  return LastPageClasses(h);
}

}  // namespace

const LaterCatalogRules kCatalogRules2005{
    "MDFParser_2005", &kLocator2005, &ClassifyPage2005,
    /*later_row_lengths=*/false, /*later_rowset_layouts=*/false, /*class13_is_alloc_units=*/false,
    /*follows_texts_outside_row=*/false, /*first_unit_ties_pages=*/false,
    /*missing_rowset_column_is_passed_over=*/false, /*rewrite_index_status=*/true, /*set_index_type=*/false,
    /*log_field_counts=*/false, "===================================================="};

const LaterCatalogRules kCatalogRules2008{
    "MDFParser_2008", &kLocator2008, &ClassifyPage2008,
    /*later_row_lengths=*/true, /*later_rowset_layouts=*/true, /*class13_is_alloc_units=*/true,
    /*follows_texts_outside_row=*/true, /*first_unit_ties_pages=*/true,
    /*missing_rowset_column_is_passed_over=*/true, /*rewrite_index_status=*/false, /*set_index_type=*/true,
    /*log_field_counts=*/true, "=======>>>>"};
