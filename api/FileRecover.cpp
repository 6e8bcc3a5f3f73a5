#include "api/FileRecover.h"
#include "platform/Platform.h"


#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "support/TempStorage.h"
#include "support/vx_error.h"
#include "recovery/MDFRecover.h"
#include "api/Companion.h"
#include "api/TextTable.h"

namespace {

char g_log_dest[260] = {};

Logger& Log() { return Logger::Get(); }

// Size in bytes of a file opened for shared reading, -1 when it cannot be opened.
int64_t SharedReadSize(const std::string& path) {
  int fd = plat::OpenFile(path, plat::kOpenRead | plat::kOpenNonBlocking);
  if (fd < 0) return -1;
  plat::FileStat st;
  int64_t size = plat::StatOpenFile(fd, st) ? st.size : -1;
  plat::CloseFile(fd);
  return size;
}

// The images of a backup database's other files by file id: the map's "file <id>"
// entries. Other keys (a data file's own name) name no file id.
FilePaths FilePathsOf(const FileMap& map) {
  FilePaths paths;
  static const char kPrefix[] = "file ";
  const size_t prefix = sizeof kPrefix - 1;
  for (const auto& [key, path] : map) {
    if (key.size() <= prefix || key.size() > prefix + 5 || key.compare(0, prefix, kPrefix) != 0) continue;
    unsigned long id = 0;
    bool digits = true;
    for (size_t i = prefix; i < key.size(); ++i) {
      const char c = key[i];
      digits = digits && c >= '0' && c <= '9';
      if (digits) id = id * 10 + static_cast<unsigned long>(c - '0');
    }
    if (digits && id >= 1 && id <= 0xFFFF) paths.emplace(static_cast<uint16_t>(id), path);
  }
  return paths;
}

// What the source is when it is no regular file ("a folder", "a device", ...), nullptr for a
// regular file or one that cannot be examined. Examined without opening for reading: a
// pipe without a writer would block an open for ever.
const char* NotARegularFile(const std::string& path) {
  plat::FileStat st;
  if (path.empty() || !plat::StatPath(path, st)) return nullptr;
  if (st.is_file) return nullptr;
  if (st.is_folder) return "a folder";
  if (st.is_pipe) return "a pipe";
  return "a device";
}

void CreateFolderLogged(const std::string& folder) {
  Log().infof("Creating directory %s", folder.c_str());
  bool created = plat::CreateFolder(folder);
  Log().infof("Result: %d", created ? 1 : 0);
}

void Announce(TextCallback text_cb, int user_value, const char* text) {
  if (text_cb) text_cb(text, user_value);
}

struct VersionTry {
  int version;
  const char* folder;
  const char* announcement;
};
const VersionTry kVersionTries[] = {
    {1, "SQL_65", "Trying to recover database as SQL Server 6.5 ..."},
    {2, "SQL_7.0", "Trying to recover database as SQL Server 7.0 ..."},
    {3, "SQL_2K", "Trying to recover database as SQL Server 2000 ..."},
    {4, "SQL_2005", "Trying to recover database as SQL Server 2005 ..."},
    {5, "SQL_2008", "Trying to recover database as SQL Server 2008 ..."},
};

// Releases the text table on every way out of FileRecover.
class TextTableScope {
 public:
  TextTableScope() : table_(new TextTable()) { SetCurrentTextTable(table_.get()); }
  ~TextTableScope() { Release(); }
  void Release() {
    if (table_) {
      SetCurrentTextTable(nullptr);
      table_.reset();
    }
  }

