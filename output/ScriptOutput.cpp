// The run's script files. Every text reaches the disk here, collected into large blocks,
// UTF-16 little-endian with a byte-order mark unless NotUnicode is on.
#include "output/ScriptOutput.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support/Logger.h"
#include "platform/Platform.h"

namespace {

const char kMark[2] = {'\xFF', '\xFE'};

// What every file of INSERT statements sets before its first row: the day-first order of
// the datetime literals, and values longer than their column loaded cut instead of refused.
const char kRowSettings[] = "SET DATEFORMAT dmy\r\nGO\r\n\r\nSET ANSI_WARNINGS OFF\r\nGO\r\n\r\n";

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
  lost_ = false;
  lost_at_close_ = false;
}

void ScriptOutput::Lost() {
  write_failure = -1;
  lost_ = true;
}

void ScriptOutput::TakeWriterLoss() {
  if (!writer_.TakeCloseLoss()) return;
  // A file the second thread closed lost bytes: as a loss seen at its closing.
  Lost();
  lost_at_close_ = true;
}

void ScriptOutput::CloseFile(Slot s) {
  table_of_[s].clear();
  if (file_[s].Close(s != S_CORRUPTED) || s == S_CORRUPTED) return;
  // Seen only now that the last block was written: carried into the next main file, so
  // the generators stop as they would have at the write itself.
  Lost();
  lost_at_close_ = true;
}

void ScriptOutput::AppendMark(std::string& dst) { dst.append(kMark, sizeof kMark); }

void ScriptOutput::Encode(std::string& dst, const char* text, size_t size, unsigned code_page) {
  if (not_unicode_) {
    dst.append(text, size);
    return;
  }
  if (size == 0) return;
  // Most script text is plain ASCII: widened without the converter.
  if (AsciiCompatibleCodePage(code_page) && AppendWidenedAscii(dst, text, size)) return;
  wide_.clear();
  plat::AppendCodePageToWide(wide_, text, size, code_page);
  const size_t at = dst.size();
  dst.resize(at + 2 * wide_.size());
  for (size_t i = 0; i < wide_.size(); ++i) {
    dst[at + 2 * i] = static_cast<char>(wide_[i] & 0xFF);
    dst[at + 2 * i + 1] = static_cast<char>(wide_[i] >> 8);
  }
}

bool ScriptOutput::AppendText(std::string& dst, ScriptText& text) {
  if (text.Narrow() != not_unicode_) {
    Logger::Get().error("Script text made for the other encoding, not written");
    return false;
  }
  const std::string& bytes = text.Bytes();
  dst.append(bytes);
  return true;
}

int ScriptOutput::OpenSQL(const std::string& folder, int number) {
  std::string name;
  if (number == 0) {
    folder_ = folder;
    if (folder_.empty() || !plat::IsPathSep(folder_.back())) folder_ += plat::PathSep();
    plat::CreateFolder(folder_);
    for (size_t i = 0; i < sizeof kSideNames / sizeof kSideNames[0]; ++i) {
      Slot s = kSideSlots[i];
      CloseFile(s);
      ScriptFile& f = file_[s];
      // A side file that cannot be created stays failed: its writes fail later.
      if (f.Create(folder_ + kSideNames[i], true) && !not_unicode_) {
        AppendMark(f.Pending());
        f.Flush();
      }
    }
    name = "schema.sql";
  } else {
    // Data files go where the caller says; the folder stored by the first call otherwise.
    if (!folder.empty()) {
      folder_ = folder;
      if (!plat::IsPathSep(folder_.back())) folder_ += plat::PathSep();
    }
    for (Slot s : kSideSlots) CloseFile(s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "data%04d.sql", number);
    name = buf;
  }
  std::string path = folder_ + name;
  Logger::Get().debug("New file name:", path.c_str());
  CloseFile(S_MAIN);
  write_failure = 0;
  ScriptFile& main = file_[S_MAIN];
  if (!main.Create(path, true)) {
    main.Close();
    // Rows meant for the missing file would vanish without a trace: the generators stop
    // on the write failure and the run reports it.
    write_failure = -1;
    Logger::Get().error("Cannot create destination file");
    return -1;
  }
  if (!not_unicode_) AppendMark(main.Pending());
  if (number >= 1) WriteSQL("BEGIN TRANSACTION --Script start\r\n\r\n", MAIN);
  WriteSQL(kRowSettings, MAIN);
  // The header goes out at once: a file that takes no bytes is noticed before any row
  // is collected for it.
  if (!main.Flush()) Lost();
  if (writer_.Running()) TakeWriterLoss();
  if (lost_at_close_) {
    lost_at_close_ = false;
    write_failure = -1;
  }
  Logger::Get().debug("Output file opened", path.c_str());
  written_since_open = false;
  return 0;
}

