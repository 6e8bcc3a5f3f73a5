// The load batch files that feed the recovered scripts to a live server through its
// command-line tools. Nothing from the damaged file reaches them unless the command
// interpreter would take it literally, and no password is ever written.
#include "output/LoadBatch.h"


#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "support/Logger.h"
#include "output/ScriptOutputFile.h"
#include "output/ScriptOutput.h"
#include "platform/Platform.h"

namespace {

const char* const kScripts[] = {"defaults.sql \r\n", "Types.sql \r\n", "schema.sql \r\n",
                                "index.sql \r\n", "sp.sql \r\n"};

bool IsBinaryType(uint8_t xtype) { return xtype == 173 || xtype == 165 || xtype == 34; }

std::string DataName(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "data%04d.sql ", i);
  return buf;
}

std::string WithSeparator(const std::string& folder) {
  if (folder.empty() || plat::IsPathSep(folder.back())) return folder;
  return folder + plat::PathSep();
}

// Tables whose rows went (partly) to a bulk-copy file, in catalog order.
std::vector<const Sysobject*> BulkCopyTables(const LoadBatchInput& in, const std::string& folder) {
  std::vector<const Sysobject*> out;
  if (in.catalog == nullptr) return out;
  std::unordered_set<int32_t> with_binary;
  for (const Syscolumn& c : in.catalog->columns)
    if (IsBinaryType(c.xtype)) with_binary.insert(c.id);
  for (const Sysobject& o : in.catalog->objects) {
    if (o.kind != OK_TABLE || with_binary.count(o.id) == 0) continue;
    if (plat::FileExists(folder + ScriptOutput::BcpName(0, o.name))) out.push_back(&o);
  }
  return out;
}

void AppendAscii(std::u16string& out, const char* text) {
  for (; *text != '\0'; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
}

int CreateTruncated(const std::string& path) {
  return plat::OpenFile(path, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate, 0644);
}

}  // namespace

bool BatchSafeTableName(const std::string& table_name) {
  // The name stands in the line twice, each time inside double quotes: as the bracketed
  // table of bcp's first argument and in the data file's name. Inside quotes the command
  // interpreter takes blanks, separators, redirections and carets literally; a percent
  // sign is written doubled. A double quote would end the quoting and an exclamation mark
  // is expanded where delayed expansion is on; the interpreter reads the file in the
  // console's code page, so a name outside printable ASCII would name another table and
  // another file there.
  if (table_name.empty()) return false;
  for (char c : table_name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == '"' || c == '!') return false;
  }
  return true;
}

std::string BcpLineHead(const std::string& table_name, const char* switches) {
  // "%2..[name]": the table of the default owner in database %2; ".\file": the data file in
  // the current folder, never taken for one of bcp's switches.
  std::string table = "%2..";
  table += '[';
  for (char c : table_name) {
    if (c == ']') table += "]]";
    else if (c == '%') table += "%%";
    else table += c;
  }
  table += ']';
  std::string file = ".\\";
  for (char c : ScriptOutput::BcpName(0, table_name)) {
    if (c == '%') file += "%%";
    else file += c;
  }
  return "bcp \"" + table + "\" in \"" + file + "\" " + switches;
}

