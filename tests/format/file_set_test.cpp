// The files of a set reached by id: at the place the run names for an id (the images of
// a backup's files) when it names one, else beside the primary file under the catalog
// name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "format/DatabaseFileSet.h"
#include "format/PageFormat.h"

namespace {

// A folder of its own under the temporary folder, removed with the object.
struct Scratch {
  std::string dir;
  Scratch() {
    std::random_device rd;
    const std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("tlx_fileset_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(p);
    dir = p.string();
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // A file of two pages, every byte of page 1 `mark`.
  std::string Write(const std::string& name, uint8_t mark) {
    std::vector<char> bytes(2 * kPageSize, 0);
    for (size_t i = kPageSize; i < bytes.size(); ++i) bytes[i] = static_cast<char>(mark);
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// Byte 0 of page 1 of file 3, or -1 when it cannot be read; `why` says what the read met.
int MarkOfFile3(DatabaseFileSet& set, SetPageRead* why = nullptr) {
  std::vector<uint8_t> page(kPageSize);
  const SetPageRead r = set.ReadFromFile(3, 1, page.data());
  if (why) *why = r;
  if (r != SetPageRead::kRead) return -1;
  return page[0];
}

TEST(FileSetPlaces, KnownPlaceByIdElseTheCatalogName) {
  struct Case {
    const char* what;
    bool listed;      // the catalog's list names file 3
    bool beside;      // a file of the catalog's name lies beside the primary file
    bool known;       // the run names the place of file 3
    int mark;         // what page 1 of file 3 reads as
    SetPageRead read;
  };
  const Case cases[] = {
      {"catalog name beside the primary file", true, true, false, 0x11, SetPageRead::kRead},
      {"known place over the catalog name", true, true, true, 0x33, SetPageRead::kRead},
      {"known place, catalog name nowhere", true, false, true, 0x33, SetPageRead::kRead},
      {"known place of a file the list misses", false, false, true, 0x33, SetPageRead::kRead},
      {"neither", true, false, false, -1, SetPageRead::kNoSuchFile},
      {"not listed, no known place", false, true, false, -1, SetPageRead::kNotInSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch primary_dir, image_dir;
    if (c.beside) primary_dir.Write("db_2.ndf", 0x11);
    const std::string image = image_dir.Write("image.tmp", 0x33);
    DatabaseFileSet set;
    set.SetSearchFolder(primary_dir.dir + "/");
    if (c.known) set.SetFilePaths({{3, image}});
    std::vector<std::pair<uint16_t, std::string>> list;
    if (c.listed) list.emplace_back(3, "E:\\data\\db_2.ndf");
    set.SetFiles(list);
    SetPageRead read = SetPageRead::kReadFailed;
    EXPECT_EQ(MarkOfFile3(set, &read), c.mark);
    EXPECT_EQ(read, c.read) << SetPageReadName(read);
    // A file that cannot be reached has no page count at all, not a count of 0.
    EXPECT_EQ(set.PageCount(3), c.mark < 0 ? std::nullopt : std::optional<uint64_t>(2));
    EXPECT_EQ(set.Identity(3).has_value(), c.mark >= 0);
  }
}

// Another run names other places: a file opened for the earlier ones is not read again.
TEST(FileSetPlaces, NewPlacesCloseTheFilesOpenedForTheOld) {
  Scratch dir;
  const std::string first = dir.Write("first.tmp", 0x44), second = dir.Write("second.tmp", 0x55);
  DatabaseFileSet set;
  set.SetSearchFolder(dir.dir + "/");
  set.SetFilePaths({{3, first}});
  set.SetFiles({{3, "db_2.ndf"}});
  EXPECT_EQ(MarkOfFile3(set), 0x44);
  set.SetFilePaths({{3, second}});
  set.SetFiles({{3, "db_2.ndf"}});
  EXPECT_EQ(MarkOfFile3(set), 0x55);
  set.SetFilePaths({});
  EXPECT_EQ(MarkOfFile3(set), -1);   // db_2.ndf is nowhere
}

// A file of the set that is there but shorter than one page: reached, with 0 pages (the
// count a file that cannot be reached used to share), and every page past its end.
TEST(FileSetPlaces, ShortFileIsReachedWithNoPages) {
  Scratch dir;
  const std::string path = dir.dir + "/short.ndf";
  std::ofstream(path, std::ios::binary).write("0123456789", 10);
  DatabaseFileSet set;
  set.SetSearchFolder(dir.dir + "/");
  set.SetFiles({{3, "short.ndf"}, {4, "missing.ndf"}});
  EXPECT_EQ(set.PageCount(3), std::optional<uint64_t>(0));
  EXPECT_EQ(set.PageCount(4), std::nullopt);
  std::vector<uint8_t> page(kPageSize);
  struct Case {
    uint16_t id;
    uint32_t page;
    SetPageRead read;
    const char* name;
  };
  const Case cases[] = {
      {3, 0, SetPageRead::kPastEnd, "past end"},
      {4, 0, SetPageRead::kNoSuchFile, "no such file"},
      {5, 0, SetPageRead::kNotInSet, "not in set"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set.ReadFromFile(c.id, c.page, page.data()), c.read) << c.name;
    EXPECT_STREQ(SetPageReadName(c.read), c.name);
  }
}

}  // namespace
