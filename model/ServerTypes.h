// The built-in column types and the collations' sort orders, by the numbers the
// catalogs store. One table each, for the readers and the script generators alike.
#pragma once

#include <cstdint>
#include <string>

#include "format/ServerVersion.h"

// Name of the built-in column type `type_id` (xtype, system_type_id) among the types of
// `version` and the servers before it; nullptr when none of them has it.
const char* BuiltinTypeName(int type_id, ServerVersion version = SV_2008);

// ANSI code page of a collation id (its sort order is the low byte) as a catalog of
// `version` knows it: 0 for a Unicode-only sort order and for one it does not know,
// which `known` tells apart.
int CollationCodePage(int32_t collationid, ServerVersion version, bool* known = nullptr);

// The name a COLLATE clause gives a collation id: its sort order with the comparison
// options of its flags. A sort order without a name gives "Latin1_General_BIN " (with
// its space, as scripts have always had it).
std::string CollationName(int32_t collationid);
