// The recovery run: Open settles the version and creates the reader, Recover turns the
// file set into scripts, Close releases the reader and the source.
#include "recovery/MDFRecover.h"

#include "generate/DataScripts.h"
#include "generate/SchemaScripts.h"
#include "generate/ExportRows.h"
#include "export/CsvSink.h"
#include "export/SqliteSink.h"


#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "output/LoadBatch.h"
#include "format/VersionDetect.h"
#include "platform/Platform.h"

const char* const kSettingsKey = "Software\\Quorvale\\Talmerix";

namespace {

const char* const kVersionLines[] = {"Version not detected!",  "Version: MS SQL 6.5",
                                     "Version: MS SQL 7.0",    "Version: MS SQL 2000",
                                     "Version: MS SQL 2005",   "Version: MS SQL 2008"};
const char* const kFoundLines[] = {"",
                                   "Found MSSQL 6.5 database",
                                   "Found MSSQL 7.0 database",
                                   "Found MSSQL 2000 database",
                                   "Found MSSQL 2005 database",
                                   "Found MSSQL 2008 database"};

Logger& Log() { return Logger::Get(); }

// The name of a catalog file entry as it is looked up beside the primary file: cut right
// after the first ".ndf" (stray bytes follow it in damaged rows) and to 254 characters.
std::string SecondaryFileName(const std::string& catalog_name) {
  std::string name = catalog_name;
  size_t ndf = name.find(".ndf");
  if (ndf != std::string::npos) name.resize(ndf + 4);
  if (name.size() > 254) name.resize(254);
  return name;
}

}  // namespace

MDFRecover::MDFRecover() : counters(TheRecoveryCounters()), reader_factory(CreateParser) {}

MDFRecover::~MDFRecover() {
  if (reader) {
    reader->Clear();
    delete reader;
    reader = nullptr;
  }
  if (hSrc >= 0) plat::CloseFile(hSrc);
  hSrc = -1;
}

// ---- Reporting -------------------------------------------------------------------------

void MDFRecover::SetCallbacks(TextCallback text_cb, ProgressCallback progress_cb, int user_value) {
  text_cb_ = text_cb;
  progress_cb_ = progress_cb;
  user_value_ = user_value;
}

const char* MDFRecover::Text(int id) const {
  if (id < 1 || id > TX_COUNT) return "";
  if (texts && texts[id - 1]) return texts[id - 1];
  return DefaultText(id);
}

GeneratorContext MDFRecover::Generators() {
  GeneratorContext g{*this, reader, tables, out, counters, version, MaxLines, NoFields, folder_as_given};
  g.sink = sink_;
  g.scripts = scripts_;
  g.row_marker = &row_marker_;
  return g;
}

const char* ServerVersionName(int version) {
  static const char* const kNames[] = {"unknown", "MS SQL 6.5", "MS SQL 7.0", "MS SQL 2000", "MS SQL 2005", "MS SQL 2008"};
  return version >= 0 && version <= SV_2008 ? kNames[version] : kNames[0];
}

bool MDFRecover::OpenExports(const ExportSettings& settings) {
  exports_.reset();
  sink_ = nullptr;
  if (!settings.Any()) return true;
  exportdb::RunInfo info;
  info.source_file = given_source.empty() ? source_path : given_source;
  info.server_version = ServerVersionName(version);
  const plat::TimeParts t = plat::UtcNow();
  char when[40];
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  info.started_at = when;
  auto set = std::make_unique<exportdb::SinkSet>();
  std::string problem;
  if (!settings.sqlite_file.empty()) {
    auto s = exportdb::OpenSqliteSink(settings.sqlite_file, info, problem);
    if (!s) {
      export_failed = true;
      export_problem = problem;
      Log().error(problem.c_str());
      return false;
    }
    set->Add(std::move(s));
  }
  if (!settings.csv_folder.empty()) {
    auto s = exportdb::OpenCsvSink(settings.csv_folder, problem);
    if (!s) {
      set->Finish(false);
      export_failed = true;
      export_problem = problem;
      Log().error(problem.c_str());
      return false;
    }
    set->Add(std::move(s));
  }
  exports_ = std::move(set);
  sink_ = exports_.get();
  return true;
}

