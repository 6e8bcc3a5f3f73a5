// Template catalog substitution: when the user keeps a template of the database (ini.ini
// and schema scripts of a healthy file), its table and column definitions stand in for
// the catalog, tied to the file's tables through the gaps of the id chain.
#include <algorithm>
#include <numeric>

#include "recovery/MDFRecover.h"
#include "generate/SchemaScripts.h"
#include "recovery/TemplateCatalog.h"
#include "support/Logger.h"
#include "platform/Platform.h"

namespace {

Logger& Log() { return Logger::Get(); }

}  // namespace

MDFRecover::TemplateResult MDFRecover::ApplyTemplateCatalog() {
  std::vector<int32_t>* list = reader ? reader->DataPageObjectIds() : nullptr;
  if (list == nullptr || list->empty()) return TemplateResult::kNoDataPages;
  std::vector<int32_t>& ids = *list;
  creation_order = templatecat::CreationOrder(ids);

  const std::string file = settings_file.empty() ? plat::HostSettingsPath() : settings_file;
  bool key_without_value = false;
  const std::string where = ReadTemplateSetting(settings_key, file, key_without_value);
  if (where.empty()) {
    if (key_without_value) Log().error("Cannot read dll path");
    return TemplateResult::kNoTemplate;
  }
  std::string folder, name, ext;
  plat::SplitPath(where, folder, name, ext);
  if (folder.empty()) return TemplateResult::kNoTemplate;
  templatecat::Template tpl = templatecat::ReadTemplate(folder);
  const size_t t = tpl.objects.size();
  // A folder without a template (no ini.ini, or no table in it) would empty the catalog
  // and lose every table of the file: nothing is substituted.
  if (t == 0) {
    Log().error("No table in the template:", (folder + "ini.ini").c_str());
    return TemplateResult::kNoTemplate;
  }
  const size_t n_ids = ids.size();

  // The file's ids in creation order.
  std::vector<size_t> by_step(n_ids);
  std::iota(by_step.begin(), by_step.end(), size_t{0});
  std::stable_sort(by_step.begin(), by_step.end(),
                   [&](size_t x, size_t y) { return creation_order[x] < creation_order[y]; });
  std::vector<int32_t> file_ids(n_ids);
  std::vector<uint32_t> file_steps(n_ids);
  for (size_t k = 0; k < n_ids; ++k) {
    file_ids[k] = ids[by_step[k]];
    file_steps[k] = creation_order[by_step[k]];
  }
  // The template's tables in creation order too, with their own step numbers: gaps are
  // compared in chain steps on both sides.
  std::vector<int32_t> template_ids = tpl.table_ids;
  const std::vector<uint32_t> template_order = templatecat::CreationOrder(template_ids);
  std::vector<uint32_t> step_of_table(t, 0);
  {
    std::vector<std::pair<int32_t, uint32_t>> pairs;
    for (size_t k = 0; k < template_ids.size(); ++k) pairs.emplace_back(template_ids[k], template_order[k]);
    for (size_t k = 0; k < t; ++k)
      for (const auto& pr : pairs)
        if (pr.first == tpl.table_ids[k]) {
          step_of_table[k] = pr.second;
          break;
        }
  }
  std::vector<size_t> by_table_step(t);
  std::iota(by_table_step.begin(), by_table_step.end(), size_t{0});
  std::stable_sort(by_table_step.begin(), by_table_step.end(),
                   [&](size_t x, size_t y) { return step_of_table[x] < step_of_table[y]; });
  std::vector<Sysobject> objects(t);
  std::vector<int32_t> table_ids(t);
  std::vector<uint32_t> template_steps(t);
  for (size_t k = 0; k < t; ++k) {
    objects[k] = std::move(tpl.objects[by_table_step[k]]);
    table_ids[k] = tpl.table_ids[by_table_step[k]];
    template_steps[k] = step_of_table[by_table_step[k]];
  }

  // The file's own tables, kept for the ids the template does not define.
  std::vector<Sysobject> own_objects = std::move(tables.objects);
  std::vector<Syscolumn> own_columns = std::move(tables.columns);
  tables.objects = std::move(objects);
  tables.columns = std::move(tpl.columns);
  tables.table_columns.assign(t, TableColumns{});
  for (size_t k = 0; k < t; ++k) tables.table_columns[k].count = tables.objects[k].fld_qnt;

  Log().debug("ISysobj", static_cast<long>(t));
  Log().debug("id_count", static_cast<long>(n_ids));
  const std::vector<size_t> matched = templatecat::MatchGaps(file_steps, template_steps);
  Log().debug("answer", static_cast<long>(matched.empty() ? 0 : matched.size() - 1));

  // The file's tables now are the template's: the counts of the catalog's own tables
  // written before give way to those of the template.
  counters.tables = 0;
  counters.tables_additional = 0;
  counters.tables_detected = 0;
  counters.tables_template = 0;
  for (size_t i = 0; i < matched.size() && i < n_ids; ++i) {
    const size_t at = matched[i];
    Sysobject& o = tables.objects[at];
    o.id = file_ids[i];
    o.rebuilt = RB_TEMPLATE;
    tables.table_columns[at].id = o.id;
    bool first = true;
    for (size_t c = 0; c < tables.columns.size(); ++c) {
      if (tpl.column_table[c] != table_ids[at]) continue;
      tables.columns[c].id = o.id;
      if (first) tables.table_columns[at].first = static_cast<int32_t>(c);
      first = false;
    }
    if (o.kind == OK_TABLE) {
      ++counters.tables;
      ++counters.tables_template;
    }
    Log().infof("  table %s defined by the template (object id %ld)", o.name.c_str(), static_cast<long>(o.id));
  }

  // A table whose id the template did not take keeps the definition the file gave it
  // (its catalog rows survived, or its columns were guessed): its rows are not lost.
  {
    std::vector<int32_t> taken;
    for (size_t i = 0; i < matched.size() && i < n_ids; ++i) taken.push_back(file_ids[i]);
    for (Sysobject& o : own_objects) {
      if (o.kind != OK_TABLE || o.id == 0 || std::find(taken.begin(), taken.end(), o.id) != taken.end()) continue;
      if (std::find(ids.begin(), ids.end(), o.id) == ids.end()) continue;   // no data pages
      TableColumns entry;
      entry.id = o.id;
      entry.first = static_cast<int32_t>(tables.columns.size());
      for (const Syscolumn& col : own_columns)
        if (col.id == o.id) {
          tables.columns.push_back(col);
          ++entry.count;
        }
      Log().info("  table kept as the file defines it (no template table for its id):", o.name.c_str());
      if (o.kind == OK_TABLE) {
        ++counters.tables;
        if (o.rebuilt == RB_ADDITIONAL) ++counters.tables_additional;
        else if (o.rebuilt == RB_DETECTED) ++counters.tables_detected;
      }
      tables.table_columns.push_back(entry);
      tables.objects.push_back(std::move(o));
    }
  }

  // A table the template defines exists: its pages are not what a dropped table left.
  std::vector<int32_t> defined;
  for (size_t i = 0; i < matched.size() && i < n_ids; ++i) defined.push_back(file_ids[i]);
  const size_t given = reader->RestoreFreePagesOf(defined);
  if (given != 0) Log().info("Pages of tables defined by the template taken back from the free-space map check:", static_cast<long>(given));

  if (scripts_) {
    // The template's scripts replace those written from the damaged catalog.
    out.CloseSQL(out.dest_cnt);
    out.CloseSlot(ScriptOutput::S_TYPES);
    out.CloseSlot(ScriptOutput::S_DEFAULTS);
    out.CloseSlot(ScriptOutput::S_VIEW);
    out.CloseSlot(ScriptOutput::S_FKEY);
    for (const char* script : templatecat::kTemplateScripts) {
      const std::string from = folder + script;
      if (plat::FileExists(from)) plat::CopyFileAt(from, out.Folder() + script, true);
    }
    out.dest_cnt = 0;
  }
  return TemplateResult::kApplied;
}

