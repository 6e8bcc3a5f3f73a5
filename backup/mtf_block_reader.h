// Readers of single descriptor blocks, loaded at a byte position the scanner found a tag
// at: the common header, the type-specific part (normalised copy), the block's strings, a
// dump to the log. Every failure is a false answer with a log line; nothing throws except
// the owner's read errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/MtfFormat.h"
#include "support/vx_streams.h"

// What every reader reads through: the backup file behind the scanner.
class mtf_source {
 public:
  virtual ~mtf_source() = default;
  // Bytes read (fewer at the end of the file).
  virtual uint64_t read_at(uint64_t position, uint32_t count, void* buffer) = 0;
  virtual uint64_t file_size() = 0;
};

// Normalised copies of the typed headers loaded in this scan (cleared by every scan).
struct dblk_history_entry {
  std::vector<uint8_t> header;
  int kind = 0;  // 0 TAPE, 1 SSET, 2 VOLB, 3 DIRB, 4 FILE, 5 SFMB, 6 ESET
  uint64_t position = 0;
};
std::vector<dblk_history_entry>& dblk_history();
// Next "errname%i" name of this scan; the scan resets the counter.
std::u16string NextErrName();
void ResetErrNames();
// File size of the backup being scanned, for the FILE normalising.
void SetScannedFileSize(uint64_t size);

class mtf_block_reader : public vx_ref_object {
 public:
  mtf_block_reader(mtf_source* owner, uint64_t position);

  virtual void dump_header();
  virtual bool load();
  // Loads the block's first-event-offset bytes and its OS-data text.
  bool load_dblk();

  uint32_t data_size() const { return m_data_size; }
  uint64_t position() const { return position_; }
  const std::vector<uint8_t>& header() const { return data_; }
  uint32_t tag() const { return data_.size() >= 4 ? mtf::U32(data_.data()) : 0; }
  bool valid() const { return valid_; }
  const std::u16string& os_data() const { return os_data_; }

  // Strings of the block; false when the address reaches past the loaded bytes. With
  // `path` every NUL becomes a backslash (DIRB and FILE names).
  bool read_ansi(mtf::mtf_tape_address a, std::string& out, bool path = false) const;
  bool read_unicode(mtf::mtf_tape_address a, std::u16string& out, bool path = false) const;
  bool read_ansi_wide(mtf::mtf_tape_address a, std::u16string& out, bool path = false) const;
  bool read_unicode_narrow(mtf::mtf_tape_address a, std::string& out, bool path = false) const;
  // Reads as ANSI for string type 1, else as Unicode converted to narrow.
  bool read_text(int string_type, mtf::mtf_tape_address a, std::string& out, bool path = false) const;

 protected:
  ~mtf_block_reader() override = default;
  void dump_common() const;
  // Copy of the first `size` loaded bytes (zero-filled past the loaded size), with the
  // common rules applied: own tag, string type 1 or 2. Appended to the history.
  std::vector<uint8_t> normalised_copy(size_t size, uint32_t own_tag, int kind);
  int normalised_string_type() const { return string_type_; }

  mtf_source* owner_;
  uint64_t position_;
  uint32_t m_data_size = 0;
  std::vector<uint8_t> data_;
  std::u16string os_data_;
  bool valid_ = true;
  int string_type_ = 2;
};

class mtf_tape_reader : public mtf_block_reader {
 public:
  using mtf_block_reader::mtf_block_reader;
  bool load() override;
  void dump_header() override;
  std::string media_name, media_description, media_password, software_name;
};

class mtf_sset_reader : public mtf_block_reader {
 public:
  using mtf_block_reader::mtf_block_reader;
  bool load() override;
  void dump_header() override;
  uint64_t physical_block_address = 0;
  uint32_t sset_attributes = 0;
  uint16_t data_set_number = 0;
  mtf::mtf_date_time media_write_date;
  std::string data_set_name, data_set_description, data_set_password, user_name;
};

class mtf_volume_reader : public mtf_block_reader {
 public:
  using mtf_block_reader::mtf_block_reader;
  bool load() override;
  void dump_header() override;
  std::string device_name, volume_name, machine_name;
};

class mtf_directory_reader : public mtf_block_reader {
 public:
  using mtf_block_reader::mtf_block_reader;
  bool load() override;
  void dump_header() override;
  uint32_t attributes = 0, directory_id = 0;
  std::u16string directory_name;
};

class mtf_file_reader : public mtf_block_reader {
 public:
  using mtf_block_reader::mtf_block_reader;
  bool load() override;
  void dump_header() override;
  uint32_t attributes = 0, directory_id = 0, file_id = 0;
  std::u16string file_name;
};

class mtf_soft_filemark_reader : public mtf_block_reader {
 public:
  using mtf_block_reader::mtf_block_reader;
  bool load() override;
  void dump_header() override {}
};

class mtf_eset_reader : public mtf_block_reader {
 public:
  using mtf_block_reader::mtf_block_reader;
  bool load() override;
  void dump_header() override;
};

// The reader of the scanner's table for a block tag (a plain mtf_block_reader for the
// tags without a typed reader).
mtf_block_reader* CreateBlockReader(uint32_t tag, mtf_source* owner, uint64_t position);