 private:
  std::unique_ptr<TextTable> table_;
};

// The backup reader of the library behind the backup step's interface.
class TapeFormatBackup : public BackupDatabases {
 public:
  explicit TapeFormatBackup(const std::string& source) : reader_(source), source_(source) {}
  ScanResult search_dblk(bool full, void* writer) override { return reader_.search_dblk(full, writer); }
  bool first(FileMap& map) override { return reader_.first(map); }
  bool next(FileMap& map) override { return reader_.next(map); }
  const BackupDatabaseInfo* info() const override { return &reader_.current(); }
  bool compressed() const override { return reader_.compressed(); }
  int stripe_number() const override { return reader_.stripe_number(); }
  int stripe_count() const override { return reader_.stripe_count(); }
  std::vector<std::string> skipped_sets() const override { return reader_.skipped_sets(); }
  std::string source() const override { return source_; }

 private:
  tlx_backup_recovery reader_;
  std::string source_;
};

// A line for the host's display and the log.
void Report(TextCallback text_cb, int user_value, const std::string& line) {
  Log().info(line.c_str());
  Announce(text_cb, user_value, line.c_str());
}

void WriteNote(const std::string& folder, const std::string& text) {
  const std::string path = plat::JoinPath(folder, "backup_set.txt");
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "%s\r\n", text.c_str());
    std::fclose(f);
  }
}

// What the backup scan met decides whether the backup's databases are looked for. The
// recovery goes on after a scan cut short by an error, with the blocks found before it;
// a scan of the whole file that found no block, or a file that could not be scanned,
// holds no backup.
bool RecoveryReadsBackup(const ScanResult& scan) {
  if (scan.end == ScanEnd::kNotScanned) return false;
  return !(scan.completed() && scan.blocks == 0);
}
// The listing takes only a scan of the whole file that found blocks.
bool ListingReadsBackup(const ScanResult& scan) { return scan.completed() && scan.blocks > 0; }

// Recovered tables or rows, every script written.
bool RunRecovered(int r) { return r == 0; }
// Recovered tables or rows, but a side file could not be written.
bool RunRecoveredPartly(int r) { return r == kResultLoadBatchNotWritten || r == kResultLogNotWritten; }

}  // namespace

int RecoverBackupDatabases(BackupDatabases& backup, const std::string& out_folder, const char* password,
                           TextCallback text_cb, ProgressCallback progress_cb, int user_value) {
  if (backup.compressed()) {
    Report(text_cb, user_value, "The backup is compressed (it starts with \"MSSQLBAK\"): it cannot be read without "
                    "decompression; restore it on a server and back it up again without compression");
    return -3;
  }
  std::vector<int> results;
  int counter = 0;
  try {
    if (!RecoveryReadsBackup(backup.search_dblk(true, nullptr))) return -3;
    FileMap map;
    for (bool more = backup.first(map); more; more = backup.next(map)) {
      if (map.empty()) continue;
      for (const auto& e : map) Log().infof("\"%s\" in \"%s\"", e.first.c_str(), e.second.c_str());
      char name[64];
      std::snprintf(name, sizeof name, "Backed up database #%d", counter);
      const std::string folder = plat::JoinPath(out_folder, name);
      plat::CreateFolder(folder);
      const BackupDatabaseInfo* info = backup.info();
      if (info) {
        Report(text_cb, user_value, std::string(name) + ": " + info->Describe());
        WriteNote(folder, info->Describe());
      }
      ++counter;
      const SourcePart part{counter - 1, name, backup.source()};
      int r = RecoverOneFile(map, folder, password, text_cb, progress_cb, user_value, 0, part);
      if (r == -3 && info && info->version_hint > 0) {
        // An image without a readable boot page: the server that wrote the backup says
        // which reader its pages need.
        Log().info("Trying the version of the server that wrote the backup:", static_cast<long>(info->version_hint));
        r = RecoverOneFile(map, folder, password, text_cb, progress_cb, user_value, info->version_hint, part);
      }
      for (const auto& e : map) plat::DeleteFileAt(e.second);
      results.push_back(r);
      if (r == -1000) break;
    }
  } catch (const std::exception& e) {
    // The databases recovered so far stand; once a backup set was met, the rest of the
    // backup is damage (before that, the file is no backup this reader can read).
    Log().error("Backup sets left unread:", e.what());
    if (counter > 0) results.push_back(-2);
  }
  for (const std::string& line : backup.skipped_sets()) Report(text_cb, user_value, line);
  const bool striped = backup.stripe_count() > 1;
  if (striped) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "This file is stripe %d of %d: partial; the other files of the striped backup hold the rest of "
                  "the database",
                  backup.stripe_number(), backup.stripe_count());
    Report(text_cb, user_value, line);
  }
  if (tlx::StopRequested()) return -1000;
  for (int r : results)
    if (r == -1000) return r;
  for (int r : results)
    if (RunRecovered(r)) return striped ? kResultPartialStripe : 0;
  for (int r : results)
    if (RunRecoveredPartly(r)) return r;
  for (int r : results)
    if (r != -3) return r;
  return -3;
}

