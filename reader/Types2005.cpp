// Built-in type names and collation code pages of the 2005/2008 readers. Their files
// have no types table the scan can read, so every column type is named from here.
#include "reader/MDFParser2005.h"

namespace {

struct TypeEntry {
  int id;
  const char* name;
};

// The 7.0/2000 names, bigint and xml, the date and time types of SQL Server 2008,
// sql_variant, and the CLR types (xtype 240; their own user type ids name them).
const TypeEntry kTypes[] = {
    {34, "image"},        {35, "text"},          {36, "uniqueidentifier"}, {40, "date"},
    {41, "time"},         {42, "datetime2"},     {43, "datetimeoffset"},   {48, "tinyint"},
    {52, "smallint"},     {56, "int"},           {58, "smalldatetime"},    {59, "real"},
    {60, "money"},        {61, "datetime"},      {62, "float"},            {98, "sql_variant"},
    {99, "ntext"},        {104, "bit"},          {106, "decimal"},         {108, "numeric"},
    {122, "smallmoney"},  {127, "bigint"},       {128, "hierarchyid"},     {129, "geometry"},
    {130, "geography"},   {165, "varbinary"},    {167, "varchar"},         {173, "binary"},
    {175, "char"},        {189, "timestamp"},    {231, "nvarchar"},        {239, "nchar"},
    {240, "varbinary"},   {241, "xml"}};

const struct {
  uint8_t b;
  int16_t cp;
} kCollations[] = {
    {1, 1256},  {3, 950},   {4, 1250},  {5, 1252},  {7, 1253},  {8, 1252},  {9, 1252},  {10, 1252},
    {11, 1252}, {12, 1255}, {13, 1250}, {14, 1252}, {16, 932},  {17, 949},  {19, 1250}, {20, 1250},
    {21, 1251}, {22, 1250}, {23, 1250}, {24, 1250}, {25, 874},  {26, 1254}, {27, 1251}, {28, 1250},
    {29, 1257}, {30, 1257}, {31, 1257}, {32, 1258}, {36, 936},  {40, 1252}, {41, 1252}, {42, 1250},
    {43, 932},  {45, 1252}, {46, 936},  {47, 950},  {48, 932},  {49, 936},  {50, 936},  {51, 950},
    {52, 950},  {53, 0},    {54, 1254}, {55, 1251}, {56, 1254}, {57, 1251}, {58, 1251}, {59, 0},
    {60, 1257}, {61, 1251}, {62, 950},  {64, 949}};

}  // namespace

const char* MDFParser_2005::SystemTypeName(int type_id) {
  for (const auto& t : kTypes)
    if (t.id == type_id) return t.name;
  return nullptr;
}

bool MDFParser_2005::IsKnownType(int type_id) {
  // The CLR type names (128-130) are user type ids, not column types.
  if (type_id >= 128 && type_id <= 130) return false;
  return SystemTypeName(type_id) != nullptr;
}

std::string MDFParser_2005::TypeName(int type_id) {
  if (type_id > 256) {
    auto it = user_type_names_.find(type_id);
    if (it != user_type_names_.end()) return it->second;
  }
  const char* n = SystemTypeName(type_id);
  return n ? n : "";
}

int MDFParser_2005::CollationCodePage2005(int32_t collationid, bool* known) {
  const uint8_t b = static_cast<uint8_t>(collationid & 0xFF);
  for (const auto& c : kCollations)
    if (c.b == b) {
      if (known) *known = true;
      return c.cp;
    }
  if (known) *known = false;
  return 0;
}
