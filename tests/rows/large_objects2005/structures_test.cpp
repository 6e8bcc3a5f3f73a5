// The structures of values kept outside the row, on small files of text pages: each
// shape a server writes reads whole, each broken one is reported damaged (-4) and never
// cut, patched or taken from another value.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "rows/FieldValue70.h"
#include "tests/rows/large_objects2005/text_pages.h"

namespace {

using namespace textpages;

constexpr int kImage = 34;
constexpr int kText = 35;
constexpr int kNtext = 99;
constexpr int kVarcharMax = 167;
constexpr int kVarbinaryMax = 165;

Bytes Cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- In-row roots of every size ----------------------------------------------------

struct InRowCase {
  int version;
  uint8_t first;      // 4: max-type root, 2: row overflow
  size_t links;       // 1 to 5: in-row sizes 24, 36, 48, 60, 72
};

class InRowRoots2005 : public testing::TestWithParam<InRowCase> {};
void PrintTo(const InRowCase& c, std::ostream* os) {
  *os << "version " << c.version << ", first byte " << int{c.first} << ", " << c.links << " links";
}

TEST_P(InRowRoots2005, EverySizeReadsWhole) {
  const InRowCase& ic = GetParam();
  const uint32_t id = 0x1bb5;
  TextFile f(8);
  std::vector<Bytes> pieces;
  std::vector<Link> links;
  uint32_t end = 0;
  for (size_t i = 0; i < ic.links; ++i) {
    // Full pages, then a short last piece sharing a page with another value.
    const size_t size = i + 1 < ic.links ? 8040 : 777;
    pieces.push_back(Pattern(size, static_cast<uint32_t>(i)));
    const uint32_t page = static_cast<uint32_t>(i + 1);
    if (i + 1 == ic.links) f.Add(page, DataRecord(0x99, Pattern(100, 9)));
    const uint16_t slot = f.Add(page, DataRecord(id, pieces.back()));
    end += static_cast<uint32_t>(size);
    links.push_back({end, page, 1, slot});
  }
  Folder dir;
  Reader reader(ic.version, dir.Write("db.mdf", f.Contents()), dir.path());
  const Bytes in_row = InRowRoot(ic.first, id, links);
  ASSERT_EQ(in_row.size(), 12 + 12 * ic.links);
  Bytes value;
  ASSERT_EQ(reader.Read(kVarbinaryMax, in_row, true, value), FL_OK);
  EXPECT_EQ(value.size(), end);
  EXPECT_TRUE(value == Cat(pieces));
}

std::vector<InRowCase> AllInRowCases() {
  std::vector<InRowCase> out;
  for (int v : {4, 5})
    for (uint8_t first : {uint8_t{4}, uint8_t{2}})
      for (size_t n = 1; n <= 5; ++n) out.push_back({v, first, n});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Sizes, InRowRoots2005, testing::ValuesIn(AllInRowCases()),
                         [](const testing::TestParamInfo<InRowCase>& i) {
                           return "v" + std::to_string(i.param.version) + "_first" + std::to_string(i.param.first) +
                                  "_links" + std::to_string(i.param.links);
                         });

// A row-overflow value of a 2008 file is read whatever the first byte of its 24 bytes;
// a 2005 file needs one of the two kinds.
TEST(InRowRoots2005, SingleLinkOfAnyFirstByteIn2008Only) {
  TextFile f(3);
  const Bytes data = Pattern(5000, 3);
  const uint16_t slot = f.Add(2, DataRecord(77, data));
  Folder dir;
  const std::string path = dir.Write("db.mdf", f.Contents());
  const Bytes in_row = InRowRoot(1, 77, {{5000, 2, 1, slot}});
  Bytes value;
  Reader r2008(5, path, dir.path());
  ASSERT_EQ(r2008.Read(kVarcharMax, in_row, true, value), FL_OK);
  EXPECT_TRUE(value == data);
  Reader r2005(4, path, dir.path());
  EXPECT_EQ(r2005.Read(kVarcharMax, in_row, true, value), FL_LARGE_OBJECT);
}

// ---- Text pointers and their roots ------------------------------------------------

// One file of text pages holding the value of a test; the pointer names the root.
struct PointerCase {
  const char* name;
  int xtype;
  // Builds the pages, returns the pointer and the value expected (empty `want` with
  // `null` true: NULL; empty with null false: an empty value).
  void (*build)(TextFile& f, Bytes& pointer, Bytes& want, bool& null);
};

void SmallRootCase(TextFile& f, Bytes& p, Bytes& want, bool&) {
  want = Pattern(50, 1);
  p = PointerBytes(0x7dd, 3, 1, f.Add(3, SmallRoot(0x7dd, want)));
}

void DataRootCase(TextFile& f, Bytes& p, Bytes& want, bool&) {
  want = Pattern(300, 2);
  p = PointerBytes(0x7d1, 3, 1, f.Add(3, DataRecord(0x7d1, want)));
}

void LargeRootCase(TextFile& f, Bytes& p, Bytes& want, bool&) {
  // As Northwind's pictures: two full pages and the rest on the root's page.
  const Bytes a = Pattern(8040, 3), b = Pattern(8040, 4), c = Pattern(5546, 5);
  const uint16_t sc = f.Add(3, DataRecord(0x7e1, c));
  f.Add(4, DataRecord(0x7e1, a));
  f.Add(5, DataRecord(0x7e1, b));
  const uint16_t root = f.Add(3, LargeRoot(0x7e1, {{8040, 4, 1, 0}, {16080, 5, 1, 0}, {21626, 3, 1, sc}}));
  p = PointerBytes(0x7e1, 3, 1, root);
  want = Cat({a, b, c});
}

void OldLargeRootCase(TextFile& f, Bytes& p, Bytes& want, bool&) {
  // Files upgraded from 2000 keep roots of type 4 in the same layout.
  const Bytes a = Pattern(8080, 6), b = Pattern(2666, 7);
  f.Add(4, DataRecord(0x88, a));
  const uint16_t sb = f.Add(3, DataRecord(0x88, b));
  p = PointerBytes(0x88, 3, 1, f.Add(3, LargeRoot(0x88, {{8080, 4, 1, 0}, {10746, 3, 1, sb}}, 4)));
  want = Cat({a, b});
}

void NodeCase(TextFile& f, Bytes& p, Bytes& want, bool&) {
  // As pubs' largest logo: a root of level 1 whose one link names a node of nine.
  std::vector<Link> links;
  uint32_t end = 0;
  for (uint32_t i = 0; i < 9; ++i) {
    const Bytes piece = Pattern(i < 8 ? 8040 : 751, 10 + i);
    const uint32_t page = 5 + i;
    const uint16_t s = f.Add(page, DataRecord(0x7d2, piece));
    end += static_cast<uint32_t>(piece.size());
    links.push_back({end, page, 1, s});
    want.insert(want.end(), piece.begin(), piece.end());
  }
  f.Page(4).Type(0x0401);
  const uint16_t node = f.Add(4, LinkNode(0x7d2, links));
  p = PointerBytes(0x7d2, 3, 1, f.Add(3, LargeRoot(0x7d2, {{end, 4, 1, node}}, 5, 1)));
}

void NestedNodesCase(TextFile& f, Bytes& p, Bytes& want, bool&) {
  // Level 2: the root names two nodes, each naming two nodes of data records; the end
  // offsets of a node count from the node's first byte.
  uint32_t page = 10;
  std::vector<Link> top;
  uint32_t top_end = 0;
  for (int a = 0; a < 2; ++a) {
    std::vector<Link> mid;
    uint32_t mid_end = 0;
    for (int b = 0; b < 2; ++b) {
      std::vector<Link> low;
      uint32_t low_end = 0;
      for (int c = 0; c < 3; ++c) {
        const Bytes piece = Pattern(1000 + 100 * (a * 6 + b * 3 + c), 40 + a * 6 + b * 3 + c);
        const uint16_t s = f.Add(page, DataRecord(0x500, piece));
        low_end += static_cast<uint32_t>(piece.size());
        low.push_back({low_end, page++, 1, s});
        want.insert(want.end(), piece.begin(), piece.end());
      }
      const uint16_t s = f.Add(page, LinkNode(0x500, low));
      mid_end += low_end;
      mid.push_back({mid_end, page++, 1, s});
    }
    const uint16_t s = f.Add(page, LinkNode(0x500, mid, 1));
    top_end += mid_end;
    top.push_back({top_end, page++, 1, s});
  }
  p = PointerBytes(0x500, 3, 1, f.Add(3, LargeRoot(0x500, top, 5, 2)));
}

void NodeAsRootCase(TextFile& f, Bytes& p, Bytes& want, bool&) {
  const Bytes a = Pattern(4000, 50), b = Pattern(3000, 51);
  const uint16_t sa = f.Add(4, DataRecord(0x600, a));
  const uint16_t sb = f.Add(5, DataRecord(0x600, b));
  p = PointerBytes(0x600, 3, 1, f.Add(3, LinkNode(0x600, {{4000, 4, 1, sa}, {7000, 5, 1, sb}})));
  want = Cat({a, b});
}

void NullRootCase(TextFile& f, Bytes& p, Bytes&, bool& null) {
  p = PointerBytes(0x65, 3, 1, f.Add(3, TypedRoot(0x65, 8)));
  null = true;
}

void NoLinksCase(TextFile& f, Bytes& p, Bytes&, bool&) {
  p = PointerBytes(0x66, 3, 1, f.Add(3, LargeRoot(0x66, {})));
}

void NtextOtherRootIdCase(TextFile& f, Bytes& p, Bytes& want, bool&) {
  // ntext roots are taken whatever identifier they carry; the pieces carry the root's.
  want = Pattern(2000, 60);
  const uint16_t s = f.Add(4, DataRecord(0x71, want));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x71, {{2000, 4, 1, s}})));
}

