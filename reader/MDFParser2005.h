// Reader of SQL Server 2005 and later data files. Like the 7.0/2000 reader it reads every page
// once, sorts pages by their headers and copies the rows of the hidden system base
// tables (objects, columns, indexes, index columns, rowsets, rowset columns, allocation
// units, object values, object references) into flat lists. Data pages carry the
// allocation unit instead of the table, so the pages are mapped to their tables through
// the allocation units and rowsets once the catalog is assembled. What the versions
// differ in is a table of rules (catalog/LaterCatalogRules.h); MDFParser_2008 is this
// reader with the rules of 2008 and later.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog/Catalog2005Records.h"
#include "catalog/CatalogSteps.h"
#include "catalog/LaterCatalogRules.h"
#include "rows/FieldValue2005.h"
#include "rows/LargeObject2005.h"
#include "reader/CatalogScanReader.h"
#include "format/PageFormat.h"

struct DetectedColumn;
class Finder70;

class MDFParser_2005 : public CatalogScanReader, private LargeValueFiles {
 public:
  explicit MDFParser_2005(const LaterCatalogRules& rules = kCatalogRules2005);
  ~MDFParser_2005() override;

  void Init(int fd, int64_t file_size, int version) override;
  void Clear() override;
  int Prepare(ProgressCallback progress, int user_value, int stages) override;
  AssemblyResult AllocSystemTables(SystemTables& tables) override;
  bool IsKnownType(int type_id) override;
  std::string TypeName(int type_id) override;
  // Where one column's value lies in a row (rows/FieldValue*.h).
  int GetFDataPtr(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                  const uint8_t*& value, uint32_t& value_length) override {
    return LocateField2005(column, page, row, row_length, value, value_length, &large_values_);
  }
  PageRead ReadPageByNumber(uint32_t page_number, uint8_t* buffer) override;
  PageRead ReadListedPage(size_t line, uint32_t page_number, uint8_t* buffer) override;

  // Name in the log texts.
  const char* ClassName() const override { return rules_.class_name; }
  // Page classifier (bl_type).
  int ClassifyPage(const uint8_t* page) const override { return rules_.classify(page); }
  // True when a row of base table `object_id` whose fixed part is fix_size is in a
  // layout this reader reads (`standard` is the reader's own length for the table).
  bool RowLengthAccepted(int32_t object_id, uint16_t standard, uint16_t fix_size) const;

  // The scan and its extractors (0 or a negative code each).
  int ExtractSystemTables(ProgressCallback progress, int user_value, int stages);
  WalkResult AppendSysobjList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendFieldsList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendTypeList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendIndexList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendKeyList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendDopIndexList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendFkeyList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendTextList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendSysPropList(const uint8_t* page, uint32_t page_number);
  // 2005: the list of object id 26; 2008 and later keep allocation units there.
  WalkResult AppendClass13List(const uint8_t* page, uint32_t page_number);
  WalkResult AppendPartitionList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendTablePartitionsList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendAllocList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendTextPages(const uint8_t* page, uint32_t page_number);
  WalkResult AppendTextTree(const uint8_t* page, uint32_t page_number);
  WalkResult AppendHobtColumnList(const uint8_t* page, uint32_t page_number);
  // After the last page: gives every 2005 rowset-column row the place its hobt column
  // names, then every rowset its sorted column list.
  void PlaceRowsetColumns();
  void AttachRowsetColumns();

  // Catalog checks and assembly.
  void ValidateSyscolTables();
  void ValidateSystemTables();
  void ValidateSysidxTables();
  AssemblyResult ParseIndexes();
  // 2005: index statuses from the additional index records.
  AssemblyResult RewriteIndexStatus();
  // Column positions in the stored row (first part of GenXoffset).
  AssemblyResult GenXoffset();
  void BuildForeignKeys(std::vector<Sysref>& refs);
  AssemblyResult SetDataId();
  // Data pages the catalog chain leaves without a valid table: tables from the surviving
  // column rows or from columns guessed from the pages. The number of tables made.
  int RecoverTablesWithoutCatalog(SystemTables& tables);
  // With NoFields: the data pages of the set's further files (from the file list, or the
  // places the caller knows), each allocated page in its own place fed to the guesses of
  // its allocation unit, so that a unit whose pages lie only there is made a table with
  // the others, before any script is written.
  void FeedFurtherFiles(std::map<uint64_t, std::unique_ptr<Finder70>>& detectors);
  // With NoFields, a further file of the set: the tables made for the whole set, and the
  // pages of this file given to the table of their unit. The number of tables added.
  int TakeSetTables(SystemTables& tables);
  // Names the catalog's own indexes keep when the rows they index are lost.
  struct IndexedNames {
    std::unordered_map<int32_t, std::string> objects;                  // object id -> name
    std::map<std::pair<int32_t, int32_t>, std::string> columns;        // (object id, column id) -> name
  };
  // From the leaf pages of the objects table's index by name and the column table's index
  // by name (one more pass over the file).
  IndexedNames NamesFromIndexPages();
  // Names for guessed columns of an object: a column whose place in the row is a place
  // the rowset columns give to a column id, and whose length reaches the next place,
  // takes that column's name from the index and its null bit from the rowset column.
  struct IndexedColumn {
    std::string name;       // "" when the column keeps a generated name
    int16_t null_bit = 0;   // its 1-based bit in the null bitmap, 0 when unknown
  };
  std::vector<IndexedColumn> IndexedColumnNames(int32_t object_id, const std::vector<DetectedColumn>& cols,
                                                const std::map<std::pair<int32_t, int32_t>, std::string>& indexed) const;
  static int ClassifyObject(const SysobjInfo_2005& obj);