void MDFRecover::FinishExports(bool run_succeeded) {
  if (!exports_) return;
  const bool sink_failed = exports_->Failed();
  const bool kept = exports_->Finish(run_succeeded);
  if (sink_failed || (run_succeeded && !kept)) {
    export_failed = true;
    export_problem = exports_->Problem();
    if (export_problem.empty()) export_problem = "the exported tables could not be completed";
  }
  exports_.reset();
  sink_ = nullptr;
}

void MDFRecover::ReportText(const char* text) {
  if (text_cb_) text_cb_(text ? text : "", user_value_);
}

void MDFRecover::ReportProgress(int percent) {
  if (percent == last_progress_ && percent != -1) return;
  last_progress_ = percent;
  static const char kTag[] = "";
  if (progress_cb_) progress_cb_(kTag, percent, user_value_);
}

void MDFRecover::AnnounceStage(const char* stage_text) {
  if (stage_counter != 0 && stage_counter % 7 != 0) ReportText(Text(TX_DONE));
  ++stage_counter;
  char line[600];
  std::snprintf(line, sizeof line, "%s %d: %s...", Text(TX_PASS), stage_counter,
                stage_text ? stage_text : "");
  ReportText(line);
  Log().debug(line);
}

// ---- Open ------------------------------------------------------------------------------

int MDFRecover::OpenSource(const std::string& path) {
  Log().info("Running MDFRecover::Open()");
  source_path = path;
  if (hSrc >= 0) plat::CloseFile(hSrc);
  // Without blocking: a pipe with no writer would hold the open for ever. Only a regular
  // file is read.
  hSrc = plat::OpenFile(path, plat::kOpenRead | plat::kOpenNonBlocking);
  plat::FileStat st;
  if (hSrc >= 0 && (!plat::StatOpenFile(hSrc, st) || !st.is_file)) {
    Log().error("The source is not a regular file:", path.c_str());
    plat::CloseFile(hSrc);
    hSrc = -1;
    return OPEN_READ_FAILED;
  }
  if (hSrc < 0) {
    Log().error("Cannot open file, check for MS SQL running");
    hSrc = -1;
    if (DetectServiceAndAPP() == -1) {
      Log().info("MSSQL is running");
      return OPEN_SERVER_RUNNING;
    }
    Log().info("MSSQL is not running");
    return OPEN_READ_FAILED;
  }
  Log().info("File opened, will not check for MS SQL running");
  const int64_t end = plat::SeekFile(hSrc, 0, 2);
  if (end < 0 || plat::SeekFile(hSrc, 0, 0) != 0) return OPEN_READ_FAILED;
  file_size = static_cast<int64_t>(end);
  if (file_size < 0x2000) {
    Log().error("Size of file is less than 0x2000 bytes");
    return OPEN_UNKNOWN_KIND;
  }
  return OPEN_DONE;
}

int MDFRecover::CreateReader() {
  const char* name = ParserClassName(version);
  MDFParser* created = nullptr;
  try {
    created = reader_factory ? reader_factory(version) : nullptr;
  } catch (const std::bad_alloc&) {
    Log().errorf("Cannot allocate memory for %s", name);
    return OPEN_NO_MEMORY;
  }
  if (!created) {
    // No reader exists for this version in this build: the file yields nothing, like
    // a file of no known kind, so that the other versions and the backup are tried.
    Log().error("No reader for this version:", name);
    return OPEN_UNKNOWN_KIND;
  }
  if (reader) {
    reader->Clear();
    delete reader;
  }
  reader = created;
  row_marker_ = 0;   // a new reader's rows start live
  if (version >= SV_70) reader->output_folder = folder_as_given;
  return OPEN_DONE;
}

