// The listing of an opened file: the same preparation and row walk as a recovery, with
// a sink that only counts and no output at all.
#include "recovery/MDFRecover.h"

#include "generate/DataScripts.h"
#include "platform/Platform.h"

int MDFRecover::List(exportdb::Listing& listing) {
  if (!reader) return -6;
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
  int result = 0;
  const int p = reader->Prepare(progress_cb_, user_value_, stage_total);
  if (p == -6 || p == -2) result = -6;
  else if (p == -1) result = -1;
  else if (p == -1000) result = -1000;
  if (result == 0 && reader->AllocSystemTables(tables) == -1) result = -1;
  if (result == 0) {
    const int g = GenerateData(0, 100);
    if (IsDataFailure(g)) result = g;
    else if (!RunSecondaryFiles(nullptr)) result = -1000;
  }
  ReleaseCatalog();
  sink_ = nullptr;
  scripts_ = true;
  return result;
}
