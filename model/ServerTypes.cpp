/*
 * Answers catalog numbers from two constant tables: column types by id, and collations by the low
 * byte of their id. A type lookup is limited by the server version that introduced the type, a
 * code page lookup by the catalog family that knows the sort order. Building a collation name uses
 * the same sort order table but ignores the family, and takes the comparison options from higher
 * bits of the id. No state is kept between calls.
 */
#include "model/ServerTypes.h"

namespace {

// The id is matched before since is compared, so an id can have only one row; names may repeat, as
// varbinary does for 165 and 240.
struct BuiltinType {
  uint8_t id;
  const char* name;
  ServerVersion since;
};

// 240 is a CLR type's column type; its own user type id (128-130) names it where known.
const BuiltinType kBuiltinTypes[] = {
    {34, "image", SV_70},           {35, "text", SV_70},
    {36, "uniqueidentifier", SV_70}, {40, "date", SV_2008},
    {41, "time", SV_2008},          {42, "datetime2", SV_2008},
    {43, "datetimeoffset", SV_2008}, {48, "tinyint", SV_70},
    {52, "smallint", SV_70},        {56, "int", SV_70},
    {58, "smalldatetime", SV_70},   {59, "real", SV_70},
    {60, "money", SV_70},           {61, "datetime", SV_70},
    {62, "float", SV_70},           {98, "sql_variant", SV_2000},
    {99, "ntext", SV_70},           {104, "bit", SV_70},
    {106, "decimal", SV_70},        {108, "numeric", SV_70},
    {122, "smallmoney", SV_70},     {127, "bigint", SV_2000},
    {128, "hierarchyid", SV_2008},  {129, "geometry", SV_2008},
    {130, "geography", SV_2008},    {165, "varbinary", SV_70},
    {167, "varchar", SV_70},        {173, "binary", SV_70},
    {175, "char", SV_70},           {189, "timestamp", SV_70},
    {231, "nvarchar", SV_70},       {239, "nchar", SV_70},
    {240, "varbinary", SV_2005},    {241, "xml", SV_2005}};

// Which catalogs a sort order is known to: those of 7.0/2000, those of 2005 and later.
constexpr uint8_t kCatalog70 = 1;
// The two values are separate bits, so one row can carry both and a lookup tests its family with a
// mask.
constexpr uint8_t kCatalog2005 = 2;

struct SortOrder {
  uint8_t id;           // low byte of the collation id
  const char* name;     // nullptr: none a COLLATE clause can give
  int16_t code_page;    // 0: Unicode only
  uint8_t catalogs;
};

// Searched from the top for the first matching id, so ids must stay unique; their order does not
// matter.
const SortOrder kSortOrders[] = {
    {1, "Arabic", 1256, kCatalog70 | kCatalog2005},
    {3, "Chinese_Taiwan_Stroke", 950, kCatalog70 | kCatalog2005},
    {4, "Czech", 1250, kCatalog70 | kCatalog2005},
    {5, "Danish_Norwegian", 1252, kCatalog70 | kCatalog2005},
    {7, "Greek", 1253, kCatalog70 | kCatalog2005},
    {8, "Latin1_General", 1252, kCatalog70 | kCatalog2005},
    {9, "Traditional_Spanish", 1252, kCatalog70 | kCatalog2005},
    {10, "Finnish_Swedish", 1252, kCatalog70 | kCatalog2005},
    {11, "French", 1252, kCatalog70 | kCatalog2005},
    {12, "Hebrew", 1255, kCatalog70 | kCatalog2005},
    {13, "Hungarian", 1250, kCatalog70 | kCatalog2005},
    {14, "Icelandic", 1252, kCatalog70 | kCatalog2005},
    {16, "Japanese", 932, kCatalog70 | kCatalog2005},
    {17, "Korean_Wansung", 949, kCatalog70 | kCatalog2005},
    {19, "Polish", 1250, kCatalog70 | kCatalog2005},
    {20, "Romanian", 1250, kCatalog70 | kCatalog2005},
    {21, "Cyrillic_General", 1251, kCatalog70 | kCatalog2005},
    {22, "Croatian", 1250, kCatalog70 | kCatalog2005},
    {23, "Slovak", 1250, kCatalog70 | kCatalog2005},
    {24, "Albanian", 1250, kCatalog70 | kCatalog2005},
    {25, "Thai", 874, kCatalog70 | kCatalog2005},
    {26, "Turkish", 1254, kCatalog70 | kCatalog2005},
    {27, "Ukrainian", 1251, kCatalog70 | kCatalog2005},
    {28, "Slovenian", 1250, kCatalog70 | kCatalog2005},
    {29, "Estonian", 1257, kCatalog70 | kCatalog2005},
    {30, "Latvian", 1257, kCatalog70 | kCatalog2005},
    {31, "Lithuanian", 1257, kCatalog70 | kCatalog2005},
    {32, "Vietnamese", 1258, kCatalog70 | kCatalog2005},
    {33, nullptr, 1251, kCatalog70},
    {34, nullptr, 0, kCatalog70},
    {36, "Chinese_PRC", 936, kCatalog70 | kCatalog2005},
    {39, nullptr, 1257, kCatalog70},
    {40, "Modern_Spanish", 1252, kCatalog70 | kCatalog2005},
    {41, "German_PhoneBook", 1252, kCatalog70 | kCatalog2005},
    {42, "Hungarian_Technical", 1250, kCatalog70 | kCatalog2005},
    {43, "Japanese_Unicode", 932, kCatalog70 | kCatalog2005},
    {44, nullptr, 949, kCatalog70},
    {45, "Georgian_Modern_Sort", 1252, kCatalog70 | kCatalog2005},
    {46, "Chinese_PRC_Stroke", 936, kCatalog70 | kCatalog2005},
    {47, "Chinese_Taiwan_Bopomofo", 950, kCatalog70 | kCatalog2005},
    {48, "Japanese_90", 932, kCatalog2005},
    {49, "Chinese_PRC_90", 936, kCatalog2005},
    {50, "Chinese_PRC_Stroke_90", 936, kCatalog2005},
    {51, "Chinese_Taiwan_Bopomofo_90", 950, kCatalog2005},
    {52, "Chinese_Taiwan_Stroke_90", 950, kCatalog2005},
    {53, "Indic_General_90", 0, kCatalog2005},
    {54, "Azeri_Latin_90", 1254, kCatalog2005},
    {55, "Kazakh_90", 1251, kCatalog2005},
    {56, "Uzbek_Latin_90", 1254, kCatalog2005},
    {57, "Tatar_90", 1251, kCatalog2005},
    {58, "Macedonian_FYROM_90", 1251, kCatalog2005},
    {59, "Syriac_90", 0, kCatalog2005},
    {60, "Divehi_90", 1257, kCatalog2005},
    {61, "Azeri_Cyrillic_90", 1251, kCatalog2005},
    {62, "Chinese_Hong_Kong_Stroke_90", 950, kCatalog2005},
    {64, "Korean_90", 949, kCatalog2005}};

// Gives nullptr for a low byte without a row, such as 2 or 6. The mask drops the option bits, so
// 0xD008 and 0x10008 both reach row 8, Latin1_General.
const SortOrder* FindSortOrder(int32_t collationid) {
  const uint8_t b = static_cast<uint8_t>(collationid & 0xFF);
  for (const auto& s : kSortOrders)
    if (s.id == b) return &s;
  return nullptr;
}

}  // namespace