const PointerCase kPointerCases[] = {
    {"SmallRoot", kText, SmallRootCase},
    {"DataRecordAsRoot", kImage, DataRootCase},
    {"LargeRootThreeLinks", kImage, LargeRootCase},
    {"LargeRootOfType4", kNtext, OldLargeRootCase},
    {"LinkNodeBelowRoot", kImage, NodeCase},
    {"NestedLinkNodes", kImage, NestedNodesCase},
    {"LinkNodeAsRoot", kText, NodeAsRootCase},
    {"NullRoot", kImage, NullRootCase},
    {"LargeRootWithoutLinks", kText, NoLinksCase},
    {"NtextRootOfOtherIdentifier", kNtext, NtextOtherRootIdCase},
};

class PointerRoots2005 : public testing::TestWithParam<PointerCase> {};
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

TEST_P(PointerRoots2005, ReadWhole) {
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    TextFile f(40);
    Bytes pointer, want;
    bool want_null = false;
    GetParam().build(f, pointer, want, want_null);
    Folder dir;
    Reader reader(version, dir.Write("db.mdf", f.Contents()), dir.path());
    Bytes value;
    bool null = false;
    ASSERT_EQ(reader.Read(GetParam().xtype, pointer, true, value, &null), FL_OK);
    EXPECT_EQ(null, want_null);
    EXPECT_EQ(value.size(), want.size());
    EXPECT_TRUE(value == want);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PointerRoots2005, testing::ValuesIn(kPointerCases),
                         [](const testing::TestParamInfo<PointerCase>& i) { return std::string(i.param.name); });

