// Reader of SQL Server 7.0 and 2000 data files. It does not follow the allocation
// structures: it reads every page once, sorts pages by their headers and copies the
// rows of the catalog tables into flat lists, and lists every data page of user tables.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog/Catalog70Records.h"
#include "format/DatabaseFileSet.h"
#include "reader/FieldFinder70.h"
#include "rows/FieldValue70.h"
#include "rows/LargeObject70.h"
#include "reader/CatalogScanReader.h"
#include "format/PageFormat.h"

// Page classes of the catalog scan (bl_type in the log).
enum PageClass70 {
  BL_IGNORED = 0,
  BL_SYSOBJECTS = 1,
  BL_SYSCOLUMNS = 2,
  BL_SYSINDEXES = 3,
  BL_SYSREFERENCES = 4,
  BL_SYSCOMMENTS = 5,
  BL_SYSTYPES = 6,
  BL_SYSFILES1 = 8,
  BL_DATA = 9,
  BL_TEXT = 10,
  BL_BOOT = 11,
  BL_SYSPROPERTIES = 12
};

class MDFParser_70 : public CatalogScanReader {
 public:
  MDFParser_70();
  ~MDFParser_70() override;

  void Init(int fd, int64_t file_size, int version) override;
  void Clear() override;
  int Prepare(ProgressCallback progress, int user_value, int stages) override;
  AssemblyResult AllocSystemTables(SystemTables& tables) override;
  bool IsKnownType(int type_id) override;
  std::string TypeName(int type_id) override;
  // Where one column's value lies in a row (rows/FieldValue*.h).
  int GetFDataPtr(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                  const uint8_t*& value, uint32_t& value_length) override {
    big_flag = false;
    large_.big_flag = false;
    const int r = LocateField70(column, page, row, row_length, value, value_length, &large_);
    big_flag = large_.big_flag;
    return r;
  }
  PageRead ReadPageByNumber(uint32_t page_number, uint8_t* buffer) override;
  PageRead ReadListedPage(size_t line, uint32_t page_number, uint8_t* buffer) override;
  // Page n of the file of the set with this id; false when it could not be read.
  bool ReadFromFile(uint16_t file_id, uint32_t page_number, uint8_t* buffer);

  // The scan over every page of the current file.
  int ExtractSystemTables(ProgressCallback progress, int user_value, int stages);
  const char* ClassName() const override { return "MDFParser_70"; }
  // Page classifier (bl_type) for the version being read.
  int ClassifyPage(const uint8_t* page) const override;
  // Object kind of a sysobjects row.
  static int ClassifyObject(const SysobjInfo_70& obj);

  // One extractor per catalog table; each reads one page (page_number for the log and
  // the row addresses) and appends to its list. 0 or a negative code.
  WalkResult AppendSysobjList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendFieldsList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendIndexList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendRefList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendTextList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendTypeList(const uint8_t* page, uint32_t page_number);
  WalkResult AppendSysPropList(const uint8_t* page, uint32_t page_number);

  // Catalog checks run by Prepare on the first file of a set.
  void ValidateSyscolTables();
  void ValidateSystemTables();
  void ValidateSysidxTables();
  AssemblyResult ParseIndexes();

  // Tables without catalog rows (run by Prepare on the first file of a set): an object
  // row "ADD_TAB_%i" for every object id of the data pages that has none; the columns of
  // every object id still without a valid table guessed from its own pages. Each answers
  // the number of tables it made (rows added, tables guessed).
  int CreateAdditionalTables();
  int RecoverTablesWithoutCatalog();
  // The detector of catalog-free recovery.
  Finder70 finder;
  // Columns of text pointers among the guessed ones become text, ntext or image by the
  // values they point to (read once the text pages are indexed).
  void GuessLargeValueTypes();


  std::vector<int32_t>* DataPageObjectIds() override { return &DataObjectIds; }
  size_t RestoreFreePagesOf(const std::vector<int32_t>& ids) override;
  // Listed pages set aside by the free-space map check: (line, object id).
  std::vector<std::pair<size_t, int32_t>> free_pages_set_aside;

  // Raw lists.
  std::vector<SysobjInfo_70> sysobj_list;
  std::vector<FieldInfo_70> fields_list;
  std::vector<IndexInfo_70> index_list;
  std::vector<RefInfo_70> ref_list;
  std::vector<TextInfo_70> text_list;
  std::vector<TypeInfo_70> type_list;
  std::vector<PropInfo_70> prop_list;

  // Large values: the files of the set, their text pages by object, and the reading.
  DatabaseFileSet file_set;
  TextPageIndex text_index;
  bool big_flag = false;   // the last value located was assembled in the large-value buffer

 private:
  // A page read directly, or (line given) through the listed pages' read-ahead window;
  // then checked and its torn bits put back.
  PageRead ReadPage(uint32_t page_number, uint8_t* buffer, const size_t* line);
  // Points the file set at the file being read and the files the catalog lists.
  void SetUpFileSet();
  LargeValueReader70 large_{file_set, text_index};

  // Hooks of the scan.
  void RepairScannedPage(uint8_t* page) override;
  bool LogsFailedPageNumber() const override { return version == SV_2000; }
  void OnScannedPage(int page_class, const uint8_t* page, uint32_t page_number) override;
  // Without the catalog only the data pages count, and the list of the set's files: the
  // tables of the further files are made with those of this one.
  bool ReadsPageClass(int page_class) const override { return !NoFields || page_class == BL_SYSFILES1; }
  // The catalog-free detector takes data pages here when NoFields is set.
  void OnDataPage(const uint8_t* page, uint32_t page_number) override;
  void OnRepeatedPage(size_t listed_line, uint32_t page_number) override {
    repeated_copies_.emplace_back(listed_line, page_number);
  }
  void OnLinesCleared() override { repeated_copies_.clear(); }
  void AfterScan() override { PreferAllocatedCopies(); }
  // With NoFields: the data pages of the set's other files (from the file list of this
  // one) go to the detector too, so that a table whose pages lie only there is made
  // with the others, before any script is written.
  void FeedFurtherFilesToDetector();
  // Rows to read a guessed column of text pointers by: (object id, variable column
  // number) -> rows, kept from the detector that guessed the column.
  std::unordered_map<uint64_t, std::vector<RowPlace>> pointer_rows_;
  void KeepPointerRows(const Finder70& detector, int32_t object_id);
  // Pages whose rows repeat a listed page's: (line of the listed copy, page of the repeat).
  std::vector<std::pair<size_t, uint32_t>> repeated_copies_;
  // Of two copies of the same rows, the one on a page the allocation map marks allocated
  // is the live one: it takes the listed copy's place when that one is not allocated.
  void PreferAllocatedCopies();

  TextPageList scanned_text_pages_;   // text pages the catalog scan met in the current file
};