// The first row with the id settles the answer: 40 (date) asked for SV_2005 gives nullptr at once,
// its since being SV_2008. This needs ServerVersion values that rise with the releases.
const char* BuiltinTypeName(int type_id, ServerVersion version) {
  for (const auto& t : kBuiltinTypes)
    if (t.id == type_id) return t.since <= version ? t.name : nullptr;
  return nullptr;
}

// Sort order 53 gives 0 with known true under SV_2005, and 0 with known false under SV_2000.
int CollationCodePage(int32_t collationid, ServerVersion version, bool* known) {
  const uint8_t family = version >= SV_2005 ? kCatalog2005 : kCatalog70;
  const SortOrder* s = FindSortOrder(collationid);
  // Having a row is not enough: 33 carries 1251 but lacks the 2005 bit, so from SV_2005 on it
  // counts as unknown.
  const bool found = s != nullptr && (s->catalogs & family) != 0;
  if (known) *known = found;
  return found ? s->code_page : 0;
}

// For example, 0xD008 has low byte 8 and the bits 0x1000, 0x4000 and 0x8000, which gives
// Latin1_General_CI_AS.
std::string CollationName(int32_t collationid) {
  const uint32_t v = static_cast<uint32_t>(collationid);
  const SortOrder* s = FindSortOrder(collationid);
  // Rows such as 33 exist with a null name, which must not reach the std::string below. The
  // fallback ignores the id's option bits.
  if (s == nullptr || s->name == nullptr) return "Latin1_General_BIN ";
  std::string name = s->name;
  // A binary order excludes the other suffixes, and _BIN wins when both binary bits are set.
  if (v & 0x10000) {
    name += "_BIN";
  } else if (v & 0x800) {
    name += "_BIN2";
  } else {
    name += (v & 0x1000) ? "_CI" : "_CS";
    name += (v & 0x2000) ? "_AI" : "_AS";
    // These two bits work the other way round: a clear bit adds the suffix, so 0x1008 gives
    // Latin1_General_CI_AS_KS_WS.
    if (!(v & 0x4000)) name += "_KS";
    if (!(v & 0x8000)) name += "_WS";
  }
  return name;
}
