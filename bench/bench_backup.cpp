// Backup extraction benchmark: builds a large backup from a real one by repeating the
// extents of its data stream, each copy with its page numbers moved on, then times the
// backup reader's scan and image building on it (in a child process, for its own peak
// memory) against `cat FILE > /dev/null` of the same file, in one run.
//   bench_backup [--size-gib N] [--source FILE] [--dir DIR] [--keep]
// The backup and the image go to a fresh folder under DIR (default $TMPDIR or /tmp),
// removed at the end unless --keep is given.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backup/tlx_backup_recovery.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPage = 8192;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }
uint64_t U64(const uint8_t* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Child {
  double seconds = 0, user = 0, sys = 0;
  long max_rss_kib = 0;
  int status = -1;
};

Child Run(const std::vector<std::string>& args) {
  Child c;
  const double t0 = Now();
  const pid_t pid = ::fork();
  if (pid < 0) return c;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  struct rusage ru{};
  int status = 0;
  while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  c.seconds = Now() - t0;
  c.status = status;
  c.max_rss_kib = ru.ru_maxrss;
  c.user = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
  c.sys = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  return c;
}

// The child: scan the backup and build its image; prints the pages placed.
int Extract(const std::string& path) {
  tlx_backup_recovery reader(path);
  if (reader.search_dblk(true, nullptr) <= 0) return 2;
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

// Writes the large backup: the source up to its first data stream, one data stream
// holding `copies` copies of the source's pages, then the rest of the source.
bool Build(const std::vector<uint8_t>& src, const std::string& out, double size_gib, uint64_t& pages_written) {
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
    p = (p + 22 + len + 3) & ~size_t{3};
  }
  if (header == SIZE_MAX || length < 2 + kPage) return false;
  const uint64_t pages = (length - 2) / kPage;
  const uint8_t* first = src.data() + header + 24;
  uint32_t last_page = 0;
  for (uint64_t k = 0; k < pages; ++k) {
    const uint8_t* pg = first + k * kPage;
    if (pg[0] == 1 && U32(pg + 32) % 8 == k % 8) last_page = std::max(last_page, U32(pg + 32));
  }
  const uint32_t stride = (last_page / 8 + 1) * 8;   // page numbers of copy c move on by c * stride
  const uint64_t target = static_cast<uint64_t>(size_gib * 1024 * 1024 * 1024);
  const uint64_t copies = std::max<uint64_t>(1, (target + pages * kPage - 1) / (pages * kPage));

  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(src.data()), static_cast<std::streamsize>(header));
  uint8_t h[22];
  std::memcpy(h, src.data() + header, 22);
  const uint64_t new_length = 2 + copies * pages * kPage;
  for (int i = 0; i < 8; ++i) h[8 + i] = static_cast<uint8_t>(new_length >> (8 * i));
  h[20] = h[21] = 0;
  uint16_t x = 0;
  for (int i = 0; i < 20; i += 2) x ^= U16(h + i);
  h[20] = static_cast<uint8_t>(x);
  h[21] = static_cast<uint8_t>(x >> 8);
  f.write(reinterpret_cast<const char*>(h), 22);
  f.write(reinterpret_cast<const char*>(src.data() + header + 22), 2);
  std::vector<uint8_t> block(pages * kPage);
  for (uint64_t c = 0; c < copies; ++c) {
    std::memcpy(block.data(), first, block.size());
    for (uint64_t k = 0; k < pages; ++k) {
      uint8_t* pg = block.data() + k * kPage;
      if (pg[0] == 1 && U32(pg + 32) % 8 == k % 8) Put32(pg + 32, U32(pg + 32) + static_cast<uint32_t>(c * stride));
    }
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  const size_t tail = header + 22 + length;
  f.write(reinterpret_cast<const char*>(src.data() + tail), static_cast<std::streamsize>(src.size() - tail));
  pages_written = copies * pages;
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--extract") return Extract(argv[2]);
  double size_gib = 1.0;
  std::string source = std::string(TLX_SOURCE_DIR) + "/../shared/corpus/files/2692667768__fifth__Northwind.bak";
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size-gib" && i + 1 < argc) size_gib = std::atof(argv[++i]);
    else if (a == "--source" && i + 1 < argc) source = argv[++i];
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: bench_backup [--size-gib N] [--source FILE] [--dir DIR] [--keep]\n");
      return 64;
    }
  }
  std::ifstream in(source, std::ios::binary);
  const std::vector<uint8_t> src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path work = fs::path(dir) / ("tlx_bench_backup_" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string file = (work / "big.bak").string();
  uint64_t pages = 0;
  if (!Build(src, file, size_gib, pages)) {
    std::fprintf(stderr, "bench_backup: %s holds no data stream to repeat\n", source.c_str());
    fs::remove_all(work);
    return 1;
  }
  const uint64_t size = fs::file_size(file);
  std::printf("backup: %s, %.1f MiB, %llu pages in its data stream\n", file.c_str(), size / 1048576.0,
              static_cast<unsigned long long>(pages));
  ::setenv("BRELLOWAYTMP", work.c_str(), 1);   // the image goes to the same folder
  const Child cat = Run({"/bin/sh", "-c", "cat '" + file + "' > /dev/null"});
  const Child ex = Run({"/proc/self/exe", "--extract", file});
  std::printf("cat FILE > /dev/null: %.2f s (%.0f MiB/s)\n", cat.seconds, size / 1048576.0 / cat.seconds);
  std::printf("scan and image: %.2f s wall (%.0f MiB/s), %.2f s user, %.2f s system, peak memory %.1f MiB, status %d\n",
              ex.seconds, size / 1048576.0 / ex.seconds, ex.user, ex.sys, ex.max_rss_kib / 1024.0,
              WIFEXITED(ex.status) ? WEXITSTATUS(ex.status) : -1);
  if (!keep) fs::remove_all(work);
  return 0;
}
