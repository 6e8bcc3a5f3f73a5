// bench_recovery: builds a large data file (7.0 to 2008) from a real one by repeating its
// data pages (copies carry their new page number and, when the source has one, a page
// checksum that matches), recovers it with mdfrecover (repeated pages kept), and prints the file size,
// the wall time and peak memory of the recovery, the time of each pass, and the wall
// time of reading the same file sequentially for comparison.
// With --text the text/image pages of the user tables (page types 3 and 4) are repeated
// along with the data pages, in the order the source holds them, and the large-value
// pointers of each copy's rows and the links of its text records are moved to that copy's
// own text pages: the file then holds very many text pages of the same tables, spread over
// the whole file, all with the same value identifiers, so a large-value reader whose cost
// per value grows with the number of text pages shows it.
//   bench_recovery [--size-gib N] [--source FILE] [--mdfrecover PATH] [--text] [--keep]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRun.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr size_t kWriteBlock = 8u << 20;

struct Repeated {
  size_t data_pages = 0;  // page type 1
  size_t text_pages = 0;  // page types 3 and 4
  uint64_t pointers = 0;  // large-value pointers and links moved into their copy
};

// Where one copy of the repeated pages puts each source text page.
struct CopyLayout {
  std::vector<int32_t> position;  // by source page number: place in a copy, -1 when no text page
  uint32_t base = 0;              // page number of the copy's first page
};

// A page written with torn-page detection keeps the low two bits of each sector's last
// byte in its header; a copy is stored with those bits put back and the marker cleared,
// so that its slot array and records read as they are and can be edited.
void Untear(uint8_t* page) {
  // Offset 60 holds torn bits only on pages written with torn-page detection, not checksum.
  if ((U16(page + 4) & 0x0300) != 0x0100) return;
  const uint32_t torn = U32(page + 60);
  if ((torn & 3) == 0) return;
  for (size_t k = 1; k < kPage / 512; ++k) {
    uint8_t& last = page[512 * k + 511];
    last = static_cast<uint8_t>((last & ~3u) | ((torn >> (2 * k)) & 3u));
  }
  std::memset(page + 60, 0, 4);
}

// Points the page number stored at `at` in a copied page at the same text page of this
// copy, so that every copy's values live in its own text pages.
void Relocate(uint8_t* page, size_t at, const CopyLayout& copy, uint64_t& moved) {
  if (at + 4 > kPage) return;
  const uint32_t old = U32(page + at);
  if (old >= copy.position.size() || copy.position[old] < 0) return;
  const uint32_t now = copy.base + static_cast<uint32_t>(copy.position[old]);
  std::memcpy(page + at, &now, 4);
  ++moved;
}

// Byte offsets of the records of a page, each checked to lie inside it.
std::vector<size_t> Records(const uint8_t* page) {
  std::vector<size_t> out;
  const size_t slots = std::min<size_t>(U16(page + 22), (kPage - 96) / 2);
  for (size_t i = 0; i < slots; ++i) {
    const size_t at = U16(page + kPage - 2 * (i + 1));
    if (at >= 96 && at + 24 <= kPage - 2 * slots) out.push_back(at);
  }
  return out;
}

// Data page: the 16- and 24-byte variable-length values that point at a text page.
void RelocateRowPointers(uint8_t* page, const CopyLayout& copy, uint64_t& moved) {
  for (size_t at : Records(page)) {
    const uint8_t* r = page + at;
    if (!(r[0] & 0x20)) continue;  // no variable-length columns
    size_t pos = U16(r + 2);
    if (at + pos + 2 > kPage) continue;
    const size_t columns = U16(r + pos);
    pos += 2 + ((r[0] & 0x10) ? (columns + 7) / 8 : 0);
    if (at + pos + 2 > kPage) continue;
    const size_t count = U16(r + pos);
    pos += 2;
    size_t start = pos + 2 * count;
    for (size_t i = 0; i < count && at + pos + 2 * i + 2 <= kPage; ++i) {
      const size_t end = U16(r + pos + 2 * i) & 0x7FFF;  // the top bit marks a large-value column
      if (end < start || at + end > kPage) break;
      if (end - start == 16) Relocate(page, at + start + 8, copy, moved);
      if (end - start == 24) Relocate(page, at + start + 16, copy, moved);
      start = end;
    }
  }
}