int ScriptOutput::CloseSQL(int number) {
  Logger::Get().debug("Trying to close SQL...");
  if (!file_[S_MAIN].IsOpen()) {
    Logger::Get().debug("CloseSQL - nothing to close");
    return 0;
  }
  if (!written_since_open && dest_cnt != 0) --dest_cnt;
  if (number >= 1) {
    WriteSQL("\r\n", MAIN);
    WriteSQL("COMMIT TRANSACTION --Script stop\r\n", MAIN);
  }
  CloseFile(S_MAIN);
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
    ScriptFile& main = file_[S_MAIN];
    if (!main.IsOpen() || write_failure != 0) return;
    if (size >= 2 && text[0] == kMark[0] && text[1] == kMark[1]) AppendMark(main.Pending());
    else Encode(main.Pending(), text, size, 0);
    if (!main.Settle()) Lost();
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
  ScriptFile& f = file_[s];
  if (f.IsClosed()) return;
  if (silenced_by_failure && write_failure != 0) return;
  // The schema's side files are small and written as they come, so that a failed write
  // is seen by the generator that made the text.
  if (f.Failed()) {
    Lost();
  } else {
    Encode(f.Pending(), text, size, 0);
    if (!f.Flush()) Lost();
  }
  written_since_open = true;
}

void ScriptOutput::WriteSQLText(ScriptText& text) {
  ScriptFile& main = file_[S_MAIN];
  if (!main.IsOpen() || write_failure != 0) return;
  AppendText(main.Pending(), text);
  if (!main.Settle()) Lost();
  if (!text.Empty()) written_since_open = true;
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
  CloseFile(S_FKEY);
  std::string folder = folder_.empty() ? folder_as_given_ : folder_;
  ScriptFile& f = file_[S_FKEY];
  if (!f.Create(plat::JoinPath(folder, "fkey.sql"), true)) {
    f.Close();
    return false;
  }
  if (!not_unicode_) {
    AppendMark(f.Pending());
    if (!f.Flush()) Lost();
  }
  return true;
}

void ScriptOutput::CloseFkey() { CloseFile(S_FKEY); }

void ScriptOutput::CloseSlot(Slot s) {
  if (s < 0 || s >= S_COUNT) return;
  CloseFile(s);
  // Whole on disk when this returns, also when the writer's thread closes it.
  file_[s].WaitHanded();
  if (writer_.Running()) TakeWriterLoss();
}

void ScriptOutput::outerr(ScriptText& text) {
  Logger::Get().error("MDFRecover::outerr");
  ScriptFile& f = file_[S_CORRUPTED];
  if (!f.IsOpen()) {
    if (!f.Create(FolderFile("corrupted.sql"), true)) {
      f.Close();
      Logger::Get().error("Cannot create destination file");
      return;
    }
    corrupted_new_ = true;
  }
  if (!file_[S_MAIN].IsOpen()) return;
  // Write errors here are not the run's write failure: these rows are extra.
  std::string& dst = f.Pending();
  if (corrupted_new_) {
    corrupted_new_ = false;
    if (!not_unicode_) AppendMark(dst);
    static const char kHead[] =
        "-- This file contains records with field(s) lost or damaged due to data\r\n"
        "-- corruption. Automatically inserting these records into the recovered\r\n"
        "-- database might lead to loss of data integrity. You can review and\r\n"
        "-- manually add these records to the recovered database.\r\n";
    Encode(dst, kHead, sizeof kHead - 1, 0);
    // Its rows are loaded by hand, with the same settings as the data files.
    Encode(dst, kRowSettings, sizeof kRowSettings - 1, 0);
  }
  AppendText(dst, text);
  f.Settle();
}

