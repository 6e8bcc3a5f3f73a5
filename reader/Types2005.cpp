// Built-in type names of the 2005/2008 readers. Their files have no types table the scan
// can read, so every column type is named from the one table of the later servers.
#include "reader/MDFParser2005.h"

bool MDFParser_2005::IsKnownType(int type_id) {
  // The CLR type names (128-130) are user type ids, not column types.
  if (type_id >= 128 && type_id <= 130) return false;
  return BuiltinTypeName(type_id) != nullptr;
}

std::string MDFParser_2005::TypeName(int type_id) {
  if (type_id > 256) {
    auto it = user_type_names_.find(type_id);
    if (it != user_type_names_.end()) return it->second;
  }
  const char* n = BuiltinTypeName(type_id);
  return n ? n : "";
}
