// Reader of SQL Server 6.5 data files: 2 KiB pages with a 32-byte header, rows with a
// one-byte offset table at their end, the 6.5 catalog tables and type codes. The one
// scan of every reader reads its pages, with its rules: its classifier, its extractors
// copying the catalog rows into flat lists, the data pages of user tables listed; the
// catalog it assembles uses the type codes and nullability of the later readers, so the
// generators need nothing of their own.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/Catalog65Records.h"
#include "format/PageFormat.h"
#include "reader/CatalogScanReader.h"

// Page classes of the 6.5 scan (bl_type in the log).
enum PageClass65 {
  BL65_IGNORED = 0,
  BL65_SYSOBJECTS = 1,
  BL65_SYSCOLUMNS = 2,
  BL65_SYSINDEXES = 3,
  BL65_SYSREFERENCES = 4,
  BL65_SYSCOMMENTS = 5,
  BL65_SYSTYPES = 6,
  BL65_SYSCONSTRAINTS = 7,
  BL65_DATA = 9
};

class MDFParser_65 : public PageScanReader {
 public:
  MDFParser_65();

  void Init(int fd, int64_t file_size, int version) override;
  void Clear() override;
  int Prepare(ProgressCallback progress, int user_value, int stages) override;
  AssemblyResult AllocSystemTables(SystemTables& tables) override;
  // Rows are listed page by page only.
  int GetTableRows(int32_t, std::vector<RecInfo>&) override { return ROWS_NOT_BY_TABLE; }
  int AllocTableLines(uint32_t line, const uint8_t* page_buffer, std::vector<RecInfo>& rows) override;
  bool IsKnownType(int type_id) override;
  std::string TypeName(int type_id) override;
  int GetFDataPtr(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                  const uint8_t*& value, uint32_t& value_length) override;
  void RemapFileNames(const std::map<std::string, std::string>&) override {}
  // Page n (by its place in the file) into the first 2 KiB of the buffer; the rest of an
  // 8 KiB buffer is zeroed.
  PageRead ReadPageByNumber(uint32_t page_number, uint8_t* buffer) override;

  const char* ClassName() const override { return "MDFParser_65"; }
  int ClassifyPage(const uint8_t* page) const override { return PageClassOf(page); }
  static int PageClassOf(const uint8_t* header);
  static int ObjectKind(uint16_t type_word, int32_t default_flag);

  // One extractor per catalog table; each reads one page and appends to its list.
  WalkResult AppendSysobjList(const uint8_t* page, uint32_t page_index);
  WalkResult AppendFieldsList(const uint8_t* page, uint32_t page_index);
  WalkResult AppendIndexList(const uint8_t* page, uint32_t page_index);
  WalkResult AppendRefList(const uint8_t* page, uint32_t page_index);
  WalkResult AppendTextList(const uint8_t* page, uint32_t page_index);
  WalkResult AppendTypeList(const uint8_t* page, uint32_t page_index);
  WalkResult AppendConstrList(const uint8_t* page, uint32_t page_index);

  void ValidateSystemTables();
  AssemblyResult ParseIndexes();

  // The record locator: offset of record `slot` (0xFFFF when there is none) and its
  // length.
  uint32_t LocateRecord(const uint8_t* page, int slot, int32_t& length);

  // A text or image value that starts on page `page_number` (a stored page number).
  // 0 with the bytes, or a negative FieldLocateResult.
  int ReadLargeValue(uint32_t page_number, std::vector<uint8_t>& out);

  std::vector<SysobjInfo_65> sysobj_list;
  std::vector<FieldInfo_65> fields_list;
  std::vector<IndexInfo_65> index_list;
  std::vector<RefInfo_65> ref_list;
  std::vector<TextInfo_65> text_list;
  std::vector<TypeInfo_65> type_list;
  std::vector<ConstrInfo_65> constr_list;
  // Page remapping table: (page index in the file, stored page number) of every page
  // whose stored number is not 0, in file order.
  std::vector<std::pair<uint32_t, uint32_t>> remap;

 private:
  // Hooks of the scan.
  bool OnPageRead(const uint8_t* page, uint32_t page_number) override;
  int OnUnreadablePage(uint64_t page_number) override;
  int OnExtractorFailed(const ScanExtractor& extractor, int page_class, uint32_t page_number,
                        const std::exception& e) override;
  int OnPageListFull() override;

  bool ReadPage(uint32_t index, uint8_t* buffer) const;
  // Page index of a stored page number (the remapping table, indexed on first use).
  bool FindStoredPage(uint32_t stored, uint32_t& index);
  std::unordered_map<uint32_t, uint32_t> stored_index_;
  size_t stored_indexed_ = 0;
  std::vector<uint8_t> large_;    // the last large value read
  uint8_t bit_byte_ = 0;
};
