// Large values of 7.0/2000 files built page by page: each structure a value can have
// (small root, large root, link node, empty value, pieces in another file of the set)
// and each way the structure can fail to hold up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "format/DatabaseFileSet.h"
#include "rows/FieldValue70.h"
#include "rows/LargeObject70.h"
#include "model/SystemTables.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace {

using fixture::Bytes;
using fixture::PageBuilder;
using fixture::TextLinkSpec;

constexpr int32_t kTable = 1977058079;
constexpr uint8_t kImage = 34, kText = 35, kNtext = 99;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A folder holding the files of one database set, each a list of pages.
class SetFolder {
 public:
  SetFolder() {
    char name[] = "/tmp/tlx_lob70_XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = name;
  }
  ~SetFolder() {
    for (int fd : fds_) ::close(fd);
    for (const std::string& f : files_) ::unlink(f.c_str());
    ::rmdir(dir_.c_str());
  }
  // Writes the file and opens it; returns the descriptor.
  int Write(const std::string& name, const std::vector<PageBuilder>& pages) {
    const std::string path = dir_ + "/" + name;
    const int w = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    for (const PageBuilder& p : pages)
      if (::write(w, p.data(), 8192) != 8192) throw std::runtime_error("write");
    ::close(w);
    files_.push_back(path);
    const int fd = ::open(path.c_str(), O_RDONLY);
    fds_.push_back(fd);
    return fd;
  }
  std::string folder() const { return dir_ + "/"; }
  int fd(size_t i) const { return fds_.at(i); }

 private:
  std::string dir_;
  std::vector<std::string> files_;
  std::vector<int> fds_;
};

Syscolumn Column(uint8_t xtype) {
  Syscolumn c;
  c.id = kTable;
  c.xtype = xtype;
  c.colid = 2;
  c.null_bit = 2;
  c.place = ColumnPlace::Variable(0);
  c.name = "c";
  return c;
}

// One primary file (id 1) and, when given, a second file (id 3) named in the catalog
// under a path of the server that wrote it.
struct Fixture {
  SetFolder folder;
  DatabaseFileSet files;
  TextPageIndex index;
  std::unique_ptr<LargeValueReader70> reader;
  Bytes row = Bytes(40, 0x11);   // stands for the row (empty values point at it)

  Fixture(const std::vector<PageBuilder>& primary, const std::vector<PageBuilder>& second = {}) {
    const int fd = folder.Write("nw.mdf", primary);
    files.SetCurrent(1, fd, static_cast<int64_t>(primary.size()) * 8192, 0);
    files.SetSearchFolder(folder.folder());
    std::vector<std::pair<uint16_t, std::string>> listed = {{1, "C:\\MSSQL\\Data\\nw.mdf"}};
    if (!second.empty()) {
      folder.Write("nw_2.ndf", second);
      listed.push_back({3, "D:\\Data\\nw_2.ndf"});
    }
    files.SetFiles(listed);
    EXPECT_EQ(BuildTextPageIndex(files, index), 0);
    reader = std::make_unique<LargeValueReader70>(files, index);
  }
  int Read(uint8_t xtype, const Bytes& pointer, Bytes& value) {
    const Syscolumn c = Column(xtype);
    const uint8_t* v = nullptr;
    uint32_t n = 0;
    const int r = reader->ReadLargeValue(c, nullptr, row.data(), static_cast<uint32_t>(row.size()), pointer.data(),
                                         static_cast<uint32_t>(pointer.size()), v, n);
    value.assign(v, v + n);
    if (r == 0 && n == 0) empty_at_row = v == row.data();
    return r;
  }
  bool empty_at_row = false;
};

Bytes Ptr(uint32_t id, uint32_t page, uint16_t slot, uint16_t file = 1) {
  return fixture::TextPointerBytes(id, page, file, slot);
}

// ---- Values that hold up ---------------------------------------------------------------

TEST(LargeValue70, SmallRootIsTheValueItself) {
  PageBuilder p0 = fixture::TextPage(kTable);
  p0.Add(fixture::TextSmallRoot(0x41, fixture::Utf16("Cheeses")));
  Fixture f({p0});
  Bytes v;
  ASSERT_EQ(f.Read(kNtext, Ptr(0x41, 0, 0), v), 0);
  EXPECT_EQ(v, fixture::Utf16("Cheeses"));
  EXPECT_FALSE(f.reader->big_flag);
}