// ---- Broken structures ------------------------------------------------------------

struct BrokenCase {
  const char* name;
  int xtype;
  // Builds the pages and the in-row bytes.
  void (*build)(TextFile& f, Bytes& in_row);
};

void RootOfOtherValue(TextFile& f, Bytes& p) {
  const uint16_t s = f.Add(4, DataRecord(0x71, Pattern(100, 1)));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x71, {{100, 4, 1, s}})));
}
void PieceOfOtherValue(TextFile& f, Bytes& p) {
  const uint16_t s = f.Add(4, DataRecord(0x72, Pattern(100, 1)));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{100, 4, 1, s}})));
}
void LinkPastFileEnd(TextFile& f, Bytes& p) {
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{100, 40, 1, 0}})));
}
void PointerPastFileEnd(TextFile&, Bytes& p) { p = PointerBytes(0x70, 41, 1, 0); }
void SlotBeyondAnyPage(TextFile& f, Bytes& p) {
  f.Add(4, DataRecord(0x70, Pattern(100, 1)));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{100, 4, 1, 1366}})));
}
void PieceShorterThanLink(TextFile& f, Bytes& p) {
  const uint16_t s = f.Add(4, DataRecord(0x70, Pattern(90, 1)));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{100, 4, 1, s}})));
}
void PieceLongerThanLink(TextFile& f, Bytes& p) {
  const uint16_t s = f.Add(4, DataRecord(0x70, Pattern(110, 1)));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{100, 4, 1, s}})));
}
void LinksOutOfOrder(TextFile& f, Bytes& p) {
  const uint16_t a = f.Add(4, DataRecord(0x70, Pattern(100, 1)));
  const uint16_t b = f.Add(5, DataRecord(0x70, Pattern(100, 2)));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{200, 4, 1, a}, {100, 5, 1, b}})));
}
void NodeOfOtherLength(TextFile& f, Bytes& p) {
  const uint16_t a = f.Add(5, DataRecord(0x70, Pattern(100, 1)));
  const uint16_t n = f.Add(4, LinkNode(0x70, {{100, 5, 1, a}}));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{150, 4, 1, n}}, 5, 1)));
}
void NodeNamingItself(TextFile& f, Bytes& p) {
  // A node whose only link names the node again: never an endless walk.
  const uint16_t n = f.Add(4, LinkNode(0x70, {{100, 4, 1, 0}}));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{100, 4, 1, n}}, 5, 1)));
}
void SmallRootLongerThanRecord(TextFile& f, Bytes& p) {
  Bytes r = SmallRoot(0x70, Pattern(30, 1));
  fixture::PutU16(r, 14, 200);
  p = PointerBytes(0x70, 3, 1, f.Add(3, r));
}
void LargeRootCutBeforeItsLinkCount(TextFile& f, Bytes& p) {
  // 16 bytes: the link count at 16 lies past the record, which is no empty value.
  Bytes r = LargeRoot(0x70, {});
  r.resize(16);
  fixture::PutU16(r, 2, 16);
  p = PointerBytes(0x70, 3, 1, f.Add(3, r));
}
void RootOfUnknownType(TextFile& f, Bytes& p) { p = PointerBytes(0x70, 3, 1, f.Add(3, TypedRoot(0x70, 7))); }
void LinkToDataPage(TextFile& f, Bytes& p) {
  f.Page(4).Type(0x0101);
  const uint16_t s = f.Add(4, DataRecord(0x70, Pattern(100, 1)));
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{100, 4, 1, s}})));
}
void InRowOfUnknownSize(TextFile&, Bytes& p) { p = Pattern(20, 1); }
void InRowRootOfOtherValue(TextFile& f, Bytes& p) {
  const uint16_t s = f.Add(4, DataRecord(0x70, Pattern(100, 1)));
  p = InRowRoot(4, 0x71, {{100, 4, 1, s}, {200, 4, 1, s}});
}
void InRowPieceUsedTwice(TextFile& f, Bytes& p) {
  const uint16_t s = f.Add(4, DataRecord(0x70, Pattern(100, 1)));
  p = InRowRoot(4, 0x70, {{100, 4, 1, s}, {200, 4, 1, s}});
}
void LinkToMissingFile(TextFile& f, Bytes& p) {
  p = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{100, 0, 7, 0}})));
}

