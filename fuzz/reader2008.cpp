// The 2008-and-later reader over a small file of arbitrary pages.
#include "fuzz/ReaderRun.h"
#include "reader/MDFParser2008.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MDFParser_2008 reader;
  fuzz::RunReader(reader, SV_2008, data, size);
  return 0;
}
