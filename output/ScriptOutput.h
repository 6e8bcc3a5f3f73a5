// The run's script files: names, creation, encoding, rotation and the writers through
// which the generators write text.
#pragma once

#include <cstdint>
#include <string>

#include "output/ScriptOutputFile.h"
#include "output/ScriptText.h"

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

  // Start of a run: the folder exactly as given, and the encoding switch. Closes whatever
  // a previous run left open and sets the data file number to 0.
  void BeginRun(const std::string& folder_as_given, bool not_unicode);

  // Opens the main file: schema.sql (and the side files) for number 0, data%04d.sql else.
  // 0, or -1 when the main file cannot be created.
  int OpenSQL(const std::string& folder, int number);
  // Closes the main file (footer for data files); an empty data file is not counted.
  int CloseSQL(int number);
  // Closes the current data file and opens the next one; the answer of OpenSQL.
  int Rotate();
  void WriteSQL(const char* text, int target);
  void WriteSQL(const std::string& text, int target);
  // Rows come as ScriptText begun with BeginText, so that they are in the run's encoding.
  void BeginText(ScriptText& text) const { text.Begin(not_unicode_); }
  void WriteSQLText(ScriptText& text);
  void WriteFkeySQL(const std::string& text);
  void WritePropertySQL(const std::string& text);
  void WriteSpSQL(const std::string& text);
  void WriteIndexSQL(const std::string& text);
  void outerr(ScriptText& text);
  // A table's deleted rows, appended to its file; a new file starts with the byte-order
  // mark, the settings of the data files and start_text (narrow, ANSI code page). The
  // file is created (also for no rows) and stays open for the table's next rows until
  // another table's rows come, CloseTableFiles or the end of the run.
  void WriteDeletedSQL(ScriptText& text, const std::string& table_name,
                       const std::string& start_text = std::string());
  // A big row's bulk-copy line (kind 1: of a deleted row), appended to the table's file,
  // which stays open like the deleted rows' file; a new file starts with the mark.
  void WriteBcp(int kind, const std::string& table_name, ScriptText& text);
  // Closes the per-table files (bulk-copy and deleted rows), as at the end of a table.
  void CloseTableFiles();
  // fkey.sql is opened (truncated, with its byte-order mark) and closed by the schema
  // generator; false when it cannot be created.
  bool OpenFkey();
  void CloseFkey();
  // Closes one file of the set (the template substitution replaces closed files); its
  // bytes are on disk when this returns, a loss among them is the run's write failure.
  void CloseSlot(Slot s);
  // End of a run: corrupted.sql and a deleted file still open are closed, everything
  // else still open is written out, and bytes lost on the way are the run's write failure.
  void CloseRunFiles();
  // Closes every file of the set.
  void CloseAll();
  // Hands every collected byte of the open files to the disk (before anything reads them).
  void Flush();

  // While it lives (and `on`), the full blocks of every file are written by a second
  // thread; at its end every block is written and the thread joined.
  class BackgroundWrites {
   public:
    BackgroundWrites(ScriptOutput& out, bool on);
    ~BackgroundWrites();
    BackgroundWrites(const BackgroundWrites&) = delete;
    BackgroundWrites& operator=(const BackgroundWrites&) = delete;

   private:
    ScriptOutput& out_;
    bool on_ = false;
  };

  // A table name made safe as the leading part of a file name in the output folder. A
  // name that had to change carries a tag of the original, so two tables never share a file.
  static std::string SafeFileName(const std::string& table_name);
  // File names of the per-table files ("<name>_deleted.sql", "<name>.bcp",
  // "<name>_deleted.bcp"), without folder.
  static std::string DeletedSqlName(const std::string& table_name);
  static std::string BcpName(int kind, const std::string& table_name);
  // Full path of a per-table file: in the output folder as given.
  std::string FolderFile(const std::string& file_name) const;

  const std::string& Folder() const { return folder_; }                  // with trailing separator
  const std::string& FolderAsGiven() const { return folder_as_given_; }
  int dest_cnt = 0;                  // number of the current data file, 0 while schema.sql
  bool written_since_open = false;
  int write_failure = 0;             // 0, or -1 after a short write
  bool NotUnicode() const { return not_unicode_; }
  void SetNotUnicode(bool on) { not_unicode_ = on; }
  bool IsOpen(Slot s) const { return file_[s].IsOpen(); }

 private:
  // Appends to dst: narrow text in the code page (0 = ANSI) as UTF-16, or as is when
  // NotUnicode is on.
  void Encode(std::string& dst, const char* text, size_t size, unsigned code_page);
  // Appends a text's bytes; false (nothing appended) when it was made for the other
  // encoding, which would garble the file.
  bool AppendText(std::string& dst, ScriptText& text);
  void AppendMark(std::string& dst);
  void WriteText(const char* text, size_t size, int target);
  void WriteSide(Slot s, const char* text, size_t size, bool silenced_by_failure);
  // Closes one slot; bytes it could not take count as the run's write failure except
  // for corrupted.sql, whose rows are extra.
  void CloseFile(Slot s);
  // Bytes were lost: the writers stop and the run ends with its write failure.
  void Lost();
  // Takes a loss the block writer's thread saw when it closed a file.
  void TakeWriterLoss();

  BlockWriter writer_;  // before the files: they may point to it until they close
  ScriptFile file_[S_COUNT];
  std::string table_of_[S_COUNT];    // the table whose per-table file a slot holds open
  std::string folder_;
  std::string folder_as_given_;
  bool not_unicode_ = false;
  bool corrupted_new_ = false;
  // Bytes of a script were lost this run (the end of the run reports it even when a
  // later main file cleared the write failure).
  bool lost_ = false;
  // Bytes were lost while a file was being closed, where no writer could see it: the
  // next main file starts with the write failure set.
  bool lost_at_close_ = false;
  std::u16string wide_;              // conversion buffer reused between writes
};
