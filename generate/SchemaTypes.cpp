// User-defined data types, rule and default objects, and the rules and defaults bound
// to types and columns.
#include "support/Logger.h"
#include "generate/SchemaScripts.h"
#include "tsql/ValueText.h"

namespace schema {
namespace {

Logger& Log() { return Logger::Get(); }

// 'text' with quotes doubled, as a procedure argument.
std::string Arg(const std::string& text) { return vtext::QuoteString(text); }

// '[table].[column]' as sp_bindrule and sp_bindefault take it.
std::string ColumnArg(const std::string& table, const std::string& column) {
  // Each name is bracketed on its own before the whole is quoted, so the dot between them stays a
  // separator: table a]b and column c give '[a]]b].[c]'.
  return Arg(vtext::QuoteName(table) + "." + vtext::QuoteName(column));
}

}  // namespace

// Writes each user type as sp_addtype, then the bindings of its rule and default, which can only
// name a type that already exists. A type that fails is counted, sets code_ and does not end the
// loop. The return value only tells whether the work was stopped, so a caller must look at code_
// for failures.
int SchemaGenerator::UserTypes() {
  const size_t n = tables_.types.size();
  for (size_t i = 0; i < n; ++i) {
    int stop = 0;
    if (Stopped(stop)) return stop;
    const Systype& t = tables_.types[i];
    // Ids up to 256 are not scripted. The comparison is unsigned so that an id with its top bit
    // set, 32768 for example, does not read as negative and get skipped.
    if (static_cast<uint16_t>(t.xusertype) <= 256) continue;
    Log().debug("  type name", t.name.c_str());
    const std::string base = TypeNameOf(t.xtype);
    // Without a base type there is no definition to write, and so nothing to bind a rule or
    // default to. Progress is called here because the continue passes by the call at the loop's
    // end.
    if (base.empty()) {
      Log().debug("    systype name was not found");
      ++counters_.invalid_user_types;
      code_ = SCHEMA_USER_TYPE_INVALID;
      Progress(i, n);
      continue;
    }
    std::string definition = base;
    if (t.xtype == 106 || t.xtype == 108) {
      // Precision comes first, then scale: 10 and 2 give (10, 2).
      definition.append("(").append(std::to_string(t.precision)).append(", ").append(std::to_string(t.scale)).append(")");
    } else if (t.length == -1 && (t.xtype == 165 || t.xtype == 167 || t.xtype == 231)) {
      definition += "(max)";   // 2005 and later: a type without length limit
    } else if (t.xtype == 165 || t.xtype == 167 || t.xtype == 173 || t.xtype == 175) {
      definition.append("(").append(std::to_string(static_cast<uint16_t>(t.length))).append(")");
    } else if (t.xtype == 231 || t.xtype == 239) {
      // The stored length counts bytes and these types use two per character, so 100 becomes (50).
      definition.append("(").append(std::to_string(static_cast<uint16_t>(t.length) / 2)).append(")");
    } else if ((t.xtype == 41 || t.xtype == 42 || t.xtype == 43) && t.scale <= 7) {
      definition.append("(").append(std::to_string(t.scale)).append(")");   // fractional seconds of the 2008 time types
    }
    // Only the lowest bit of not_null decides. The definition is passed as one quoted argument,
    // such as 'varchar(20)'.
    std::string text = "EXEC sp_addtype " + Arg(t.name) + ", " + Arg(definition) + ", " +
                       ((t.not_null & 1) ? "'NOT NULL'" : "'NULL'") + "\r\nGO\r\n\r\n";
    out_.WriteSQL(text, ScriptOutput::TYPES);

    // Turns false at the first binding that cannot be resolved, so a type is counted once, as
    // valid or as invalid. The sp_addtype call already written stays in the script either way.
    bool ok = true;
    if (t.domain != 0) {
      Log().debug("    searching rule for this type");
      const Sysobject* rule = FindObject(t.domain);
      if (!rule) {
        Log().debug("      rule was not found");
        ok = false;
      } else {
        Log().debug("      rule was found");
        out_.WriteSQL("EXEC sp_bindrule " + Arg(rule->name) + ", " + Arg(t.name) + "\r\nGO\r\n\r\n", ScriptOutput::TYPES);
      }
    }
    // A type whose rule was not found skips this step, and its default is not looked up.
    if (ok && t.tdefault != 0) {
      Log().debug("    searching predefined default value for this type");
      const Sysobject* def = FindObject(t.tdefault);
      if (!def) {
        Log().debug("      predefined default value was not found");
        ok = false;
      } else {
        Log().debug("      predefined default value was found");
        out_.WriteSQL("EXEC sp_bindefault " + Arg(def->name) + ", " + Arg(t.name) + "\r\nGO\r\n", ScriptOutput::TYPES);
      }
    }
    if (ok) {
      ++counters_.user_types;
    } else {
      ++counters_.invalid_user_types;
      code_ = SCHEMA_USER_TYPE_INVALID;
    }
    Progress(i, n);
  }
  return SCHEMA_OK;
}

// The pieces of the object's stored text, whatever their number, form the batch as they stand.
// Without text nothing is written, and the loss shows in the counters and in code_.
void SchemaGenerator::RuleOrDefaultObject(const Sysobject& object) {
  Log().debug("  sysobject name", object.name.c_str());
  Log().debug("    type", static_cast<long>(object.kind));
  std::string text;
  if (texts_.Get(object.id, 0, text)) {
    out_.WriteSQL(text + "\r\nGO\r\n\r\n", ScriptOutput::DEFAULTS);
    if (object.kind == OK_DEFAULT_64)
      ++counters_.predefined_defaults;
    else
      ++counters_.rules;
  } else {
    Log().debug("    text not found");
    if (object.kind == OK_DEFAULT_64)
      ++counters_.unfounded_predefined_defaults;
    else
      ++counters_.unfounded_rules;
    code_ = SCHEMA_TEXT_MISSING;
  }
}

// Handles the two ways a column gets its default: a constraint of its own is collected in
// lists.defaults for the caller to place, while a shared default object is bound by a call written
// at once. Rules are bound by call only.
void SchemaGenerator::ColumnBindings(const Sysobject& table, TableLists& lists) {
  for (size_t k : ColumnsOf(table.id)) {
    const Syscolumn& c = tables_.columns[k];
    code_ = SCHEMA_OK;
    if (c.domain != 0) {
      Log().debug("    found field with rule. Field name ", c.name.c_str());
      const Sysobject* rule = FindObject(c.domain);
      // The kind is checked as well as the id, so an id that leads to some other object counts as
      // a missing rule and no binding is written for it.
      if (!rule || rule->kind != OK_RULE) {
        Log().debug("      rule for this field was not found");
        ++counters_.unfounded_rules;
        code_ = SCHEMA_COLUMN_RULE_MISSING;
      } else {
        Log().debug("      found rule", rule->name.c_str());
        // Here the object's name is bracketed inside its quotes, '[r]', unlike in the type
        // bindings, which pass the bare name.
        out_.WriteSQL("EXEC sp_bindrule " + Arg(vtext::QuoteName(rule->name)) + ", " + ColumnArg(table.name, c.name) +
                          "\r\nGO\r\n\r\n",
                      ScriptOutput::MAIN);
      }
    }
    if (c.cdefault != 0) {
      Log().debug("    found field with def.value or predefined value. Field name ", c.name.c_str());
      const Sysobject* def = FindObject(c.cdefault);
      std::string text;
      if (!def) {
        Log().debug("      default value or predefined default was not found for this field");
        ++counters_.defaults_indeterminable_type;
        code_ = SCHEMA_COLUMN_DEFAULT_MISSING;
      } else if (def->kind == OK_DEFAULT && texts_.Get(def->id, 0, text)) {
        Log().debug("      found default value", def->name.c_str());
        // The separator goes before each entry except the first, so the list never ends in a
        // comma.
        if (!lists.defaults.empty()) lists.defaults += ",\r\n";
        // One entry reads, for example, CONSTRAINT [DF_a] DEFAULT (0) FOR [a]; the stored text
        // supplies only the value expression.
        lists.defaults += "\tCONSTRAINT " + vtext::QuoteName(def->name) + " DEFAULT " + text + " FOR " +
                          vtext::QuoteName(c.name);
        ++counters_.default_values;
      } else if (def->kind == OK_DEFAULT_64) {
        Log().debug("      found predefined default", def->name.c_str());
        out_.WriteSQL("EXEC sp_bindefault " + Arg(vtext::QuoteName(def->name)) + ", " + ColumnArg(table.name, c.name) +
                          "\r\nGO\r\n\r\n",
                      ScriptOutput::TYPES);
      }
    }
  }
}

}  // namespace schema
