// Placeholder until the readers and the version detection exist.
#include "mdfdll/MDFParser.h"
#include "mdfdll/VersionDetect.h"

// Lets callers be built while no reader exists: every version gets a null parser, plus_size
// becomes 0 and detection answers 0, not recognised. Only ParserClassName looks at its argument.
MDFParser* CreateParser(int) { return nullptr; }
const char* ParserClassName(int version) {
  switch (version) {
    case 1: return "MDFParser_65";
    case 2:
    case 3: return "MDFParser_70";
    case 4: return "MDFParser_2005";
    case 5: return "MDFParser_2008";
    default: return "MDFParser";
  }
}
void DetectPlusSize(int, uint8_t*, int32_t& plus_size) { plus_size = 0; }
int DetectServerVersion(int, int64_t, const uint8_t*, int32_t) { return 0; }
int CollationCodePage(int32_t) { return 0; }