// Text page: the links of a large root (type 4: a count at 16, 12-byte links from 24
// with the page at +4) and of a link node (type 2: a count at 16, 16-byte links from 20
// with the page at +8).
void RelocateTextLinks(uint8_t* page, const CopyLayout& copy, uint64_t& moved) {
  for (size_t at : Records(page)) {
    const uint8_t* r = page + at;
    const size_t length = std::min<size_t>(U16(r + 2), kPage - at);
    const uint16_t type = U16(r + 12);
    const size_t links = U16(r + 16);
    if (type == 4)
      for (size_t j = 0; j < links && 24 + 12 * j + 12 <= length; ++j) Relocate(page, at + 24 + 12 * j + 4, copy, moved);
    if (type == 2)
      for (size_t j = 0; j < links && 20 + 16 * j + 16 <= length; ++j) Relocate(page, at + 20 + 16 * j + 8, copy, moved);
  }
}

// The source file as it is, then its user-table data pages (page type 1), with text
// mode also their text/image pages (types 3 and 4), over and over, each copy carrying
// its new page number, until the target size is reached.
bool BuildLargeFile(const std::vector<uint8_t>& src, const std::string& path, uint64_t target, bool text,
                    uint64_t& written, Repeated& repeated) {
  const size_t pages = src.size() / kPage;
  std::vector<size_t> data;
  for (size_t p = 10; p < pages; ++p) {
    const uint8_t* h = src.data() + p * kPage;
    // Pages of user tables only: the catalog's own rows stay as they are.
    if (h[0] != 1 || !UserPage(h)) continue;
    if (h[1] == 1) {
      data.push_back(p);
      ++repeated.data_pages;
    } else if (text && (h[1] == 3 || h[1] == 4)) {
      data.push_back(p);
      ++repeated.text_pages;
    }
  }
  if (repeated.data_pages == 0 || (text && repeated.text_pages == 0)) return false;
  CopyLayout copy;
  copy.position.assign(pages, -1);
  for (size_t i = 0; i < data.size(); ++i)
    if (src[data[i] * kPage + 1] != 1) copy.position[data[i]] = static_cast<int32_t>(i);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, src.data(), pages * kPage);
  uint64_t page_no = pages;
  std::vector<uint8_t> block;
  block.reserve(kWriteBlock);
  size_t next = 0;
  // Whole copies only: a copy cut short would leave links to pages never written.
  auto more = [&]() { return page_no * kPage < target || next != 0; };
  while (ok && more()) {
    block.clear();
    while (block.size() < kWriteBlock && more()) {
      const uint8_t* from = src.data() + data[next] * kPage;
      block.insert(block.end(), from, from + kPage);
      uint8_t* h = block.data() + block.size() - kPage;
      const uint32_t n = static_cast<uint32_t>(page_no);
      std::memcpy(h + 32, &n, 4);  // page number in the header (little-endian host)
      if (text) {
        Untear(h);
        if (next == 0) copy.base = n;
        if (h[1] == 1) RelocateRowPointers(h, copy, repeated.pointers);
        else RelocateTextLinks(h, copy, repeated.pointers);
      }
      // Last: the checksum covers the new page number and moved pointers.
      Reseal(h);
      next = (next + 1) % data.size();
      ++page_no;
    }
    ok = WriteAll(fd, block.data(), block.size());
  }
  written = page_no * kPage;
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  double size_gib = 2.0;
  std::string source = "../shared/corpus/files/ahaoouba__sqldata__Data__northwnd.mdf";
  std::string tool = "mdfrecover";
  bool keep = false;
  bool text = false;
  bool no_fields = false;
  std::string workers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size-gib" && i + 1 < argc) size_gib = std::atof(argv[++i]);
    else if (a == "--source" && i + 1 < argc) source = argv[++i];
    else if (a == "--mdfrecover" && i + 1 < argc) tool = argv[++i];
    else if (a == "--keep") keep = true;
    else if (a == "--text") text = true;
    else if (a == "--no-fields") no_fields = true;
    else if (a == "--workers" && i + 1 < argc) workers = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: bench_recovery [--size-gib N] [--source FILE] [--mdfrecover PATH] [--text] [--no-fields] "
                   "[--workers N] [--keep]\n");
      return 64;
    }
  }
  if (!(size_gib > 0) || size_gib > 1024) {
    std::fprintf(stderr, "bench_recovery: size must be between 0 and 1024 GiB\n");
    return 64;
  }
  const uint64_t target = static_cast<uint64_t>(size_gib * 1024.0 * 1024.0 * 1024.0);

  const char* tmp_env = std::getenv("TMPDIR");
  const std::string tmp = tmp_env && *tmp_env ? tmp_env : "/tmp";
  struct statvfs vfs{};
  if (::statvfs(tmp.c_str(), &vfs) != 0) {
    std::fprintf(stderr, "bench_recovery: cannot query free space of %s\n", tmp.c_str());
    return 1;
  }
  const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  // The file, the scripts written from it (larger than the file) and some margin.
  if (free_bytes < 3 * target) {
    std::fprintf(stderr, "bench_recovery: %s has %.0f MiB free, %.0f MiB (3x the file) are needed\n", tmp.c_str(),
                 MiB(free_bytes), MiB(3 * target));
    return 1;
  }

  std::vector<uint8_t> src;
  if (!ReadWhole(source, src) || src.size() < 16 * kPage) {
    std::fprintf(stderr, "bench_recovery: cannot read source file %s\n", source.c_str());
    return 1;
  }
  std::string dir_template = tmp + "/tlx_bench_XXXXXX";
  if (!::mkdtemp(dir_template.data())) {
    std::fprintf(stderr, "bench_recovery: cannot create a folder in %s\n", tmp.c_str());
    return 1;
  }
  const fs::path dir = dir_template;
  const std::string big = (dir / "large.mdf").string();
  const fs::path out = dir / "out";
  fs::create_directories(out);

  std::printf("source        %s (%zu pages)\n", source.c_str(), src.size() / kPage);
  std::fflush(stdout);
  uint64_t written = 0;
  Repeated repeated;
  const double b0 = Now();
  if (!BuildLargeFile(src, big, target, text, written, repeated)) {
    std::fprintf(stderr, "bench_recovery: cannot build %s\n", big.c_str());
    if (!keep) fs::remove_all(dir);
    return 1;
  }
  std::printf("built         %s: %.0f MiB (%llu pages; %zu data pages", big.c_str(), MiB(written),
              static_cast<unsigned long long>(written / kPage), repeated.data_pages);
  if (text) std::printf(" and %zu text/image pages", repeated.text_pages);
  std::printf(" repeated) in %.1f s\n", Now() - b0);
  if (text)
    std::printf("              %llu large-value pointers and links moved to the text pages of their copy\n",
                static_cast<unsigned long long>(repeated.pointers));
  std::fflush(stdout);

  // Sequential read of the whole file, for comparison (both runs find it in the page
  // cache when memory allows: the file was just written).
  const ChildResult cat = Run({"cat", big}, "/dev/null", false);
  std::vector<std::string> args{tool, "--disable-uid-check"};
  // The catalog left aside: every table guessed from its rows.
  if (no_fields) args.push_back("--no-fields");
  // The threads of the run (its default otherwise), to show what the writer thread buys.
  if (!workers.empty()) {
    args.push_back("--workers");
    args.push_back(workers);
  }
  args.push_back(big);
  args.push_back(out.string());
  const ChildResult rec = Run(args, (dir / "mdfrecover.out").string(), true);
  const Scripts scripts = FolderBytes(out);

  PrintRecovery(written, cat, rec, scripts, false);
  const int code = rec.exit_code();
  // The scripts go first, so that the disk need not hold both.
  if (!keep) fs::remove_all(out);
  PrintAgainstDd(dir, rec, scripts);
  if (keep) std::printf("kept in %s\n", dir.c_str());
  else fs::remove_all(dir);
  return code == 0 && WIFEXITED(cat.status) && WEXITSTATUS(cat.status) == 0 ? 0 : 1;
}
