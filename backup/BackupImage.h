// Database images built from the pages of a backup. A backup's data stream holds only the
// allocated 64 KiB extents, in ascending order, so a page is written at the place its own
// header names (page number at offset 32, file id at 36), never at its position in the
// stream. A page whose header cannot be believed takes the place its extent implies: each
// group of eight pages is one extent, whose number any sound page of the group gives.
// When a page arrives twice (the second data block of 2019 and later repeats extents), the
// copy with the later log sequence number stays; of two with the same, the later copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "backup/MtfFormat.h"

class mtf_source;

class BackupImage {
 public:
  // `name_source` hands out a fresh temporary path per image (null: no file).
  explicit BackupImage(const char* (*name_source)());
  ~BackupImage();
  BackupImage(const BackupImage&) = delete;
  BackupImage& operator=(const BackupImage&) = delete;

  // The pages of a stream region: `slots` pages of 8 KiB from `offset` on, extents
  // beginning at slot 0. Reads in large blocks; a short read ends the region.
  void PlaceStream(mtf_source& src, uint64_t offset, uint64_t slots);
  // A stretch of the file whose stream header was lost: pages are looked for at every
  // byte position, each run of them placed like a stream whose extent boundaries the
  // sound pages of the run give.
  void PlaceLoose(mtf_source& src, uint64_t begin, uint64_t end);
  // One group of `count` pages of one extent, the first at place `first_slot` (0-7)
  // inside it. False when no page of the group is sound (nothing placed).
  bool PlaceExtent(const uint8_t* pages, uint32_t count, uint32_t first_slot);

  // Sets each image's length to its last page and closes it. Paths by file id.
  std::map<uint16_t, std::string> Finish();
  // Deletes every image file written (when the database is not handed on).
  void Discard();

  uint64_t pages_written() const { return written_; }          // writes, a replaced copy included
  uint64_t pages_in_image() const { return distinct_; }        // distinct pages
  uint64_t pages_kept_newer() const { return kept_newer_; }   // an older copy not written
  uint64_t pages_unplaced() const { return unplaced_; }        // a group with no sound page
  uint64_t pages_by_extent() const { return by_extent_; }      // header not believed
  bool empty() const { return images_.empty(); }

 private:
  struct Image {
    std::string path;
    int fd = -1;
    uint32_t last_page = 0;
  };
  // Which pages were written, and which of them at the place their own header names:
  // two bits a page, in chunks of 256 pages (32 extents) by file id and chunk, so that
  // the map stays a fraction of a byte a page however large the backup. The log sequence
  // number of a copy already written is read back from the image when a second copy of
  // the page arrives (the repeated extents of 2019 and later, pages found twice).
  static constexpr uint32_t kChunkPages = 256;
  struct Chunk {
    uint64_t written[kChunkPages / 64] = {};
    uint64_t trusted[kChunkPages / 64] = {};
  };
  void Write(uint16_t file, uint32_t page, const uint8_t* data, const mtf::PagePlace& place, bool trusted);
  Image* ImageFor(uint16_t file);
  bool PlaceGroup(const uint8_t* pages, uint32_t count, uint32_t first_slot);
  // Writes the pages held back: a run of pages that follow each other both in the read
  // buffer and in one image goes out in one write.
  void Flush();
  struct Run {
    Image* image = nullptr;
    uint32_t first = 0, count = 0;
    const uint8_t* data = nullptr;   // inside the caller's read buffer
  };

  const char* (*name_source_)();
  std::map<uint16_t, Image> images_;
  std::unordered_map<uint64_t, Chunk> chunks_;
  Run run_;
  uint64_t distinct_ = 0;
  uint64_t written_ = 0, kept_newer_ = 0, unplaced_ = 0, by_extent_ = 0;
};