const BrokenCase kBrokenCases[] = {
    {"RootOfOtherValue", kImage, RootOfOtherValue},
    {"TextRootOfOtherValue", kText, RootOfOtherValue},
    {"PieceOfOtherValue", kImage, PieceOfOtherValue},
    {"NtextPieceOfOtherValue", kNtext, PieceOfOtherValue},
    {"LinkPastFileEnd", kImage, LinkPastFileEnd},
    {"PointerPastFileEnd", kText, PointerPastFileEnd},
    {"SlotBeyondAnyPage", kImage, SlotBeyondAnyPage},
    {"PieceShorterThanLink", kImage, PieceShorterThanLink},
    {"PieceLongerThanLink", kImage, PieceLongerThanLink},
    {"LinksOutOfOrder", kImage, LinksOutOfOrder},
    {"NodeOfOtherLength", kImage, NodeOfOtherLength},
    {"NodeNamingItself", kImage, NodeNamingItself},
    {"SmallRootLongerThanRecord", kText, SmallRootLongerThanRecord},
    {"LargeRootCutBeforeItsLinkCount", kImage, LargeRootCutBeforeItsLinkCount},
    {"RootOfUnknownType", kImage, RootOfUnknownType},
    {"LinkToDataPage", kImage, LinkToDataPage},
    {"InRowOfUnknownSize", kVarcharMax, InRowOfUnknownSize},
    {"InRowRootOfOtherValue", kVarbinaryMax, InRowRootOfOtherValue},
    {"InRowPieceUsedTwice", kVarbinaryMax, InRowPieceUsedTwice},
    {"LinkToFileNotInSet", kImage, LinkToMissingFile},
};