const char* RecordedLogDest() { return g_log_dest; }
void RecordLogDest(const char* path) {
  std::memset(g_log_dest, 0, sizeof g_log_dest);
  if (path) std::strncpy(g_log_dest, path, sizeof g_log_dest - 1);
}

const char* MonthAbbreviation(int month) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "";
}

std::string OutputFolderName(const std::string& target, const std::string& source,
                             const plat::TimeParts& now) {
  std::string folder, name, ext;
  plat::SplitPath(source, folder, name, ext);
  char tail[96];
  std::snprintf(tail, sizeof tail, " %d-%s-%02d %02d.%02d.%02d", now.day, MonthAbbreviation(now.month),
                now.year - 2000, now.hour, now.minute, now.second);
  return plat::JoinPath(target, "Recovered " + name + ext + tail);
}

// The one place where what a run met becomes the library's result code.
int MapOpenResult(int r) {
  switch (r) {
    case OPEN_NO_MEMORY: return -6;
    case OPEN_READ_FAILED: return -4;
    case OPEN_UNKNOWN_KIND: return -3;
    case OPEN_SERVER_RUNNING: return -12;
    default: return r;
  }
}

int MapCatalogPrintResult(CatalogPrintResult r) {
  switch (r) {
    case CatalogPrintResult::kPrinted: return 0;
    case CatalogPrintResult::kCannotRead: return MapOpenResult(OPEN_READ_FAILED);
    case CatalogPrintResult::kUnknownKind: return MapOpenResult(OPEN_UNKNOWN_KIND);
    case CatalogPrintResult::kPrepareFailed: return MapRecoverResult(RUN_PREPARE_FAILED);
    case CatalogPrintResult::kNoMemory: return MapRecoverResult(RUN_NO_MEMORY);
    case CatalogPrintResult::kStopped: return MapRecoverResult(RUN_STOPPED);
  }
  return MapRecoverResult(RUN_PREPARE_FAILED);
}

int MapRecoverResult(int r) {
  if (r == RUN_PREPARE_FAILED) return -6;
  if (r == RUN_DONE) return 0;
  if (r == RUN_STOPPED) return -1000;
  // Recovered, from a damaged catalog or with rows lost in a further file of the set.
  if (r <= RUN_CATALOG_DAMAGED) return 0;
  switch (r) {
    case RUN_NO_MEMORY: return -6;
    case RUN_CANNOT_CREATE_OUTPUT: return -5;
    case RUN_WRITE_FAILED: return -20;
    case RUN_NOTHING_RECOVERED: return -3;
    case RUN_NOTHING_RECOVERED_SCHEMA_KEPT: return -2;
    case -7: return -2;
    default: return r;
  }
}

MDFRecover& TheRecoveryObject() {
  // Created by the first run, after the logger; so it is destroyed before the logger.
  static MDFRecover object;
  return object;
}

