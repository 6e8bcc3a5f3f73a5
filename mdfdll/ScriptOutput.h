// The run's script files: names, creation, encoding, rotation and the writers through
// which the generators write text.
#pragma once

#include <cstdint>
#include <list>
#include <string>

// One line for the list writers: narrow text in its own code page, optionally also in
// UTF-16.
struct OutputLine {
  std::string text;
  int32_t code_page = 0;        // 0 = the machine's ANSI code page
  std::u16string wide;          // empty when absent
  bool has_wide = false;
};
using OutputLines = std::list<OutputLine>;

class ScriptOutput {
 public:
  enum Target { MAIN = 0, TYPES = 1, DEFAULTS = 2, VIEW = 3 };
  // Descriptor slots, in the order the run keeps them.
  enum Slot {
    S_MAIN = 0, S_TYPES, S_DEFAULTS, S_VIEW, S_BCP, S_BCP_DELETED, S_CORRUPTED, S_DELETED,
    S_FKEY, S_PROPERTY, S_SP, S_INDEX, S_COUNT
  };

  ScriptOutput() = default;
  ~ScriptOutput();
  ScriptOutput(const ScriptOutput&) = delete;
  ScriptOutput& operator=(const ScriptOutput&) = delete;

  // Start of a run: the folder exactly as given, and the encoding switch.
  void BeginRun(const std::string& folder_as_given, bool not_unicode);

  int OpenSQL(const std::string& folder, int number);
  int CloseSQL(int number);
  // Closes the current data file and opens the next one (rotation).
  int Rotate();
  void WriteSQL(const char* text, int target);
  void WriteSQL(const std::string& text, int target) { WriteSQL(text.c_str(), target); }
  void WriteSQLLines(OutputLines lines);
  void WriteFkeySQL(const std::string& text);
  void WritePropertySQL(const std::string& text);
  void WriteSpSQL(const std::string& text);
  void WriteIndexSQL(const std::string& text);
  void outerr(OutputLines lines);
  void WriteDeletedSQL(OutputLines lines, const std::string& table_name);
  void WriteBcp(int kind, const std::string& table_name, OutputLines lines);
  // fkey.sql is opened and closed by the schema generator.
  bool OpenFkey();
  void CloseFkey();
  // End of a run: corrupted.sql and a deleted file still open are closed.
  void CloseRunFiles();

  // A table name made safe as part of a file name.
  static std::string SafeFileName(const std::string& table_name);

  const std::string& Folder() const { return folder_; }                  // with trailing separator
  const std::string& FolderAsGiven() const { return folder_as_given_; }
  int dest_cnt = 0;                  // number of the current data file, 0 while schema.sql
  bool written_since_open = false;
  int write_failure = 0;             // 0, or -1 after a short write
  bool NotUnicode() const { return not_unicode_; }
  bool IsOpen(Slot s) const { return fd_[s] > 0; }

 private:
  int fd_[S_COUNT] = {};
  std::string folder_;
  std::string folder_as_given_;
  bool not_unicode_ = false;
  bool corrupted_new_ = false;
};