class BrokenStructures2005 : public testing::TestWithParam<BrokenCase> {};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

TEST_P(BrokenStructures2005, AreDamaged) {
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    TextFile f(40);
    Bytes in_row;
    GetParam().build(f, in_row);
    Folder dir;
    Reader reader(version, dir.Write("db.mdf", f.Contents()), dir.path());
    Bytes value;
    bool null = false;
    EXPECT_EQ(reader.Read(GetParam().xtype, in_row, true, value, &null), FL_LARGE_OBJECT);
    EXPECT_TRUE(value.empty());
    // The row goes to the damaged rows with the type's fallback literal, never NULL.
    std::string text;
    std::u16string wide;
    EXPECT_NE(reader.Render(GetParam().xtype, in_row, true, text, wide), 0);
    EXPECT_NE(text, "NULL");
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BrokenStructures2005, testing::ValuesIn(kBrokenCases),
                         [](const testing::TestParamInfo<BrokenCase>& i) { return std::string(i.param.name); });

// A root claiming nearly 2 GiB through nodes whose links all name the same records:
// damaged at once, without taking memory for what it claims.
TEST(BrokenStructures2005, ClaimTheLinksCannotDeliver) {
  TextFile f(8);
  const uint16_t d = f.Add(5, DataRecord(0x70, Pattern(8000, 1)));
  std::vector<Link> low, mid;
  for (uint32_t i = 1; i <= 400; ++i) low.push_back({8000 * i, 5, 1, d});
  const uint16_t lown = f.Add(4, LinkNode(0x70, low));
  for (uint32_t i = 1; i <= 400; ++i) mid.push_back({3200000 * i, 4, 1, lown});
  f.Page(6).Type(0x0401);
  const uint16_t midn = f.Add(6, LinkNode(0x70, mid, 1));
  const uint32_t claim = 400u * 3200000u;
  const Bytes pointer = PointerBytes(0x70, 3, 1, f.Add(3, LargeRoot(0x70, {{claim, 6, 1, midn}}, 5, 2)));
  Folder dir;
  Reader reader(5, dir.Write("db.mdf", f.Contents()), dir.path());
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  Bytes value;
  EXPECT_EQ(reader.Read(kImage, pointer, true, value), FL_LARGE_OBJECT);
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB taken";

  // A single link claiming far more than its record holds fails before any memory.
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(reader.Read(kImage, InRowRoot(4, 0x70, {{0x7FFFFFF0u, 5, 1, d}}), true, value), FL_LARGE_OBJECT);
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB taken";
  // Beyond the types' maximum.
  EXPECT_EQ(reader.Read(kImage, InRowRoot(4, 0x70, {{0x80000000u, 5, 1, d}}), true, value), FL_LARGE_OBJECT);
}

