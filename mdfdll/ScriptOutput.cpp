// The run's script files. Every text reaches the disk here, UTF-16 little-endian with a
// byte-order mark unless NotUnicode is on.
#include "mdfdll/ScriptOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Common/Logger/Logger.h"
#include "platform/Platform.h"

namespace {

// Readable by everyone, so the user can open the recovered scripts.
constexpr mode_t kFileMode = 0644;

const char kMark[2] = {'\xFF', '\xFE'};

// Longest table-name part of a file name, well inside the 255 bytes a name may have.
constexpr size_t kMaxNameBytes = 160;

const char* const kSideNames[] = {"types.sql", "defaults.sql", "view.sql",
                                  "property.sql", "sp.sql", "index.sql"};
const ScriptOutput::Slot kSideSlots[] = {ScriptOutput::S_TYPES,    ScriptOutput::S_DEFAULTS,
                                         ScriptOutput::S_VIEW,     ScriptOutput::S_PROPERTY,
                                         ScriptOutput::S_SP,       ScriptOutput::S_INDEX};

bool IsReservedDeviceName(const std::string& name) {
  // Windows reserves these names whatever the extension.
  std::string upper;
  for (char c : name.substr(0, name.find('.'))) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  static const char* const kPlain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* r : kPlain)
    if (upper == r) return true;
  if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
      upper[3] >= '0' && upper[3] <= '9')
    return true;
  return false;
}

}  // namespace

ScriptOutput::~ScriptOutput() { CloseAll(); }

void ScriptOutput::BeginRun(const std::string& folder_as_given, bool not_unicode) {
  CloseAll();
  folder_as_given_ = folder_as_given;
  folder_.clear();
  not_unicode_ = not_unicode;
  corrupted_new_ = false;
  dest_cnt = 0;
  written_since_open = false;
  write_failure = 0;
}

int ScriptOutput::CreateFile(const std::string& path, bool truncate) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, kFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? FAILED : fd;
}

void ScriptOutput::Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = CLOSED;
}