  // Puts back what torn-page detection replaced in a page of a 2005/2008 file (pages
  // written with a checksum are left as read).
  static void RepairPage(uint8_t* page);


  // Raw lists.
  std::vector<SysobjInfo_2005> sysobj_list;
  std::vector<FieldInfo_2005> fields_list;
  std::vector<TypeInfo_2005> type_list;
  std::vector<IndexInfo_2005> index_list;
  std::vector<KeyInfo_2005> key_list;
  std::vector<DopIndexInfo_2005> dop_list;
  std::vector<AddFkeyInfo_70> fkey_list;
  std::vector<TextInfo_2005> text_list;
  std::vector<PropInfo_70> prop_list;
  std::vector<Partition_2005> partition_list;
  std::vector<TablePartitions_2005> rowset_list;
  std::vector<AllocInfo_2005> alloc_list;
  std::vector<Class13Info_2005> class13_list;
  std::vector<HobtColumn_2005> hobt_column_list;
  std::vector<TextPageEntry_2005> text_pages;
  std::vector<TextTreeEntry_2005> text_tree;

 protected:
  // What this version's catalog does differently.
  const LaterCatalogRules& rules_;

  // Hooks of the scan.
  void RepairScannedPage(uint8_t* page) override { RepairTornPage2005(page); }
  void OnPageListed(const PageHeader& header) override;
  void OnLinesCleared() override;
  void AfterScan() override;
  // Without the catalog every table comes from its data pages alone; the text pages
  // still serve their large values, and the file list leads to the set's other files.
  bool ReadsPageClass(int page_class) const override {
    return !NoFields || page_class == BL5_TEXT_PAGE || page_class == BL5_TEXT_TREE || page_class == BL5_FILES;
  }

  // Source text location of one object-values row (texts kept outside the row followed
  // where the rules say so). Appends to text_list.
  void AddSourceText(const uint8_t* page, uint32_t page_number, const TextInfo_2005& head, int32_t text_off,
                     int32_t text_len, bool outside_row);
  // One fragment of a source text kept outside its row, as a text entry of `head`.
  void AddTextFragment(const TextInfo_2005& head, uint32_t page_number, uint16_t slot);
  // True when a row of a rowset, rowset-column or allocation-unit page has the layout
  // the rules read (2005: its own fixed part `fixed_2005`).
  bool RowsetRowLayout(int32_t table, uint16_t fixed_2005, const CatalogRecord& r) const;
  std::string Name(const char* suffix) const { return std::string(ClassName()) + suffix; }

  // Names of the user-defined types the assembled catalog holds, by type id.
  std::unordered_map<int32_t, std::string> user_type_names_;
  // Index id (page header offset 6) of each listed page: with the object id it gives
  // the allocation unit the page belongs to.
  std::vector<uint16_t> line_index_ids_;
  // Object id each listed page carries in its header (the lines' ids change once the
  // pages are tied to their tables).
  std::vector<int32_t> line_header_ids_;
  uint64_t LineUnitKey(size_t line) const;
  // With NoFields, the tables made once for the set of files: the allocation unit of
  // each, and their object and column records as the primary file's pass made them.
  bool set_tables_made_ = false;
  std::unordered_map<uint64_t, int32_t> set_units_;
  std::vector<Sysobject> set_objects_;
  std::vector<Syscolumn> set_columns_;
  // Values kept outside the row (text, ntext, image, row overflow, max types).
  LargeObject2005 large_values_{static_cast<const LargeValueFiles&>(*this)};

 private:
  // A page read directly, or (line given) through the listed pages' read-ahead window;
  // then checked and its torn bits put back.
  PageRead ReadPage(uint32_t page_number, uint8_t* buffer, const size_t* line);
  // What the large-value reader reads of this reader's state.
  int CurrentFd() const override { return fd; }
  int64_t CurrentFileSize() const override { return file_size; }
  int CurrentFileNumber() const override { return current_file_number; }
  int PageOffset() const override { return plus_size; }
  int ServerVersion() const override { return version; }
  const std::string& SourceFolder() const override { return source_folder; }
  const FilePaths& KnownFilePaths() const override { return file_paths; }
  size_t ListedFileCount() const override { return files_list.size(); }
  Entry ListedFile(size_t i) const override {
    const FilesInfo_70& f = files_list[i];
    return Entry{static_cast<uint16_t>(f.fileid), &f.filename, f.status};
  }
};