TEST(LargeValue70, LargeRootPiecesAreJoinedInLinkOrderNotPageOrder) {
  // The first piece lies on a later page than the second: a search of the table's text
  // pages in page order would join them the wrong way round.
  const Bytes a = Pattern(8080, 1), b = Pattern(2666, 90);
  PageBuilder p0 = fixture::TextPage(kTable, 0), p1 = fixture::TextPage(kTable, 1);
  p0.Add(fixture::TextData(0x88, b));
  p0.Add(fixture::TextLargeRoot(0x88, {{8080, 1, 1, 0}, {10746, 0, 1, 0}}));
  p1.Add(fixture::TextData(0x88, a));
  Fixture f({p0, p1});
  Bytes v;
  ASSERT_EQ(f.Read(kImage, Ptr(0x88, 0, 1), v), 0);
  EXPECT_EQ(v, Concat({a, b}));
  EXPECT_TRUE(f.reader->big_flag);
}

TEST(LargeValue70, LinkNodesLeadToThePieces) {
  // Root -> two link nodes (their end offsets counted from each node's start) -> data.
  const Bytes a = Pattern(3000, 3), b = Pattern(2000, 5), c = Pattern(1000, 7), d = Pattern(500, 9);
  PageBuilder p0 = fixture::TextPage(kTable, 0), p1 = fixture::TextPage(kTable, 1);
  p0.Add(fixture::TextLargeRoot(0x90, {{5000, 1, 1, 0}, {6500, 1, 1, 1}}, 1));   // slot 0
  p1.Add(fixture::TextLinkNode(0x90, {{3000, 0, 1, 1}, {5000, 0, 1, 2}}));        // slot 0
  p1.Add(fixture::TextLinkNode(0x90, {{1000, 1, 1, 2}, {1500, 0, 1, 3}}));        // slot 1
  p0.Add(fixture::TextData(0x90, a));   // slot 1
  p0.Add(fixture::TextData(0x90, b));   // slot 2
  p1.Add(fixture::TextData(0x90, c));   // slot 2
  p0.Add(fixture::TextData(0x90, d));   // slot 3
  Fixture f({p0, p1});
  Bytes v;
  ASSERT_EQ(f.Read(kImage, Ptr(0x90, 0, 0), v), 0);
  EXPECT_EQ(v, Concat({a, b, c, d}));
}

TEST(LargeValue70, EmptyValueRootGivesAnEmptyValue) {
  PageBuilder p0 = fixture::TextPage(kTable);
  p0.Add(fixture::TextRecord(0x7, 8, Bytes(70, 0)));
  Fixture f({p0});
  Bytes v;
  ASSERT_EQ(f.Read(kText, Ptr(0x7, 0, 0), v), 0);
  EXPECT_TRUE(v.empty());
  EXPECT_TRUE(f.empty_at_row);
}

TEST(LargeValue70, PieceInAnotherFileOfTheSetIsReadFromThatFile) {
  const Bytes a = Pattern(4000, 11), b = Pattern(3000, 13);
  PageBuilder p0 = fixture::TextPage(kTable, 0);
  p0.Add(fixture::TextLargeRoot(0x95, {{4000, 0, 1, 1}, {7000, 1, 3, 0}}));
  p0.Add(fixture::TextData(0x95, a));
  PageBuilder q0 = fixture::TextPage(kTable, 0), q1 = fixture::TextPage(kTable, 1);
  q1.Add(fixture::TextData(0x95, b));
  Fixture f({p0}, {q0, q1});
  Bytes v;
  ASSERT_EQ(f.Read(kImage, Ptr(0x95, 0, 0), v), 0);
  EXPECT_EQ(v, Concat({a, b}));
  // The index lists the text pages of both files.
  const auto* pages = f.index.Find(kTable);
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->size(), 3u);
}

TEST(LargeValue70, RootInAnotherFileAndTheLongPointerForm) {
  const Bytes a = fixture::Utf16("Education includes a BA");
  PageBuilder p0 = fixture::TextPage(kTable, 0);
  p0.Add(fixture::TextSmallRoot(0x12, a));
  PageBuilder q0 = fixture::TextPage(kTable, 0);
  q0.Add(fixture::TextSmallRoot(0x34, fixture::Utf16("other file")));
  Fixture f({p0}, {q0});
  Bytes v;
  ASSERT_EQ(f.Read(kNtext, Ptr(0x34, 0, 0, 3), v), 0);
  EXPECT_EQ(v, fixture::Utf16("other file"));
  // 24 bytes: 16-bit identifier at 8, page at 16, slot at 22, in the first file.
  Bytes longer(24, 0);
  fixture::PutU16(longer, 8, 0x12);
  fixture::PutU32(longer, 16, 0);
  fixture::PutU16(longer, 22, 0);
  ASSERT_EQ(f.Read(kNtext, longer, v), 0);
  EXPECT_EQ(v, a);
}

