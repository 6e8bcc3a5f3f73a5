/*
 * Writes tape blocks, stream headers and database pages into byte buffers, and turns the bytes of
 * an undamaged backup into a database image. For the latter, DataStreams or StreamsOfSet finds the
 * page runs, PagesAtOwnPlace keys their pages by file id and page number, and WriteImage puts one
 * file's pages on disk, where ImagePages can read them back. Numbers are stored low byte first,
 * and no state is kept between calls. The Put functions write in place, so the buffer must already
 * be large enough.
 */
#include "tests/backup/BackupFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace backupfix {

namespace {
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The high half is widened before the shift; as a plain int, a set top bit would be shifted into
// the sign.
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }
uint64_t U64(const uint8_t* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }
constexpr size_t kPage = 8192;

// Compares the fields at 40, 44 and 48 in that order, a later one only when the earlier ones are
// equal. Full equality returns true, which lets the later copy win.
bool NotOlder(const uint8_t* a, const uint8_t* b) {   // page a's change is not before b's
  if (U32(a + 40) != U32(b + 40)) return U32(a + 40) > U32(b + 40);
  if (U32(a + 44) != U32(b + 44)) return U32(a + 44) > U32(b + 44);
  return U16(a + 48) >= U16(b + 48);
}
}  // namespace

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutTag(Bytes& b, size_t at, const char* tag) { std::memcpy(b.data() + at, tag, 4); }

void PutBlock(Bytes& b, size_t at, const char* tag, uint16_t size) {
  std::fill(b.begin() + at, b.begin() + at + size, 0);
  PutTag(b, at, tag);
  Put16(b, at + 8, size);
  // Lies inside the cleared block only if size is at least 49.
  b[at + 48] = 2;
}

void PutStream(Bytes& b, size_t at, const char* tag, uint64_t length) {
  std::fill(b.begin() + at, b.begin() + at + 22, 0);
  PutTag(b, at, tag);
  Put64(b, at + 8, length);
  uint16_t x = 0;
  // Runs after tag and length are in place, since it covers them. Storing the XOR of the first ten
  // words as the eleventh makes all eleven XOR to zero, which is what DataStreams tests.
  for (size_t i = 0; i < 20; i += 2) x ^= U16(b.data() + at + i);
  Put16(b, at + 20, x);
}

