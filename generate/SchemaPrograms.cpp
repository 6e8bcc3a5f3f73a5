// Views, stored procedures, triggers and functions as their source text survives, and
// the extended properties as sp_addextendedproperty calls.
#include <algorithm>

#include "support/Logger.h"
#include "generate/SchemaScripts.h"
#include "tsql/ValueText.h"
#include "platform/Platform.h"

namespace schema {
namespace {

Logger& Log() { return Logger::Get(); }

// A procedure's text names itself a PROC/PROCEDURE near its start; text without that
// is not a procedure's source.
bool LooksLikeProcedure(const std::string& text) {
  const size_t limit = std::min<size_t>(1000, text.size());
  for (size_t i = 0; i + 1 < limit; ++i) {
    const char a = text[i], b = text[i + 1];
    if ((a == 'P' && b == 'R') || (a == 'p' && b == 'r') || (a == 'P' && b == 'r')) return true;
  }
  return false;
}

// A stored property name or value: single-byte when its second or fourth byte is not
// zero, otherwise UTF-16LE, which is converted like every other text of the file.
std::string PropertyText(const std::vector<uint8_t>& bytes, int32_t length) {
  size_t n = length > 0 ? std::min(static_cast<size_t>(length), bytes.size()) : 0;
  // An odd length cannot be UTF-16.
  const bool single = n % 2 == 1 || (n > 1 && bytes[1] != 0) || (n > 3 && bytes[3] != 0);
  if (single) return std::string(reinterpret_cast<const char*>(bytes.data()), n);
  std::u16string wide(n / 2, u'\0');
  for (size_t i = 0; i < n / 2; ++i) wide[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  // A value stored with its terminating zero keeps it out of the script.
  while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  return plat::WideToCodePage(wide);
}

}  // namespace

void SchemaGenerator::ProgramObject(const Sysobject& object) {
  Log().debug("  sysobject name", object.name.c_str());
  Log().debug("    type", static_cast<long>(object.kind));
  std::string text;
  bool found = texts_.Get(object.id, 0, text);
  // The settings the object was created with go before each of its batches.
  const std::string settings = std::string("SET QUOTED_IDENTIFIER ") + (object.quoted_identifier ? "ON" : "OFF") +
                               "\r\nGO\r\nSET ANSI_NULLS " + (object.ansi_nulls ? "ON" : "OFF") + "\r\nGO\r\n";
  // The procedures of a numbered group were created one batch each; joined into one
  // batch they would not load, so each number keeps a batch of its own.
  const std::vector<int> numbers = object.kind == OK_PROCEDURE ? texts_.Numbers(object.id) : std::vector<int>();
  std::string batches;
  if (found && numbers.size() > 1) {
    std::string joined, part;
    for (int n : numbers) {
      if (!texts_.Get(object.id, n, part)) continue;
      if (!joined.empty()) {
        joined += "\r\n";
        batches += "\r\nGO\r\n";
      }
      joined += part;
      batches += settings + part;
    }
    text = joined;
    found = !text.empty();
  } else if (found) {
    batches = settings + text;
  }
  if (!found) {
    Log().debug("    text not found");
    switch (object.kind) {
      case OK_PROCEDURE: ++counters_.unfounded_stored_procedures; break;
      case OK_FUNCTION: ++counters_.unfounded_functions; break;
      case OK_VIEW: ++counters_.unfounded_views; break;
      default: ++counters_.unfounded_triggers; break;
    }
    code_ = SCHEMA_TEXT_MISSING;
    return;
  }
  if (object.kind == OK_PROCEDURE) {
    if (!LooksLikeProcedure(text)) return;
    out_.WriteSpSQL(batches + "\r\nGO\r\n");
    ++counters_.stored_procedures;
    return;
  }
  out_.WriteSQL(batches + "\r\nGO\r\n", ScriptOutput::VIEW);
  switch (object.kind) {
    case OK_FUNCTION: ++counters_.functions; break;
    case OK_VIEW: ++counters_.views; break;
    default: ++counters_.triggers; break;
  }
}

std::string SchemaGenerator::PropertiesText() {
  std::string all;
  for (const PropInfo_70& p : tables_.properties) {
    std::string target;
    if (p.type == 4) {
      const Sysobject* table = FindObject(p.id);
      const Syscolumn* column = table ? FindColumn(table->id, p.minor_id) : nullptr;
      if (table && column)
        target = ", 'user', 'dbo', 'table', " + vtext::QuoteString(table->name) + ", 'column' ," +
                 vtext::QuoteString(column->name);
    } else if (p.type == 3) {
      const Sysobject* o = FindObject(p.id);
      const char* kind = nullptr;
      if (o) {
        switch (o->kind) {
          case OK_TABLE: kind = "table"; break;
          case OK_VIEW: kind = "VIEW"; break;
          case OK_RULE: kind = "RULE"; break;
          case OK_DEFAULT_64: kind = "DEFAULT"; break;
          default: break;
        }
      }
      if (kind) target = std::string(", 'user', 'dbo', '") + kind + "', " + vtext::QuoteString(o->name);
    }
    if (target.empty()) continue;
    all += "EXEC   sp_addextendedproperty " + vtext::QuoteString(PropertyText(p.name, p.name_length)) + ", " +
           vtext::QuoteString(PropertyText(p.value, p.value_length)) + " " + target + "\r\n";
  }
  return all;
}

}  // namespace schema