// A page that the file should hold but that cannot be read (the file ended early):
// the value cannot be read (-6), and the row is kept as a damaged one.
TEST(BrokenStructures2005, UnreadablePageIsAReadFailure) {
  TextFile f(5);
  const uint16_t s = f.Add(4, DataRecord(0x70, Pattern(100, 1)));
  const Bytes root = LargeRoot(0x70, {{100, 4, 1, s}, {200, 6, 1, 0}});
  const uint16_t r = f.Add(3, root);
  Folder dir;
  Reader reader(5, dir.Write("db.mdf", f.Contents()), dir.path());
  // The reader was told the file is longer than what can be read from it.
  reader.parser().Init(reader.parser().fd, 8 * 8192, 5);
  Bytes value;
  EXPECT_EQ(reader.Read(kImage, PointerBytes(0x70, 3, 1, r), true, value), FL_PAGE_READ);
  EXPECT_TRUE(value.empty());
  std::string text;
  std::u16string wide;
  EXPECT_NE(reader.Render(kImage, PointerBytes(0x70, 3, 1, r), true, text, wide), 0);
}

// ---- Record location --------------------------------------------------------------

// A lost slot entry: the record is found by walking the page's records from the first.
TEST(TextRecordLocation2005, LostSlotEntryFoundByWalkingThePage) {
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    TextFile f(6);
    const Bytes a = Pattern(300, 1), b = Pattern(500, 2);
    f.Add(4, DataRecord(0x90, a));
    const uint16_t sb = f.Add(4, DataRecord(0x91, b));
    f.Page(4).Slot(sb, 0);
    Folder dir;
    Reader reader(version, dir.Write("db.mdf", f.Contents()), dir.path());
    Bytes value;
    ASSERT_EQ(reader.Read(kVarbinaryMax, InRowRoot(4, 0x91, {{500, 4, 1, sb}}), true, value), FL_OK);
    EXPECT_TRUE(value == b);
  }
}

// The walk counts a record that no slot lists: what it then finds for the slot is
// another value's record, which is reported damaged rather than taken.
TEST(TextRecordLocation2005, WalkMeetingAStaleRecordIsNotTakenForTheValue) {
  TextFile f(6);
  const Bytes b = Pattern(500, 2);
  f.Page(4).Place(DataRecord(0x55, Pattern(14, 3)));   // left behind, no slot
  f.Add(4, DataRecord(0x90, Pattern(300, 1)));
  const uint16_t sb = f.Add(4, DataRecord(0x91, b));
  f.Page(4).Slot(sb, 0);
  Folder dir;
  Reader reader(5, dir.Write("db.mdf", f.Contents()), dir.path());
  Bytes value;
  EXPECT_EQ(reader.Read(kVarbinaryMax, InRowRoot(4, 0x91, {{500, 4, 1, sb}}), true, value), FL_LARGE_OBJECT);
}

// Records that only their own length measures: the bytes after a record (free space
// left by a deleted record) do not matter.
TEST(TextRecordLocation2005, RecordLengthIsTheRecordsOwn) {
  TextFile f(6);
  const Bytes a = Pattern(8000, 5);
  const uint16_t s = f.Add(4, DataRecord(0x93, a));
  // Stale bytes after the record, as a row locator would read them as a column count.
  for (size_t i = 96 + 14 + 8000; i < 8150; ++i) f.Page(4).bytes()[i] = 0xff;
  Folder dir;
  Reader reader(5, dir.Write("db.mdf", f.Contents()), dir.path());
  Bytes value;
  ASSERT_EQ(reader.Read(kVarbinaryMax, InRowRoot(4, 0x93, {{8000, 4, 1, s}}), true, value), FL_OK);
  EXPECT_TRUE(value == a);
}

// ---- Files of the set ---------------------------------------------------------------

