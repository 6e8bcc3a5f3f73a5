// Creates the reader that matches a detected server version.
#include <new>

#include "reader/MDFParser.h"
#include "reader/MDFParser2005.h"
#include "reader/MDFParser2008.h"
#include "reader/MDFParser65.h"
#include "reader/MDFParser70.h"

// Maps a detected version to a newly allocated reader that the caller owns and must delete.
// Nullptr stands both for a version without a case and for a failed allocation, so the result
// alone does not tell them apart.
MDFParser* CreateParser(int version) {
  switch (version) {
    case SV_65:
      return new (std::nothrow) MDFParser_65();
    case SV_70:
    case SV_2000:
      return new (std::nothrow) MDFParser_70();
    case SV_2005:
      return new (std::nothrow) MDFParser_2005();
    case SV_2008:
      return new (std::nothrow) MDFParser_2008();  // also the files of later servers
    default:
      return nullptr;
  }
}

// Needs the same cases as CreateParser: a version without one here gets the base class name.
const char* ParserClassName(int version) {
  switch (version) {
    case SV_65: return "MDFParser_65";
    case SV_70:
    case SV_2000: return "MDFParser_70";
    case SV_2005: return "MDFParser_2005";
    case SV_2008: return "MDFParser_2008";
    default: return "MDFParser";
  }
}