TEST(LargeValue70, DamagedSlotEntryIsFoundByWalkingThePage) {
  const Bytes a = Pattern(300, 17);
  PageBuilder p0 = fixture::TextPage(kTable, 0);
  p0.Add(fixture::TextData(0x51, a));
  p0.Add(fixture::TextLargeRoot(0x51, {{300, 0, 1, 0}}));
  p0.Slot(0, 0);   // the data record's slot entry is lost
  Fixture f({p0});
  Bytes v;
  ASSERT_EQ(f.Read(kImage, Ptr(0x51, 0, 1), v), 0);
  EXPECT_EQ(v, a);
}

TEST(LargeValue70, PieceWhoseLinkFailsIsTakenOnlyWhenOneRecordFits) {
  // The link of the second piece names a slot that no longer exists; the table's text
  // pages hold one record of the value with the missing length.
  const Bytes a = Pattern(1000, 19), b = Pattern(700, 23);
  PageBuilder p0 = fixture::TextPage(kTable, 0), p1 = fixture::TextPage(kTable, 1);
  p0.Add(fixture::TextLargeRoot(0x61, {{1000, 0, 1, 1}, {1700, 1, 1, 7}}));
  p0.Add(fixture::TextData(0x61, a));
  p1.Add(fixture::TextData(0x62, b));      // another value's piece of the same length
  p1.Add(fixture::TextData(0x61, b));
  {
    Fixture f({p0, p1});
    Bytes v;
    ASSERT_EQ(f.Read(kImage, Ptr(0x61, 0, 0), v), 0);
    EXPECT_EQ(v, Concat({a, b}));
  }
  // Two records of the value could fill the place: which one belongs there is unknown.
  p1.Add(fixture::TextData(0x61, Pattern(700, 29)));
  Fixture f({p0, p1});
  Bytes v;
  EXPECT_EQ(f.Read(kImage, Ptr(0x61, 0, 0), v), -4);
}

// ---- Structures that do not hold up ----------------------------------------------------

struct DamagedCase {
  const char* what;
  uint8_t xtype;
  std::vector<Bytes> page0;   // records of page 0 (the root at slot 0)
  std::vector<Bytes> page1;
  Bytes pointer;
  int expected;
};

