// The 2005 reader over a small file of arbitrary pages.
#include "fuzz/ReaderRun.h"
#include "reader/MDFParser2005.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MDFParser_2005 reader;
  fuzz::RunReader(reader, SV_2005, data, size);
  return 0;
}