// Pieces in another file of the database are read from that file, found beside the
// primary file under the last part of its catalog name.
TEST(FilesOfTheSet2005, PieceInAnotherFileIsReadFromThatFile) {
  for (int version : {4, 5}) {
    SCOPED_TRACE(version);
    TextFile primary(5), secondary(7);
    const Bytes a = Pattern(8040, 1), b = Pattern(1234, 2);
    const uint16_t sa = secondary.Add(6, DataRecord(0x7e1, a));
    const uint16_t sb = primary.Add(4, DataRecord(0x7e1, b));
    const uint16_t root = primary.Add(3, LargeRoot(0x7e1, {{8040, 6, 3, sa}, {9274, 4, 1, sb}}));
    Folder dir;
    const std::string path = dir.Write("db.mdf", primary.Contents());
    dir.Write("db_2.ndf", secondary.Contents());
    Reader reader(version, path, dir.path());
    reader.parser().files_list.push_back(FilesInfo_70{0, 1, "db", "D:\\data\\db.mdf", 0});
    reader.parser().files_list.push_back(FilesInfo_70{0x40, 2, "db_log", "D:\\data\\db_log.ldf", 0});
    reader.parser().files_list.push_back(FilesInfo_70{0, 3, "db_2", "D:\\data\\db_2.ndf", 0});
    Bytes value;
    ASSERT_EQ(reader.Read(kImage, PointerBytes(0x7e1, 3, 1, root), true, value), FL_OK);
    EXPECT_TRUE(value == Cat({a, b}));
    // The page count checked is that of the file the link names.
    EXPECT_EQ(reader.Read(kImage, InRowRoot(4, 0x7e1, {{8040, 5, 1, 0}}), true, value), FL_LARGE_OBJECT);
  }
}