TEST(LargeValue70, DamagedStructuresAreReportedNotGuessed) {
  const Bytes piece = Pattern(500, 31);
  const DamagedCase cases[] = {
      {"in-row value of 20 bytes", kText, {fixture::TextSmallRoot(1, piece)}, {}, Bytes(20, 0), -4},
      {"in-row value of 0 bytes", kText, {fixture::TextSmallRoot(1, piece)}, {}, Bytes(), -4},
      {"small root whose length does not fit",
       kText,
       {fixture::TextRecord(1, 0, [] {
          Bytes b(6 + 10, 0);
          fixture::PutU16(b, 0, 11);   // 11 bytes stated, 10 held
          return b;
        }())},
       {},
       Ptr(1, 0, 0),
       -4},
      {"root of another value", kImage, {fixture::TextSmallRoot(2, piece)}, {}, Ptr(1, 0, 0), -4},
      {"root with a non-zero word at 4", kImage,
       {[&] {
          Bytes b = fixture::TextSmallRoot(1, piece);
          b[4] = 1;
          return b;
        }()},
       {}, Ptr(1, 0, 0), -4},
      {"piece of another value", kImage,
       {fixture::TextLargeRoot(1, {{500, 0, 1, 1}}), fixture::TextData(2, piece)}, {}, Ptr(1, 0, 0), -4},
      {"piece shorter than its link says", kImage,
       {fixture::TextLargeRoot(1, {{501, 0, 1, 1}}), fixture::TextData(1, piece)}, {}, Ptr(1, 0, 0), -4},
      {"end offsets that go back", kImage,
       {fixture::TextLargeRoot(1, {{500, 0, 1, 1}, {400, 0, 1, 1}}), fixture::TextData(1, piece)}, {}, Ptr(1, 0, 0),
       -4},
      {"length the files cannot hold", kImage,
       {fixture::TextLargeRoot(1, {{500, 0, 1, 1}, {0x7FFFFF00u, 0, 1, 1}}), fixture::TextData(1, piece)}, {},
       Ptr(1, 0, 0), -4},
      {"large root without links", kImage, {fixture::TextLargeRoot(1, {})}, {}, Ptr(1, 0, 0), -4},
      // (Its two pieces are no record that could stand for the node's whole place.)
      {"link node whose count is 1001", kImage,
       {fixture::TextLargeRoot(1, {{500, 1, 1, 0}}, 1)},
       {fixture::TextLinkNode(1, {{250, 1, 1, 1}, {500, 1, 1, 2}}, 1001), fixture::TextData(1, Pattern(250, 1)),
        fixture::TextData(1, Pattern(250, 2))},
       Ptr(1, 0, 0), -4},
      {"link node whose count is 2 and links fit", kImage,
       {fixture::TextLargeRoot(1, {{500, 1, 1, 0}}, 1)},
       {fixture::TextLinkNode(1, {{250, 1, 1, 1}, {500, 1, 1, 2}}), fixture::TextData(1, Pattern(250, 1)),
        fixture::TextData(1, Pattern(250, 2))},
       Ptr(1, 0, 0), 0},
      {"link node that names itself", kImage,
       {fixture::TextLargeRoot(1, {{500, 1, 1, 0}}, 1)}, {fixture::TextLinkNode(1, {{500, 1, 1, 0}})}, Ptr(1, 0, 0),
       -4},
      {"link page past the end of the file", kImage, {fixture::TextLargeRoot(1, {{500, 9, 1, 0}})}, {}, Ptr(1, 0, 0),
       -4},
      {"root page past the end of the file", kImage, {}, {}, Ptr(1, 40, 0), -4},
      {"root in a file the set does not have", kImage, {}, {}, Ptr(1, 0, 0, 7), -6},
      {"slot beyond the page's slots", kImage, {fixture::TextSmallRoot(1, piece)}, {}, Ptr(1, 0, 3), -4},
      {"root of unknown type", kImage, {fixture::TextRecord(1, 6, Bytes(70, 0))}, {}, Ptr(1, 0, 0), -4},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.what);
    PageBuilder p0 = fixture::TextPage(kTable, 0), p1 = fixture::TextPage(kTable, 1);
    for (const Bytes& r : c.page0) p0.Add(r);
    for (const Bytes& r : c.page1) p1.Add(r);
    Fixture f({p0, p1});
    Bytes v;
    EXPECT_EQ(f.Read(c.xtype, c.pointer, v), c.expected);
    EXPECT_EQ(v.empty(), c.expected != 0);
    EXPECT_EQ(f.reader->big_flag, c.expected == 0);
  }
}

TEST(LargeValue70, NtextRootOfAnotherIdentifierIsAccepted) {
  const Bytes text = fixture::Utf16("Andrew received his BTS commercial");
  PageBuilder p0 = fixture::TextPage(kTable, 0);
  p0.Add(fixture::TextSmallRoot(0x99, text));
  Fixture f({p0});
  Bytes v;
  ASSERT_EQ(f.Read(kNtext, Ptr(0x98, 0, 0), v), 0);
  EXPECT_EQ(v, text);
  EXPECT_EQ(f.Read(kText, Ptr(0x98, 0, 0), v), -4);
  EXPECT_EQ(f.Read(kImage, Ptr(0x98, 0, 0), v), -4);
}

// ---- Through the reader's value location -----------------------------------------------

TEST(LargeValue70, TextColumnOfTwentyBytesInTheRowIsDamaged) {
  PageBuilder p0 = fixture::TextPage(kTable, 0);
  p0.Add(fixture::TextSmallRoot(1, Pattern(10, 1)));
  Fixture f({p0});
  fixture::Record rec;
  rec.fixed = Bytes(4, 0);
  rec.columns = 2;
  rec.vars = {Bytes(20, 0)};
  const Bytes row = rec.Build();
  const Syscolumn c = Column(kText);
  const uint8_t* v = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(LocateField70(c, nullptr, row.data(), static_cast<uint32_t>(row.size()), v, n, f.reader.get()), -4);
  rec.vars = {Ptr(1, 0, 0)};
  const Bytes good = rec.Build();
  ASSERT_EQ(LocateField70(c, nullptr, good.data(), static_cast<uint32_t>(good.size()), v, n, f.reader.get()), 0);
  EXPECT_EQ(Bytes(v, v + n), Pattern(10, 1));
}

