// CREATE TABLE statements: the 7.0/2000 writer and the 2005-and-later writer, with
// their type names, lengths, collations, IDENTITY clauses and computed columns.
#include <algorithm>
#include <cstring>
#include <exception>

#include "support/Logger.h"
#include "generate/SchemaScripts.h"
#include "tsql/ValueText.h"

namespace schema {
namespace {

Logger& Log() { return Logger::Get(); }

bool IsLengthType(int t) { return t == 165 || t == 167 || t == 173 || t == 175 || t == 231 || t == 239; }
bool IsCollatedType(int t) { return t == 175 || t == 239 || t == 167 || t == 231 || t == 35 || t == 99; }
bool IsUnicodeType(int t) { return t == 231 || t == 239; }
// time, datetime2 and datetimeoffset carry their fractional-second scale.
bool IsScaledTimeType(int t) { return t == 41 || t == 42 || t == 43; }

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool IdentityValueText(const Syscolumn& column, const uint8_t* value, std::string& out, int& kind) {
  out.clear();
  switch (column.xtype) {
    case 48:
      out = std::to_string(value[0]);
      return true;
    case 52:
      // smallint seeds may be negative.
      out = std::to_string(static_cast<int16_t>(U16(value)));
      return true;
    case 56:
      out = std::to_string(static_cast<int32_t>(U32(value)));
      return true;
    case 127: {
      const uint64_t v = static_cast<uint64_t>(U32(value)) | (static_cast<uint64_t>(U32(value + 4)) << 32);
      out = vtext::Int64ToText(static_cast<int64_t>(v));
      return true;
    }
    case 106:
    case 108: {
      const int length = column.length;
      if (length < 2 || length > 20 || !vtext::DecimalToText(value, static_cast<size_t>(length), column.scale, out)) {
        kind = IDENTITY_NOT_CONVERTED;
        return false;
      }
      return true;
    }
    default:
      kind = IDENTITY_TYPE_INVALID;
      return false;
  }
}

std::string SchemaGenerator::TypeNameOf(int type_id) {
  std::string name;
  if (hooks_.type_name) name = hooks_.type_name(type_id);
  if (name.empty()) {
    // The names a reader may leave to others: bigint, sql_variant, the 2008 date and
    // time types, xml, the CLR types.
    const char* b = BuiltinTypeName(type_id);
    if (b) name = b;
  }
  return name;
}

// One column of a CREATE TABLE statement.
void SchemaGenerator::AddColumn(const Sysobject& table, Syscolumn& c, bool later, bool& first, std::string& text,
                                int& result) {
  // 1. Type name: the user type, then the stored type, then sql_variant.
  std::string type = TypeNameOf(static_cast<uint16_t>(c.xusertype));
  // A type named by its own user type id (user types, sysname, the CLR types) carries
  // its length and precision in its definition.
  const bool user_type = !type.empty() && static_cast<uint16_t>(c.xusertype) != c.xtype;
  if (type.empty()) type = TypeNameOf(c.xtype);
  if (type.empty()) type = "sql_variant";

  // 2. The 2005-and-later writer takes surviving column text as a computed column.
  std::string formula;
  bool as_text = false;
  if (later && texts_.Get(table.id, c.colid, formula) && !formula.empty()) as_text = true;

  if (!first) text += ",";
  first = false;
  text += later ? "\n\t" : "\r\n\t";
  vtext::AppendQuotedName(text, c.name);
  text += " ";

  if (!as_text && (c.colstat & 4)) {
    std::string t;
    if (texts_.Get(table.id, c.colid, t) && !t.empty()) {
      text += "AS " + t;
      Log().debug("    found text of formula");
    } else {
      Log().debug("    unable to find text of formula for field");
      result = TABLE_FORMULA_MISSING;
    }
    return;
  }
  if (as_text) {
    text += "AS " + formula;
  } else {
    const bool unicode = IsUnicodeType(c.xtype);
    const int length = static_cast<uint16_t>(c.length);
    const int chars = unicode ? length / 2 : length;
    if (table.system_flag && chars == 128) type = "sysname";
    vtext::AppendQuotedName(text, type);
    // A user type carries its own length and precision; none may follow its name.
    const bool base = !user_type && type != "sysname";
    if (base && (c.xtype == 106 || c.xtype == 108)) {
      // A lost precision becomes 18 - scale; never below the scale itself, which the
      // server would refuse.
      if (c.precision == 0) c.precision = static_cast<uint8_t>(std::min(38, std::max(18 - c.scale, static_cast<int>(c.scale))));
      text += "(" + std::to_string(c.precision) + ", " + std::to_string(c.scale) + ")";
    }
    const int length_type = later ? static_cast<uint16_t>(c.xusertype) : c.xtype;
    if (base && IsLengthType(length_type)) {
      if (later && c.length == -1) {
        text += "(max)";   // varchar(max) and the like: no limit to clamp to
      } else {
        if (length > 8000) c.length = 8000;
        const int n = static_cast<uint16_t>(c.length);
        text += "(" + std::to_string(IsUnicodeType(c.xtype) ? n / 2 : n) + ")";
      }
    }
    if (later && base && IsScaledTimeType(c.xtype) && c.scale <= 7) text += "(" + std::to_string(c.scale) + ")";
    // A guessed column has no collation of its own: the database default holds it.
    if (later && !c.detected && IsCollatedType(static_cast<uint16_t>(c.xusertype)))
      text += " COLLATE " + CollationName(c.collationid);
  }

  if (c.ident_flag) {
    std::string seed, increment;
    int kind = 0;
    if (IdentityValueText(c, c.ident_seed, seed, kind) && IdentityValueText(c, c.ident_increment, increment, kind)) {
      text += " IDENTITY (" + seed + ", " + increment + ")";
      if (c.colstat & 8) {
        Log().debug("      not for replication");
        text += " NOT FOR REPLICATION";
      }
    } else {
      Log().debug(kind == IDENTITY_TYPE_INVALID ? "      invalid type for identity for field" : "      error in converting identity for field",
                  c.name.c_str());
      result = TABLE_IDENTITY_LEFT_OUT;
    }
  }
  if (c.colstat & 2) {
    Log().debug("    found ROWGUID field");
    text += " ROWGUIDCOL";
  }
  if (!as_text) text += (c.typestat & 1) ? " NOT NULL" : " NULL";
}

int SchemaGenerator::BuildCreateTable(const Sysobject& table, bool later, std::string& text) {
  Log().debug("    running MDFRecover::SQL_CREATE_TABLE_70()");
  text = "CREATE TABLE ";
  vtext::AppendQuotedName(text, table.name);
  text += later ? "\n(" : "\r\n(";
  int result = TABLE_OK;
  bool first = true;

  std::vector<size_t> order = ColumnsOf(table.id);
  if (later) {
    // Ascending column id; of two records with one id the first listed is taken.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return tables_.columns[a].colid < tables_.columns[b].colid; });
    order.erase(std::unique(order.begin(), order.end(),
                            [&](size_t a, size_t b) { return tables_.columns[a].colid == tables_.columns[b].colid; }),
                order.end());
  }
  for (size_t k : order) {
    if (hooks_.stop && hooks_.stop()) return TABLE_STOPPED;
    Syscolumn& c = tables_.columns[k];
    if (later && c.colid <= 0) continue;
    const size_t mark = text.size();
    const bool was_first = first;
    try {
      AddColumn(table, c, later, first, text, result);
    } catch (const std::exception&) {
      first = was_first;
      TLX_ASSERT_FAILED("Error while creating table, attempting to continue", "SchemaTables.cpp");
      text.resize(mark);
    }
  }
  text += "\r\n)\r\n";
  if (table.system_flag) {
    text += "exec sp_MS_marksystemobject ";
    vtext::AppendQuotedString(text, table.name);
    text += "\r\n\r\n";
  }
  text += "GO\r\n\r\n";
  return result;
}

int SchemaGenerator::SQL_CREATE_TABLE_70(const Sysobject& table) {
  std::string text;
  int r = BuildCreateTable(table, false, text);
  if (r == TABLE_STOPPED) return r;
  out_.WriteSQL(text, ScriptOutput::MAIN);
  ++counters_.tables;
  CountRebuilt(counters_, table.rebuilt);
  if (r != TABLE_OK) ++counters_.invalid_tables;
  return r;
}

int SchemaGenerator::SQL_CREATE_TABLE_80(const Sysobject& table) {
  std::string text;
  int r = BuildCreateTable(table, true, text);
  if (r == TABLE_STOPPED) return r;
  out_.WriteSQL(text, ScriptOutput::MAIN);
  ++counters_.tables;
  CountRebuilt(counters_, table.rebuilt);
  if (r != TABLE_OK) ++counters_.invalid_tables;
  return r;
}

}  // namespace schema