// A file of the set whose place the run knows by id (the image a backup's file was
// written into, elsewhere and under a name of its own) is read there; a file with the
// catalog's name beside the primary file does not take its place, and without a known
// place that image is out of reach.
TEST(FilesOfTheSet2005, PieceInAFileOfKnownPlaceIsReadFromThere) {
  struct Case {
    const char* what;
    bool known;        // the run names the image's path for file 3
    bool decoy;        // a different file with the catalog's name beside the primary
    int result;
  };
  const Case cases[] = {{"known place", true, false, FL_OK},
                        {"known place over a file of the catalog's name", true, true, FL_OK},
                        {"no known place", false, false, FL_LARGE_OBJECT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextFile primary(5), secondary(7), other(7);
    const Bytes a = Pattern(8040, 1), b = Pattern(1234, 2);
    const uint16_t sa = secondary.Add(6, DataRecord(0x7e1, a));
    other.Add(6, DataRecord(0x7e1, Pattern(8040, 9)));
    const uint16_t sb = primary.Add(4, DataRecord(0x7e1, b));
    const uint16_t root = primary.Add(3, LargeRoot(0x7e1, {{8040, 6, 3, sa}, {9274, 4, 1, sb}}));
    Folder dir, images;
    const std::string path = dir.Write("db.mdf", primary.Contents());
    const std::string image = images.Write("image_of_file_3.tmp", secondary.Contents());
    if (c.decoy) dir.Write("db_2.ndf", other.Contents());
    Reader reader(5, path, dir.path());
    reader.parser().files_list.push_back(FilesInfo_70{0, 1, "db", "D:\\data\\db.mdf", 0});
    reader.parser().files_list.push_back(FilesInfo_70{0, 3, "db_2", "D:\\data\\db_2.ndf", 0});
    if (c.known) reader.parser().file_paths = {{3, image}};
    Bytes value;
    ASSERT_EQ(reader.Read(kImage, PointerBytes(0x7e1, 3, 1, root), true, value), c.result);
    if (c.result == FL_OK) {
      EXPECT_TRUE(value == Cat({a, b}));
    }
  }
}

// The primary file stays readable when the run has moved on to the next file of the
// set (and closed the primary), even under a name the catalog does not know.
TEST(FilesOfTheSet2005, PrimaryReachableAfterTheRunMovedOn) {
  TextFile primary(5), secondary(5);
  const Bytes a = Pattern(3000, 8);
  const uint16_t sa = primary.Add(4, DataRecord(0x44, a));
  Folder dir;
  const std::string p1 = dir.Write("renamed_primary.mdf", primary.Contents());
  const std::string p2 = dir.Write("db_2.ndf", secondary.Contents());
  Reader reader(5, p1, dir.path());
  reader.parser().files_list.push_back(FilesInfo_70{0, 1, "db", "D:\\data\\db.mdf", 0});
  reader.parser().files_list.push_back(FilesInfo_70{0, 3, "db_2", "D:\\data\\db_2.ndf", 0});
  const Bytes in_row = InRowRoot(4, 0x44, {{3000, 4, 1, sa}});
  Bytes value;
  ASSERT_EQ(reader.Read(kVarbinaryMax, in_row, true, value), FL_OK);
  // The run closes the primary and opens the next file on the same reader.
  reader.CloseFile();
  const int fd2 = ::open(p2.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd2, 0);
  reader.parser().Init(fd2, 5 * 8192, 5);
  reader.parser().current_file_number = 3;
  value.clear();
  ASSERT_EQ(reader.Read(kVarbinaryMax, in_row, true, value), FL_OK);
  EXPECT_TRUE(value == a);
  ::close(fd2);
}

// ---- Rendering ----------------------------------------------------------------------

// Large values render whole: every byte of an image, tabs, line breaks and accented
// letters of a text in its code page, and an ntext in UTF-16.
TEST(LargeValueRendering2005, LargeValuesRenderWhole) {
  TextFile f(20);
  Bytes image = Pattern(20000, 70);
  std::string text_value;
  for (int i = 0; i < 3000; ++i) text_value += "caf\xe9\tna\xefve\r\n";   // 1252
  const Bytes text_bytes(text_value.begin(), text_value.end());
  std::u16string ntext_value;
  for (int i = 0; i < 3000; ++i) ntext_value += u"\u00e9t\u00e9 \u20ac\t\u0416";
  Bytes ntext_bytes;
  for (char16_t c : ntext_value) {
    ntext_bytes.push_back(static_cast<uint8_t>(c & 0xff));
    ntext_bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  auto store = [&](uint32_t id, const Bytes& v, uint32_t first_page) {
    std::vector<Link> links;
    uint32_t end = 0;
    for (size_t off = 0; off < v.size(); off += 8040) {
      const size_t n = std::min<size_t>(8040, v.size() - off);
      const uint32_t page = first_page + static_cast<uint32_t>(off / 8040);
      const uint16_t s = f.Add(page, DataRecord(id, Bytes(v.begin() + static_cast<long>(off),
                                                          v.begin() + static_cast<long>(off + n))));
      end += static_cast<uint32_t>(n);
      links.push_back({end, page, 1, s});
    }
    return PointerBytes(id, 1, 1, f.Add(1, LargeRoot(id, links)));
  };
  const Bytes pi = store(1, image, 2), pt = store(2, text_bytes, 5), pn = store(3, ntext_bytes, 10);
  Folder dir;
  Reader reader(4, dir.Write("db.mdf", f.Contents()), dir.path());
  std::string text;
  std::u16string wide;
  ASSERT_EQ(reader.Render(kImage, pi, true, text, wide), 0);
  std::string hex = "0x";
  static const char* kDigits = "0123456789abcdef";
  for (uint8_t b : image) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  EXPECT_TRUE(wide.empty());
  EXPECT_EQ(text.size(), hex.size());
  EXPECT_TRUE(text == hex);

  ASSERT_EQ(reader.Render(kText, pt, true, text, wide), 0);
  const std::string want_text = "'" + text_value + "'";
  if (wide.empty()) {
    EXPECT_EQ(text.size(), want_text.size());
    EXPECT_TRUE(text == want_text);
  } else {
    std::u16string w = u"'";
    for (int i = 0; i < 3000; ++i) w += u"caf\u00e9\tna\u00efve\r\n";
    EXPECT_TRUE(wide == w + u"'");
  }

  ASSERT_EQ(reader.Render(kNtext, pn, true, text, wide), 0);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(wide.size(), ntext_value.size() + 3);
  EXPECT_TRUE(wide == u"N'" + ntext_value + u"'");
}

}  // namespace
