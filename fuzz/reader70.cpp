// The 7.0/2000 reader over a small file of arbitrary pages (the first byte picks 7.0 or
// 2000, which differ in torn bits and record rules).
#include "fuzz/ReaderRun.h"
#include "reader/MDFParser70.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MDFParser_70 reader;
  fuzz::RunReader(reader, size > 0 && (data[0] & 1) ? SV_70 : SV_2000, data, size);
  return 0;
}