LoadBatchTexts BuildLoadBatchTexts(const LoadBatchInput& in) {
  LoadBatchTexts t;
  Logger& log = Logger::Get();
  const std::string folder = WithSeparator(in.folder);
  const std::string program = in.version == SV_2005 ? "sqlcmd" : "osql";
  // A UTF-16 bulk-copy file needs the wide switch whatever the server version.
  const char* switches = in.not_unicode ? "-c -C 850" : "-w -c -C 850";
  std::vector<const Sysobject*> bulk = BulkCopyTables(in, folder);
  const bool has_refs = in.catalog != nullptr && !in.catalog->references.empty();
  const bool has_props = in.catalog != nullptr && !in.catalog->properties.empty();

  std::string& c = t.commit;
  std::string& e = t.commit_trust;
  c = "@echo off\r\n\r\n"
      "if x\"%1\" == x\"\" Goto Usage\r\n"
      "if x\"%2\" == x\"\" Goto Usage\r\n"
      "if x\"%3\" == x\"\" Goto Usage\r\n"
      "if x\"%4\" == x\"\" Goto Usage\r\n\r\n";
  e = "@echo off\r\n\r\n"
      "if x\"%1\" == x\"\" Goto Usage\r\n"
      "if x\"%2\" == x\"\" Goto Usage\r\n\r\n";
  for (const char* f : kScripts) {
    c += program + " -S %1 -d %2 -U %3 -P %4 -i " + f;
    e += std::string("osql") + " -S %1 -d %2 -E -i " + f;
  }
  c += "\r\n";
  e += "\r\n";
  for (int i = 1; i <= in.dest_cnt; ++i) {
    const std::string d = DataName(i);
    try {
      c += program + " -S %1 -d %2 -U %3  -P %4 -i " + d + "\r\n" + "echo " + d + "\r\n";
      e += std::string("osql") + " -S %1 -d %2 -E -i " + d + "\r\n" + "echo " + d + "\r\n";
    } catch (const std::bad_alloc&) {
      log.infof("Can't add %s for osql to bat file", d.c_str());
    }
  }
  for (const Sysobject* o : bulk) {
    if (!BatchSafeTableName(o->name)) {
      // Not written by this run (its rows went into the data scripts): a leftover.
      log.error("Bulk-copy file of a table whose name is unsafe on a command line, not loaded:",
                ScriptOutput::BcpName(0, o->name).c_str());
      continue;
    }
    try {
      const std::string head = BcpLineHead(o->name, switches);
      c += head + " -S %1 -U %3 -P %4 \r\n";
      e += head + " -S %1 -T \r\n";
    } catch (const std::bad_alloc&) {
      log.infof("Can't add %s for bcp to bat file", o->name.c_str());
    }
  }
  try {
    if (has_refs) {
      c += program + " -S %1 -d %2 -U %3  -P %4 -i fkey.sql" + "\r\n";
      e += std::string("osql") + " -S %1 -d %2 -E -i fkey.sql" + "\r\n";
    }
    if (has_props) {
      c += program + " -S %1 -d %2 -U %3  -P %4 -i property.sql" + "\r\n";
      e += std::string("osql") + " -S %1 -d %2 -E -i property.sql" + "\r\n";
    }
    c += "\r\nGoto Exit\r\n\r\n:Usage\r\necho Usage\r\n"
         "echo   commit.bat serv_name db_name user_name password\r\n\r\n:Exit";
    e += "\r\nGoto Exit\r\n\r\n:Usage\r\necho Usage\r\n"
         "echo   commit_trust.bat serv_name db_name\r\n\r\n:Exit";
  } catch (const std::bad_alloc&) {
    log.info("Can't add Usage");
  }

  std::u16string& s = t.scripts;
  s += u'\xFEFF';
  AppendAscii(s, "S:defaults.sql\nS:Types.sql\nS:schema.sql\nS:index.sql\nS:sp.sql\n"
                 "S:property.sql\n");
  for (int i = 1; i <= in.dest_cnt; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "D:data%04d.sql\n", i);
    AppendAscii(s, buf);
  }
  // Every bulk-copy file is listed; the file name already holds no line break.
  for (const Sysobject* o : bulk) {
    AppendAscii(s, "D:");
    s += plat::CodePageToWide(ScriptOutput::BcpName(0, o->name), 0);
    AppendAscii(s, "\n");
  }
  AppendAscii(s, "S:view.sql\nS:fkey.sql\n");
  return t;
}

int GenerateBat(const LoadBatchInput& in, const char* /*password: never written*/) {
  Logger& log = Logger::Get();
  log.info("Start Generate BAT file");
  const std::string folder = WithSeparator(in.folder);
  const std::string paths[3] = {folder + "scripts.txt", folder + "commit.bat",
                                folder + "commit_trust.bat"};
  int fds[3] = {-1, -1, -1};
  auto close_all = [&fds] {
    for (int& fd : fds)
      if (fd >= 0) { plat::CloseFile(fd); fd = -1; }
  };
  for (int i = 0; i < 3; ++i) {
    fds[i] = CreateTruncated(paths[i]);
    if (fds[i] < 0) {
      log.error("Cannot create file", paths[i].c_str());
      close_all();
      return -1;
    }
  }
  log.debug("File opened", paths[1].c_str());

  LoadBatchTexts t;
  try {
    t = BuildLoadBatchTexts(in);
  } catch (const std::bad_alloc&) {
    log.info("Can't add Usage");
  }
  std::string scripts;
  scripts.reserve(t.scripts.size() * 2);
  for (char16_t u : t.scripts) {
    scripts += static_cast<char>(u & 0xFF);
    scripts += static_cast<char>(u >> 8);
  }
  const std::string* texts[3] = {&scripts, &t.commit, &t.commit_trust};
  // commit.bat, commit_trust.bat, then scripts.txt; a short write leaves the rest empty.
  for (int i : {1, 2, 0}) {
    if (!WriteAllBytes(fds[i], texts[i]->data(), texts[i]->size())) {
      close_all();
      return -2;
    }
    const bool closed = plat::CloseFile(fds[i]);
    fds[i] = -1;
    if (!closed) {                                 // the last bytes may not have reached the disk
      close_all();
      return -2;
    }
  }
  log.debug("File closed", paths[1].c_str());
  return 0;
}

int GenerateBat(const ScriptOutput& out, const SystemTables& catalog, int version,
                const char* password) {
  LoadBatchInput in;
  in.folder = out.Folder().empty() ? out.FolderAsGiven() : out.Folder();
  in.dest_cnt = out.dest_cnt;
  in.version = version;
  in.not_unicode = out.NotUnicode();
  in.catalog = &catalog;
  return GenerateBat(in, password);
}