bool ScriptOutput::WriteAll(int fd, const void* data, size_t size) {
  if (fd < 0) return size == 0;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ScriptOutput::WriteMark(int fd) { return WriteAll(fd, kMark, sizeof kMark); }

namespace {

// Code pages whose bytes below 0x80 are ASCII (every Windows ANSI code page is).
bool AsciiCompatible(unsigned cp) {
  return cp == 0 || (cp >= 1250 && cp <= 1258) || cp == 874 || cp == 932 || cp == 936 ||
         cp == 949 || cp == 950 || cp == 65001;
}

void AppendWide(std::string& dst, const char16_t* text, size_t n) {
  size_t at = dst.size();
  dst.resize(at + 2 * n);
  for (size_t i = 0; i < n; ++i) {
    dst[at + 2 * i] = static_cast<char>(text[i] & 0xFF);
    dst[at + 2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
}

}  // namespace

void ScriptOutput::Encode(const char* text, size_t size, unsigned code_page) {
  if (not_unicode_) {
    bytes_.append(text, size);
    return;
  }
  if (size == 0) return;
  if (AsciiCompatible(code_page)) {
    // Most script text is plain ASCII: widen it without the converter.
    size_t i = 0;
    while (i < size && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    if (i == size) {
      size_t at = bytes_.size();
      bytes_.resize(at + 2 * size);
      for (size_t k = 0; k < size; ++k) {
        bytes_[at + 2 * k] = text[k];
        bytes_[at + 2 * k + 1] = '\0';
      }
      return;
    }
  }
  wide_.clear();
  plat::AppendCodePageToWide(wide_, text, size, code_page);
  AppendWide(bytes_, wide_.data(), wide_.size());
}

void ScriptOutput::EncodeLine(const OutputLine& line) {
  if (!not_unicode_ && line.has_wide) {
    AppendWide(bytes_, line.wide.data(), line.wide.size());
    return;
  }
  // A negative code page from a damaged collation falls back to the ANSI code page.
  unsigned cp = line.code_page > 0 ? static_cast<unsigned>(line.code_page) : 0u;
  Encode(line.text.data(), line.text.size(), cp);
}

bool ScriptOutput::WriteNarrow(int fd, const char* text, size_t size, unsigned code_page) {
  bytes_.clear();
  Encode(text, size, code_page);
  return WriteAll(fd, bytes_.data(), bytes_.size());
}

bool ScriptOutput::WriteLines(int fd, const OutputLines& lines) {
  bytes_.clear();
  for (const OutputLine& line : lines) EncodeLine(line);
  return WriteAll(fd, bytes_.data(), bytes_.size());
}

int ScriptOutput::OpenSQL(const std::string& folder, int number) {
  std::string name;
  if (number == 0) {
    folder_ = folder;
    if (folder_.empty() || !plat::IsPathSep(folder_.back())) folder_ += plat::PathSep();
    plat::CreateFolder(folder_);
    for (size_t i = 0; i < sizeof kSideNames / sizeof kSideNames[0]; ++i) {
      int& fd = fd_[kSideSlots[i]];
      Close(fd);
      fd = CreateFile(folder_ + kSideNames[i], true);
      if (fd >= 0 && !not_unicode_) WriteMark(fd);
    }
    name = "schema.sql";
  } else {
    // Data files go where the caller says; the folder stored by the first call otherwise.
    if (!folder.empty()) {
      folder_ = folder;
      if (!plat::IsPathSep(folder_.back())) folder_ += plat::PathSep();
    }
    for (Slot s : kSideSlots) Close(fd_[s]);
    char buf[32];
    std::snprintf(buf, sizeof buf, "data%04d.sql", number);
    name = buf;
  }
  std::string path = folder_ + name;
  Logger::Get().debug("New file name:", path.c_str());
  write_failure = 0;
  Close(fd_[S_MAIN]);
  fd_[S_MAIN] = CreateFile(path, true);
  if (fd_[S_MAIN] < 0) {
    fd_[S_MAIN] = CLOSED;
    // Rows meant for the missing file would vanish without a trace: the generators stop
    // on the write failure and the run reports it.
    write_failure = -1;
    Logger::Get().error("Cannot create destination file");
    return -1;
  }
  if (!not_unicode_ && !WriteMark(fd_[S_MAIN])) write_failure = -1;
  if (number >= 1) WriteSQL("BEGIN TRANSACTION --Script start\r\n\r\n", MAIN);
  WriteSQL("SET DATEFORMAT dmy\r\n", MAIN);
  WriteSQL("GO\r\n\r\n", MAIN);
  WriteSQL("SET ANSI_WARNINGS OFF\r\n", MAIN);
  WriteSQL("GO\r\n\r\n", MAIN);
  Logger::Get().debug("Output file opened", path.c_str());
  written_since_open = false;
  return 0;
}

int ScriptOutput::CloseSQL(int number) {
  Logger::Get().debug("Trying to close SQL...");
  if (fd_[S_MAIN] < 0) {
    Logger::Get().debug("CloseSQL - nothing to close");
    return 0;
  }
  if (!written_since_open && dest_cnt != 0) --dest_cnt;
  if (number >= 1) {
    WriteSQL("\r\n", MAIN);
    WriteSQL("COMMIT TRANSACTION --Script stop\r\n", MAIN);
  }
  Close(fd_[S_MAIN]);
  Logger::Get().debug("Output file closed");
  return 0;
}

int ScriptOutput::Rotate() {
  Logger::Get().debug("Creating a new SQL output file");
  WriteSQL("GO\r\n\r\n", MAIN);
  CloseSQL(dest_cnt);
  ++dest_cnt;
  return OpenSQL(folder_, dest_cnt);
}

void ScriptOutput::WriteText(const char* text, size_t size, int target) {
  if (target == MAIN) {
    if (fd_[S_MAIN] < 0 || write_failure != 0) return;
    if (size >= 2 && text[0] == kMark[0] && text[1] == kMark[1]) {
      if (!WriteMark(fd_[S_MAIN])) write_failure = -1;
    } else if (!WriteNarrow(fd_[S_MAIN], text, size, 0)) {
      write_failure = -1;
    }
    written_since_open = true;
    return;
  }
  if (target == TYPES) WriteSide(S_TYPES, text, size, false);
  else if (target == DEFAULTS) WriteSide(S_DEFAULTS, text, size, false);
  else if (target == VIEW) WriteSide(S_VIEW, text, size, false);
}

void ScriptOutput::WriteSQL(const std::string& text, int target) {
  // Handed on with its length: a value may hold zero bytes.
  WriteText(text.data(), text.size(), target);
}

void ScriptOutput::WriteSQL(const char* text, int target) {
  if (text != nullptr) WriteText(text, std::strlen(text), target);
}

void ScriptOutput::WriteSide(Slot s, const char* text, size_t size, bool silenced_by_failure) {
  int fd = fd_[s];
  if (fd == CLOSED) return;
  if (silenced_by_failure && write_failure != 0) return;
  // A side file that could not be created fails every write.
  if (fd == FAILED || !WriteNarrow(fd, text, size, 0)) write_failure = -1;
  written_since_open = true;
}

void ScriptOutput::WriteSQLLines(OutputLines lines) {
  if (fd_[S_MAIN] < 0 || write_failure != 0) return;
  // One write for the whole list.
  if (!WriteLines(fd_[S_MAIN], lines)) write_failure = -1;
  if (!lines.empty()) written_since_open = true;
}

void ScriptOutput::WriteFkeySQL(const std::string& text) {
  WriteSide(S_FKEY, text.data(), text.size(), true);
}
void ScriptOutput::WritePropertySQL(const std::string& text) {
  WriteSide(S_PROPERTY, text.data(), text.size(), true);
}
void ScriptOutput::WriteSpSQL(const std::string& text) {
  WriteSide(S_SP, text.data(), text.size(), true);
}
void ScriptOutput::WriteIndexSQL(const std::string& text) {
  WriteSide(S_INDEX, text.data(), text.size(), true);
}

bool ScriptOutput::OpenFkey() {
  Close(fd_[S_FKEY]);
  std::string folder = folder_.empty() ? folder_as_given_ : folder_;
  int fd = CreateFile(plat::JoinPath(folder, "fkey.sql"), true);
  if (fd < 0) {
    fd_[S_FKEY] = CLOSED;
    return false;
  }
  fd_[S_FKEY] = fd;
  if (!not_unicode_ && !WriteMark(fd)) write_failure = -1;
  return true;
}

void ScriptOutput::CloseFkey() { Close(fd_[S_FKEY]); }

void ScriptOutput::CloseSlot(Slot s) {
  if (s >= 0 && s < S_COUNT) Close(fd_[s]);
}

void ScriptOutput::outerr(OutputLines lines) {
  Logger::Get().error("MDFRecover::outerr");
  if (fd_[S_CORRUPTED] < 0) {
    int fd = CreateFile(FolderFile("corrupted.sql"), true);
    if (fd < 0) {
      fd_[S_CORRUPTED] = CLOSED;
      Logger::Get().error("Cannot create destination file");
      return;
    }
    fd_[S_CORRUPTED] = fd;
    corrupted_new_ = true;
  }
  if (fd_[S_MAIN] < 0) return;
  // Write errors here are not the run's write failure: these rows are extra.
  int fd = fd_[S_CORRUPTED];
  if (corrupted_new_) {
    corrupted_new_ = false;
    if (!not_unicode_) WriteMark(fd);
    static const char kHead[] =
        "-- This file contains records with field(s) lost or damaged due to data\r\n"
        "-- corruption. Automatically inserting these records into the recovered\r\n"
        "-- database might lead to loss of data integrity. You can review and\r\n"
        "-- manually add these records to the recovered database.\r\n";
    WriteNarrow(fd, kHead, sizeof kHead - 1, 0);
  }
  WriteLines(fd, lines);
}

void ScriptOutput::WriteDeletedSQL(OutputLines lines, const std::string& table_name) {
  Close(fd_[S_DELETED]);
  int fd = CreateFile(FolderFile(DeletedSqlName(table_name)), false);
  if (fd < 0) {
    Logger::Get().error("Cannot create destination file");
    return;
  }
  fd_[S_DELETED] = fd;
  if (not_unicode_ || !lines.empty()) {
    // Each call with lines begins with its own mark.
    if (!not_unicode_) WriteMark(fd);
    WriteLines(fd, lines);
  }
  // Closed at once also when empty, so that the next table's call never leaks it.
  Close(fd_[S_DELETED]);
}

void ScriptOutput::WriteBcp(int kind, const std::string& table_name, OutputLines lines) {
  if (lines.empty()) return;
  Slot s = kind == 1 ? S_BCP_DELETED : S_BCP;
  std::string path = FolderFile(BcpName(kind, table_name));
  bool existed = plat::PathExists(path);
  Close(fd_[s]);
  int fd = CreateFile(path, false);
  if (fd < 0) {
    Logger::Get().error("Cannot create destination file");
    return;
  }
  fd_[s] = fd;
  if (!not_unicode_ && !existed) WriteMark(fd);
  WriteLines(fd, lines);
  Close(fd_[s]);
}

void ScriptOutput::CloseRunFiles() {
  Close(fd_[S_CORRUPTED]);
  Close(fd_[S_DELETED]);
  corrupted_new_ = false;
}

void ScriptOutput::CloseAll() {
  for (int& fd : fd_) Close(fd);
  corrupted_new_ = false;
}

std::string ScriptOutput::SafeFileName(const std::string& table_name) {
  std::string out;
  out.reserve(table_name.size() + 16);
  for (char c : table_name) {
    unsigned char u = static_cast<unsigned char>(c);
    bool bad = u < 0x20 || u == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
    out += bad ? '_' : c;
  }
  // Windows drops trailing dots and blanks, which would merge names or leave the folder.
  for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i)
    out[i - 1] = '_';
  // A leading dot would hide the file here; a leading blank is dropped by some tools.
  if (!out.empty() && (out[0] == '.' || out[0] == ' ')) out[0] = '_';
  if (out.empty()) out = "_";
  if (IsReservedDeviceName(out)) out.insert(out.begin(), '_');
  if (out.size() > kMaxNameBytes) out.resize(kMaxNameBytes);
  if (out != table_name) {
    // Two tables whose names were changed alike must not share a file: the altered name
    // carries a hash of the original.
    uint32_t h = 2166136261u;
    for (char c : table_name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, "~%08x", static_cast<unsigned>(h));
    out += tag;
  }
  return out;
}

std::string ScriptOutput::DeletedSqlName(const std::string& table_name) {
  return SafeFileName(table_name) + "_deleted.sql";
}

std::string ScriptOutput::BcpName(int kind, const std::string& table_name) {
  return SafeFileName(table_name) + (kind == 1 ? "_deleted.bcp" : ".bcp");
}

std::string ScriptOutput::FolderFile(const std::string& file_name) const {
  return plat::JoinPath(folder_as_given_, file_name);
}
