// Reader of SQL Server 2008 data files, and of the files of later servers (2008 R2 and
// up), whose catalog differs from 2008 only in the row lengths handled by
// LaterServers2008. What it shares with the 2005 reader lives in MDFParser_2005; this
// class holds what 2008 changed: the page classes, the record locator, the rowset,
// rowset-column and allocation-unit rows, index statuses, source texts kept outside
// their rows and the mapping of data pages through the allocation units.
#pragma once

#include "reader/MDFParser2005.h"

class MDFParser_2008 : public MDFParser_2005 {
 public:
  MDFParser_2008();

  const char* ClassName() const override { return "MDFParser_2008"; }
  int ClassifyPage(const uint8_t* page) const override;
  bool RowLengthAccepted(int32_t object_id, uint16_t standard, uint16_t fix_size) const override;

  int AppendClass13List(const uint8_t* page, uint32_t page_number) override;
  int AppendPartitionList(const uint8_t* page, uint32_t page_number) override;
  int AppendTablePartitionsList(const uint8_t* page, uint32_t page_number) override;
  int AppendAllocList(const uint8_t* page, uint32_t page_number) override;
  int SetDataId() override;

 protected:
  void AddSourceText(const uint8_t* page, uint32_t page_number, const CatalogRecord& r,
                     const TextInfo_2005& head, int32_t text_off, int32_t text_len, bool outside_row) override;

 private:
  // One fragment of a source text kept outside its row, as a text entry of `head`.
  void AddTextFragment(const TextInfo_2005& head, uint32_t page_number, uint16_t slot);
};
