// Primary keys, unique constraints, indexes, check constraints and foreign keys.
#include <algorithm>

#include "support/Logger.h"
#include "generate/SchemaScripts.h"
#include "tsql/ValueText.h"

namespace schema {
namespace {

// Turns the catalog's indexes, check constraints and references into T-SQL. TableIndexes and
// CheckConstraints append their text to the TableLists of the table they are given, while
// ForeignKeys walks the references of the whole catalog and writes finished ALTER TABLE statements
// straight to out_. Columns are looked up by table id and column id, and a failed lookup is
// logged, counted in counters_ and noted in code_, without ending the work. Each such problem
// overwrites code_, so it tells the latest one and the counters tell how many.
Logger& Log() { return Logger::Get(); }

// Unique here means a UNIQUE constraint; an index that is merely unique is IX_OTHER and gets a
// CREATE INDEX. KeyList picks the counter and the code of a lost column by this kind.
enum IndexKind { IX_PRIMARY = 0, IX_UNIQUE = 1, IX_OTHER = 2 };

}  // namespace

// The key columns of one index, ",\r\n"-joined; false when none could be named.
bool SchemaGenerator::KeyList(const Sysobject& table, const Sysindex& ix, int kind, std::string& keys) {
  keys.clear();
  Log().debug("    found index", ix.name.c_str());
  Log().debug("      checking keys");
  Log().debug("        key quantity", static_cast<long>(ix.keys.size()));
  for (size_t i = 0; i < ix.keys.size(); ++i) {
    Log().debug("        key number", static_cast<long>(i));
    const IndexKey& key = ix.keys[i];
    const Syscolumn* c = FindColumn(table.id, key.colid);
    if (!c) {
      Log().debug("          field of this key was not found");
      if (kind == IX_PRIMARY) {
        ++counters_.invalid_primary_keys;
        code_ = SCHEMA_PRIMARY_KEY_INVALID;
      } else if (kind == IX_UNIQUE) {
        ++counters_.invalid_unique_keys;
        code_ = SCHEMA_UNIQUE_KEY_INVALID;
      } else {
        ++counters_.invalid_indexes;
        code_ = SCHEMA_INDEX_INVALID;
      }
      // A lost column is left out and the index is still written with the others. The count goes
      // up per column: a key with two of three columns lost adds two to its invalid counter.
      continue;
    }
    Log().debug("          field name", c->name.c_str());
    const std::string name = vtext::QuoteName(c->name);
    // A column may stand only once in a key list, so a repeated one keeps its first place and
    // direction.
    if (keys.find(name) != std::string::npos) continue;
    if (!keys.empty()) keys += ",\r\n";
    keys += "\t\t" + name;
    if (key.descending) keys += " DESC";
  }
  Log().debug("      creating index");
  return !keys.empty();
}

void SchemaGenerator::TableIndexes(const Sysobject& table, TableLists& lists) {
  // The lookup drops bit 0x01000000 of the table id, so 0x01000005 finds the indexes filed under
  // 5. KeyList still looks the columns up by the full id.
  auto it = indexes_of_.find(table.id & ~0x01000000);
  if (it == indexes_of_.end()) return;
  for (size_t k : it->second) {
    const Sysindex& ix = tables_.indexes[k];
    if (ix.keycnt <= 0) continue;
    const uint32_t st = static_cast<uint32_t>(ix.status);
    // A 2005 status the reader could not translate is still the stored one, in the
    // layout of 2008 (the translation never sets both low bits). Its clustering then
    // comes from the index id: 1 is the clustered index.
    const bool stored_2005 = version_ == SV_2005 && (st & 3) == 3;
    const bool v2008 = version_ == SV_2008 || stored_2005;
    uint8_t index_type = ix.index_type;
    if (stored_2005 && index_type == 0 && ix.indid > 0) index_type = ix.indid == 1 ? 1 : 2;
    // Index id 1 is always a table's clustered index, also where a translated 2005
    // status lacks its clustered bit.
    const bool clustered = (st & 0x10) != 0 || ix.indid == 1;
    // The two layouts keep the same facts in different bits. In the older one 0x812 reads as
    // primary (0x800), clustered (0x10) and unique (0x2); a 2005 status of 0x23 has both low bits
    // set, so it is read in the 2008 layout, where 0x20 makes it primary.
    const bool primary = v2008 ? (st & 0x20) != 0 : (st & 0x800) != 0;
    const bool unique_key = !primary && (v2008 ? (st & 0x40) != 0 : (st & 0x1000) != 0);
    // Names with _WA_Sys_ belong to statistics the server creates by itself, not to indexes.
    // Constraints are told apart first, so one with such a name is still written.
    if (!primary && !unique_key && ix.name.find("_WA_Sys_") != std::string::npos) continue;
    const int kind = primary ? IX_PRIMARY : unique_key ? IX_UNIQUE : IX_OTHER;
    std::string keys;
    // An index none of whose columns survive cannot be written.
    if (!KeyList(table, ix, kind, keys)) continue;

    if (primary || unique_key) {
      std::string item = "\tCONSTRAINT " + vtext::QuoteName(ix.name) + (primary ? " PRIMARY KEY" : " UNIQUE");
      // An index_type other than 1 or 2 adds no word, which leaves the choice to the server.
      if (v2008 && (primary || stored_2005))
        item += index_type == 1 ? " CLUSTERED" : index_type == 2 ? " NONCLUSTERED" : "";
      else
        item += clustered ? " CLUSTERED" : " NONCLUSTERED";
      item += "\r\n\t(\r\n" + keys + "\r\n\t) ";
      if (ix.fill_factor > 0) item += "WITH FILLFACTOR = " + std::to_string(ix.fill_factor);
      item += " ON [PRIMARY]";
      std::string& list = primary ? lists.primary : lists.unique;
      if (!list.empty()) list += ",\r\n";
      list += item;
      if (primary) {
        ++counters_.primary_keys;
        Log().debug("      primary key created");
      } else {
        ++counters_.unique_keys;
        Log().debug("      unique key created");
      }
      continue;
    }

    std::string text = "CREATE ";
    // In the older layout 0x1 alone also means unique, because the same bit adds IGNORE_DUP_KEY
    // below and the server takes that option only on a unique index.
    if (v2008 ? (st & 0x8) != 0 : (st & 0x3) != 0) text += "UNIQUE ";
    if (v2008)
      text += index_type == 1 ? "CLUSTERED " : index_type == 2 ? "NONCLUSTERED " : "";
    else if (clustered)
      text += "CLUSTERED ";
    text += "INDEX " + vtext::QuoteName(ix.name) + " ON " + vtext::QuoteName(table.name) + "\r\n\t(\r\n" + keys +
            "\r\n\t)";
    // Options are gathered first so that WITH appears only when there is one: fill factor 80 with
    // bit 0x100 gives " WITH FILLFACTOR = 80, PAD_INDEX".
    std::string options;
    auto add = [&](const std::string& o) {
      if (!options.empty()) options += ", ";
      options += o;
    };
    if (ix.fill_factor > 0) add("FILLFACTOR = " + std::to_string(ix.fill_factor));
    if (st & 0x100) add("PAD_INDEX");
    if (st & 0x1000000) add("STATISTICS_NORECOMPUTE");
    if (v2008 ? (st & 0x4) != 0 : (st & 0x1) != 0) add("IGNORE_DUP_KEY");
    if (!options.empty()) text += " WITH " + options;
    // Each index is a batch of its own ended by GO, so these texts need no separator between them,
    // unlike the constraint lists.
    text += " ON [PRIMARY]\r\nGO\r\n\r\n";
    lists.indexes += text;
    ++counters_.indexes;
    Log().debug("      index created");
  }
}

void SchemaGenerator::CheckConstraints(const Sysobject& table, TableLists& lists) {
  auto it = checks_of_.find(table.id);
  if (it == checks_of_.end()) return;
  for (size_t k : it->second) {
    const Sysobject& o = tables_.objects[k];
    Log().debug("    found check constraint", o.name.c_str());
    std::string text;
    // Number 0 takes the pieces of every number. Get also answers false when a page cannot be read
    // or the text may not go into a script, so the branch below covers more than a missing text.
    if (texts_.Get(o.id, 0, text)) {
      if (!lists.checks.empty()) lists.checks += ",\r\n";
      lists.checks += "\tCONSTRAINT " + vtext::QuoteName(o.name) + " CHECK " + text;
      ++counters_.check_constraints;
      Log().debug("      check constraint created");
    } else {
      Log().debug("      text of this check constraint was not found");
      ++counters_.invalid_check_constraints;
      code_ = SCHEMA_CHECK_TEXT_MISSING;
    }
  }
}

int SchemaGenerator::ForeignKeys() {
  for (const Sysref& r : tables_.references) {
    Log().debug("  found foreign key. ID", static_cast<long>(r.fkeyid));
    int stop = 0;
    // The stop request is looked at once per reference; statements already written stay in the
    // output.
    if (Stopped(stop)) return stop;
    auto invalid = [&](const char* line) {
      Log().debug(line);
      ++counters_.invalid_foreign_keys;
      code_ = SCHEMA_FOREIGN_KEY_INVALID;
    };
    Log().debug("    searching source table");
    const Sysobject* source = FindObject(r.fkeyid);
    if (!source || source->kind != OK_TABLE) {
      invalid("    source table for this foreign key was not found");
      continue;
    }
    Log().debug("    found source table");
    // Both column lists must be complete and of one length: a key with a column left
    // out would reference something else.
    auto columns = [&](int32_t table_id, const std::vector<int16_t>& ids, std::string& list) {
      bool all = true;
      for (size_t i = 0; i < ids.size(); ++i) {
        Log().debug("      key", static_cast<long>(i));
        const Syscolumn* c = FindColumn(table_id, ids[i]);
        if (!c) {
          invalid("        field for this key was not found");
          all = false;
          // The loop goes on after a miss so that every lost column is logged; each one counts as
          // an invalid key.
          continue;
        }
        if (!list.empty()) list += ",\r\n";
        list += "\t\t" + vtext::QuoteName(c->name);
        Log().debug("        found field");
      }
      return all && !ids.empty();
    };
    Log().debug("    searching fields of source table");
    std::string source_list, ref_list;
    const bool source_ok = columns(source->id, r.forkeys, source_list);
    Log().debug("    searching foreign table");
    const Sysobject* ref = FindObject(r.rkeyid);
    if (!ref || ref->kind != OK_TABLE) {
      invalid("    foreign table for this foreign key was not found");
      continue;
    }
    Log().debug("    found foreign table");
    Log().debug("    searching fields of foreign table");
    const bool ref_ok = columns(ref->id, r.refkeys, ref_list);
    if (!source_ok || !ref_ok || r.forkeys.size() != r.refkeys.size()) {
      // Lost columns were already counted inside the lambda, so only a difference in length, such
      // as two columns against one, is reported here.
      if (source_ok && ref_ok) invalid("    key column lists of this foreign key differ in length");
      continue;
    }
    // Columns pair by position, so both lists keep their stored order. No constraint name is
    // given, and the server makes one up at load. Both tables must exist by then.
    const std::string text = "ALTER TABLE " + vtext::QuoteName(source->name) + " ADD\r\n\tFOREIGN KEY\r\n\t(\r\n" +
                             source_list + "\r\n\t) REFERENCES " + vtext::QuoteName(ref->name) + " (\r\n" + ref_list +
                             "\r\n\t)\r\nGO\r\n\r\n";
    out_.WriteFkeySQL(text);
    ++counters_.foreign_keys;
  }
  return SCHEMA_OK;
}

}  // namespace schema