int RecoverOneFile(const FileMap& map, const std::string& folder, const char* password,
                   TextCallback text_cb, ProgressCallback progress_cb, int user_value, int version,
                   const SourcePart& part) {
  if (map.empty()) return -3;
  const std::string primary = map.begin()->second;
  Log().info("Recovering file:", primary.c_str());
  Log().info("Target directory:", folder.c_str());
  int64_t size = SharedReadSize(primary);
  if (size >= 0) Log().info("Source file size (kilobytes)", static_cast<long>(size >> 10));

  MDFRecover& rec = TheRecoveryObject();
  rec.settings_key = kSettingsKey;
  Log().info("In RecoverOneFile()");
  rec.version = version;
  rec.file_paths = FilePathsOf(map);
  rec.part_number = part.number;
  rec.part_name = part.name;
  rec.given_source = part.source;

  int result;
  int o = rec.Open(primary, true);
  Log().info("MDFRecover::Open returned", static_cast<long>(o));
  if (o != 0) {
    rec.Close();
    result = MapOpenResult(o);
  } else {
    rec.stage_counter = 0;
    // The run sees the text table only while it runs (the table ends with FileRecover).
    struct TextsScope {
      MDFRecover& r;
      ~TextsScope() { r.texts = nullptr; }
    } texts_scope{rec};
    TextTable* table = CurrentTextTable();
    rec.texts = table ? table->Pointers() : nullptr;
    int r = rec.Recover(folder, password, text_cb, progress_cb, user_value);
    Log().info("MDFRecover::Recover returned", static_cast<long>(r));
    if (r == -6) {
      // The reader and the source are released all the same.
      rec.Close();
      return -6;
    }
    result = MapRecoverResult(r);
    // Scripts that cannot be loaded with the batch files are no complete success.
    if (result == 0 && rec.load_batch_failed) result = kResultLoadBatchNotWritten;
    // A chosen export that could not be completed fails the run (a stop stays a stop).
    if (rec.export_failed && result != -1000) {
      Log().error("Export failed:", rec.export_problem.c_str());
      result = kResultExportFailed;
    }
    rec.Close();
  }
  RecordLogDest(nullptr);
  return result;
}

