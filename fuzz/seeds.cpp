// Cuts seed inputs for the fuzz targets out of real files, at run time:
//   fuzz_seeds FILES_FOLDER OUT_FOLDER
// writes OUT_FOLDER/<target>/<n> for each target of this folder. Nothing it writes is
// kept in the tree.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kPage = 8192;

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t U16(const std::string& b, size_t at) {
  uint16_t v = 0;
  if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
  return v;
}

class Writer {
 public:
  explicit Writer(std::string root) : root_(std::move(root)) { ::mkdir(root_.c_str(), 0777); }
  void Put(const std::string& target, const std::string& bytes) {
    const std::string folder = root_ + "/" + target;
    ::mkdir(folder.c_str(), 0777);
    if (!seen_.insert(target + bytes).second) return;   // one copy of each input
    const std::string path = folder + "/seed" + std::to_string(count_++);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::string root_;
  std::set<std::string> seen_;
  size_t count_ = 0;
};

// Header version 1, a data, index, text or text-tree page.
bool Written(const std::string& b, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data() + at);
  return p[0] == 1 && p[1] >= 1 && p[1] <= 4;
}

void Seed(const std::string& bytes, Writer& out) {
  if (bytes.size() < 16 * kPage) return;
  const uint16_t version = U16(bytes, 9 * kPage + 100);   // database version on the boot page
  const char* reader = version == 539 || version == 515 ? "reader70"
                       : (version >= 590 && version <= 612) ? "reader2005"
                       : version >= 655 ? "reader2008" : nullptr;
  std::string small;          // catalog pages and a few data and text pages of the file
  std::string text_pages;     // text pages, for the large-value readers
  size_t data_pages = 0, page_seeds = 0, value_seeds = 0;
  for (size_t at = 0; at + kPage <= bytes.size(); at += kPage) {
    if (!Written(bytes, at)) continue;
    const std::string page = bytes.substr(at, kPage);
    const int32_t object = static_cast<int32_t>(U32(bytes, at + 24));
    const uint8_t type = static_cast<uint8_t>(bytes[at + 1]);
    if (page_seeds < 40 && (page_seeds++ % 2 == 0 || object < 100)) out.Put("page_layer", page);
    if (type == 3 && text_pages.size() < 8 * kPage) text_pages += page;
    if (type == 1 && object > 0 && object < 100 && small.size() < 40 * kPage) small += page;
    if (type == 1 && object >= 100 && data_pages < 6) {
      ++data_pages;
      if (small.size() < 46 * kPage) small += page;
      // A column description for the value locator in front of a data page.
      static const uint8_t kTypes[] = {56, 167, 231, 61, 106, 34, 35, 99, 175, 239, 104, 62};
      for (uint8_t t : kTypes) {
        if (value_seeds >= 48) break;
        ++value_seeds;
        std::string head(24, '\0');
        head[0] = static_cast<char>(t);
        head[2] = 8;                              // length
        head[6] = static_cast<char>(1 + value_seeds % 4);   // colid
        head[8] = 4;                              // place: offset 4
        head[18] = 4;                             // a fixed place
        head[14] = head[6];                       // storage position
        head[16] = 6;                             // columns of the table
        const uint16_t slot0 = U16(bytes, at + kPage - 2);
        head[19] = static_cast<char>(slot0 & 0xFF);
        head[20] = static_cast<char>(slot0 >> 8);
        head[21] = static_cast<char>(0xFF);
        head[22] = 0x01;                          // row length 511
        head[23] = static_cast<char>(version >= 590 ? 2 + (value_seeds & 1) : value_seeds & 1);
        out.Put("value", head + page);
      }
    }
  }
  if (reader != nullptr && !small.empty()) out.Put(reader, small);
  if (!text_pages.empty()) {
    // A text pointer to slot 0 of the first text page (page 0 of the seed file, file 1).
    std::string ptr(18, '\0');
    ptr[12] = 1;
    for (int kind = 0; kind < 3; ++kind) {
      ptr[16] = static_cast<char>(kind);
      out.Put(version >= 590 ? "large2005" : "large70", ptr + text_pages);
    }
    std::string root(2, '\0');
    root[0] = 8;   // a 16-byte pointer
    out.Put("large2005", root + ptr.substr(0, 16) + text_pages);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILES_FOLDER OUT_FOLDER\n", argv[0]);
    return 64;
  }
  Writer out(argv[2]);
  // Every target gets a folder, also when no file gives it a seed.
  for (const char* t : {"page_layer", "reader70", "reader2005", "reader2008", "value", "large70", "large2005", "backup"})
    out.Put(t, std::string(kPage, '\0'));
  DIR* dir = ::opendir(argv[1]);
  if (dir == nullptr) return 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = std::string(argv[1]) + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64 * 1024 * 1024) continue;
    const std::string lower = name.size() > 4 ? name.substr(name.size() - 4) : name;
    if (lower == ".bak") {
      // The head of a backup: its descriptor blocks and the start of its data stream.
      std::string head = Read(path);
      if (head.size() > 384 * 1024) head.resize(384 * 1024);
      out.Put("backup", head);
      continue;
    }
    if (lower != ".mdf" && lower != ".MDF" && lower != ".ndf") continue;
    Seed(Read(path), out);
  }
  return 0;
}
