// The schema of a 7.0, 2000, 2005 or 2008 database, phase by phase: user types; rules,
// defaults, tables and programmable objects in object id order; per table its bindings,
// keys, indexes and constraints; then foreign keys and extended properties.
#include <algorithm>
#include <exception>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "generate/GeneratorContext.h"
#include "generate/SchemaScripts.h"
#include "tsql/ValueText.h"

namespace schema {
namespace {

Logger& Log() { return Logger::Get(); }

// Stage text ids of the phases.
enum { kDefaultsRules = 4, kUserTypes = 5, kTables = 6, kPrograms = 7, kKeys = 8 };

// ColumnsOf returns a reference, so its answer for a table without columns has to be an object
// that outlives the call.
const std::vector<size_t> kNone;

}  // namespace

// texts_ gets its page reader from hooks_, not from the parameter, which has been moved from by
// then. Members are initialised in the order the class declares them, whatever the order here, so
// hooks_ has to be declared before texts_.
SchemaGenerator::SchemaGenerator(SystemTables& tables, ScriptOutput& out, RecoveryCounters& counters, int version,
                                 Hooks hooks)
    : tables_(tables),
      out_(out),
      counters_(counters),
      version_(version),
      hooks_(std::move(hooks)),
      texts_(tables, hooks_.read_page) {
  BuildIndexes();
}

// Lookups by id over the current lists (rebuilt after the object list is sorted).
void SchemaGenerator::BuildIndexes() {
  // The maps hold positions in the lists, not pointers, so reordering or removing entries makes
  // them stale until this runs again. For a duplicate object id, emplace keeps the first entry.
  object_at_.clear();
  checks_of_.clear();
  for (size_t k = 0; k < tables_.objects.size(); ++k) {
    const Sysobject& o = tables_.objects[k];
    object_at_.emplace(o.id, k);
    if (o.kind == OK_CHECK) checks_of_[o.parent_obj].push_back(k);
  }
  columns_of_.clear();
  for (size_t k = 0; k < tables_.columns.size(); ++k) columns_of_[tables_.columns[k].id].push_back(k);
  indexes_of_.clear();
  // Bit 24 of the id is cleared for the key, so indexes stored under 0x01000005 and under 5 both
  // end up in the list of table 5.
  for (size_t k = 0; k < tables_.indexes.size(); ++k)
    indexes_of_[tables_.indexes[k].id & ~0x01000000].push_back(k);
}

// The pointer goes into tables_.objects, so it must not be kept across a sort or a change of that
// list. Null for an unknown id.
const Sysobject* SchemaGenerator::FindObject(int32_t id) const {
  auto it = object_at_.find(id);
  return it == object_at_.end() ? nullptr : &tables_.objects[it->second];
}

const std::vector<size_t>& SchemaGenerator::ColumnsOf(int32_t table_id) const {
  auto it = columns_of_.find(table_id);
  return it == columns_of_.end() ? kNone : it->second;
}

const Syscolumn* SchemaGenerator::FindColumn(int32_t table_id, int colid) const {
  for (size_t k : ColumnsOf(table_id))
    if (tables_.columns[k].colid == colid) return &tables_.columns[k];
  return nullptr;
}

// `result` is set only when the answer is true. A stop request is tested first and so wins over a
// failed write.
bool SchemaGenerator::Stopped(int& result) {
  if (hooks_.stop && hooks_.stop()) {
    result = SCHEMA_STOPPED;
    return true;
  }
  if (out_.write_failure != 0) {
    result = SCHEMA_WRITE_FAILED;
    return true;
  }
  return false;
}

void SchemaGenerator::Progress(size_t i, size_t n) {
  if (hooks_.progress) hooks_.progress(i, n);
}

void SchemaGenerator::Announce(int text_id) {
  if (hooks_.announce) hooks_.announce(text_id);
}

int SchemaGenerator::ObjectPass() {
  const size_t n = tables_.objects.size();
  bool tables_announced = false, programs_announced = false;
  for (size_t i = 0; i < n; ++i) {
    int stop = 0;
    if (Stopped(stop)) return stop;
    const Sysobject& o = tables_.objects[i];
    switch (o.kind) {
      case OK_DEFAULT_64:
      case OK_RULE:
        RuleOrDefaultObject(o);
        break;
      case OK_TABLE: {
        Log().debug("  table name", o.name.c_str());
        Log().debug("  table id:", static_cast<long>(o.id));
        int r;
        if (version_ >= SV_2005) {
          r = SQL_CREATE_TABLE_80(o);
          Log().debug("    MDFRecover::SQL_CREATE_TABLE_80 returned", static_cast<long>(r));
        } else {
          r = SQL_CREATE_TABLE_70(o);
          Log().debug("    MDFRecover::SQL_CREATE_TABLE_70 returned", static_cast<long>(r));
        }
        // Only a stop ends the pass here. The two incomplete-table results are remembered in
        // code_, where a later one replaces an earlier one, and Run returns it if nothing worse
        // happens.
        if (r == TABLE_STOPPED) return SCHEMA_STOPPED;
        if (r == TABLE_IDENTITY_LEFT_OUT) code_ = SCHEMA_TABLE_IDENTITY_LEFT_OUT;
        else if (r == TABLE_FORMULA_MISSING) code_ = SCHEMA_TABLE_FORMULA_MISSING;
        break;
      }
      case OK_PROCEDURE:
      case OK_FUNCTION:
      case OK_VIEW:
      case OK_TRIGGER:
        try {
          ProgramObject(o);
        } catch (const std::exception&) {
          Log().error("Error in ParseStProc");
        }
        break;
      default:
        break;
    }
    Progress(i, n);
    // The stages change by position in the list, not by the kind of object reached: with 9
    // objects, tables are announced after i = 4 and programs after i = 7.
    if (!tables_announced && i > n / 3) {
      Announce(kTables);
      tables_announced = true;
    }
    if (tables_announced && !programs_announced && i > 2 * n / 3) {
      Announce(kPrograms);
      programs_announced = true;
    }
  }
  return SCHEMA_OK;
}

int SchemaGenerator::TablePass() {
  const size_t n = tables_.objects.size();
  for (size_t i = 0; i < n; ++i) {
    int stop = 0;
    if (Stopped(stop)) return stop;
    const Sysobject& table = tables_.objects[i];
    if (table.kind != OK_TABLE) continue;
    Log().debug("  table", table.name.c_str());
    // A fault in one table is logged and the pass goes on with the next one.
    try {
      TableLists lists;
      ColumnBindings(table, lists);
      TableIndexes(table, lists);
      CheckConstraints(table, lists);
      std::string items;
      // Empty parts are skipped, so the separator stands only between parts that have text: a
      // table with just defaults and checks gets one comma, and a table with none gets no ALTER
      // TABLE.
      for (const std::string* part : {&lists.defaults, &lists.primary, &lists.unique, &lists.checks}) {
        if (part->empty()) continue;
        if (!items.empty()) items += ",\r\n";
        items += *part;
      }
      if (!items.empty()) {
        out_.WriteSQL("ALTER TABLE " + vtext::QuoteName(table.name) + " WITH NOCHECK ADD\r\n" + items + "\r\nGO\r\n\r\n",
                      ScriptOutput::MAIN);
      }
      // Index text is gathered over all tables and written by Run once the whole pass has
      // succeeded.
      index_text_ += lists.indexes;
    } catch (const std::exception&) {
      Log().error("Error in reading table");
    }
    Progress(i, n);
  }
  return SCHEMA_OK;
}

int SchemaGenerator::Run() {
  Log().debug("Running MDFRecover::GenerateDDL_70()");
  texts_.Forget();
  Announce(kUserTypes);
  int r = UserTypes();
  if (r != SCHEMA_OK) return r;

  Announce(kDefaultsRules);
  // Ids compare as unsigned, so negative ones come last: -5 counts as 4294967291. The sort is
  // stable, so among equal ids the first entry stays first, the one FindObject answers with. User
  // types are done before it, on the lookups the constructor built.
  std::stable_sort(tables_.objects.begin(), tables_.objects.end(), [](const Sysobject& a, const Sysobject& b) {
    return static_cast<uint32_t>(a.id) < static_cast<uint32_t>(b.id);
  });
  // The sort moved the objects, so the stored positions no longer match.
  BuildIndexes();
  r = ObjectPass();
  if (r != SCHEMA_OK) return r;

  Announce(kKeys);
  Log().debug("st.iSysobj = ", static_cast<long>(tables_.objects.size()));
  r = TablePass();
  if (r != SCHEMA_OK) return r;

  if (!index_text_.empty()) out_.WriteIndexSQL(index_text_);
  if (!out_.OpenFkey()) {
    Log().error("Cannot create destination fkey file");
    return SCHEMA_FKEY_FILE_FAILED;
  }
  r = ForeignKeys();
  if (r == SCHEMA_OK) {
    const std::string properties = PropertiesText();
    if (!properties.empty()) out_.WritePropertySQL(properties);
  }
  // Closed before r is looked at, so that a stopped or failed foreign key phase doesn't leave the
  // file open.
  out_.CloseFkey();
  if (r != SCHEMA_OK) return r;
  // Catches writes that failed after the last Stopped test. It takes precedence over the
  // incomplete-table result in code_.
  if (out_.write_failure != 0) return SCHEMA_WRITE_FAILED;
  return code_;
}

}  // namespace schema