int MDFRecover::Open(const std::string& path, bool create_reader) {
  int r = OpenSource(path);
  if (r != OPEN_DONE) return r;

  uint8_t header[8] = {};
  const int64_t got = plat::ReadFullAt(hSrc, header, sizeof header, 0);
  if (got != static_cast<int64_t>(sizeof header)) {
    Log().error("Cannot read header of file");
    return OPEN_READ_FAILED;
  }
  try {
    plus_size = 0;
    DetectPlusSize(hSrc, header, plus_size);
    if (plus_size < 0 || plus_size > 0xFFFF) plus_size = 0;

    const bool forced = version != SV_UNKNOWN;
    if (version == SV_UNKNOWN) {
      page_size = 0;
      const VersionDetection detection = DetectServerVersion(hSrc, file_size, header, plus_size);
      if (detection.failure == DetectFailure::kBootPageUnreadable) return OPEN_READ_FAILED;
      int detected = detection.version;
      if (detected > SV_2008) detected = SV_UNKNOWN;
      version = detected;
      Log().info(kVersionLines[version]);
    }
    if (version < SV_65 || version > SV_2008) {
      Log().error("Unknown file type");
      return OPEN_UNKNOWN_KIND;
    }
    // A forced 6.5 reading would take any bytes for 2 KiB pages: it needs a catalog
    // page of 6.5 to stand on, or it writes nothing at all.
    if (forced && version == SV_65 && !Has65CatalogPage(hSrc, file_size, plus_size)) {
      Log().error("No sysobjects page of SQL Server 6.5 in the file");
      Log().error("Unknown file type");
      return OPEN_UNKNOWN_KIND;
    }
    Log().info(kFoundLines[version]);
    page_size = version == SV_65 ? 2048 : 8192;
    if (create_reader) {
      r = CreateReader();
      if (r != OPEN_DONE) return r;
    }
    if (!reader) {
      Log().error("Unknown file type");
      return OPEN_UNKNOWN_KIND;
    }
    reader->plus_size = static_cast<uint16_t>(plus_size);
    reader->Init(hSrc, file_size, version);
  } catch (const std::exception& e) {
    TLX_ASSERT_FAILED("Error while opening database!", "mdfdll/MDFRecover.cpp");
    Log().error(e.what());
    return OPEN_READ_FAILED;
  }
  return OPEN_DONE;
}

// ---- Recover ---------------------------------------------------------------------------

void MDFRecover::ReadSettings() {
  const std::string file = settings_file.empty() ? plat::HostSettingsPath() : settings_file;
  MaxLines = 500;
  NoFields = false;
  Log().info("...Try to find NoField Flag");
  LineSettings s = ReadLineSettings(settings_key, file, LineSettings{MaxLines, NoFields});
  MaxLines = s.max_lines;
  NoFields = s.no_fields;
  if (reader) reader->NoFields = NoFields;
}

// The data generator keeps state across the tables of a run; it starts afresh here.
void MDFRecover::ResetGeneratorState() {}

// Schema scripts of the assembled catalog; the 6.5 reader assembles the same catalog.
int MDFRecover::GenerateSchema(int base, int span) {
  if (!scripts_) return 0;
  if (version >= SV_65 && version <= SV_2008) return GenerateDDL_70(Generators(), base, span);
  return 0;
}

// Rows of the current file of the set.
int MDFRecover::GenerateData(int base, int span) {
  if (version >= SV_65 && version <= SV_2008)
    return scripts_ ? GenerateData_70(Generators(), base, span) : datascripts::ExportRowsOnly(Generators(), base, span);
  return 0;
}

void MDFRecover::ReleaseCatalog() {
  tables.objects.clear();
  tables.columns.clear();
  tables.indexes.clear();
  tables.references.clear();
  tables.comments.clear();
  tables.constraints.clear();
  tables.types.clear();
}