int FileRecoverImpl(const char* source_c, const char* target_c, const char* password,
                    TextCallback text_cb, ProgressCallback progress_cb, int user_value,
                    const char* log_path) {
  const char* temp_name = Log().Temp().NewTempName();
  Log().MoveTo(temp_name ? temp_name : "");
  if (log_path && *log_path) Log().MoveTo(log_path);

  const std::string source = source_c ? source_c : "";
  const std::string target = target_c ? target_c : "";
  const plat::TimeParts now = plat::LocalNow();

  // With only the exports chosen no script folder is made.
  const bool scripts = !ReadExportSettings(kSettingsKey, plat::HostSettingsPath()).ExportsOnly();
  const std::string out_folder = OutputFolderName(target, source, now);

  TextTableScope table;
  LoadZEduvImpl();

  Log().info("Running FileRecover()");
  Log().info("src_file =", source.c_str());
  Log().info("dest_file =", target.c_str());

  // A source that is no regular file, or that cannot be opened, is refused before any
  // output folder is made.
  if (const char* what = NotARegularFile(source)) {
    table.Release();
    Log().error("The source is not a regular file, refused:", what);
    return -4;
  }
  int64_t size = SharedReadSize(source);
  if (size < 0) {
    Log().error("Cannot open source file!");
  } else {
    char kb[32];
    std::snprintf(kb, sizeof kb, "%d kilobytes", static_cast<int>(static_cast<uint32_t>(size >> 10)));
    Log().infof("Source file size %s", kb);
  }

  int probe = source.empty() ? -1 : plat::OpenFile(source, plat::kOpenRead | plat::kOpenNonBlocking);
  plat::FileStat probed;
  if (probe >= 0 && (!plat::StatOpenFile(probe, probed) || !probed.is_file)) {
    // Replaced by something else since it was examined.
    plat::CloseFile(probe);
    table.Release();
    Log().error("The source is not a regular file, refused");
    return -4;
  }
  if (probe < 0) {
    table.Release();
    Log().error("Cannot open file, check for MS SQL running");
    if (DetectServiceAndAPP() == -1) {
      Log().info("MSSQL is running");
      return -12;
    }
    Log().info("MSSQL is not running");
    return -4;
  }
  plat::CloseFile(probe);

  if (scripts) {
    CreateFolderLogged(target);
    CreateFolderLogged(out_folder);
  }

  int result = -3;
  try {
    tlx::SetBackupMode(false);
    Log().info("Trying recover file as oridinary database");
    FileMap map{{source, source}};
    bool device = false;
    result = RecoverDeviceDatabases65(source, out_folder, password, text_cb, progress_cb, user_value, device);
    if (!device) result = RecoverOneFile(map, out_folder, password, text_cb, progress_cb, user_value, 0);

    // A backup, also one whose first blocks are lost, goes to the backup reader before any
    // forced version could take its pages for a database of its own.
    // The probe reads the whole file when it finds nothing: its answer is kept, and a file
    // it found no block in is not scanned a second time by the backup step.
    const TapeEvidence tape = result == -3 ? tlx_backup_recovery::Probe(source) : TapeEvidence::kUnreadable;
    if (IsBackup(tape))
      Log().info(tape == TapeEvidence::kCompressed ? "The file is a compressed backup"
                                                   : "Tape-format blocks found: the file is a backup");
    if (result == -3 && !IsBackup(tape)) {
      Log().info("Trying to guess SQL Version");
      Announce(text_cb, user_value, "Can't detect SQL Version. Trying to guess...");
      for (const VersionTry& t : kVersionTries) {
        const std::string sub = plat::JoinPath(out_folder, t.folder);
        if (scripts) plat::CreateFolder(sub);
        Announce(text_cb, user_value, t.announcement);
        result = RecoverOneFile(map, sub, password, text_cb, progress_cb, user_value, t.version);
        if (result != -3) break;
      }
      if (result == -3) Announce(text_cb, user_value, "Not SQL 2008");
    }

    if (result == -3) {
      Log().info("Trying recover file as backup");
      Announce(text_cb, user_value, "Trying to recover file as backup ...");
      if (tape == TapeEvidence::kNone) {
        Log().info("No tape-format block in the whole file: it holds no backup");
      } else {
        tlx::SetBackupMode(true);
        try {
          TapeFormatBackup backup(source);
          result = RecoverBackupDatabases(backup, out_folder, password, text_cb, progress_cb, user_value);
        } catch (const std::exception& e) {
          // A backup reader that cannot even start leaves the result as it was.
          Log().error("Cannot read the file as a backup:", e.what());
        }
        tlx::SetBackupMode(false);
      }
    }
  } catch (const vx_retcode& e) {
    tlx::SetBackupMode(false);
    table.Release();
    return e.code();
  } catch (const std::exception& e) {
    Log().error("Recovery stopped:", e.what());
    tlx::SetBackupMode(false);
    table.Release();
    return -2;
  }

  table.Release();
  Log().info("return code", static_cast<long>(result));
  return result;
}