int GenerateDDL_70(const GeneratorContext& run, int base, int span) {
  // The hooks capture `run` by reference, which holds because the generator lives only within this
  // call. Without a reader, type names are empty and every page is unreadable.
  schema::Hooks h;
  h.type_name = [&run](int id) { return run.reader ? run.reader->TypeName(id) : std::string(); };
  h.read_page = [&run](uint32_t page, uint8_t* buffer) {
    return run.reader ? run.reader->ReadPageByNumber(page, buffer) : PageRead::kUnreadable;
  };
  h.stop = [] { return tlx::StopRequested(); };
  h.announce = [&run](int id) { run.progress.AnnounceStage(run.progress.Text(id)); };
  h.progress = [&run, base, span](size_t i, size_t n) {
    // Both values are divisors below.
    if (n == 0 || run.progress.StageTotal() <= 0) return;
    // Each stage is worth span / StageTotal(), and the stages before the current one count as
    // complete. With base 0, span 100, 5 stages, 3 announced and half the items done, this gives
    // 20 * (0.5 + 2) = 50.
    const double v = base + (static_cast<double>(span) / run.progress.StageTotal()) *
                                (static_cast<double>(i + 1) / static_cast<double>(n) + run.progress.StagesAnnounced() - 1);
    run.progress.ReportProgress(static_cast<uint16_t>(static_cast<int64_t>(v)));
  };
  schema::SchemaGenerator generator(run.tables, run.out, run.counters, run.version, std::move(h));
  return generator.Run();
}