int MDFRecover::MakeTemplate(const std::string& folder) {
  if (!reader) return RUN_PREPARE_FAILED;
  counters.Reset();
  tables.Clear();
  ReadSettings();
  reader->current_file_number = 1;
  {
    std::string src_folder, src_name, src_ext;
    plat::SplitPath(source_path, src_folder, src_name, src_ext);
    reader->source_folder = src_folder;
  }
  if (!plat::FolderExists(folder)) plat::CreateFolder(folder);
  out.BeginRun(folder, ReadNotUnicodeSetting(settings_key, settings_file.empty() ? plat::HostSettingsPath() : settings_file));
  folder_as_given = folder;
  if (out.OpenSQL(folder, 0) != 0) {
    out.CloseRunFiles();
    return RUN_CANNOT_CREATE_OUTPUT;
  }
  scripts_ = true;
  stage_total += 7;
  AnnounceStage(Text(TX_PREPROCESSING));
  int result = RUN_DONE;
  const int p = reader->Prepare(progress_cb_, user_value_, stage_total);
  if (p == PREPARE_PAGE_LIST_FULL || p == PREPARE_READ_FAILED) result = RUN_PREPARE_FAILED;
  else if (p == PREPARE_NO_MEMORY) result = RUN_NO_MEMORY;
  else if (p == PREPARE_STOPPED) result = RUN_STOPPED;
  if (result == RUN_DONE && reader->AllocSystemTables(tables) == AssemblyResult::kNoMemory) result = RUN_NO_MEMORY;
  if (result == RUN_DONE) {
    // A stop or a write failure of the schema generator ends the step with its answer.
    const int s = GenerateSchema(0, 100);
    if (s == SCHEMA_STOPPED || s == SCHEMA_WRITE_FAILED) result = s;
  }
  ReportProgress(-1);
  out.CloseSQL(0);
  out.CloseRunFiles();
  // A template folder whose files are not whole is one that could not be made.
  if (result == RUN_DONE && out.write_failure != 0) result = RUN_CANNOT_CREATE_OUTPUT;
  if (result == RUN_DONE) {
    size_t made = 0;
    for (const Sysobject& o : tables.objects) made += o.kind == OK_TABLE && o.id > 100;
    if (made == 0) result = RUN_NOTHING_RECOVERED;   // nothing a template could describe
    else if (!templatecat::WriteTemplateIni(folder, tables)) result = RUN_CANNOT_CREATE_OUTPUT;
  }
  ReleaseCatalog();
  return result;
}
