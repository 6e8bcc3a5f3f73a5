// Small tape-format files made byte by byte for the scanner's and the image builder's
// tests, and the plain reading of real backups the corpus tests hold the reader against:
// data streams found by walking the blocks as an undamaged file lays them out, and the
// pages they hold put at the place their own header names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace backupfix {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint16_t v);
void Put32(Bytes& b, size_t at, uint32_t v);
void Put64(Bytes& b, size_t at, uint64_t v);
void PutTag(Bytes& b, size_t at, const char* tag);

// A descriptor block header of `size` bytes (first-event offset = size) at `at`.
void PutBlock(Bytes& b, size_t at, const char* tag, uint16_t size);
// A stream header with a checksum that checks out.
void PutStream(Bytes& b, size_t at, const char* tag, uint64_t length);

// An 8 KiB page whose header names (file, page) with the log sequence number lsn; its
// body is filled from `fill`.
Bytes Page(uint16_t file, uint32_t page, uint32_t lsn, uint8_t fill);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);

// Data streams of an undamaged backup: the offset of their first page (after the two
// lead-in bytes) and their number of whole pages, in file order.
struct DataStream {
  uint64_t first_page = 0;
  uint64_t pages = 0;
};
std::vector<DataStream> DataStreams(const Bytes& file);

// A page expected in the image, and where it came from in the backup.
struct ExpectedPage {
  uint64_t source = 0;   // byte offset of the page in the backup
  Bytes bytes;
};
using PageKey = std::pair<uint16_t, uint32_t>;   // file id, page number
// The pages of the streams at their own place: a page whose header names its own place
// in its extent by its own number; the others (not all zero) at the place the other pages
// of their group of eight give. Of two copies the later change stays, of two equal ones
// the later copy.
std::map<PageKey, ExpectedPage> PagesAtOwnPlace(const Bytes& file, const std::vector<DataStream>& streams);

// Writes file id `file`'s pages into a sparse image file.
void WriteImage(const std::string& path, const std::map<PageKey, ExpectedPage>& pages, uint16_t file);
// The pages of an image file that are not all zero, by page number.
std::map<uint32_t, Bytes> ImagePages(const std::string& path);

std::string Corpus(const std::string& name);
std::string ScratchPath(const std::string& name);

}  // namespace backupfix

namespace backupfix {
// Positions of the SSET blocks of an undamaged backup (512-byte aligned), in file order.
std::vector<uint64_t> SetStarts(const Bytes& file);
// The data streams that lie between set start i and the next.
std::vector<DataStream> StreamsOfSet(const Bytes& file, size_t set);
}  // namespace backupfix
