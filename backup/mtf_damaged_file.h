// Scanner of a damaged tape-format file: the file is read once in large chunks and every
// byte position is searched for a known block or stream tag; what loads is reported to the
// subclass and stepped over, what does not is stepped past by 4 bytes. Runs of zero or
// all-ones words are skipped a word at a time and counted as empty area.
#pragma once

#include <cstdint>
#include <string>

#include "backup/mtf_block_reader.h"
#include "backup/mtf_stream_reader.h"
#include "support/vx_streams_impl.h"

// How a scan of the file ended.
enum class ScanEnd {
  kCompleted,    // searched to the end, or ended by the subclass once it had seen enough
  kNotScanned,   // not searched at all: a compressed backup, whose blocks cannot be read
  kInterrupted,  // a read error, a failed assertion or the stop flag ended it early
  kNoBuffer,     // the main buffer could not be had: nothing was searched
};

// What one scan met: how it ended, the descriptor blocks it loaded until then, the
// structures whose tag was found but which did not load (each skipped with a log line),
// and for an interrupted scan the text of the error that ended it.
struct ScanResult {
  ScanEnd end = ScanEnd::kCompleted;
  int blocks = 0;
  int unreadable = 0;
  bool stopped = false;  // the error that ended it was the stop flag
  std::string reason;

  // A scan that went over the whole file (a blocks count of 0 then means: no backup).
  bool completed() const { return end == ScanEnd::kCompleted; }
  // The scan's answer as the number it has always been: the count of blocks loaded, 0
  // for a file not scanned, -3 for an interrupted scan, -6 without a main buffer.
  int Code() const;
};
// The number an end stands for (the count of blocks for kCompleted is the result's own).
int ScanEndCode(ScanEnd end);
// The name of an end for the log ("completed", "not scanned", "interrupted", "no buffer").
const char* ScanEndName(ScanEnd end);

class mtf_damaged_file : public mtf_source {
 public:
  static constexpr uint32_t kMainBufferSize = 0x600000;

  // Opens the file for reading; throws the file stream's errors.
  explicit mtf_damaged_file(const std::string& path);
  ~mtf_damaged_file() override;

  // Scans the whole file: how it ended and the blocks loaded (ScanResult). An error that
  // ends the scan early is logged with its text. With `dump_flag` false every block and
  // stream header is dumped, with true only TAPE, SSET and SFMB blocks.
  ScanResult search_dblk(bool dump_flag);

  uint64_t read_at(uint64_t position, uint32_t count, void* buffer) override;
  uint64_t file_size() override;

  // Figures of the last scan.
  uint64_t total_empty_area() const { return total_empty_area_; }

 protected:
  // Called in file order with a loaded reader; the callee may keep a reference.
  virtual void on_dblk_found(vx_ref<mtf_block_reader> reader) { (void)reader; }
  virtual void on_stream_found(vx_ref<mtf_stream_reader> reader) { (void)reader; }
  // A stream header that loads but whose length runs past the end of the file: the scan
  // steps past it as past an unreadable one; its data up to the end of the file may
  // still be worth reading.
  virtual void on_cut_stream_found(vx_ref<mtf_stream_reader> reader) { (void)reader; }
  // A subclass that has seen enough ends the scan early.
  void end_scan() { end_scan_ = true; }

 private:
  vx_ref<vx_file_stream> file_;
  uint64_t total_empty_area_ = 0;
  bool end_scan_ = false;
};

// Offset of the first word of the buffer's first 4096-byte block that is not filler (a
// block whose 32-bit words are all equal), at the first word that differs from the next;
// n when every block is filler.
uint32_t LeadingFillerLength(const uint8_t* buffer, uint32_t n);
