// The page and record layer: header, slot array, record measure and walk, torn bits and
// checksum, text records, on one page of arbitrary bytes.
#include "fuzz/FuzzInput.h"
#include "format/TextRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  std::vector<uint8_t> page = fuzz::Pages(data, size, 1);
  uint8_t* p = page.data();
  (void)CheckPage(p, true);
  (void)PageChecksum(p);
  const PageHeader h(p);
  const uint32_t slots = h.slot_count();
  LocatorState loc;
  for (uint32_t s = 0; s < slots && s < 4096; ++s) {
    const uint16_t off = SlotEntry(p, s);
    const int32_t measured = MeasureRecord(p, off);
    TextRecordView rec;
    if (rec.Read(p, off, measured > 0 ? static_cast<uint32_t>(measured) : 0)) {
      const uint8_t* bytes = nullptr;
      uint32_t count = 0;
      if (rec.DataBytes(bytes, count) && count > 0) (void)bytes[count - 1];
      TextLink12 link;
      (void)ReadLink12(rec.rec, rec.size, 14, link);
    }
    int16_t length = 0;
    (void)LocateRecord(loc, p, static_cast<uint16_t>(s), length);
  }
  int16_t first = kLocateFirstRecord;
  (void)LocateRecord(loc, p, 0, first);
  RepairTornBits(p);
  RepairTornPage2005(p);
  for (uint32_t s = 0; s < slots && s < 4096; ++s) (void)MeasureRecord(p, SlotEntry(p, s));
  return 0;
}