// ---- The file set and the text-page index ----------------------------------------------

TEST(TextPageIndex70, ListsTextPagesOfEveryFileByObjectAndIsNotRebuiltForTheSameSet) {
  PageBuilder d0(0x0101), t1 = fixture::TextPage(kTable, 1), t2 = fixture::TextPage(5, 2);
  PageBuilder q0 = fixture::TextPage(kTable, 0);
  Fixture f({d0, t1, t2}, {q0});
  const auto* table = f.index.Find(kTable);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ((*table)[0].file_id, 1);
  EXPECT_EQ((*table)[0].page, 1u);
  EXPECT_EQ((*table)[1].file_id, 3);
  EXPECT_EQ((*table)[1].page, 0u);
  ASSERT_NE(f.index.Find(5), nullptr);
  EXPECT_EQ(f.index.Find(6), nullptr);
  // The run prepares each file of the set in turn: the same set is not read again.
  f.index.Add(77, 1, 0);
  EXPECT_EQ(BuildTextPageIndex(f.files, f.index), 0);
  EXPECT_NE(f.index.Find(77), nullptr);
  // Nor when the run moves on to the next file of the set.
  f.files.KeepOpen(1, f.folder.fd(0), 3 * 8192, 0);
  f.files.SetCurrent(3, f.folder.fd(1), 8192, 0);
  EXPECT_EQ(BuildTextPageIndex(f.files, f.index), 0);
  EXPECT_NE(f.index.Find(77), nullptr);
  // Another set is.
  f.files.SetCurrent(1, f.folder.fd(0), 3 * 8192, 0);
  f.files.SetFiles({{1, "nw.mdf"}});
  EXPECT_EQ(BuildTextPageIndex(f.files, f.index), 0);
  EXPECT_EQ(f.index.Find(77), nullptr);
  EXPECT_EQ(f.index.Find(kTable)->size(), 1u);
}

TEST(TextPageIndex70, TakesTheCurrentFilesPagesFromItsOwnScan) {
  PageBuilder d0(0x0101), t1 = fixture::TextPage(kTable, 1);
  Fixture f({d0, t1});
  f.index.Clear();
  const TextPageList scanned = {{42, 0}};
  EXPECT_EQ(BuildTextPageIndex(f.files, f.index, &scanned), 0);
  ASSERT_NE(f.index.Find(42), nullptr);
  EXPECT_EQ(f.index.Find(kTable), nullptr);   // the file was not read again
}

TEST(DatabaseFileSet, FileReadEarlierStaysReachableAfterTheRunMovesOn) {
  SetFolder folder;
  PageBuilder p0 = fixture::TextPage(kTable, 0);
  p0.Add(fixture::TextSmallRoot(1, Pattern(10, 3)));
  PageBuilder q0 = fixture::TextPage(kTable, 0);
  const int primary = folder.Write("copy of nw.mdf", {p0});   // not the name the catalog gives
  const int second = folder.Write("nw_2.ndf", {q0});
  DatabaseFileSet files;
  files.SetSearchFolder(folder.folder());
  files.SetCurrent(1, primary, 8192, 0);
  files.SetFiles({{1, "C:\\Data\\nw.mdf"}, {3, "C:\\Data\\nw_2.ndf"}});
  ASSERT_TRUE(files.KeepOpen(1, primary, 8192, 0));
  // The run moves on to the second file.
  files.SetCurrent(3, second, 8192, 0);
  files.SetFiles({{1, "C:\\Data\\nw.mdf"}, {3, "C:\\Data\\nw_2.ndf"}});
  uint8_t page[8192];
  ASSERT_EQ(files.ReadFromFile(1, 0, page), SetPageRead::kRead);
  EXPECT_EQ(Bytes(page, page + 96 + 30), Bytes(p0.data(), p0.data() + 96 + 30));
  EXPECT_EQ(files.ReadFromFile(1, 1, page), SetPageRead::kPastEnd);
  EXPECT_EQ(files.ReadFromFile(4, 0, page), SetPageRead::kNotInSet);
  EXPECT_EQ(files.PageCount(3), std::optional<uint64_t>(1));
  const std::vector<uint16_t> ids = files.FileIds();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 1);
}

}  // namespace
