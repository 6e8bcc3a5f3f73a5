/*
 * Walks a damaged backup front to back in chunks of up to 6 MiB and hands the tape-format blocks
 * and streams that load to the subclass hooks. In search_dblk, pos is the chunk's file offset and
 * w the offset inside the chunk; a loaded structure moves w past its end, possibly beyond the
 * chunk, and pos follows. The readers fetch their own bytes through read_at, not from the chunk
 * buffer. Hooks run inside the loop and may stop it with end_scan().
 */
#include "backup/mtf_damaged_file.h"


#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "support/vx_assert.h"

namespace {

Logger& Log() { return Logger::Get(); }

uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

}  // namespace

// Returns the last word of the leading run, not the first different one: if words 0 to 9 of the
// block at 4096 are zero and word 10 is a tag, the answer is 4096 + 36 = 4132 and the tag sits at
// 4136.
uint32_t LeadingFillerLength(const uint8_t* buffer, uint32_t n) {
  for (uint32_t b = 0; b < n; b += 4096) {
    const uint32_t end = std::min<uint32_t>(b + 4096, n);
    const uint32_t words = (end - b) / 4;
    if (words < 2) continue;
    const uint8_t* p = buffer + b;
    // Two passes of AND and OR reject a block of equal words without a byte search.
    uint32_t all_and = ~0u, all_or = 0;
    for (uint32_t i = 0; i < words; ++i) {
      all_and &= Word(p + 4 * i);
      all_or |= Word(p + 4 * i);
    }
    if (all_and == all_or) continue;
    for (uint32_t i = 0; i + 1 < words; ++i)
      if (Word(p + 4 * i) != Word(p + 4 * i + 4)) return b + 4 * i;
    return b;
  }
  return n;
}

int ScanEndCode(ScanEnd end) {
  switch (end) {
    case ScanEnd::kCompleted: return 0;
    case ScanEnd::kNotScanned: return 0;
    case ScanEnd::kInterrupted: return -3;
    case ScanEnd::kNoBuffer: return -6;
  }
  return -3;
}

const char* ScanEndName(ScanEnd end) {
  switch (end) {
    case ScanEnd::kCompleted: return "completed";
    case ScanEnd::kNotScanned: return "not scanned";
    case ScanEnd::kInterrupted: return "interrupted";
    case ScanEnd::kNoBuffer: return "no buffer";
  }
  return "interrupted";
}

// An interrupted scan that loaded 12 blocks answers -3, so the 12 can only be read from the blocks
// field.
int ScanResult::Code() const { return end == ScanEnd::kCompleted ? blocks : ScanEndCode(end); }

mtf_damaged_file::mtf_damaged_file(const std::string& path) {
  Log().infof("[BKF] try open file [%s] (for recovery)", path.c_str());
  file_ = vx_ref<vx_file_stream>(new vx_file_stream(vx_string(path), vx_file_stream::open_read, true));
}

mtf_damaged_file::~mtf_damaged_file() = default;

uint64_t mtf_damaged_file::read_at(uint64_t position, uint32_t count, void* buffer) {
  // Must come before the subtraction, which would wrap for a position past the end. With a size of
  // 1000, 64 bytes asked for at 990 become 10.
  if (position >= file_->size()) return 0;
  const uint64_t n = std::min<uint64_t>(count, file_->size() - position);
  return file_->read_at(buffer, static_cast<uint32_t>(n), position);
}

uint64_t mtf_damaged_file::file_size() { return file_->size(); }

