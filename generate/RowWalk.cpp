// The row walk shared by the data scripts, the exports and the listing.
#include "generate/RowWalk.h"

#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "export/RowSink.h"
#include "format/PageFormat.h"
#include "generate/ExportRows.h"
#include "generate/GeneratorContext.h"
#include "platform/Platform.h"
#include "reader/MDFParser.h"
#include "support/LibraryState.h"
#include "support/Logger.h"

namespace datascripts {

namespace {

Logger& Log() { return Logger::Get(); }

constexpr uint32_t kPageBytes = 8192;

void ReportObjectProgress(const GeneratorContext& run, int base, int span, size_t i, size_t n) {
  if (n == 0) return;
  const double total = run.progress.StageTotal() != 0 ? static_cast<double>(run.progress.StageTotal()) : 1.0;
  double value = static_cast<double>(base) +
                 (static_cast<double>(span) / total) *
                     (static_cast<double>(i + 1) / static_cast<double>(n) + run.progress.StagesAnnounced() - 1);
  if (!std::isfinite(value)) value = 0;
  if (value > 1e9) value = 1e9;
  if (value < -1e9) value = -1e9;
  run.progress.ReportProgress(static_cast<uint16_t>(static_cast<int64_t>(value)));
}

// Why the rows of a page that fails its own check are damaged (null: the page passes).
const char* PageDamage(int check) {
  if (check == PAGE_CHECK_SOUND) return nullptr;
  return check == PAGE_TORN ? "its page failed its torn-page check" : "its page failed its checksum";
}

}  // namespace

int WalkRows(const GeneratorContext& run, int base, int span, ScriptRows* scripts) {
  MDFParser* reader = run.reader;
  int result = DATA_OK;
  // The listing's deleted marker of the last row; the run keeps it from file to file.
  int own_marker = 0;
  int& marker = run.row_marker != nullptr ? *run.row_marker : own_marker;
  if (reader != nullptr && (scripts != nullptr || run.sink != nullptr)) {
    SystemTables& tables = run.tables;
    const size_t n = tables.objects.size();

    // The catalog's columns and the listed pages of every table, grouped once.
    std::unordered_map<int32_t, std::vector<uint32_t>> columns_of;
    std::unordered_map<int32_t, std::vector<uint32_t>> pages_of;
    std::unordered_map<int32_t, uint64_t> rows_of;
    std::vector<uint8_t> page;
    std::vector<RecInfo> rows;
    try {
      for (size_t k = 0; k < tables.columns.size(); ++k)
        columns_of[tables.columns[k].id].push_back(static_cast<uint32_t>(k));
      LinesData entry;
      const size_t line_count = reader->LineCount();
      for (size_t k = 0; k < line_count && k <= UINT32_MAX; ++k) {
        if (!reader->GetLine(k, entry)) continue;
        pages_of[entry.object_id].push_back(static_cast<uint32_t>(k));
        rows_of[entry.object_id] += entry.slot_count;
      }
      page.assign(kPageBytes, 0);
    } catch (const std::bad_alloc&) {
      Log().error("    cannot allocate memory for the lists of tables");
      return DATA_NO_MEMORY;
    }
    const std::vector<uint32_t> no_columns;
    std::unique_ptr<RowExporter> exporter;
    if (run.sink != nullptr) exporter = std::make_unique<RowExporter>(*run.sink, *reader, tables, run.version);

    for (size_t i = 0; i < n; ++i) {
      if (tlx::StopRequested()) return DATA_STOPPED;
      if (scripts != nullptr && scripts->WriteFailed()) return DATA_WRITE_FAILED;
      if (exporter && run.sink->Failed()) {
        // Beside the scripts a failed export is no longer fed and the scripts go on (the
        // run reports it); alone, it ends the work.
        if (scripts == nullptr) return DATA_WRITE_FAILED;
        exporter.reset();
      }
      const Sysobject& object = tables.objects[i];
      if (object.kind != OK_TABLE || object.id == 0) {
        ReportObjectProgress(run, base, span, i, n);
        continue;
      }
      Log().debug("  table name", object.name.c_str());
      // With scripts the schema generator has counted the table already.
      if (scripts == nullptr) ++run.counters.tables;
      auto cols_it = columns_of.find(object.id);
      const std::vector<uint32_t>& table_columns = cols_it == columns_of.end() ? no_columns : cols_it->second;
      auto rows_it = rows_of.find(object.id);
      if (rows_it == rows_of.end() || rows_it->second == 0) {
        Log().debug("    this table haven't lines");
        if (exporter) exporter->EmptyTable(object, table_columns);
        ReportObjectProgress(run, base, span, i, n);
        continue;
      }

      try {
        Log().debug("    creating list of fields");
        const ColumnLists lists = BuildColumnLists(tables, table_columns, run.version);
        if (exporter) exporter->BeginTable(object, lists.index);
        if (scripts != nullptr) scripts->BeginTable(object, lists);

        // A table none of whose columns can be named gets no rows.
        if (!lists.names.empty()) {
          for (uint32_t line : pages_of[object.id]) {
            LinesData entry;
            if (!reader->GetLine(line, entry)) continue;
            if (reader->ReadListedPage(line, static_cast<uint32_t>(entry.page), page.data()) != PageRead::kRead) {
              Log().error("    cannot read block from source file. Block number", static_cast<long>(entry.page));
              return DATA_READ_FAILED;
            }
            // The rows of a page that fails its own check are kept, but never as sound
            // ones: damaged in the exports, in corrupted.sql in the scripts.
            const int check = reader->last_page_check;
            const char* page_damage = PageDamage(check);
            if (page_damage != nullptr) ++run.counters.failed_check_pages;
            if (scripts != nullptr) scripts->BeginPage(entry.page, check);
            Log().debugf("AllocTableLines(%d, buf, &rinfo, &rqnt)", static_cast<int>(line));
            const int listed = reader->AllocTableLines(line, page.data(), rows);
            Log().debug("    MDFParser_70::AllocTableLines returned", static_cast<long>(listed));
            Log().debug("  Del_flag:", static_cast<long>(marker));
            if (listed == ROWS_UNREADABLE) return DATA_READ_FAILED;
            if (listed != ROWS_LISTED) result = DATA_PAGE_PROBLEM;

            for (const RecInfo& ri : rows) {
              if (scripts != nullptr) {
                const int before = scripts->BeforeRow();
                if (before == ROW_PASSED_OVER) continue;
                if (before != DATA_OK) return before;
              }
              plat::PumpMessages();
              if (scripts != nullptr && scripts->WriteFailed()) return DATA_WRITE_FAILED;
              if (tlx::StopRequested()) return DATA_STOPPED;
              // The listing's marker: 0 live, 1 deleted; any other value keeps the last.
              if (ri.Del_flag == 0) marker = 0;
              else if (ri.Del_flag == 1) marker = 1;
              if (static_cast<int32_t>(ri.length) > static_cast<int32_t>(kPageBytes)) break;
              // The row must lie inside the page buffer whatever the listing said.
              if (ri.offset < 0 || ri.offset >= static_cast<int32_t>(kPageBytes) || ri.length < 0) {
                Log().error("    row outside of the page, skipped. Offset", static_cast<long>(ri.offset));
                continue;
              }
              uint32_t row_length = static_cast<uint32_t>(ri.length);
              const uint32_t room = kPageBytes - static_cast<uint32_t>(ri.offset);
              if (row_length > room) row_length = room;
              const uint8_t* row = page.data() + ri.offset;
              const bool deleted = marker != 0;

              int r = ROW_OK;
              if (scripts != nullptr) {
                r = scripts->Row(object, lists, page.data(), row, row_length, deleted);
                if (r == ROW_PASSED_OVER) continue;
                if (r == ROW_STOPPED) return DATA_STOPPED;
              }
              if (exporter)
                exporter->Row(page.data(), row, row_length, deleted, r == ROW_DAMAGED || page_damage != nullptr,
                              page_damage, scripts);
              // With scripts, a row counts where its statement is written.
              if (scripts == nullptr) ++run.counters.lines;
              else if (r == ROW_DAMAGED) result = DATA_ROW_REJECTED;
            }
          }
        }
        if (exporter) exporter->EndTable();
        if (scripts != nullptr) scripts->EndTable(false);
      } catch (const std::exception& e) {
        if (scripts != nullptr) scripts->EndTable(true);
        TLX_ASSERT_FAILED("Error while attempting to parse sysobj", "mdfdll/GenerateData70.cpp");
        Log().error(e.what());
      }
      ReportObjectProgress(run, base, span, i, n);
    }
  }
  run.progress.ReportText(run.progress.Text(TX_DONE));
  run.progress.ReportProgress(100);
  if (scripts == nullptr && run.sink != nullptr && run.sink->Failed()) return DATA_WRITE_FAILED;
  return result;
}

}  // namespace datascripts
