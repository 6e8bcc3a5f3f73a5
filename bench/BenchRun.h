// What the benchmarks share: the pages they repeat (which pages are a user table's, the
// checksum of a copy), running a child with its pass lines timed, the sizes of the scripts
// it wrote and the report of a recovery against `dd` writing as many bytes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

constexpr size_t kPage = 8192;

double Now();
double MiB(uint64_t bytes);

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline uint64_t U64(const uint8_t* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out);
bool WriteAll(int fd, const uint8_t* p, size_t n);

// A page of a user table, by its header alone, for every reader from 7.0 on.
bool UserPage(const uint8_t* header);
// A user table's data page (page type 1) that the benchmarks repeat.
inline bool UserDataPage(const uint8_t* header) { return header[0] == 1 && header[1] == 1 && UserPage(header); }
// Gives a page written with page-verify CHECKSUM the checksum of its present bytes.
void Reseal(uint8_t* page);

struct ChildResult {
  int status = -1;
  double seconds = 0;
  long max_rss_kib = 0;
  double user_seconds = 0, system_seconds = 0;  // CPU time of the child
  std::vector<std::pair<std::string, double>> marks;  // lines with a watched start and when they came
  std::vector<double> mark_cpu;  // CPU time (user + system, every thread) the child had used by then
  std::vector<long> mark_hwm_kib;  // its peak resident memory so far (VmHWM), -1 when unknown
  int exit_code() const;
};

// Runs argv with stdin closed and stdout to `stdout_file`; with `watch_lines` stdout is
// read line by line and every line starting with one of `marks` is timed.
ChildResult Run(const std::vector<std::string>& args, const std::string& stdout_file, bool watch_lines,
                const std::vector<std::string>& marks = {"Pass "});

// Bytes written, in all and by kind of script.
struct Scripts {
  uint64_t total = 0, data = 0, corrupted = 0, bcp = 0, deleted = 0;
  size_t bcp_files = 0;
};
Scripts FolderBytes(const std::filesystem::path& dir);

// The figures of a recovery of a file of `file_bytes`: sizes, times, the scripts and the
// marked passes (with `memory` also the peak memory reached by the end of each).
void PrintRecovery(uint64_t file_bytes, const ChildResult& cat, const ChildResult& rec, const Scripts& scripts,
                   bool memory);
// `dd` writing as many bytes as the scripts into `dir` (the physical floor of the job),
// the recovery's ratio to it and the load average.
void PrintAgainstDd(const std::filesystem::path& dir, const ChildResult& rec, const Scripts& scripts);

}  // namespace bench