ScanResult mtf_damaged_file::search_dblk(bool dump_flag) {
  dblk_history().clear();
  ResetErrNames();
  ScanResult result;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kMainBufferSize]);
  if (!buffer) {
    Log().error("Unable to allocate memory for main buffer");
    result.end = ScanEnd::kNoBuffer;
    return result;
  }
  const uint64_t size = file_size();
  SetScannedFileSize(size);
  uint64_t pos = 0, empty_area = 0;
  total_empty_area_ = 0;
  end_scan_ = false;
  bool missed = false;
  // A reference, so blocks counted before an error are already in the result when a catch returns
  // it.
  int& count = result.blocks;
  int last_percent = 0;
  try {
    while (pos < size && !end_scan_) {
      VX_ASSERT_OR_THROW(!tlx::StopRequested(), "mtf_damaged_file", vx_cnusrcnc_error("stopped"));
      const uint64_t hundredth = size / 100;
      // A file under 100 bytes has a hundredth of 0 and reports 100 at once. Rounding can give
      // more than 100 (size 199, pos 150 gives 150); such values are not reported.
      int percent = hundredth ? static_cast<int>(std::min<uint64_t>(pos / hundredth, 1000)) : 100;
      if (percent == 0) percent = 1;
      if (bkf_gl.progress && percent > last_percent && percent <= 100) {
        bkf_gl.progress("", percent, bkf_gl.user_value);
        last_percent = percent;
      }
      if (empty_area > 0x4000000) {
        Log().errorf("[BKF]              empty_area = %11llX [no data]", static_cast<unsigned long long>(pos));
        total_empty_area_ += empty_area;
        empty_area = 0;
      }
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kMainBufferSize, size - pos));
      if (read_at(pos, n, buffer.get()) < n) throw vx_crf_error("short read");
      const uint8_t* b = buffer.get();
      const uint32_t v = LeadingFillerLength(b, n);
      uint64_t w = v;
      // Keeps the last filler word in play. For a chunk that is all filler, v is n and w becomes n
      // - 4, so the final 4 bytes are read again with the next chunk and a tag across the boundary
      // is still seen whole.
      if (v > 4) {
        w = v - 4;
        empty_area += v - 4;
      }
      // Such a rest is the end of the file and too short to search; n - 4 below would wrap for n
      // under 4.
      if (n <= 4) {
        pos += n;
        continue;
      }
      while (w < n - 4 && !end_scan_) {
        while (w < n - 4) {
          const uint32_t word = Word(b + w);
          if (word != 0 && word != ~0u) break;
          w += 4;
          empty_area += 4;
        }
        if (w >= n - 4) break;
        const uint32_t tag = Word(b + w);
        // Only the first CSUM after a skipped structure is passed over here; missed is cleared at
        // once, so a later one goes through the ordinary tag test.
        if (tag == mtf::kCSUM && missed) {
          missed = false;
          w += 1;
          empty_area += 1;
          Log().info("Found CSUM of missed block. Skip it");
          continue;
        }
        if (!bkf_gl.is_any(tag)) {
          w += 1;
          empty_area += 1;
          continue;
        }
        total_empty_area_ += empty_area;
        empty_area = 0;
        const uint64_t at = pos + w;
        if (bkf_gl.is_dblk(tag)) {
          Log().infof("[BKF] find dblk sig,   offset = %11llX [%s]", static_cast<unsigned long long>(at),
                      mtf::TagText(tag).c_str());
          vx_ref<mtf_block_reader> r(CreateBlockReader(tag, this, at));
          if (r->load()) {
            if (!dump_flag || tag == mtf::kTAPE || tag == mtf::kSSET || tag == mtf::kSFMB) r->dump_header();
            w += r->data_size();
            Log().info("DBLK on block found");
            on_dblk_found(r);
            Log().info("End of DBLK on block found");
            ++count;
            missed = false;
          } else {
            // Steps over the tag itself, otherwise the same 4 bytes would be matched again.
            w += 4;
            empty_area += 4;
            Log().info("Unable to read the block. Skip it");
            ++result.unreadable;
            missed = true;
          }
        } else {
          Log().infof("[BKF] find stream sig, offset = %11llX ...[%s]", static_cast<unsigned long long>(at),
                      mtf::TagText(tag).c_str());
          const bool tfdd = tag == mtf::kTFDD;
          const char* name = tfdd ? "mtf_tfdd_reader" : "mtf_stream_reader";
          Log().infof("%s constructor", name);
          vx_ref<mtf_stream_reader> r(tfdd ? new mtf_tfdd_reader(this, at) : new mtf_stream_reader(this, at));
          Log().infof("%s constructed", name);
          if (r->load_header()) {
            Log().info("trying to dump header");
            if (!dump_flag) r->dump_header();
            Log().info("Header was dumped");
            Log().info("Checking file stream size");
            Log().info("File stream size was successfully checked");
            // Subtracting from size avoids adding a damaged 64-bit length to the offset, which
            // could wrap. Only 4 bytes are stepped here, so the region the stream claims is still
            // searched for tags.
            if (r->size() >= size - at) {
              w += 4;
              empty_area += 4;
              missed = true;
              Log().info("Too big stream size. Skip it");
              on_cut_stream_found(r);
            } else {
              Log().info("Stream incrementing of counter");
              // Header plus data: a stream of 1000 bytes moves w by 1022. The data is not
              // searched, so bytes in it that look like a tag are not taken for one.
              w += r->size() + mtf::mtf_stream_header::kSize;
              Log().info("End of stream incrementing of counter");
              Log().info("Trying to operate with stream");
              on_stream_found(r);
              Log().info("Operation with stream were finished");
              missed = false;
            }
          } else {
            w += 4;
            empty_area += 4;
            missed = true;
            ++result.unreadable;
            Log().info("Unable to read the stream. Skip it");
          }
        }
      }
      pos += w;
    }
  } catch (const vx_cnusrcnc_error& e) {
    // The stop flag: its assertion line is already in the log.
    result.end = ScanEnd::kInterrupted;
    result.stopped = true;
    result.reason = e.what();
    return result;
  } catch (const std::exception& e) {
    // What was found before the error stands; the rest of the file was not searched.
    Log().errorf("[BKF] scan ended at offset %llX after %d blocks: %s", static_cast<unsigned long long>(pos), count,
                 e.what());
    result.end = ScanEnd::kInterrupted;
    result.reason = e.what();
    return result;
  }
  Log().infof("[BKF] end mtf_damaged_file::search_dblk [total_empty_area: %lld (%.2f %%)]",
              static_cast<long long>(total_empty_area_),
              size ? static_cast<double>(total_empty_area_) * 100.0 / static_cast<double>(size) : 0.0);
  Log().infof("==>>>>>%d", count);
  return result;
}
