// The listing of an opened file: the same preparation and row walk as a recovery, with
// a sink that only counts and no output at all.
#include "recovery/MDFRecover.h"

#include "generate/DataScripts.h"
#include "platform/Platform.h"

int MDFRecover::List(exportdb::Listing& listing) {
  if (!reader) return RUN_PREPARE_FAILED;
  listing.source_file = source_path;
  listing.server_version = ServerVersionName(version);
  counters.Reset();
  tables.Clear();
  ReadSettings();
  reader->current_file_number = 1;
  {
    std::string src_folder, src_name, src_ext;
    plat::SplitPath(source_path, src_folder, src_name, src_ext);
    reader->source_folder = src_folder;
    reader->file_paths = file_paths;
  }
  exportdb::ListingSink sink(listing);
  sink_ = &sink;
  scripts_ = false;
  stage_total += 7;
  int result = RUN_DONE;
  const int p = reader->Prepare(progress_cb_, user_value_, stage_total);
  if (p == PREPARE_PAGE_LIST_FULL || p == PREPARE_READ_FAILED) result = RUN_PREPARE_FAILED;
  else if (p == PREPARE_NO_MEMORY) result = RUN_NO_MEMORY;
  else if (p == PREPARE_STOPPED) result = RUN_STOPPED;
  if (result == RUN_DONE && reader->AllocSystemTables(tables) == AssemblyResult::kNoMemory) result = RUN_NO_MEMORY;
  if (result == RUN_DONE) {
    const int g = GenerateData(0, 100);
    if (IsDataFailure(g)) result = g;
    else if (!RunSecondaryFiles(nullptr)) result = RUN_STOPPED;
  }
  ReleaseCatalog();
  sink_ = nullptr;
  scripts_ = true;
  return result;
}
