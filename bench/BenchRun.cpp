#include "bench/BenchRun.h"

#include <fcntl.h>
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

namespace fs = std::filesystem;

namespace bench {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double MiB(uint64_t b) { return static_cast<double>(b) / (1024.0 * 1024.0); }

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

// 7.0/2000 pages carry the table's own id (above 100) and index id 0 (255 on text pages);
// 2005/2008 pages carry their allocation unit id split in two, user units with index id
// 256 and a counter as object id (often below 100), and pages a 2000 database kept
// carry index id 0 and the table's id (docs/FORMAT.md 7).
bool UserPage(const uint8_t* h) {
  const uint32_t object_id = U32(h + 24);
  const uint16_t index_id = U16(h + 6);
  if (index_id == 256) return true;
  return object_id >= 100 && object_id < 0x80000000u && (index_id == 0 || index_id == 255);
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

int ChildResult::exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

namespace {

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

// Peak resident memory of a running child so far (VmHWM of /proc/PID/status), in KiB.
long ChildPeakSoFar(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

}  // namespace

ChildResult Run(const std::vector<std::string>& args, const std::string& stdout_file, bool watch_lines,
                const std::vector<std::string>& marks) {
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
      const bool marked = std::any_of(marks.begin(), marks.end(), [&](const std::string& m) {
        return std::strncmp(line, m.c_str(), m.size()) == 0;
      });
      if (marked) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        res.marks.emplace_back(s, Now() - t0);
        res.mark_cpu.push_back(ChildCpuSoFar(pid));
        res.mark_hwm_kib.push_back(ChildPeakSoFar(pid));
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

void PrintRecovery(uint64_t written, const ChildResult& cat, const ChildResult& rec, const Scripts& scripts,
                   bool memory) {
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
  std::printf("mdfrecover exit    %d\n", rec.exit_code());
  if (rec.marks.empty()) return;
  std::printf("passes (start after launch, wall time and CPU time user + system of all threads;\n"
              "each runs until the next starts%s):\n",
              memory ? "; peak memory of the run when it ends" : "");
  const double cpu_total = rec.user_seconds + rec.system_seconds;
  for (size_t i = 0; i < rec.marks.size(); ++i) {
    const double end = i + 1 < rec.marks.size() ? rec.marks[i + 1].second : rec.seconds;
    const double cpu_end = i + 1 < rec.mark_cpu.size() ? rec.mark_cpu[i + 1] : cpu_total;
    const double cpu = rec.mark_cpu[i] < 0 || cpu_end < 0 ? -1 : cpu_end - rec.mark_cpu[i];
    std::printf("  %8.2f s  %7.2f s  cpu %7.2f s  ", rec.marks[i].second, end - rec.marks[i].second, cpu);
    if (memory) {
      const long peak = i + 1 < rec.mark_hwm_kib.size() ? rec.mark_hwm_kib[i + 1] : rec.max_rss_kib;
      std::printf("%6.1f MiB  ", peak / 1024.0);
    }
    std::printf("%s\n", rec.marks[i].first.c_str());
  }
}

void PrintAgainstDd(const fs::path& dir, const ChildResult& rec, const Scripts& scripts) {
  // The physical floor of the job: the kernel taking the same number of bytes into a file
  // on the same file system, written by dd in 1 MiB blocks.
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
}

}  // namespace bench
