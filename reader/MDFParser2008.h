// Reader of SQL Server 2008 data files, and of the files of later servers (2008 R2 and
// up): the 2005+ reader with the rules of 2008 and later (catalog/LaterCatalogRules.h).
#pragma once

#include "reader/MDFParser2005.h"

class MDFParser_2008 : public MDFParser_2005 {
 public:
  MDFParser_2008() : MDFParser_2005(kCatalogRules2008) {}
};
