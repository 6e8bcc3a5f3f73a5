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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kPage = 8192;
constexpr size_t kWriteBlock = 8u << 20;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t r = ::read(fd, out.data() + got, out.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  out.resize(got);
  return got > 0;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

struct Repeated {
  size_t data_pages = 0;  // page type 1
  size_t text_pages = 0;  // page types 3 and 4
  uint64_t pointers = 0;  // large-value pointers and links moved into their copy
};

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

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

// A page written with page-verify CHECKSUM (flag 0x0200) carries at offset 60 the XOR of
// its sectors' words, each sector's XOR rotated left by 15 - its number, with that word
// itself taken as 0 (docs/FORMAT.md 2.4); a copy with a new page number gets its own.
void Reseal(uint8_t* page) {
  if (!(U16(page + 4) & 0x0200)) return;
  std::memset(page + 60, 0, 4);
  uint32_t sum = 0;
  for (size_t sector = 0; sector < kPage / 512; ++sector) {
    uint32_t x = 0;
    for (size_t w = 0; w < 128; ++w) x ^= U32(page + 512 * sector + 4 * w);
    const unsigned rot = static_cast<unsigned>(15 - sector);
    sum ^= rot == 0 ? x : (x << rot) | (x >> (32 - rot));
  }
  std::memcpy(page + 60, &sum, 4);
}

// A page of a user table, by its header alone, for every reader from 7.0 on: 7.0/2000
// pages carry the table's own id (above 100) and index id 0 (255 on text pages);
// 2005/2008 pages carry their allocation unit id split in two, user units with index id
// 256 and a counter as object id (often below 100), and pages a 2000 database kept
// carry index id 0 and the table's id (docs/FORMAT.md 7).
bool UserPage(const uint8_t* h) {
  const uint32_t object_id = U32(h + 24);
  const uint16_t index_id = U16(h + 6);
  if (index_id == 256) return true;
  return object_id >= 100 && object_id < 0x80000000u && (index_id == 0 || index_id == 255);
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

struct ChildResult {
  int status = -1;
  double seconds = 0;
  long max_rss_kib = 0;
  double user_seconds = 0, system_seconds = 0;  // CPU time of the child
  std::vector<std::pair<std::string, double>> marks;  // lines starting "Pass " and when they came
  std::vector<double> mark_cpu;  // CPU time (user + system, every thread) the child had used by then
};

// CPU time (user + system, all its threads) a running child has used so far, from
// /proc/PID/stat; -1 when it cannot be read.
double ChildCpuSoFar(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // The command name may hold spaces: fields are counted from the closing parenthesis.
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  unsigned long long utime = 0, stime = 0;
  // After ")": state(3) ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime(14) stime(15).
  if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return -1;
  const long hz = ::sysconf(_SC_CLK_TCK);
  return static_cast<double>(utime + stime) / static_cast<double>(hz > 0 ? hz : 100);
}

// Runs argv with stdout read line by line (stderr kept), stdin closed.
ChildResult Run(const std::vector<std::string>& args, const std::string& stdout_file, bool watch_lines) {
  ChildResult res;
  int pipefd[2] = {-1, -1};
  if (watch_lines && ::pipe(pipefd) != 0) return res;
  const double t0 = Now();
  const pid_t pid = ::fork();
  if (pid < 0) return res;
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) ::dup2(devnull, 0);
    if (watch_lines) {
      ::dup2(pipefd[1], 1);
      ::close(pipefd[0]);
      ::close(pipefd[1]);
    } else {
      const int out = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) ::dup2(out, 1);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  if (watch_lines) {
    ::close(pipefd[1]);
    FILE* log = std::fopen(stdout_file.c_str(), "w");
    FILE* in = ::fdopen(pipefd[0], "r");
    char line[4096];
    while (in && std::fgets(line, sizeof line, in)) {
      if (log) std::fputs(line, log);
      if (std::strncmp(line, "Pass ", 5) == 0) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        res.marks.emplace_back(s, Now() - t0);
        res.mark_cpu.push_back(ChildCpuSoFar(pid));
      }
    }
    if (in) std::fclose(in);
    if (log) std::fclose(log);
  }
  struct rusage ru{};
  int status = 0;
  while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  res.seconds = Now() - t0;
  res.status = status;
  res.max_rss_kib = ru.ru_maxrss;
  res.user_seconds = static_cast<double>(ru.ru_utime.tv_sec) + ru.ru_utime.tv_usec / 1e6;
  res.system_seconds = static_cast<double>(ru.ru_stime.tv_sec) + ru.ru_stime.tv_usec / 1e6;
  return res;
}

// Bytes written, in all and by kind of script.
struct Scripts {
  uint64_t total = 0, data = 0, corrupted = 0, bcp = 0, deleted = 0;
  size_t bcp_files = 0;
};

Scripts FolderBytes(const fs::path& dir) {
  Scripts s;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const uint64_t n = it->file_size(ec);
    const std::string name = it->path().filename().string();
    s.total += n;
    if (name.rfind("data", 0) == 0 && it->path().extension() == ".sql") s.data += n;
    else if (name == "corrupted.sql") s.corrupted += n;
    else if (it->path().extension() == ".bcp") {
      s.bcp += n;
      ++s.bcp_files;
    } else if (name.size() > 12 && name.compare(name.size() - 12, 12, "_deleted.sql") == 0) {
      s.deleted += n;
    }
  }
  return s;
}

