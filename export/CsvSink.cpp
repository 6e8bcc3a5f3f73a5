// CSV export.
#include "export/CsvSink.h"

#include <cctype>
#include <set>

#include "output/ScriptOutput.h"
#include "platform/Platform.h"
#include "support/Logger.h"

namespace exportdb {

namespace {

// Rows become CSV text in one buffer per output file; a buffer goes to disk when it reaches this
// size or its file is closed. BeginTable picks or makes the table that Row then writes to, with
// one file for each row kind; the deleted and damaged files are made at their first row. The first
// failure sets a flag that stops further rows and makes Finish discard the output. Finish closes
// the files before it renames the temporary ones.
constexpr size_t kFlushBytes = 1 << 20;

// A field stays bare only when it is not empty and holds no comma, quote, CR or LF. Inner quotes
// are doubled: say "hi" comes out as "say ""hi""", and an empty text as two quotes.
void AppendQuoted(std::string& out, const std::string& text) {
  if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class CsvSink : public RowSink {
 public:
  explicit CsvSink(std::string folder) : folder_(std::move(folder)) {}
  ~CsvSink() override {
    if (!finished_) Finish(false);
  }

  void BeginTable(const ExportTable& table) override {
    tally_.Begin(table);
    current_ = nullptr;
    for (auto& t : tables_)
      if (t->id == table.id && t->source_name == table.name) current_ = t.get();
    if (current_ == nullptr) {
      auto t = std::make_unique<Table>();
      t->id = table.id;
      t->source_name = table.name;
      t->columns = table.columns;
      t->base = UniqueBase(ScriptOutput::SafeFileName(table.name));
      current_ = t.get();
      // The vector holds pointers to the tables, so current_ stays valid when later tables make it
      // grow.
      tables_.push_back(std::move(t));
      Open(*current_, 0);   // every table has its file, also one without rows
    }
  }

  void Row(RowKind kind, const std::vector<Cell>& cells, const std::string& reason) override {
    if (current_ == nullptr || failed_) return;
    // The index picks the file here and the name suffix in Open: 0 live, 1 deleted, 2 damaged.
    const int which = kind == RowKind::Live ? 0 : kind == RowKind::Deleted ? 1 : 2;
    File& f = current_->files[which];
    if (!f.created && !Open(*current_, which)) return;
    const size_t n = std::min(cells.size(), current_->columns.size());
    for (size_t k = 0; k < n; ++k) {
      if (k) f.buffer += ',';
      AppendCsvField(f.buffer, cells[k], current_->columns[k].type.xtype == vtext::XT_REAL);
    }
    if (which == 2) {
      if (n) f.buffer += ',';
      AppendQuoted(f.buffer, reason);
    }
    f.buffer += "\r\n";
    tally_.Count(kind);
    // Checked after a whole row, so a buffer can pass the limit by part of a row.
    if (f.buffer.size() >= kFlushBytes) Flush(f);
  }

  void EndTable() override {
    if (current_ != nullptr)
      for (File& f : current_->files) Close(f);
    current_ = nullptr;
  }

  bool Finish(bool success) override {
    if (finished_) return false;
    finished_ = true;
    // Closing writes out what is still buffered and can itself fail, so it has to come before
    // failed_ is read for ok.
    for (auto& t : tables_)
      for (File& f : t->files) Close(f);
    bool ok = success && !failed_;
    for (auto& t : tables_)
      for (File& f : t->files) {
        if (!f.created) continue;
        if (ok && !plat::RenameFile(f.temp, f.path)) {
          Fail("cannot rename " + f.temp + " to " + f.path);
          ok = false;
        }
      }
    if (!ok)
      for (auto& t : tables_)
        for (File& f : t->files) {
          if (!f.created) continue;
          plat::DeleteFileAt(f.temp);
          plat::DeleteFileAt(f.path);  // renamed before a later one failed
        }
    return ok;
  }

  bool Failed() const override { return failed_; }
  std::string Problem() const override { return problem_; }

 private:
  struct File {
    std::string path, temp, buffer;
    int fd = -1;
    bool created = false;
  };
  struct Table {
    int32_t id = 0;
    std::string source_name, base;
    std::vector<ExportColumn> columns;
    File files[3];
  };

  // Reserves three names at once, since a table may need its deleted and damaged files later.
  // After a table Orders, one named orders__deleted would clash and becomes orders__deleted_2. The
  // comparison is in lower case, so names that differ only in case still get separate files where
  // the file system ignores case.
  std::string UniqueBase(const std::string& base) {
    std::string name = base;
    auto taken = [&](const std::string& n) {
      return used_.count(Lower(n)) || used_.count(Lower(n + "__deleted")) || used_.count(Lower(n + "__damaged"));
    };
    for (int k = 2; taken(name); ++k) name = base + "_" + std::to_string(k);
    used_.insert(Lower(name));
    used_.insert(Lower(name + "__deleted"));
    used_.insert(Lower(name + "__damaged"));
    return name;
  }

  bool Open(Table& t, int which) {
    File& f = t.files[which];
    const char* suffix = which == 0 ? "" : which == 1 ? "__deleted" : "__damaged";
    if (!f.created) {
      f.path = plat::JoinPath(folder_, t.base + suffix + ".csv");
      f.temp = f.path + ".partial";
      // Exclusive creation fails on an existing file, so a leftover partial file has to be deleted
      // first.
      plat::DeleteFileAt(f.temp);
      f.fd = plat::OpenFile(f.temp, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenExclusive, 0644);
      if (f.fd < 0) return Fail("cannot create " + f.temp);
      f.created = true;
      // The header line: the column names, and the reason of a damaged row.
      for (size_t k = 0; k < t.columns.size(); ++k) {
        if (k) f.buffer += ',';
        AppendQuoted(f.buffer, t.columns[k].name.empty() ? std::string("column") : t.columns[k].name);
      }
      if (which == 2) f.buffer += t.columns.empty() ? "recovery_reason" : ",recovery_reason";
      f.buffer += "\r\n";
      return true;
    }
    if (f.fd < 0) {
      f.fd = plat::OpenFile(f.temp, plat::kOpenWrite | plat::kOpenAppend);
      if (f.fd < 0) return Fail("cannot open " + f.temp);
    }
    return true;
  }

  void Flush(File& f) {
    if (f.buffer.empty() || f.fd < 0) return;
    if (!plat::WriteAll(f.fd, f.buffer.data(), f.buffer.size())) Fail("cannot write " + f.temp);
    f.buffer.clear();
  }

  void Close(File& f) {
    Flush(f);
    if (f.fd >= 0 && !plat::CloseFile(f.fd)) Fail("cannot close " + f.temp);
    // With -1 set, the second Close from Finish does not close the descriptor again.
    f.fd = -1;
  }

  // Only the first problem is kept and logged. The constant false lets Open report and return a
  // failure in one statement.
  bool Fail(const std::string& what) {
    if (!failed_) {
      problem_ = what;
      Logger::Get().error(what.c_str());
    }
    failed_ = true;
    return false;
  }

  std::string folder_;
  std::vector<std::unique_ptr<Table>> tables_;
  Table* current_ = nullptr;
  TableTally tally_;
  std::set<std::string> used_;
  bool failed_ = false, finished_ = false;
  std::string problem_;
};

}  // namespace

void AppendCsvField(std::string& out, const Cell& cell, bool single) {
  switch (cell.kind) {
    case Cell::Integer: vtext::AppendInt64(out, cell.integer); return;
    case Cell::Real:
      // A single-precision value widened to double shows extra digits: 0.1 would print as
      // 0.10000000149011612. Narrowing it first gives 0.1 back.
      if (single) vtext::AppendShortestFloat(out, static_cast<float>(cell.real));
      else vtext::AppendShortestDouble(out, cell.real);
      return;
    case Cell::Text:
      if (cell.bytes.empty()) out += "\"\"";
      else AppendQuoted(out, cell.bytes);
      return;
    case Cell::Blob:
      // An empty value is told from NULL as an empty text is.
      if (cell.bytes.empty()) out += "\"\"";
      vtext::AppendHex(out, reinterpret_cast<const uint8_t*>(cell.bytes.data()), cell.bytes.size());
      return;
    default: return;
  }
}

std::unique_ptr<RowSink> OpenCsvSink(const std::string& folder, std::string& problem) {
  plat::CreateFolder(folder);
  // The result of CreateFolder is not looked at; this test decides, so a folder that already
  // exists is accepted.
  if (!plat::FolderExists(folder)) {
    problem = "cannot create the folder " + folder;
    return nullptr;
  }
  return std::make_unique<CsvSink>(folder);
}

}  // namespace exportdb