int MDFRecover::Recover(const std::string& folder, const char* password, TextCallback text_cb,
                        ProgressCallback progress_cb, int user_value) {
  Log().debug("Running MDFRecover::Recover()");
  if (!reader) return RUN_PREPARE_FAILED;
  reader->NotUnicode = false;
  const std::string file = settings_file.empty() ? plat::HostSettingsPath() : settings_file;
  bool not_unicode = ReadNotUnicodeSetting(settings_key, file);
  reader->NotUnicode = not_unicode;

  ResetGeneratorState();
  folder_as_given = folder;
  if (version >= SV_70) reader->output_folder = folder;
  reader->current_file_number = 1;
  {
    // The other files of the set are looked for beside the primary file.
    std::string src_folder, src_name, src_ext;
    plat::SplitPath(source_path, src_folder, src_name, src_ext);
    reader->source_folder = src_folder;
    reader->file_paths = file_paths;
  }
  SetCallbacks(text_cb, progress_cb, user_value);
  counters.Reset();
  load_batch_failed = false;
  export_failed = false;
  export_problem.clear();
  const ExportSettings asked = ReadExportSettings(settings_key, file);
  const ExportSettings exports = ExportSettingsOfPart(asked, part_number, part_name);
  // The folder that holds the parts' CSV folders.
  if (part_number >= 0 && !asked.csv_folder.empty()) plat::CreateFolder(asked.csv_folder);
  scripts_ = !exports.ExportsOnly();
  if (scripts_) {
    out.BeginRun(folder, not_unicode);
    out.dest_cnt = 0;
  }
  // A previous run's catalog never leaks into this one.
  tables.Clear();

  if (scripts_ && out.OpenSQL(folder, 0) != 0) {
    Log().error("Cannot create destination file");
    return RUN_CANNOT_CREATE_OUTPUT;
  }
  if (!OpenExports(exports)) {
    if (scripts_) {
      out.CloseSQL(out.dest_cnt);
      out.CloseRunFiles();
    }
    scripts_ = true;
    return RUN_CANNOT_CREATE_OUTPUT;
  }

  ReadSettings();

  int result = RUN_DONE;
  stage_total += 7;
  AnnounceStage(Text(TX_PREPROCESSING));
  int p = reader->Prepare(progress_cb_, user_value_, stage_total);
  Log().debug("MDFParser::Prepare returned", static_cast<long>(p));

  bool to_cleanup = false;
  if (p == PREPARE_PAGE_LIST_FULL || p == PREPARE_READ_FAILED) {
    result = RUN_PREPARE_FAILED;
    to_cleanup = true;
  } else if (p == PREPARE_NO_MEMORY) {
    result = RUN_NO_MEMORY;
    to_cleanup = true;
  } else if (p == PREPARE_STOPPED) {
    result = RUN_STOPPED;
    to_cleanup = true;
  } else if (p != PREPARE_DONE) {
    result = RUN_CATALOG_DAMAGED;
  }

  if (!to_cleanup) {
    // The catalog of the primary file is assembled right after its pages were sorted,
    // and the schema scripts are written from it before any rows.
    const AssemblyResult a = reader->AllocSystemTables(tables);
    Log().debug("MDFParser::AllocSystemTables returned", LoggedCode(a));
    if (a == AssemblyResult::kNoMemory) {
      result = RUN_NO_MEMORY;
      to_cleanup = true;
    }
  }
  if (!to_cleanup) {
    int s = GenerateSchema(0, 100);
    if (s == SCHEMA_STOPPED || s == SCHEMA_WRITE_FAILED) {
      result = s;
      to_cleanup = true;
    }
  }
  if (!to_cleanup) {
    ApplyTemplateCatalog();
    int g = GenerateData(0, 100);
    Log().debug("MDFRecover::GenerateData returned", static_cast<long>(g));
    Log().debug("Now we'll going to decide was it a single file or a set with master database");
    result = (g >= -9 || g == DATA_STOPPED) ? g : g - 100;

    // A stop while a further file is prepared, or a failed catalog assembly, skips
    // the totals.
    if (RunSecondaryFiles(password)) {
      // Each index owns its key array; both go with the indexes member.
      tables.indexes.clear();
      tables.types.clear();
      if (scripts_) WriteTotals(out, counters);
    }
  }

  // Clean-up, reached from every path once the main file was opened.
  ReportProgress(-1);
  if (scripts_) {
    out.CloseSQL(out.dest_cnt);
    out.CloseRunFiles();
  }
  const bool write_failed = (scripts_ && out.write_failure != 0 && result != RUN_STOPPED) ||
                            (!scripts_ && exports_ && exports_->Failed() && result != RUN_STOPPED);
  if (write_failed) result = RUN_WRITE_FAILED;
  const bool recovered = counters.RecoveredSum() != 0;
  if (!recovered) {
    Log().debug("No objects recovered!");
    if (result != RUN_PREPARE_FAILED) {
      std::string schema = out.Folder() + "schema.sql";
      bool deleted = !scripts_ || plat::DeleteFileAt(schema);
      // A script cut short by a full disk is the cause, not an empty database.
      if (result != RUN_STOPPED && !write_failed) result = deleted ? RUN_NOTHING_RECOVERED : RUN_NOTHING_RECOVERED_SCHEMA_KEPT;
    }
  } else if (scripts_ && out.dest_cnt >= 1) {
    const int b = GenerateBat(out, tables, version, password);
    if (b != 0) {
      Log().error("The load batch files could not be written, code", static_cast<long>(b));
      load_batch_failed = true;
    }
  }
  ReleaseCatalog();
  // A set of files counts as recovered even when some rows were not; but a run that
  // recovered no table and no row, a stop, a failed write or an unreadable source is
  // never reported as success.
  bool hard_failure = result == RUN_STOPPED || result == RUN_WRITE_FAILED || IsDataFailure(result);
  if (recovered && !tables.files.empty() && !tlx::BackupMode() && !hard_failure) result = RUN_DONE;
  // The exports stand only when the run does: a stop, a failure or nothing recovered
  // leaves nothing under their final names.
  FinishExports(recovered && !hard_failure && !write_failed && result != RUN_PREPARE_FAILED && (result == RUN_DONE || result <= RUN_CATALOG_DAMAGED));
  scripts_ = true;
  return result;
}