Bytes Page(uint16_t file, uint32_t page, uint32_t lsn, uint8_t fill) {
  Bytes p(kPage, fill);
  std::fill(p.begin(), p.begin() + 96, 0);
  p[0] = 1;
  p[1] = 1;
  Put32(p, 32, page);
  Put16(p, 36, file);
  Put32(p, 40, lsn);
  return p;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<DataStream> DataStreams(const Bytes& file) {
  std::vector<DataStream> out;
  for (size_t at = 0; at + 512 <= file.size(); at += 512) {
    if (std::memcmp(file.data() + at, "MSDA", 4) != 0) continue;
    size_t p = at + U16(file.data() + at + 8);
    while (p + 22 <= file.size()) {
      uint16_t x = 0;
      for (size_t i = 0; i < 22; i += 2) x ^= U16(file.data() + p + i);
      if (x != 0) break;
      const uint64_t len = U64(file.data() + p + 8);
      if (std::memcmp(file.data() + p, "MQDA", 4) == 0) {
        // Skips the 22-byte header and two lead-in bytes, and drops a partial last page: a length
        // of 16386 gives (16386 - 2) / 8192 = 2 pages.
        if (len > 2) out.push_back({p + 24, (len - 2) / kPage});
        break;
      }
      // Streams start on 4-byte boundaries: with p at 1024 and a length of 5, the end at 1051 is
      // rounded up to 1052.
      p = (p + 22 + len + 3) & ~size_t{3};
    }
  }
  return out;
}

std::map<PageKey, ExpectedPage> PagesAtOwnPlace(const Bytes& file, const std::vector<DataStream>& streams) {
  std::map<PageKey, ExpectedPage> pages;
  for (const DataStream& s : streams) {
    for (uint64_t g = 0; g < s.pages; g += 8) {
      const uint64_t n = std::min<uint64_t>(8, s.pages - g);
      int64_t extent = -1;
      uint16_t fid = 0;
      // The first page whose number fits its slot fixes the extent for the group: page 83 in slot
      // 3 gives extent 10, so slot 5 is page 85. A group without such a page is skipped.
      for (uint64_t k = 0; k < n && extent < 0; ++k) {
        const uint8_t* p = file.data() + s.first_page + (g + k) * kPage;
        if (p[0] == 1 && U32(p + 32) % 8 == k && U16(p + 36) != 0) {
          extent = U32(p + 32) / 8;
          fid = U16(p + 36);
        }
      }
      if (extent < 0) continue;
      for (uint64_t k = 0; k < n; ++k) {
        const uint64_t at = s.first_page + (g + k) * kPage;
        const uint8_t* p = file.data() + at;
        const bool own = p[0] == 1 && U32(p + 32) % 8 == k && U16(p + 36) == fid;
        if (!own && std::all_of(p, p + kPage, [](uint8_t c) { return c == 0; })) continue;
        const PageKey key{fid, own ? U32(p + 32) : static_cast<uint32_t>(extent * 8 + k)};
        auto it = pages.find(key);
        // A page placed only by its neighbours may fill a vacant place but never replaces a page
        // already there.
        if (it != pages.end() && !(own && NotOlder(p, it->second.bytes.data()))) continue;
        pages[key] = ExpectedPage{at, Bytes(p, p + kPage)};
      }
    }
  }
  return pages;
}

void WriteImage(const std::string& path, const std::map<PageKey, ExpectedPage>& pages, uint16_t file) {
  std::fstream f(path, std::ios::binary | std::ios::out | std::ios::trunc);
  uint32_t last = 0;
  for (const auto& [key, page] : pages) {
    if (key.first != file) continue;
    f.seekp(static_cast<std::streamoff>(key.second) * kPage);
    f.write(reinterpret_cast<const char*>(page.bytes.data()), kPage);
    last = std::max(last, key.second);
  }
  f.close();
  // Comes after the close so that buffered writes are already out. If the map has no page for this
  // file id, last stays 0 and the image becomes one zero page.
  if (::truncate(path.c_str(), static_cast<off_t>(last + 1) * kPage) != 0) return;
}

std::map<uint32_t, Bytes> ImagePages(const std::string& path) {
  const Bytes b = ReadFile(path);
  std::map<uint32_t, Bytes> out;
  for (size_t at = 0; at + kPage <= b.size(); at += kPage) {
    // Holes in a sparse image read as zeros, so they are left out here too.
    if (std::all_of(b.begin() + at, b.begin() + at + kPage, [](uint8_t c) { return c == 0; })) continue;
    out[static_cast<uint32_t>(at / kPage)] = Bytes(b.begin() + at, b.begin() + at + kPage);
  }
  return out;
}

std::string Corpus(const std::string& name) { return std::string(TLX_CORPUS_DIR) + "/files/" + name; }

std::string ScratchPath(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  // The process id keeps test processes running side by side from sharing a file.
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/tlx_backup_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace backupfix

namespace backupfix {
std::vector<uint64_t> SetStarts(const Bytes& file) {
  std::vector<uint64_t> out;
  for (size_t at = 0; at + 512 <= file.size(); at += 512)
    if (std::memcmp(file.data() + at, "SSET", 4) == 0) out.push_back(at);
  return out;
}

std::vector<DataStream> StreamsOfSet(const Bytes& file, size_t set) {
  const std::vector<uint64_t> starts = SetStarts(file);
  // An index past the last set falls back to 0 here and to the file's end below, so all streams
  // are returned; the same happens when the file has no SSET block.
  const uint64_t begin = set < starts.size() ? starts[set] : 0;
  const uint64_t end = set + 1 < starts.size() ? starts[set + 1] : file.size();
  std::vector<DataStream> out;
  for (const DataStream& s : DataStreams(file))
    if (s.first_page >= begin && s.first_page < end) out.push_back(s);
  return out;
}
}  // namespace backupfix