double MiB(uint64_t b) { return static_cast<double>(b) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  double size_gib = 2.0;
  std::string source = "../shared/corpus/files/ahaoouba__sqldata__Data__northwnd.mdf";
  std::string tool = "mdfrecover";
  bool keep = false;
  bool text = false;
  bool no_fields = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size-gib" && i + 1 < argc) size_gib = std::atof(argv[++i]);
    else if (a == "--source" && i + 1 < argc) source = argv[++i];
    else if (a == "--mdfrecover" && i + 1 < argc) tool = argv[++i];
    else if (a == "--keep") keep = true;
    else if (a == "--text") text = true;
    else if (a == "--no-fields") no_fields = true;
    else {
      std::fprintf(stderr,
                   "usage: bench_recovery [--size-gib N] [--source FILE] [--mdfrecover PATH] [--text] [--no-fields] [--keep]\n");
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
  args.push_back(big);
  args.push_back(out.string());
  const ChildResult rec = Run(args, (dir / "mdfrecover.out").string(), true);
  const Scripts scripts = FolderBytes(out);

  std::printf("\nfile size          %.0f MiB (%.2f GiB)\n", MiB(written), MiB(written) / 1024.0);
  std::printf("sequential read    %.2f s (cat to /dev/null, %.0f MiB/s)\n", cat.seconds,
              MiB(written) / (cat.seconds > 0 ? cat.seconds : 1));
  std::printf("recovery wall time %.2f s (%.0f MiB/s)\n", rec.seconds,
              MiB(written) / (rec.seconds > 0 ? rec.seconds : 1));
  // CPU time says more than the wall time when other work shares the machine.
  std::printf("recovery CPU time  %.2f s user, %.2f s system\n", rec.user_seconds, rec.system_seconds);
  std::printf("recovery peak RSS  %.1f MiB (%.2f%% of the file)\n", rec.max_rss_kib / 1024.0,
              100.0 * rec.max_rss_kib * 1024.0 / static_cast<double>(written));
  std::printf("scripts written    %.0f MiB (data files %.0f MiB, corrupted.sql %.1f MiB, %zu bulk-copy files "
              "%.1f MiB, deleted rows %.1f MiB)\n",
              MiB(scripts.total), MiB(scripts.data), MiB(scripts.corrupted), scripts.bcp_files, MiB(scripts.bcp),
              MiB(scripts.deleted));
  const int code = WIFEXITED(rec.status) ? WEXITSTATUS(rec.status) : -1;
  std::printf("mdfrecover exit    %d\n", code);
  if (!rec.marks.empty()) {
    std::printf("passes (start after launch, wall time and CPU time user + system of all threads;\n"
                "each runs until the next starts):\n");
    const double cpu_total = rec.user_seconds + rec.system_seconds;
    for (size_t i = 0; i < rec.marks.size(); ++i) {
      const double end = i + 1 < rec.marks.size() ? rec.marks[i + 1].second : rec.seconds;
      const double cpu_end = i + 1 < rec.mark_cpu.size() ? rec.mark_cpu[i + 1] : cpu_total;
      const double cpu = rec.mark_cpu[i] < 0 || cpu_end < 0 ? -1 : cpu_end - rec.mark_cpu[i];
      std::printf("  %8.2f s  %7.2f s  cpu %7.2f s  %s\n", rec.marks[i].second, end - rec.marks[i].second, cpu,
                  rec.marks[i].first.c_str());
    }
  }
  // The physical floor of the job: the kernel taking the same number of bytes into a file
  // on the same file system, written by dd in 1 MiB blocks.
  // The scripts go first, so that the disk need not hold both.
  if (!keep) fs::remove_all(out);
  const std::string zeros = (dir / "dd.out").string();
  const ChildResult dd = Run({"dd", "if=/dev/zero", "of=" + zeros, "bs=1M", "status=none",
                              "count=" + std::to_string((scripts.total + (1u << 20) - 1) >> 20)},
                             "/dev/null", false);
  fs::remove(zeros);
  const double dd_cpu = dd.user_seconds + dd.system_seconds;
  const double rec_cpu = rec.user_seconds + rec.system_seconds;
  std::printf("dd of the output  %.2f s wall, %.2f s user + %.2f s system for %.0f MiB\n", dd.seconds,
              dd.user_seconds, dd.system_seconds, MiB(scripts.total));
  std::printf("recovery / dd     %.2fx CPU, %.2fx wall\n", rec_cpu / (dd_cpu > 0 ? dd_cpu : 1),
              rec.seconds / (dd.seconds > 0 ? dd.seconds : 1));
  double load[3] = {0, 0, 0};
  if (::getloadavg(load, 3) == 3) std::printf("load average      %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  if (keep) std::printf("kept in %s\n", dir.c_str());
  else fs::remove_all(dir);
  return code == 0 && WIFEXITED(cat.status) && WEXITSTATUS(cat.status) == 0 ? 0 : 1;
}
