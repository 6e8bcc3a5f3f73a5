// Finds the databases inside a SQL Server backup, however damaged, and builds each one's
// database image files (one per file id, pages at their own place) in temporary files.
// One backup set of a full database backup is one database; the second data block that
// 2019 and later write repeats extents and is merged into the same database.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backup/BackupImage.h"
#include "backup/mtf_damaged_file.h"

// Database file name -> path of the file to read. A database from a backup: the key ""
// names the primary image, "file <id>" the images of its other files.
using FileMap = std::map<std::string, std::string>;

// A data block (MSDA) and the end of its region: the next block found, or the end of the
// file. Finds the block's data stream (MQDA) inside that region.
class tlx_msda_reader : public mtf_block_reader {
 public:
  tlx_msda_reader(mtf_source* owner, uint64_t position, uint64_t region_end)
      : mtf_block_reader(owner, position), region_end_(region_end) {}
  bool load() override { return load_dblk(); }
  void dump_header() override;
  // Header position of the first MQDA stream of the region; false when there is none.
  bool find_data_stream(uint64_t& header_position, uint64_t& length);
  uint64_t region_end() const { return region_end_; }

 private:
  uint64_t region_end_;
};

// What the backup says about one database it yields.
struct BackupDatabaseInfo {
  int set_number = 0;         // data set number of its SSET block (0: the block was lost)
  std::string written;        // media write date of the set, "unknown date" when lost
  std::string name;           // data set name
  uint16_t stripe_number = 1, stripe_count = 1;
  int version_hint = 0;       // reader version by the server that wrote the backup, 0 unknown
  uint64_t pages = 0;         // pages written into the images
  uint64_t pages_by_extent = 0, pages_unplaced = 0, pages_older = 0;
  // "Backup set 1 of 2, written 2019-07-08 14:12:49 ..."
  std::string Describe() const;
};

// Tape-format evidence in a file, strongest first. Each name keeps the number the probe
// has always answered with.
enum class TapeEvidence : int {
  kCompressed = 2,     // a compressed backup ("MSSQLBAK"): a backup, but none of it can be read
  kTrustedBlock = 1,   // a descriptor block whose first stream header checks out, or a database stream
  kNone = 0,           // read through to the end: no sign of tape format
  kUnreadable = -1,    // the file could not be read through: no answer
};
// True for evidence that the file is a backup.
inline bool IsBackup(TapeEvidence e) { return static_cast<int>(e) > 0; }
// The name for the log and the tests ("compressed", "trusted block", "none", "unreadable").
const char* TapeEvidenceName(TapeEvidence e);

class tlx_backup_recovery : public mtf_damaged_file {
 public:
  explicit tlx_backup_recovery(const std::string& source);
  ~tlx_backup_recovery() override;

  // The scan (ScanResult); a compressed backup is not scanned (ScanEnd::kNotScanned).
  ScanResult search_dblk(bool full, void* writer);
  // Clear and refill the map with the first / next database's images; false when there
  // is none. A database whose pages could not be written comes with an empty map.
  bool first(FileMap& map);
  bool next(FileMap& map);
  // The database last produced by first/next.
  const BackupDatabaseInfo& current() const { return current_; }

  // What the file is, for the caller's report.
  bool compressed() const { return compressed_; }
  uint16_t stripe_number() const { return raid_.stripe_number; }
  uint16_t stripe_count() const { return raid_.stripe_count; }
  // One line per backup set that holds no database to recover (log or differential
  // backups), in file order.
  const std::vector<std::string>& skipped_sets() const { return skipped_; }

  // Tape-format evidence in a file; a scan that cannot read the file through and has
  // found nothing by then answers kUnreadable.
  static TapeEvidence Probe(const std::string& path);

 protected:
  void on_dblk_found(vx_ref<mtf_block_reader> reader) override;
  void on_stream_found(vx_ref<mtf_stream_reader> reader) override;
  void on_cut_stream_found(vx_ref<mtf_stream_reader> reader) override;

 public:
  struct dblk_entry {
    uint32_t tag = 0;
    uint64_t position = 0, end = 0;  // end: past the block header
  };
  struct db_stream_entry {
    uint32_t tag = 0;
    uint64_t header = 0, data = 0, length = 0;  // length: the bytes present in the file
    bool cut = false;                            // the stored length runs past the file
  };
  struct backup_set {
    uint64_t begin = 0, end = 0;
    int number = 0;
    uint32_t attributes = 0;
    mtf::mtf_date_time written;
    bool dated = false;
    std::string name;
    int version_hint = 0;
    bool has_data_block = false, has_log = false;
  };
  const std::vector<dblk_entry>& blocks() const { return blocks_; }
  const std::vector<db_stream_entry>& streams() const { return streams_; }

 private:
  bool Trusted(const mtf_block_reader& r);
  void BuildSets();
  bool Produce(size_t set_index, FileMap& map);

  std::string source_;
  bool compressed_ = false;
  mtf::RaidInfo raid_;
  std::vector<dblk_entry> blocks_;
  std::vector<db_stream_entry> streams_;
  std::vector<backup_set> sets_;
  std::vector<std::string> skipped_;
  size_t cursor_ = 0;
  bool built_ = false;
  BackupDatabaseInfo current_;
};
