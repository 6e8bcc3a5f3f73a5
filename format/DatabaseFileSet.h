// The files of one database as the large-value readers reach them. A value's records can
// lie in any file of the set: the file being read is reached through the reader's own
// descriptor, the others are opened once, on first use, and kept open for the run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Where the files of a set are, by file id, when the run knows it better than the
// catalog names do (the images a backup's pages were written into). Empty for a set of
// ordinary data files.
using FilePaths = std::map<uint16_t, std::string>;

// What a page read across the set met.
enum class SetPageRead {
  kRead,         // the page is in the buffer
  kNotInSet,     // no file of the set has this id (no log line)
  kNoSuchFile,   // the file is nowhere to be found or opened (ERROR "ReadFromFile:no such file", once per file)
  kPastEnd,      // the page lies past the end of its file
  kReadFailed,   // the file is there but the page's bytes could not be read
};
// The name for the log and the tests ("read", "not in set", ...).
const char* SetPageReadName(SetPageRead r);

class DatabaseFileSet {
 public:
  DatabaseFileSet() = default;
  ~DatabaseFileSet();
  DatabaseFileSet(const DatabaseFileSet&) = delete;
  DatabaseFileSet& operator=(const DatabaseFileSet&) = delete;

  using PageFixer = void (*)(uint8_t* page);

  // The file the reader is reading now (descriptor not owned; start_offset: bytes in
  // front of page 0). Its pages are read through this descriptor whatever the file
  // list says about its id.
  void SetCurrent(uint16_t file_id, int fd, int64_t file_size, int64_t start_offset);
  // Folder of the primary file: the other files of the set are looked up there under
  // the last part of their catalog name, as the recovery run finds them, and then
  // under the catalog name itself.
  void SetSearchFolder(const std::string& folder);
  // Paths of files of the set by id: a file with a path here is opened there and nowhere
  // else (also when the catalog's list misses its id); the others are looked up by name.
  // Files opened for other paths are closed.
  void SetFilePaths(const FilePaths& paths);
  // The other files of the set, as the catalog lists them (file id, physical name); the
  // first entry of an id counts. Files opened for an earlier list stay open when the
  // new list names them alike (and those handed over by KeepOpen in any case); the
  // others are closed.
  void SetFiles(const std::vector<std::pair<uint16_t, std::string>>& files);
  // Applied to every page read (torn-page repair of the version being read).
  void SetPageFixer(PageFixer fixer) { fixer_ = fixer; }
  // Keeps a file of the set reachable under its id through a duplicate of `fd` (the
  // set owns the duplicate), whatever name the catalog gives it: the file the run read
  // first stays readable after the run has closed it and moved on, also when it was
  // renamed. False when the descriptor cannot be duplicated.
  bool KeepOpen(uint16_t file_id, int fd, int64_t file_size, int64_t start_offset);
  // Closes every file opened here and forgets the list and the current file.
  void Close();

  // Page n of the file with this id into an 8 KiB buffer (SetPageRead::kRead), or why not.
  SetPageRead ReadFromFile(uint16_t file_id, uint32_t page_number, uint8_t* buffer);
  // Whole pages of the file with this id; none when it cannot be reached (a file that
  // is reached but shorter than a page has 0).
  std::optional<uint64_t> PageCount(uint16_t file_id);
  // Descriptor and size of a file of the set, opening it if needed: false when it
  // cannot be reached. For sequential passes over a whole file.
  bool Reach(uint16_t file_id, int& fd, int64_t& file_size, int64_t& start_offset);
  uint16_t current_file_id() const { return current_id_; }
  // Ids of the files of the set: the current file and the listed ones, each once, the
  // current file first, the others in list order.
  std::vector<uint16_t> FileIds() const;
  // Identity of the file with this id as reached now (device, inode, size, start): two
  // equal identities name the same bytes. None when the file cannot be reached.
  std::optional<std::string> Identity(uint16_t file_id);

 private:
  struct Entry {
    uint16_t id = 0;
    std::string catalog_name;
    int fd = -1;
    bool tried = false;        // opening was attempted (and logged when it failed)
    bool kept = false;         // descriptor handed over through KeepOpen
    int64_t size = 0;
    int64_t start = 0;
  };
  Entry* Find(uint16_t file_id);
  // Reach with the reason of a miss: kRead, kNotInSet or kNoSuchFile.
  SetPageRead Locate(uint16_t file_id, int& fd, int64_t& file_size, int64_t& start_offset);
  bool Open(Entry& e);

  std::vector<Entry> files_;
  std::string folder_;
  FilePaths paths_;
  uint16_t current_id_ = 0;
  int current_fd_ = -1;
  int64_t current_size_ = 0;
  int64_t current_start_ = 0;
  PageFixer fixer_ = nullptr;
};
