// Type codes of SQL Server 6.5 in the numbering of the later readers.
#include "catalog/Catalog65Records.h"

// Codes not listed come back unchanged, so the result alone doesn't show whether a translation
// took place; Converted65Type tests it with Known.
int Convert65SystemType(int type) {
  switch (type) {
    case 37: return 165;   // varbinary
    case 39: return 167;   // varchar
    case 45: return 173;   // binary
    case 47: return 175;   // char
    case 50: return 104;   // bit
    case 55: return 106;   // decimal
    case 63: return 108;   // numeric
    case 80: return 189;   // timestamp
    default: return type;
  }
}

// Same contract as Convert65SystemType, but keyed by user type number: 7 gives 56, while an
// unlisted 0 stays 0 and fails Known.
int Convert65UserType(int usertype) {
  switch (usertype) {
    case 1: return 175;
    case 2: return 167;
    case 3: return 173;
    case 4: return 165;
    case 5: return 48;
    case 6: return 52;
    case 7: return 56;
    case 8: return 62;
    case 10: return 108;
    case 11: return 60;
    case 12: return 61;
    case 16: return 104;
    case 19: return 35;
    case 20: return 34;
    case 21: return 122;
    case 22: return 58;
    case 23: return 59;
    case 24: return 106;
    case 80: return 189;
    default: return usertype;
  }
}

namespace {

// Holds the codes both conversions can produce; a new target code must be added here too, or
// Converted65Type passes over it.
bool Known(int code) {
  switch (code) {
    case 34: case 35: case 48: case 52: case 56: case 58: case 59: case 60: case 61: case 62:
    case 104: case 106: case 108: case 122: case 165: case 167: case 173: case 175: case 189:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A user type above 100 is ignored in favour of the system type; otherwise the user type decides
// first and the system type is the fallback. Codes still unknown are split by length: type 38,
// usertype 101, length 2 stays 38 twice, then gives 52. An unexpected length returns the type as
// it came.
int Converted65Type(int type, int usertype, int length) {
  int code = usertype > 100 ? Convert65SystemType(type) : Convert65UserType(usertype);
  if (Known(code)) return code;
  code = Convert65SystemType(type);
  if (Known(code)) return code;
  switch (type) {
    case 38:   // intn
      return length == 1 ? 48 : length == 2 ? 52 : length == 4 ? 56 : type;
    case 109:  // floatn
      return length == 4 ? 59 : length == 8 ? 62 : type;
    case 110:  // moneyn
      return length == 4 ? 122 : length == 8 ? 60 : type;
    case 111:  // datetimn
      return length == 4 ? 58 : length == 8 ? 61 : type;
    case 106: case 108:   // the nullable decimal and numeric codes
      return type;
    default:
      return type;
  }
}
