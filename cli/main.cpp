// mdfrecover: recovers a damaged SQL Server database or backup file into a folder of
// T-SQL scripts.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cli/Display.h"
#include "cli/RegistryOverride.h"
#include "api/FileRecover.h"
#include "export/SqliteSink.h"
#include "export/TableListing.h"
#include "platform/Platform.h"
#include "api/tlxdll.h"

namespace {

constexpr const char* kVersion = "1.0";
// Kept apart from the statuses ExitStatus gives, which are 0, 1, the negated result codes up to
// 24, and 130.
constexpr int kUsageStatus = 64;

// Shared with the library through SetBreakFlag. The interrupt handler does nothing but store this
// one byte, and the run ends when the library acts on it.
volatile unsigned char g_stop = 0;
// Points at main's local Display only while FileRecover runs; the callbacks test it for null.
Display* g_display = nullptr;

void OnInterrupt() { g_stop = 1; }

void PrintUsage(std::FILE* f) {
  std::fputs(
      "usage: mdfrecover [options] SOURCE [TARGET_FOLDER]\n"
      "       mdfrecover --catalog FILE\n"
      "       mdfrecover --list SOURCE [--json]\n"
      "       mdfrecover --make-template SOURCE FOLDER\n"
      "\n"
      "Recovers the tables, rows and program texts of a damaged SQL Server database file\n"
      "(.mdf of SQL Server 6.5 to 2008) or backup (.bak) into a new folder\n"
      "\"Recovered <file> <date> <time>\" of T-SQL scripts under TARGET_FOLDER (default: the\n"
      "current folder).\n"
      "\n"
      "options:\n"
      "  --log FILE            write the detailed log of the run to FILE (appended)\n"
      "  --not-unicode         write the scripts in the ANSI code page instead of UTF-16\n"
      "  --max-lines N         rows per data script before the next one starts (0: 2000)\n"
      "  --no-fields           leave the catalog aside: tables and columns are guessed from\n"
      "                        the stored rows (\"table_N\", \"field_N\")\n"
      "  --disable-uid-check   keep data pages that repeat an already listed page\n"
      "  --workers N           threads the run keeps busy (1: all on one; default 2 on a\n"
      "                        machine of two cores or more); the scripts are the same\n"
      "  --sqlite FILE.db      also write every recovered table into a new SQLite database\n"
      "  --csv FOLDER          also write every recovered table as a CSV file into FOLDER\n"
      "  --no-scripts          with --sqlite or --csv: write only those, no script folder\n"
      "  --list                print the version, tables, columns and row counts of SOURCE,\n"
      "                        write nothing (--json: as JSON)\n"
      "  --make-template       write ini.ini and the schema scripts of a healthy SOURCE into\n"
      "                        FOLDER: a template for files of the same database (setting RecDel)\n"
      "  --catalog FILE        print the detected version and the catalog of FILE, write nothing\n"
      "  --help                this text\n"
      "  --version             the program's version\n",
      f);
}

// The library's texts are in the ANSI code page; the terminal wants UTF-8.
std::string ForTerminal(const char* text) {
  // Null gives an empty string, so callers may pass a callback's text on unchecked.
  if (!text) return std::string();
  return plat::WideToCodePage(plat::CodePageToWide(text, std::strlen(text), 0), 65001);
}

// What the backup reader said about the file as a whole (a stripe of a striped backup, a
// compressed backup): repeated in the closing message.
std::string g_backup_note;

// The note is picked out by fixed pieces of the library's wording, so a change of those messages
// must be made here too. A later match replaces an earlier one.
void TLX_CALL OnText(const char* text, int) {
  if (g_display) g_display->Text(ForTerminal(text).c_str());
  if (text && (std::strstr(text, ": partial;") || std::strstr(text, "The backup is compressed")))
    g_backup_note = ForTerminal(text);
}
// Negative percentages are passed on unchanged, since Display takes them as the signal to clear
// the bar and start afresh.
void TLX_CALL OnProgress(const char*, int percent, int) {
  if (g_display) g_display->Progress(percent);
}

// True when the path names something that exists but is no regular file.
bool NotARegularFile(const std::string& path) {
  // A path that cannot be examined gives false, so a missing source keeps the general message for
  // its code.
  plat::FileStat st;
  return plat::StatPath(path, st) && !st.is_file;
}

// One line for a result code of FileRecover.
const char* Explain(int r) {
  switch (r) {
    case -3: return "the file is neither a database of a supported SQL Server version that yields objects nor a readable backup";
    case -4: return "cannot open or read the source file";
    case -12: return "cannot open the source file: SQL Server is running and holds it; stop the server and try again";
    case -6: return "out of memory while reading the file";
    case -5: return "cannot create the output files";
    case -20: return "cannot write the output files completely (is the disk full?)";
    case -21: return "the scripts were written, but the load files commit.bat, commit_trust.bat and scripts.txt were not (is the disk full?)";
    case -22: return "the scripts were written, but the log file could not be written";
    case -23: return "the backup file is one stripe of a striped backup: what it holds was recovered, the rest of the database is in the other stripes (partial)";
    case -24: return "the SQLite database or the CSV files could not be completed (is the disk full?); none was left under its name";
    case -2: return "no objects recovered and the empty schema script could not be removed, or an internal error";
    case -1000: return "stopped";
    case -8:
    case -9: return "writing the table rows failed";
    default: return "recovery failed";
  }
}

// A listed code becomes its positive number, so -3 exits with 3. A stop by the user gives 130, the
// shell convention of 128 plus signal 2, as 1000 does not fit the eight bits of a POSIX exit
// status. Codes not listed give 1, so a failure never ends as 0.
int ExitStatus(int r) {
  switch (r) {
    case 0: return 0;
    case -1000: return 130;
    case -2: case -3: case -4: case -5: case -6: case -8: case -9: case -12: case -20: case -21: case -22: case -23: case -24: return -r;
    default: return 1;
  }
}

// The newest "Recovered <name> ..." folder made in the target since the run began.
std::string FindOutputFolder(const std::string& target, const std::string& source, time_t since) {
  std::string folder, name, ext;
  plat::SplitPath(source, folder, name, ext);
  // The closing space keeps a longer file name from matching: for db.mdf the folder "Recovered
  // db.mdf2 ..." is passed over.
  const std::string prefix = "Recovered " + name + ext + " ";
  std::string best;
  time_t best_time = 0;
  for (const std::string& entry : plat::ListFolder(target)) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = plat::JoinPath(target, entry);
    plat::FileStat st;
    // Folders older than the start of the run come from earlier recoveries of the same file and
    // must not be reported as this one's.
    if (!plat::StatPath(path, st) || !st.is_folder || st.modified < since) continue;
    // Among folders with the same time the path last in string order wins, so the answer does not
    // depend on the order of the listing.
    if (best.empty() || st.modified > best_time || (st.modified == best_time && path > best)) {
      best = path;
      best_time = st.modified;
    }
  }
  return best;
}

