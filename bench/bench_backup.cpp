// Backup benchmark: builds a large backup from a real one the way a large database's
// backup looks (one catalog, the user tables' data pages many times over), then either
// times the backup reader's scan and image building on it (in a child process, for its
// own peak memory) or, with --recover, the whole recovery by mdfrecover, against
// `cat FILE > /dev/null` of the same file and `dd` writing as many bytes as the scripts.
//   bench_backup [--size-gib N] [--source FILE] [--dir DIR] [--keep]
//                [--recover [--mdfrecover PATH] [--workers N]]
// The backup, its image and the scripts go to a fresh folder under DIR (default $TMPDIR
// or /tmp), removed at the end unless --keep is given.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/tlx_backup_recovery.h"
#include "bench/BenchRun.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr size_t kWriteBlock = 8u << 20;
constexpr uint32_t kExtent = 8;

// The child: scan the backup and build its image; prints the pages placed.
int Extract(const std::string& path) {
  tlx_backup_recovery reader(path);
  if (reader.search_dblk(true, nullptr).Code() <= 0) return 2;
  FileMap map;
  if (!reader.first(map) || map.empty()) return 3;
  struct stat st{};
  ::stat(map.begin()->second.c_str(), &st);
  std::printf("pages placed: %llu, image %lld bytes (%lld allocated)\n",
              static_cast<unsigned long long>(reader.current().pages), static_cast<long long>(st.st_size),
              static_cast<long long>(st.st_blocks) * 512);
  for (const auto& e : map) ::unlink(e.second.c_str());
  return 0;
}

struct Built {
  uint64_t source_pages = 0;  // pages of the source's data stream, all kept once
  uint64_t user_pages = 0;    // of them the user tables' data pages, repeated
  uint64_t copies = 0;
  uint64_t stream_pages = 0;  // pages in the new data stream, zero filler of the last extents included
  uint64_t bytes = 0;         // size of the backup
};