// Further files of a multi-file database: at the place the caller knows for their file
// id, else looked up beside the primary file under their catalog names. False when the
// walk had to stop (stop flag, failed catalog assembly).
bool MDFRecover::RunSecondaryFiles(const char* password) {
  (void)password;
  // The catalog is rebuilt for every file of the set; walk a copy of its file list, and
  // the files whose place the caller knows that the list misses (a row lost to damage).
  const std::vector<Sysfiles> listed = tables.files;
  std::vector<Sysfiles> files = listed;
  for (const auto& [id, path] : file_paths) {
    bool in_list = id < 2 || id > 0x7FFF;
    for (const Sysfiles& f : listed) in_list = in_list || f.fileid == static_cast<int16_t>(id);
    if (in_list) continue;
    Sysfiles f;
    f.fileid = static_cast<int16_t>(id);
    files.push_back(std::move(f));
  }
  if (files.empty()) return true;
  Log().info("This file was a master database, total number of files:",
             static_cast<long>(files.size()));
  const std::string primary = source_path;
  bool completed = true;
  try {
    for (size_t i = 0; i < files.size(); ++i) {
      const long pos = static_cast<long>(i);
      if (files[i].fileid < 2) {
        Log().infof("The database file number %ld does not exist.", pos);
        continue;
      }
      try {
        reader->current_file_number = files[i].fileid;
        Log().info("Processing a database file number", pos);
        ReportProgress(-1);
        if (hSrc >= 0) plat::CloseFile(hSrc);
        hSrc = -1;
        stage_total = 2;

        std::string name;
        try {
          name = SecondaryFileName(files[i].name);
        } catch (const std::exception& e) {
          Log().info("Name is broken");
          Log().error(e.what());
        }
        Log().info("File name:", name.c_str());
        Log().info(primary.c_str());
        Log().info("Source file (for directory name extraction):", primary.c_str());
        std::string src_folder, src_name, src_ext, f_folder, f_name, f_ext;
        plat::SplitPath(primary, src_folder, src_name, src_ext);
        plat::SplitPath(name, f_folder, f_name, f_ext);
        // A file whose place the caller knows is read there, not looked for by name.
        const auto known = file_paths.find(static_cast<uint16_t>(files[i].fileid));
        const bool by_id = known != file_paths.end();
        const std::string candidate = by_id ? known->second : src_folder + f_name + f_ext;
        Log().info("Produced name:", candidate.c_str());
        Log().info("Test if the file exists");
        int probe = (!by_id && f_name.empty() && f_ext.empty())
                        ? -1
                        : plat::OpenFile(candidate, plat::kOpenRead | plat::kOpenNonBlocking);
        plat::FileStat probed;
        if (probe >= 0 && (!plat::StatOpenFile(probe, probed) || !probed.is_file)) {
          plat::CloseFile(probe);
          probe = -1;
        }
        if (probe < 0) {
          Log().info("Cannot open this file, skip it");
          continue;
        }
        plat::CloseFile(probe);
        try {
          Log().debug(FileInfo(candidate).c_str());
        } catch (const std::exception& e) {
          Log().info("Something went wrong in FileInfo()");
          Log().error(e.what());
        }

        Log().info("Running MDFRecover::Open from MDFRecover::Recover");
        int o = Open(candidate, false);
        Log().info("MDFRecover::Open returned", static_cast<long>(o));
        if (o != 0) {
          switch (o) {
            case OPEN_NO_MEMORY:
              ReportText(Text(TX_INTERNAL_ERROR));
              Log().debug("Not enough memory");
              break;
            case OPEN_READ_FAILED:
              ReportText(Text(TX_CANNOT_READ));
              Log().debug("Could not read damaged file");
              break;
            case OPEN_UNKNOWN_KIND:
              ReportText(Text(TX_NO_DATA));
              Log().debug("No data to recover detected");
              break;
            case OPEN_SERVER_RUNNING:
              ReportText(Text(TX_INTERNAL_ERROR));
              Log().debug("Microsoft SQL Server is active now, please stop it and try again");
              break;
            default:
              break;
          }
          continue;
        }

        AnnounceStage(Text(TX_PREPROCESSING));
        int p = reader->Prepare(progress_cb_, user_value_, stage_total);
        Log().debug("MDFParser::Prepare returned", static_cast<long>(p));
        if (p == PREPARE_NO_MEMORY) {
          ReportText(Text(TX_INTERNAL_ERROR));
          Log().debug("Not enough memory");
          continue;
        }
        if (p == PREPARE_READ_FAILED) {
          ReportText(Text(TX_CANNOT_READ));
          Log().debug("Could not read damaged file");
          continue;
        }
        if (p == PREPARE_STOPPED) {
          completed = false;
          break;
        }

        const AssemblyResult a = reader->AllocSystemTables(tables);
        Log().debug("MDFParser::AllocSystemTables returned", LoggedCode(a));
        if (a == AssemblyResult::kNoMemory) {
          completed = false;
          break;
        }

        int g = GenerateData(0, 100);
        Log().debug("MDFRecover::GenerateData returned", static_cast<long>(g));
        Log().info("Complete.", pos);
      } catch (const std::exception& e) {
        // The file is not recovered whole: the run must not report it as complete.
        TLX_ASSERT_FAILED("Error while parsing a file number", "mdfdll/MDFRecover.cpp");
        Log().error("File number", pos);
        Log().error(e.what());
        Log().info("Complete.", pos);
        completed = false;
      }
    }
  } catch (const std::exception& e) {
    Log().info("Somethinf with outers files");
    Log().error(e.what());
    completed = false;
  }
  // The catalog's file list decides the end of the run; keep the primary file's list.
  tables.files = listed;
  return completed;
}

// ---- Close -----------------------------------------------------------------------------

void MDFRecover::Close() {
  tables.Clear();
  Log().info("Running MDFRecover::Close()");
  if (reader) {
    reader->Clear();
    delete reader;
    reader = nullptr;
  }
  Log().info("hSrc = ", static_cast<long>(hSrc));
  if (hSrc >= 0) plat::CloseFile(hSrc);
  hSrc = -1;
  Log().info("dest_cnt = ", static_cast<long>(out.dest_cnt));
  out.CloseSQL(out.dest_cnt);
  creation_order.clear();
  creation_order.shrink_to_fit();
  Log().info("Exit from MDFRecover::Close()");
}