// Accepts a whole decimal number up to 4294967295 and leaves out untouched on failure. "12x" fails
// because the conversion stops at the x, and empty text is refused first because strtoull would
// turn it into 0.
bool ParseCount(const char* text, uint32_t& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtoull reports overflow through errno and does not clear it on success, so a leftover value
  // would refuse a good number.
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  // strtoull accepts a minus sign and wraps the value round, hence the separate test for it.
  if (errno != 0 || *end != 0 || text[0] == '-' || v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// Returns the status so that a caller can print the message and leave main in one statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "mdfrecover: %s\n", message.c_str());
  std::fputs("Try 'mdfrecover --help' for more information.\n", stderr);
  return kUsageStatus;
}

}  // namespace

// Parses all arguments first, then runs one mode: catalog before template, template before
// listing, and recovery when none is asked for. Only listing and recovery get the collected
// overrides, as the other two modes return before they are applied.
int main(int argc, char** argv) {
  SettingOverrides overrides;
  std::string log_path, catalog;
  bool want_catalog = false, want_list = false, want_json = false, want_template = false;
  std::string positional[2];
  int npos = 0;

  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // To be called only after is() has matched the same option. In "--log run.txt" it takes the
    // next argument and moves i past it; in "--log=run.txt" it cuts after the equals sign, at
    // position 6. "--log=" yields empty text, which the callers that need a name refuse.
    auto value = [&](const char* opt, std::string& out) -> bool {
      std::string o = opt;
      if (a == o) {
        if (i + 1 >= argc) return false;
        out = argv[++i];
        return true;
      }
      out = a.substr(o.size() + 1);  // --opt=value
      return true;
    };
    // The equals sign is part of the comparison, so "--logs" does not pass for "--log".
    auto is = [&](const char* opt) {
      std::string o = opt;
      return a == o || a.compare(0, o.size() + 1, o + "=") == 0;
    };
    // Acts at once: arguments after it are not looked at, and errors in them are not reported.
    if (a == "--help" || a == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("mdfrecover %s (library interface %d)\n", kVersion, GetDllVersion());
      return 0;
    } else if (is("--log")) {
      if (!value("--log", log_path) || log_path.empty()) return UsageError("--log needs a file name");
    } else if (is("--catalog")) {
      if (!value("--catalog", catalog) || catalog.empty()) return UsageError("--catalog needs a file name");
      want_catalog = true;
    } else if (is("--max-lines")) {
      std::string v;
      uint32_t n = 0;
      if (!value("--max-lines", v) || !ParseCount(v.c_str(), n))
        return UsageError("--max-lines needs a number from 0 to 4294967295");
      overrides.max_lines = n;
    } else if (is("--workers")) {
      std::string v;
      uint32_t n = 0;
      // The range is tested after the parse because ParseCount accepts 0 and numbers far above 64.
      if (!value("--workers", v) || !ParseCount(v.c_str(), n) || n < 1 || n > 64)
        return UsageError("--workers needs a number from 1 to 64");
      // The library reads it at each run.
      plat::SetEnv("TLX_WORKERS", std::to_string(n));
    } else if (is("--sqlite")) {
      std::string v;
      if (!value("--sqlite", v) || v.empty()) return UsageError("--sqlite needs a file name");
      overrides.sqlite_file = v;
    } else if (is("--csv")) {
      std::string v;
      if (!value("--csv", v) || v.empty()) return UsageError("--csv needs a folder name");
      overrides.csv_folder = v;
    } else if (a == "--no-scripts") {
      // The plain switches are compared whole, so a form such as "--list=1" ends as an unknown
      // option.
      overrides.no_scripts = true;
    } else if (a == "--list") {
      want_list = true;
    } else if (a == "--make-template") {
      want_template = true;
    } else if (a == "--json") {
      want_json = true;
    } else if (a == "--not-unicode") {
      overrides.not_unicode = true;
    } else if (a == "--no-fields") {
      overrides.no_fields = true;
    } else if (a == "--disable-uid-check") {
      overrides.disable_uid_check = true;
    } else if (a == "--") {
      // Everything after "--" is positional, which is how a source whose name starts with a dash
      // can be given. The loop uses up i, so the outer loop ends with it.
      for (++i; i < argc; ++i) {
        if (npos >= 2) return UsageError("too many arguments");
        positional[npos++] = argv[i];
      }
    } else if (a.size() > 1 && a[0] == '-') {
      // A single "-" is too short for this test and counts as a positional argument.
      return UsageError("unknown option " + a);
    } else {
      if (npos >= 2) return UsageError("too many arguments");
      positional[npos++] = a;
    }
  }

  // Needs no positional argument and ignores those given, so it stands before the checks on their
  // number.
  if (want_catalog) {
    int r = PrintCatalogOf(catalog, stdout);
    std::fflush(stdout);
    if (r != 0) {
      std::fprintf(stderr, "mdfrecover: %s: %s\n", catalog.c_str(), Explain(r));
      return ExitStatus(r) ? ExitStatus(r) : 1;
    }
    return 0;
  }
  if (want_template) {
    if (npos != 2) return UsageError("--make-template needs SOURCE and FOLDER");
    int r = MakeTemplateFolder(positional[0], positional[1]);
    if (r != 0) {
      std::fprintf(stderr, "mdfrecover: %s: %s (code %d)\n", positional[0].c_str(), Explain(r), r);
      return ExitStatus(r) ? ExitStatus(r) : 1;
    }
    std::printf("Template folder: %s\n", positional[1].c_str());
    // Buffered output may fail only when flushed, for example on a full disk, so the flush decides
    // the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (want_json && !want_list) return UsageError("--json goes with --list");
  if (want_list) {
    // A second argument would be a target folder, for which a listing has no use.
    if (npos != 1) return UsageError("--list needs exactly one SOURCE");
    if (overrides.sqlite_file || overrides.csv_folder || overrides.no_scripts)
      return UsageError("--list writes nothing: it takes no --sqlite, --csv or --no-scripts");
  }
  if (npos == 0) {
    PrintUsage(stderr);
    return kUsageStatus;
  }
  // Without an export the run would have nothing left to write.
  if (overrides.no_scripts && !overrides.sqlite_file && !overrides.csv_folder)
    return UsageError("--no-scripts needs --sqlite or --csv");
  if (overrides.sqlite_file) {
    if (!exportdb::SqliteAvailable()) {
      std::fprintf(stderr, "mdfrecover: --sqlite: this build of mdfrecover has no SQLite support (built without libsqlite3); use --csv\n");
      return 1;
    }
    // An existing file is never replaced: the run's database would hide whether the
    // run completed.
    if (plat::PathExists(*overrides.sqlite_file)) {
      std::fprintf(stderr, "mdfrecover: --sqlite: %s already exists; remove it or choose another name\n",
                   overrides.sqlite_file->c_str());
      return 1;
    }
  }
  const std::string source = positional[0];
  const std::string target = npos > 1 ? positional[1] : std::string(".");

  // Lives until main returns, so the early returns of the listing branch also delete the per-run
  // file and restore the environment through the destructor.
  RegistryOverride settings;
  if (overrides.Any()) {
    std::string error;
    if (!settings.Apply(overrides, error)) {
      std::fprintf(stderr, "mdfrecover: cannot pass the settings on: %s\n", error.c_str());
      return 1;
    }
  }

  // Both are in place before the listing and the recovery start, so an interrupt can reach either.
  // The cast removes volatile because the library takes a plain pointer.
  plat::OnInterrupt(OnInterrupt);
  SetBreakFlag(const_cast<unsigned char*>(&g_stop));

  if (want_list) {
    exportdb::Listing listing;
    // The settings reach the reader (--disable-uid-check) as they reach a recovery.
    int r = ListTables(positional[0], listing);
    // What the backup says of its sets is library text (ANSI code page), as the texts of a
    // recovery: UTF-8 for the terminal and for JSON.
    for (std::string& note : listing.notes) note = ForTerminal(note.c_str());
    for (exportdb::Listing& db : listing.databases) db.backup_set = ForTerminal(db.backup_set.c_str());
    if (r != 0) {
      std::fprintf(stderr, "mdfrecover: %s: %s\n", positional[0].c_str(),
                   r == -3 ? "neither a data file of a supported SQL Server version nor a readable backup" : Explain(r));
      // On failure the notes go to the error stream and nothing to standard output, so a program
      // reading the JSON gets no half-made document.
      for (const std::string& note : listing.notes) std::fprintf(stderr, "mdfrecover: %s\n", note.c_str());
      return ExitStatus(r);
    }
    if (want_json) exportdb::PrintListingJson(listing, stdout);
    else exportdb::PrintListingText(listing, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  Display display(stdout);
  g_display = &display;
  // One second of allowance, as file times can be coarser than the clock or lag it: with a start
  // at 1000 a folder stamped 999 still counts. FindOutputFolder and the search for SQLite files
  // both compare with this value.
  const time_t started = std::time(nullptr) - 1;
  int r = FileRecover(source.c_str(), target.c_str(), "", OnText, OnProgress, 0,
                      log_path.empty() ? nullptr : log_path.c_str());
  // Has to come before the lines below, or the first of them would continue on the line of the
  // progress bar.
  display.Finish();
  // Cleared because display is a local object that the callbacks must not use once the run is
  // over.
  g_display = nullptr;
  settings.Remove();

  // Looked up whatever the result, so a run that stopped or failed midway still names the folder
  // it began. With --no-scripts no search is made, since a match could only come from another run.
  const std::string folder =
      overrides.no_scripts ? std::string() : FindOutputFolder(target, source, started);
  if (!folder.empty()) std::printf("Output folder: %s\n", folder.c_str());
  // A backup or device of several databases gives one SQLite database each, numbered from
  // the second on ("FILE-2.db"), and one CSV folder each inside the CSV folder.
  const bool written = r == 0 || r == -23;
  // -23 counts as written: the stripe's own content was recovered although the database is
  // incomplete.
  if (written && overrides.sqlite_file) {
    std::string folder, name, ext;
    plat::SplitPath(*overrides.sqlite_file, folder, name, ext);
    // For out.db the paths tried are out.db, out-2.db, out-3.db and so on. The first may be
    // missing without ending the search; from the second on, the first gap ends it.
    for (int k = 1; k < 100000; ++k) {
      const std::string path = k == 1 ? *overrides.sqlite_file : folder + name + "-" + std::to_string(k) + ext;
      plat::FileStat st;
      if (!plat::StatPath(path, st)) {
        if (k > 1) break;
        continue;
      }
      // An older out-2.db from an earlier run is not reported, but it does not end the search
      // either.
      if (st.modified >= started) std::printf("SQLite database: %s\n", path.c_str());
    }
  }
  if (written && overrides.csv_folder) std::printf("CSV files: %s\n", overrides.csv_folder->c_str());
  std::fflush(stdout);
  // Replaces the general text for -4 where the cause can be told: the path exists but is a folder,
  // device or pipe.
  if (r == -4 && NotARegularFile(source)) {
    std::fprintf(stderr, "mdfrecover: %s: the source is not a regular file (a folder, a device or a pipe) (code %d)\n",
                 source.c_str(), r);
    return ExitStatus(r);
  }
  // Also reached by results that left usable output, such as -21, -22 and -23: the paths are
  // already printed above, and the status still tells a script that something is missing.
  if (r != 0) {
    // One line: what the result means, and what the backup reader said about the file.
    std::fprintf(stderr, "mdfrecover: %s: %s (code %d)%s%s\n", source.c_str(), Explain(r), r,
                 g_backup_note.empty() ? "" : ": ", g_backup_note.c_str());
    return ExitStatus(r);
  }
  return 0;
}
