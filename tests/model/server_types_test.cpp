// The one table of built-in type names and the one table of sort orders, as each
// server's catalog reads them.
#include <gtest/gtest.h>

#include <string>

#include "model/ServerTypes.h"

namespace {

std::string NameOr(const char* name) { return name ? name : "(none)"; }

TEST(BuiltinTypeNames, EachServerNamesOnlyTheTypesItHas) {
  const struct {
    int id;
    ServerVersion version;
    const char* want;
  } cases[] = {
      {56, SV_70, "int"},           {231, SV_70, "nvarchar"},     {189, SV_70, "timestamp"},
      {127, SV_70, nullptr},        {127, SV_2000, "bigint"},     {98, SV_2000, "sql_variant"},
      {241, SV_2000, nullptr},      {241, SV_2005, "xml"},        {240, SV_2005, "varbinary"},
      {40, SV_2005, nullptr},       {40, SV_2008, "date"},        {43, SV_2008, "datetimeoffset"},
      {128, SV_2008, "hierarchyid"}, {0, SV_2008, nullptr},       {200, SV_2008, nullptr},
      {-56, SV_2008, nullptr},      {56 + 256, SV_2008, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NameOr(BuiltinTypeName(c.id, c.version)), NameOr(c.want)) << c.id << " on " << c.version;
}

TEST(SortOrders, CodePagesAsEachCatalogFamilyKnowsThem) {
  const struct {
    int32_t collation;
    ServerVersion version;
    int code_page;
    bool known;
  } cases[] = {
      // Only the low byte names the sort order.
      {0x3400D008, SV_2000, 1252, true}, {0x3400D008, SV_2008, 1252, true},
      // Sort orders only one family lists.
      {0x27, SV_2000, 1257, true},       {0x27, SV_2005, 0, false},
      {0x30, SV_2000, 0, false},         {0x30, SV_2005, 932, true},
      // Unicode-only, known: code page 0 but known.
      {0x22, SV_70, 0, true},            {0x35, SV_2008, 0, true},
      {0x02, SV_2000, 0, false},         {0xFF, SV_2008, 0, false},
  };
  for (const auto& c : cases) {
    bool known = !c.known;
    EXPECT_EQ(CollationCodePage(c.collation, c.version, &known), c.code_page) << std::hex << c.collation;
    EXPECT_EQ(known, c.known) << std::hex << c.collation;
  }
}

}  // namespace