namespace {

// The listing of one database file (with its other files by file id) as the version
// given (0: detected).
int ListOneFile(const std::string& primary, const FilePaths& others, int version, exportdb::Listing& listing) {
  MDFRecover rec;
  rec.settings_key = kSettingsKey;
  rec.version = version;
  rec.file_paths = others;
  int o = rec.Open(primary, true);
  if (o != 0) {
    rec.Close();
    return MapOpenResult(o);
  }
  const int r = rec.List(listing);
  rec.Close();
  return r == 0 ? 0 : MapRecoverResult(r);
}

// The databases of a backup, each listed as its recovery would recover it: the same
// scan into the same images, the same numbering, the same version of the writing server
// for an image without a boot page. 0 when some database was listed, else -3.
int ListBackup(const std::string& source, exportdb::Listing& listing) {
  tlx_backup_recovery backup(source);
  listing.backup = true;
  listing.source_file = source;
  if (backup.compressed()) {
    listing.notes.push_back("The backup is compressed (it starts with \"MSSQLBAK\"): it cannot be read without "
                            "decompression");
    return -3;
  }
  if (!ListingReadsBackup(backup.search_dblk(true, nullptr))) return -3;
  tlx::SetBackupMode(true);
  struct BackupModeScope {
    ~BackupModeScope() { tlx::SetBackupMode(false); }
  } mode;
  FileMap map;
  int counter = 0;
  for (bool more = backup.first(map); more; more = backup.next(map)) {
    if (map.empty()) continue;
    // The images go on every way out, an exception of the walk included.
    struct ImagesScope {
      const FileMap& images;
      ~ImagesScope() {
        for (const auto& e : images) plat::DeleteFileAt(e.second);
      }
    } images{map};
    exportdb::Listing db;
    char name[64];
    std::snprintf(name, sizeof name, "Backed up database #%d", counter++);
    db.name = name;
    db.backup_set = backup.current().Describe();
    const std::string primary = map.begin()->second;
    int r = ListOneFile(primary, FilePathsOf(map), 0, db);
    const int hint = backup.current().version_hint;
    // As the recovery: an image that yields nothing is read again as the version of the
    // server that wrote the backup.
    if ((r == -3 || (r == 0 && db.tables.empty())) && hint > 0) {
      db = exportdb::Listing();
      db.name = name;
      db.backup_set = backup.current().Describe();
      r = ListOneFile(primary, FilePathsOf(map), hint, db);
    }
    if (r == -1000) return r;
    db.source_file = source;
    if (r != 0) db.server_version = "unknown";
    listing.databases.push_back(std::move(db));
  }
  for (const std::string& line : backup.skipped_sets()) listing.notes.push_back(line);
  if (backup.stripe_count() > 1) {
    char line[160];
    std::snprintf(line, sizeof line, "This file is stripe %d of %d: partial", backup.stripe_number(),
                  backup.stripe_count());
    listing.notes.push_back(line);
  }
  return listing.databases.empty() ? -3 : 0;
}

}  // namespace

int ListTables(const std::string& source, exportdb::Listing& listing) {
  // The same pages are kept or dropped as a recovery would.
  ApplyDisableUidCheckSetting(plat::HostSettingsPath());
  const int r = ListOneFile(source, FilePaths(), 0, listing);
  // A file of no known version, or one whose detected version finds no table in it, may
  // be a backup: listed as the recovery's backup step would recover it.
  if (r == -3 || (r == 0 && listing.tables.empty() && tlx_backup_recovery::Probe(source) != TapeEvidence::kNone)) {
    exportdb::Listing backup;
    int b = -3;
    try {
      b = ListBackup(source, backup);
    } catch (const std::exception& e) {
      // A backup reader that cannot read on lists what it had.
      Log().error("Cannot list the file as a backup:", e.what());
      b = backup.databases.empty() ? -3 : 0;
    }
    if (b == 0 || b == -1000 || !backup.notes.empty()) {
      listing = std::move(backup);
      return b;
    }
  }
  return r;
}

int PrintCatalogOf(const std::string& source, std::FILE* out) {
  return MapCatalogPrintResult(PrintCatalog(source, out));
}

int MakeTemplateFolder(const std::string& source, const std::string& folder) {
  ApplyDisableUidCheckSetting(plat::HostSettingsPath());
  MDFRecover rec;
  rec.settings_key = kSettingsKey;
  rec.version = 0;
  int o = rec.Open(source, true);
  if (o != 0) {
    rec.Close();
    return MapOpenResult(o);
  }
  const int r = rec.MakeTemplate(folder);
  rec.Close();
  return r == 0 ? 0 : MapRecoverResult(r);
}