// Writes the large backup: the source up to its first data stream, one data stream that
// holds the source's pages once (its catalog among them) and then copies of its user
// tables' data pages on fresh extents past the source's last page, each copy with its
// own page numbers and, where the source page has one, the checksum that goes with them;
// then the rest of the source. The 2005 and later readers map the copies to their tables
// by the allocation unit in their header, as they do the source's own pages.
bool Build(const std::vector<uint8_t>& src, const std::string& out, uint64_t target, Built& b) {
  size_t msda = SIZE_MAX;
  for (size_t at = 0; at + 512 <= src.size(); at += 512)
    if (std::memcmp(src.data() + at, "MSDA", 4) == 0) {
      msda = at;
      break;
    }
  if (msda == SIZE_MAX) return false;
  size_t p = msda + U16(src.data() + msda + 8);
  size_t header = SIZE_MAX;
  uint64_t length = 0;
  while (p + 22 <= src.size()) {
    const uint64_t len = U64(src.data() + p + 8);
    if (std::memcmp(src.data() + p, "MQDA", 4) == 0) {
      header = p;
      length = len;
      break;
    }
    if (len > src.size()) return false;
    p = (p + 22 + len + 3) & ~size_t{3};
  }
  if (header == SIZE_MAX || length < 2 + kPage || (length - 2) % kPage != 0 || header + 22 + length > src.size())
    return false;
  b.source_pages = (length - 2) / kPage;
  const uint8_t* first = src.data() + header + 24;
  uint32_t last_page = 0;
  std::vector<const uint8_t*> user;
  for (uint64_t k = 0; k < b.source_pages; ++k) {
    const uint8_t* pg = first + k * kPage;
    if (pg[0] != 1 || U16(pg + 36) != 1) continue;  // pages of the primary file
    last_page = std::max(last_page, U32(pg + 32));
    if (UserDataPage(pg)) user.push_back(pg);
  }
  b.user_pages = user.size();
  if (user.empty()) return false;
  // The source's extents keep their places; the copies start on the first extent after
  // its last page, and their stream places match their page numbers (page mod 8).
  const uint64_t kept = (b.source_pages + kExtent - 1) / kExtent * kExtent;
  const uint32_t base = (last_page / kExtent + 1) * kExtent;
  const uint64_t copy_bytes = user.size() * kPage;
  b.copies = std::max<uint64_t>(1, target > src.size() ? (target - src.size() + copy_bytes - 1) / copy_bytes : 1);
  const uint64_t added = (b.copies * user.size() + kExtent - 1) / kExtent * kExtent;
  b.stream_pages = kept + added;
  if (base + added > UINT32_MAX) return false;

  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, src.data(), header);
  uint8_t h[22];
  std::memcpy(h, src.data() + header, 22);
  const uint64_t new_length = 2 + b.stream_pages * kPage;
  for (int i = 0; i < 8; ++i) h[8 + i] = static_cast<uint8_t>(new_length >> (8 * i));
  h[20] = h[21] = 0;
  uint16_t x = 0;
  for (int i = 0; i < 20; i += 2) x ^= U16(h + i);
  h[20] = static_cast<uint8_t>(x);
  h[21] = static_cast<uint8_t>(x >> 8);
  ok = ok && WriteAll(fd, h, 22) && WriteAll(fd, src.data() + header + 22, 2) &&
       WriteAll(fd, first, b.source_pages * kPage);
  std::vector<uint8_t> block;
  block.reserve(kWriteBlock);
  block.assign((kept - b.source_pages) * kPage, 0);
  uint64_t page_no = base;
  const uint64_t end_page = base + added;
  size_t next = 0;
  while (ok && page_no < end_page) {
    while (block.size() < kWriteBlock && page_no < end_page) {
      const size_t at = block.size();
      block.resize(at + kPage);
      uint8_t* pg = block.data() + at;
      if (page_no - base < b.copies * user.size()) {
        std::memcpy(pg, user[next], kPage);
        Put32(pg + 32, static_cast<uint32_t>(page_no));
        Reseal(pg);  // last: the checksum covers the new page number
        next = (next + 1) % user.size();
      } else {
        std::memset(pg, 0, kPage);  // the last extent's filler: never allocated
      }
      ++page_no;
    }
    ok = WriteAll(fd, block.data(), block.size());
    block.clear();
  }
  const size_t tail = header + 22 + length;
  ok = ok && WriteAll(fd, src.data() + tail, src.size() - tail);
  b.bytes = header + 24 + b.stream_pages * kPage + (src.size() - tail);
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--extract") return Extract(argv[2]);
  double size_gib = 1.0;
  std::string source = std::string(TLX_SOURCE_DIR) + "/../shared/corpus/files/2692667768__fifth__Northwind.bak";
  std::string tool = std::string(TLX_BINARY_DIR) + "/mdfrecover";
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  bool keep = false, recover = false;
  std::string workers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size-gib" && i + 1 < argc) size_gib = std::atof(argv[++i]);
    else if (a == "--source" && i + 1 < argc) source = argv[++i];
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--mdfrecover" && i + 1 < argc) tool = argv[++i];
    else if (a == "--workers" && i + 1 < argc) workers = argv[++i];
    else if (a == "--keep") keep = true;
    else if (a == "--recover") recover = true;
    else {
      std::fprintf(stderr,
                   "usage: bench_backup [--size-gib N] [--source FILE] [--dir DIR] [--keep]\n"
                   "                    [--recover [--mdfrecover PATH] [--workers N]]\n");
      return 64;
    }
  }
  if (!(size_gib > 0) || size_gib > 1024) {
    std::fprintf(stderr, "bench_backup: size must be between 0 and 1024 GiB\n");
    return 64;
  }
  const uint64_t target = static_cast<uint64_t>(size_gib * 1024.0 * 1024.0 * 1024.0);
  // The backup and its image, and with the recovery the scripts: about seven times the
  // user pages' bytes for the Northwind rows.
  const uint64_t need = (recover ? 10 : 3) * target;
  struct statvfs vfs{};
  if (::statvfs(dir.c_str(), &vfs) != 0 || static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < need) {
    std::fprintf(stderr, "bench_backup: %s needs %.0f MiB free\n", dir.c_str(), MiB(need));
    return 1;
  }
  std::vector<uint8_t> src;
  if (!ReadWhole(source, src)) {
    std::fprintf(stderr, "bench_backup: cannot read %s\n", source.c_str());
    return 1;
  }
  const fs::path work = fs::path(dir) / ("tlx_bench_backup_" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string file = (work / "big.bak").string();
  Built built;
  const double b0 = Now();
  if (!Build(src, file, target, built)) {
    std::fprintf(stderr, "bench_backup: %s holds no data stream with user data pages to repeat\n", source.c_str());
    fs::remove_all(work);
    return 1;
  }
  std::printf("source        %s (%llu pages in its data stream, %llu of them user data pages)\n", source.c_str(),
              static_cast<unsigned long long>(built.source_pages), static_cast<unsigned long long>(built.user_pages));
  std::printf("backup        %s: %.1f MiB, %llu pages in its data stream (%llu copies of the user data pages) in "
              "%.1f s\n",
              file.c_str(), MiB(built.bytes), static_cast<unsigned long long>(built.stream_pages),
              static_cast<unsigned long long>(built.copies), Now() - b0);
  std::fflush(stdout);
  ::setenv("BRELLOWAYTMP", work.c_str(), 1);   // the image goes to the same folder
  const ChildResult cat = Run({"/bin/sh", "-c", "cat '" + file + "' > /dev/null"}, "/dev/null", false);
  int code = 0;
  if (!recover) {
    const ChildResult ex = Run({"/proc/self/exe", "--extract", file}, (work / "extract.out").string(), false);
    std::printf("cat FILE > /dev/null: %.2f s (%.0f MiB/s)\n", cat.seconds, MiB(built.bytes) / cat.seconds);
    std::printf("scan and image: %.2f s wall (%.0f MiB/s), %.2f s user, %.2f s system, peak memory %.1f MiB, "
                "status %d\n",
                ex.seconds, MiB(built.bytes) / ex.seconds, ex.user_seconds, ex.system_seconds,
                ex.max_rss_kib / 1024.0, ex.exit_code());
    code = ex.exit_code();
  } else {
    const fs::path out = work / "out";
    fs::create_directories(out);
    std::vector<std::string> args{tool, "--disable-uid-check"};
    if (!workers.empty()) {
      args.push_back("--workers");
      args.push_back(workers);
    }
    args.push_back(file);
    args.push_back(out.string());
    // Before the first pass: the attempts as a data file, the scan and the image.
    const ChildResult rec = Run(args, (work / "mdfrecover.out").string(), true,
                                {"Pass ", "Trying to recover file as backup", "Backed up database"});
    const Scripts scripts = FolderBytes(out);
    PrintRecovery(built.bytes, cat, rec, scripts, true);
    code = rec.exit_code();
    if (!keep) fs::remove_all(out);
    PrintAgainstDd(work, rec, scripts);
  }
  if (keep) std::printf("kept in %s\n", work.c_str());
  else fs::remove_all(work);
  return code;
}