void ScriptOutput::WriteDeletedSQL(ScriptText& text, const std::string& table_name,
                                   const std::string& start_text) {
  ScriptFile& f = file_[S_DELETED];
  // The table's file stays open for its next rows; another table's file is closed first.
  if (!f.IsOpen() || table_name != table_of_[S_DELETED]) {
    CloseFile(S_DELETED);
    if (!f.Create(FolderFile(DeletedSqlName(table_name)), false)) {
      f.Close();
      Logger::Get().error("Cannot create destination file");
      return;
    }
    table_of_[S_DELETED] = table_name;
  }
  if (text.Empty()) return;
  // Rows are appended one call at a time, also to a file of an earlier run: the mark and
  // the settings start the file only, since a server reads a mark anywhere else as text.
  if (f.IsEmpty()) {
    if (!not_unicode_) AppendMark(f.Pending());
    Encode(f.Pending(), kRowSettings, sizeof kRowSettings - 1, 0);
    Encode(f.Pending(), start_text.data(), start_text.size(), 0);
  }
  AppendText(f.Pending(), text);
  // The rows are recovered rows: losing them is the run's write failure.
  if (!f.Settle()) Lost();
}

void ScriptOutput::WriteBcp(int kind, const std::string& table_name, ScriptText& text) {
  if (text.Empty()) return;
  const Slot s = kind == 1 ? S_BCP_DELETED : S_BCP;
  ScriptFile& f = file_[s];
  if (!f.IsOpen() || table_name != table_of_[s]) {
    const std::string path = FolderFile(BcpName(kind, table_name));
    const bool existed = plat::PathExists(path);
    CloseFile(s);
    if (!f.Create(path, false)) {
      f.Close();
      Logger::Get().error("Cannot create destination file");
      return;
    }
    table_of_[s] = table_name;
    if (!not_unicode_ && !existed) AppendMark(f.Pending());
  }
  AppendText(f.Pending(), text);
  // These lines are the rows themselves: losing them is the run's write failure.
  if (!f.Settle()) Lost();
}

void ScriptOutput::CloseTableFiles() {
  for (Slot s : {S_BCP, S_BCP_DELETED, S_DELETED})
    if (file_[s].IsOpen()) CloseSlot(s);
}

void ScriptOutput::Flush() {
  for (int s = 0; s < S_COUNT; ++s)
    if (!file_[s].Flush() && s != S_CORRUPTED) Lost();
}

ScriptOutput::BackgroundWrites::BackgroundWrites(ScriptOutput& out, bool on) : out_(out) {
  if (!on || out_.writer_.Running() || !out_.writer_.Start()) return;
  on_ = true;
  for (ScriptFile& f : out_.file_) f.UseWriter(&out_.writer_);
}

ScriptOutput::BackgroundWrites::~BackgroundWrites() {
  if (!on_) return;
  for (ScriptFile& f : out_.file_) f.UseWriter(nullptr);
  out_.writer_.Stop();
  out_.TakeWriterLoss();
}

void ScriptOutput::CloseRunFiles() {
  CloseFile(S_CORRUPTED);
  CloseFile(S_DELETED);
  corrupted_new_ = false;
  Flush();
  // A loss seen at any point of the run fails the run, also when a later main file
  // cleared the write failure.
  if (lost_) write_failure = -1;
}

void ScriptOutput::CloseAll() {
  for (int s = 0; s < S_COUNT; ++s) CloseFile(static_cast<Slot>(s));
  corrupted_new_ = false;
}

std::string ScriptOutput::SafeFileName(const std::string& table_name) {
  std::string out;
  out.reserve(table_name.size() + 16);
  // By character: the second byte of a double-byte character may be "\\" or "|" on its
  // own and is kept with its lead byte; a broken lead byte is replaced.
  for (size_t i = 0; i < table_name.size();) {
    const size_t len = plat::CodePageCharBytes(table_name.data() + i, table_name.size() - i, 0);
    if (len > 1) {
      out.append(table_name, i, len);
      i += len;
      continue;
    }
    const char c = table_name[i++];
    unsigned char u = static_cast<unsigned char>(c);
    bool bad = len == 0 || u < 0x20 || u == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
    out += bad ? '_' : c;
  }
  // Windows drops trailing dots and blanks, which would merge names or leave the folder.
  for (size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i)
    out[i - 1] = '_';
  // A leading dot would hide the file here; a leading blank is dropped by some tools.
  if (!out.empty() && (out[0] == '.' || out[0] == ' ')) out[0] = '_';
  if (out.empty()) out.push_back('_');
  if (IsReservedDeviceName(out)) out = "_" + out;
  if (out.size() > kMaxNameBytes) {
    size_t keep = 0;
    while (keep < out.size()) {
      const size_t len = std::max<size_t>(1, plat::CodePageCharBytes(out.data() + keep, out.size() - keep, 0));
      if (keep + len > kMaxNameBytes) break;
      keep += len;
    }
    out.resize(keep);
  }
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
