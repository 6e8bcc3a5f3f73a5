// The SQL Server 6.5 reader on composed 2 KiB pages: page classes, the scan with its
// rules (results per catalog table, repeated pages, progress, stop, unreadable pages), the
// catalog extractors and their checks, validation, key matching, type codes, row listing,
// value location with its 256-byte steps, text values through the remapping table,
// and rows whose bytes cannot be trusted.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "format/VersionDetect.h"
#include "reader/MDFParser65.h"
#include "support/LibraryState.h"
#include "rows/FieldValue65.h"
#include "tests/testkit/LogCapture.h"
#include "tools/pagebuilder/PageBuilder.h"
#include "tools/pagebuilder/PageBuilder65.h"
#include "tests/testkit/ColumnPlaces.h"

using fixture::LogCapture;
using fixture::TempFile;
using fixture65::Bytes;
using fixture65::ColumnSpec;
using fixture65::Page;
using fixture65::Row;
using fixture65::Text;

namespace {

// Object id shared by the composed table, its columns and its data pages. The helpers default to
// it, so a page built with another id would not belong to the table "T".
constexpr int32_t kTable = 4001;

// Builds one syscolumns row description. A negative offset numbers a variable column (-1 is the
// first), a positive one is the byte position in the row, where 2 is the first byte after the two
// header bytes. In status, 0x08 allows NULL, 0x80 marks an identity, and the low three bits hold
// the bit position of a bit column.
ColumnSpec Col(uint8_t colid, const char* name, uint8_t type, uint16_t usertype, uint8_t length, int16_t offset,
               uint8_t status = 0, int32_t table = kTable) {
  ColumnSpec c;
  c.table_id = table;
  c.colid = colid;
  c.name = name;
  c.type = type;
  c.usertype = usertype;
  c.length = length;
  c.offset = offset;
  c.status = status;
  return c;
}

// The number is the one stored in the page header. It has to agree with the place in the list
// given to File (list entry 0 is file page 1), unless a case wants the two to differ.
Page Objects(const std::vector<Bytes>& rows, uint32_t number = 1) {
  Page p(number, fixture65::kSysobjectsId, fixture65::kSysobjectsMin);
  for (const Bytes& r : rows) p.Add(r);
  return p;
}

// Default number 2 fits the second place in the list, behind the sysobjects page. Cases that
// replace pages[1] rely on that default.
Page Columns(const std::vector<ColumnSpec>& cols, uint32_t number = 2) {
  Page p(number, fixture65::kSyscolumnsId, fixture65::kSyscolumnsMin);
  for (const ColumnSpec& c : cols) p.Add(fixture65::Syscolumn(c));
  return p;
}

// A table "T" (int Id at 2, varchar(30) Name NULL as variable column 1).
std::vector<Page> SmallTable() {
  // The order is relied on: cases overwrite pages[0] to change the objects and pages[1] to change
  // the columns, and the next page they push becomes file page 3.
  return {Objects({fixture65::Sysobject(kTable, "U ", "T")}),
          Columns({Col(1, "Id", 56, 7, 4, 2), Col(2, "Name", 39, 2, 30, -1, 0x08)})};
}

// Builds a data row of "T". The six fixed bytes are the two header bytes and the int at offset 2.
// An empty name adds no variable column at all, so the row then ends without a value for Name.
Bytes TRow(int32_t id, const std::string& name) {
  Row r;
  r.fixed.assign(6, 0);
  fixture65::Put32(r.fixed, 2, static_cast<uint32_t>(id));
  if (!name.empty()) r.vars.push_back(Text(name));
  return r.Build();
}

// A file of the pages (page i of the list at file page i + 1), read by the reader.
struct Read {
  // Composes the file and hands over to the byte constructor, so both ways of making a Read go
  // through the same preparation.
  explicit Read(const std::vector<Page>& pages) : Read(fixture65::File(pages)) {}
  // Runs the whole reader inside the constructor: Init, then Prepare, which scans the pages, then
  // AllocSystemTables, which builds the tables from what the scan collected. A LogCapture must
  // therefore exist before the Read does, or the messages of the scan are missed.
  explicit Read(const Bytes& bytes) : file(std::vector<uint8_t>(bytes)) {
    fd = ::open(file.path().c_str(), O_RDONLY);
    reader.Init(fd, static_cast<int64_t>(bytes.size()), SV_65);
    // The result is kept and not asserted here, because several cases expect a damaged or stopped
    // preparation and still look at the tables.
    prepare = reader.Prepare(nullptr, 0, 1);
    alloc = reader.AllocSystemTables(tables);
  }
  // The descriptor stays open until here, since Rows and the text values read pages long after the
  // scan has ended.
  ~Read() {
    if (fd >= 0) ::close(fd);
  }
  // Returns a pointer into tables.columns, or nullptr if no column has the name. It looks at names
  // only, which is enough while a file holds the columns of one table.
  const Syscolumn* Column(const std::string& name) const {
    for (const Syscolumn& c : tables.columns)
      if (c.name == name) return &c;
    return nullptr;
  }
  // The rows the reader lists on data page `line` of its lines list.
  std::vector<RecInfo> Rows(size_t line, std::vector<uint8_t>& page) {
    // An empty list is also what a failed GetLine or page read gives, so callers assert the size
    // before they index into it.
    std::vector<RecInfo> rows;
    // The buffer is larger than a 2 KiB page, and the nonzero fill keeps bytes that the read does
    // not write from passing as zeros.
    page.assign(8192, 0xEE);
    LinesData d;
    if (!reader.GetLine(line, d) || reader.ReadPageByNumber(static_cast<uint32_t>(d.page), page.data()) != PageRead::kRead)
      return rows;
    // The result code is dropped here; a case that needs it calls AllocTableLines itself. The
    // offsets in the rows count from the start of the page buffer, so the caller has to keep that
    // buffer as long as it uses the rows.
    reader.AllocTableLines(static_cast<uint32_t>(line), page.data(), rows);
    return rows;
  }
  // Declared before the descriptor and the reader, so the file exists when the constructor body
  // opens it and is removed from the object only after the destructor has closed the descriptor.
  TempFile file;
  int fd = -1;
  MDFParser_65 reader;
  SystemTables tables;
  int prepare = 0;
  AssemblyResult alloc = AssemblyResult::kOk;
};

// Gives the first object with the name, or nullptr. The pointer leads into the given tables and is
// valid only while they live unchanged.
const Sysobject* Object(const SystemTables& t, const std::string& name) {
  for (const Sysobject& o : t.objects)
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace

// ---- The edge cases, one table ---------------------------------------------------------

struct EdgeCase {
  // Becomes the suffix of the test name, so it must be unique in the list and made of letters,
  // digits and underscores only, as GoogleTest demands.
  const char* name;
  // Returns void so that the ASSERT macros may be used inside; a failed one leaves the lambda, and
  // the case ends with it.
  std::function<void()> run;
};

class Reader65Edges : public ::testing::TestWithParam<EdgeCase> {};

// Nothing follows the call, so an ASSERT that returns early from the lambda skips no further
// checks.
TEST_P(Reader65Edges, Holds) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Reader65Edges,
    ::testing::Values(
        EdgeCase{"SysobjectsPageOf29SlotsIsRefusedWhole",
                 [] {
                   Page p(1, fixture65::kSysobjectsId, fixture65::kSysobjectsMin);
                   const uint16_t at = p.Add(fixture65::Sysobject(kTable, "U ", "T"));
                   // Slots 1 to 28 point at the same row as slot 0, which gives 29 slots without
                   // composing 29 rows. The row itself is good, so only the slot count can be the
                   // ground for the refusal.
                   for (int s = 1; s < 29; ++s) p.Slot(s, at);
                   MDFParser_65 r;
                   EXPECT_EQ(r.AppendSysobjList(p.bytes().data(), 1), WalkResult::kNotThisTable);
                   EXPECT_TRUE(r.sysobj_list.empty());
                   // One slot fewer is accepted, which fixes the limit between 28 and 29. The same
                   // row then yields 28 entries: the extractor does not merge equal ids, that
                   // happens when the tables are assembled.
                   p.SlotCount(28);
                   EXPECT_EQ(r.AppendSysobjList(p.bytes().data(), 1), WalkResult::kOk);
                   EXPECT_EQ(r.sysobj_list.size(), 28u);
                 }},
        EdgeCase{"NullBitIsTheColumnId",
                 [] {
                   Read r(SmallTable());
                   for (const char* name : {"Id", "Name"}) {
                     const Syscolumn* c = r.Column(name);
                     ASSERT_NE(c, nullptr) << name;
                     // The columns have ids 1 and 2, one fixed and one variable, so the null bit
                     // is shown to follow the id in both storage forms and to count from 1, not 0.
                     EXPECT_EQ(c->null_bit, c->colid) << name;
                     EXPECT_GT(c->null_bit, 0) << name;
                   }
                 }},
        EdgeCase{"UserType105OverVarcharIsVarcharNamedByTheType",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   // The column has storage type 39 and user type 105. The storage type must
                   // decide the xtype (39 gives 167), while the user type only supplies the name,
                   // found through xusertype.
                   pages[1] = Columns({Col(1, "Id", 56, 7, 4, 2), Col(2, "Code", 39, 105, 12, -1, 0x08)});
                   Page types(3, fixture65::kSystypesId, fixture65::kSystypesMin);
                   types.Add(fixture65::Systype(105, 39, 12, 0x08, "code_t"));
                   pages.push_back(types);
                   Read r(pages);
                   const Syscolumn* c = r.Column("Code");
                   ASSERT_NE(c, nullptr);
                   EXPECT_EQ(c->xtype, 167);
                   EXPECT_EQ(c->isusertype, 1);
                   EXPECT_EQ(r.reader.TypeName(static_cast<uint16_t>(c->xusertype)), "code_t");
                   ASSERT_EQ(r.tables.types.size(), 1u);
                   EXPECT_EQ(r.tables.types[0].xtype, 167);
                   EXPECT_EQ(r.tables.types[0].user_type_flag, 1);
                   // Status 0x08 allows NULL, hence not_null is 0; the type in the next case has
                   // status 0 and expects 1.
                   EXPECT_EQ(r.tables.types[0].not_null, 0);
                 }},
        EdgeCase{"TypePrecisionAndScaleComeFromItsVariableColumns",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   Page types(3, fixture65::kSystypesId, fixture65::kSystypesMin);
                   // Type 55 becomes 106. Precision 10 and scale 3 must come back from the row's
                   // variable part, and the user type number is moved up by 256: 110 gives 366.
                   types.Add(fixture65::Systype(110, 55, 6, 0, "amount_t", 0, 0, true, 10, 3));
                   types.Add(fixture65::Systype(111, 50, 1, 0x08, "flag_t"));
                   pages.push_back(types);
                   Read r(pages);
                   ASSERT_EQ(r.tables.types.size(), 2u);
                   const Systype& amount = r.tables.types[0];
                   EXPECT_EQ(amount.name, "amount_t");
                   EXPECT_EQ(amount.xtype, 106);
                   EXPECT_EQ(amount.xusertype, 256 + 110);
                   EXPECT_EQ(amount.precision, 10);
                   EXPECT_EQ(amount.scale, 3);
                   EXPECT_EQ(amount.not_null, 1);
                   EXPECT_EQ(amount.owner, 1);
                   // A bit type never allows NULL, whatever its status says.
                   EXPECT_EQ(r.tables.types[1].xtype, 104);
                   EXPECT_EQ(r.tables.types[1].not_null, 1);
                 }},
        EdgeCase{"DefaultKindFollowsTheDefaultFlag",
                 [] {
                   // 0x2044 is the text "D " read as a little-endian word, 0x44 being 'D' and 0x20
                   // the blank. Flag 0 gives the standalone default; 1 and 7 both give the
                   // constraint kind, so any set bit among those tried counts, not the value 1
                   // alone.
                   EXPECT_EQ(MDFParser_65::ObjectKind(0x2044, 0), OK_DEFAULT_64);
                   EXPECT_EQ(MDFParser_65::ObjectKind(0x2044, 7), OK_DEFAULT);
                   std::vector<Page> pages = SmallTable();
                   pages[0] = Objects({fixture65::Sysobject(kTable, "U ", "T"),
                                       fixture65::Sysobject(5001, "D ", "bound_default", 0),
                                       fixture65::Sysobject(5002, "D ", "DF_T_Name", 1)});
                   Read r(pages);
                   ASSERT_NE(Object(r.tables, "bound_default"), nullptr);
                   EXPECT_EQ(Object(r.tables, "bound_default")->kind, OK_DEFAULT_64);
                   EXPECT_EQ(Object(r.tables, "DF_T_Name")->kind, OK_DEFAULT);
                 }},
        EdgeCase{"OfTwoObjectRowsWithOneIdTheLaterStays",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   // Both rows carry the same id. They are told apart only by name, so the check
                   // shows which one survived.
                   pages[0] = Objects({fixture65::Sysobject(kTable, "U ", "Old"), fixture65::Sysobject(kTable, "U ", "New")});
                   Read r(pages);
                   EXPECT_EQ(Object(r.tables, "Old"), nullptr);
                   ASSERT_NE(Object(r.tables, "New"), nullptr);
                   // The columns are attached to the surviving row: Id and Name make 2.
                   EXPECT_EQ(Object(r.tables, "New")->fld_qnt, 2);
                 }},
        EdgeCase{"OffsetBytesF0And10GiveLength32",
                 [] {
                   // The offset table is read backwards from the row's end. The last byte, 0xF0,
                   // is the start 240; the byte before, 0x10, is the end, stored as 16; the byte
                   // before that says that from entry 2 on 256 is to be added. So the end is 16 +
                   // 256 = 272 and the length 272 - 240 = 32.
                   Bytes row(280, 0);
                   row[0] = 1;
                   row[280 - 3] = 2;
                   row[280 - 2] = 0x10;
                   row[280 - 1] = 0xF0;
                   uint32_t start = 0, length = 0;
                   // Starts as true, so the later check proves that the call clears it.
                   bool bad = true;
                   // The column is counted from 1 here, whereas Var() places count from 0: column
                   // 1 is Var(0).
                   ASSERT_TRUE(VariableColumn65(row.data(), 280, 6, 1, start, length, bad));
                   EXPECT_FALSE(bad);
                   EXPECT_EQ(start, 240u);
                   EXPECT_EQ(length, 32u);
                 }},
        EdgeCase{"PageWithStoredNumberZeroIsNeitherSortedNorMapped",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   Page data(3, kTable, 6);
                   data.Add(TRow(1, "a"));
                   // Zero replaces the stored number only; the page still lies at file page 3 and
                   // has a valid row. This shows that the stored number alone keeps it out.
                   data.Number(0);
                   pages.push_back(data);
                   Read r(pages);
                   EXPECT_EQ(r.reader.LineCount(), 0u);
                   for (const auto& m : r.reader.remap) EXPECT_NE(m.first, 3u);
                   // The file has three composed pages and the table two entries, so the page was
                   // left out rather than entered under number 0.
                   EXPECT_EQ(r.reader.remap.size(), 2u);
                   EXPECT_EQ(MDFParser_65::PageClassOf(data.bytes().data()), BL65_IGNORED);
                 }},
        EdgeCase{"IdentityBytesInsideTheRowAreTaken",
                 [] {
                   ColumnSpec id = Col(1, "Id", 56, 7, 4, 2, 0x80);
                   // Makes the builder put seed and increment into the row itself. Both are
                   // little-endian in the column's own width, here 4 bytes: 0x2710 is 10000 and
                   // 0xFFFFFFFE is -2.
                   id.identity_in_row = true;
                   id.seed = {0x10, 0x27, 0, 0};   // 10000
                   id.increment = {0xFE, 0xFF, 0xFF, 0xFF};   // -2
                   std::vector<Page> pages = SmallTable();
                   pages[1] = Columns({id});
                   LogCapture log;
                   Read r(pages);
                   const Syscolumn* c = r.Column("Id");
                   ASSERT_NE(c, nullptr);
                   EXPECT_EQ(c->ident_flag, 1);
                   int32_t seed, inc;
                   std::memcpy(&seed, c->ident_seed, 4);
                   std::memcpy(&inc, c->ident_increment, 4);
                   EXPECT_EQ(seed, 10000);
                   EXPECT_EQ(inc, -2);
                   // The fallback message must be absent; otherwise the values could be right
                   // while the reader still reported a substitute.
                   EXPECT_FALSE(log.Has("IDENTITY(1,1) written"));
                 }},
        EdgeCase{"IdentityBytesOutsideTheRowGiveOneAndOneAndALogLine",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   // Status 0x80 says identity, but identity_in_row is not set, so the row has no
                   // bytes for seed and increment.
                   pages[1] = Columns({Col(1, "Id", 52, 6, 2, 2, 0x80)});
                   LogCapture log;
                   Read r(pages);
                   const Syscolumn* c = r.Column("Id");
                   ASSERT_NE(c, nullptr);
                   EXPECT_EQ(c->ident_flag, 1);
                   EXPECT_EQ(c->xtype, 52);
                   // A little-endian 1 followed by 19 zeros. Comparing all 20 bytes also proves
                   // that nothing is left behind the two bytes a smallint uses.
                   const uint8_t one[20] = {1};
                   EXPECT_EQ(std::memcmp(c->ident_seed, one, 20), 0);
                   EXPECT_EQ(std::memcmp(c->ident_increment, one, 20), 0);
                   EXPECT_EQ(log.Count("IDENTITY(1,1) written for"), 1);
                 }},
        EdgeCase{"IdentityOfAVarcharIsRefused",
                 [] {
                   MDFParser_65 r;
                   Page p = Columns({Col(1, "Id", 39, 2, 10, -1, 0x80), Col(2, "B", 56, 7, 4, 2)});
                   // Type 39 cannot be an identity. The row is dropped, the page is read on and B
                   // is kept, but the result still names the trouble of the first row.
                   EXPECT_EQ(r.AppendFieldsList(p.bytes().data(), 2), WalkResult::kBadIdentity);
                   ASSERT_EQ(r.fields_list.size(), 1u);
                   EXPECT_EQ(r.fields_list[0].name, "B");
                 }},
        EdgeCase{"CatalogRowsThatFailTheirChecksAreSkippedOneByOne",
                 [] {
                   MDFParser_65 r;
                   Bytes bad_uid = fixture65::Sysobject(kTable + 1, "U ", "BadOwner");
                   bad_uid[8] = 3;
                   Bytes no_name = fixture65::Sysobject(kTable + 2, "U ", "");
                   // The good row stands between two bad ones, so the case fails if the extractor
                   // stops at the first bad row or if a later good row hides the result.
                   Page p = Objects({bad_uid, fixture65::Sysobject(kTable, "U ", "Good"), no_name});
                   EXPECT_EQ(r.AppendSysobjList(p.bytes().data(), 1), WalkResult::kRecordSkipped);
                   ASSERT_EQ(r.sysobj_list.size(), 1u);
                   EXPECT_EQ(r.sysobj_list[0].name, "Good");
                   Page t(3, fixture65::kSystypesId, fixture65::kSystypesMin);
                   // The last argument is the owner, 2 here. The type rows the other cases expect
                   // to be listed leave it at its default and come out with owner 1.
                   t.Add(fixture65::Systype(120, 39, 5, 0, "nobody", 0, 0, false, 0, 0, 2));
                   EXPECT_EQ(r.AppendTypeList(t.bytes().data(), 3), WalkResult::kRecordSkipped);
                   EXPECT_TRUE(r.type_list.empty());
                   Page c(4, fixture65::kSyscommentsId, fixture65::kSyscommentsMin);
                   Bytes bad_comment = fixture65::Syscomment(77, 1, "x");
                   // One changed byte is enough to refuse the row. The second comment has the same
                   // object id and number, so its acceptance shows that the refused one left no
                   // trace.
                   bad_comment[12] = 1;
                   c.Add(bad_comment);
                   c.Add(fixture65::Syscomment(77, 1, "SELECT 1"));
                   EXPECT_EQ(r.AppendTextList(c.bytes().data(), 4), WalkResult::kRecordSkipped);
                   ASSERT_EQ(r.text_list.size(), 1u);
                   // "SELECT 1" has 8 characters.
                   EXPECT_EQ(r.text_list[0].text_length, 8);
                 }},
        EdgeCase{"CatalogRowReachingIntoTheSlotArrayIsRefused",
                 [] {
                   Page p = Objects({fixture65::Sysobject(kTable, "U ", "T")});
                   // The row states a length that runs into the slot array.
                   fixture65::Put16(p.bytes(), 32 + 64, 2030);
                   MDFParser_65 r;
                   EXPECT_EQ(r.AppendSysobjList(p.bytes().data(), 1), WalkResult::kOutOfRange);
                   EXPECT_TRUE(r.sysobj_list.empty());
                 }},
        EdgeCase{"PrimaryKeyIndexMarksItsColumn",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   Page ix(3, fixture65::kSysindexesId, fixture65::kSysindexesMin);
                   // In the status, 0x800 is the primary key bit and 0x10 the clustered bit. Each
                   // key entry is column id, type and length, so this key is column 1, Id.
                   ix.Add(fixture65::Sysindex(kTable, 1, 0x800 | 0x10, {{1, 56, 4}}, "PK_T"));
                   // Column 7 does not exist in "T", which has columns 1 and 2, so this key
                   // resolves to nothing.
                   ix.Add(fixture65::Sysindex(kTable, 2, 0, {{7, 56, 4}}, "IX_Lost"));
                   pages.push_back(ix);
                   LogCapture log;
                   Read r(pages);
                   // The key of IX_Lost names no column: the preparation reports the index
                   // keys damaged, the key step's own number stays in the log, and the
                   // catalog is still assembled whole.
                   EXPECT_EQ(r.prepare, PREPARE_INDEX_KEYS_DAMAGED);
                   EXPECT_EQ(r.prepare, -11);
                   EXPECT_TRUE(log.Has("invalid key (fields quantity = 0)"));
                   EXPECT_TRUE(log.Has("MDFParser_65::ParseIndexes returned [-1]"));
                   EXPECT_EQ(r.alloc, AssemblyResult::kOk);
                   // Called once more by hand to see the step's own result, since Prepare has
                   // turned it into its own code -11.
                   EXPECT_EQ(r.reader.ParseIndexes(), AssemblyResult::kKeyWithoutColumn);
                   EXPECT_EQ(r.Column("Id")->primary_key, 1);
                   EXPECT_EQ(r.Column("Name")->primary_key, 0);
                   // The index with the unresolved key is still listed; only its key is missing.
                   // PK_T keeps its place in front.
                   ASSERT_EQ(r.tables.indexes.size(), 2u);
                   EXPECT_EQ(r.tables.indexes[0].name, "PK_T");
                   EXPECT_EQ(r.tables.indexes[0].keys.at(0).colid, 1);
                 }},
        EdgeCase{"VariableColumnsBeyond256BytesAreFoundByTheSteps",
                 [] {
                   Row row;
                   row.fixed.assign(6, 0);
                   // The data starts at 8, after six fixed bytes and the length word. The columns
                   // then start at 8, 208, 208 and 328, and the data ends at 332. Offsets are
                   // stored in one byte, so 328 is kept as 72 and needs one step of 256 added to
                   // be found.
                   row.vars = {Bytes(200, 'a'), Bytes(), Bytes(120, 'b'), Text("tail")};
                   const Bytes b = row.Build();
                   ASSERT_GT(b.size(), 256u);
                   Syscolumn c;
                   c.xtype = 167;
                   c.length = 255;
                   // Entry 0 is a filler so that k can serve as index and column number alike;
                   // entry 2 stands for the empty column, which has no first byte to compare.
                   const char* want[] = {nullptr, "a", nullptr, "b", "tail"};
                   for (int k = 1; k <= 4; ++k) {
                     c.place = Var(k - 1);
                     const uint8_t* v = nullptr;
                     uint32_t n = 0;
                     uint8_t bit = 0;
                     ASSERT_EQ(LocateField65(c, 6, b.data(), static_cast<uint32_t>(b.size()), v, n, bit), 0) << k;
                     if (k == 2) {
                       // The call succeeds with a null pointer: an empty variable column is NULL
                       // and no error, though columns behind it hold data.
                       EXPECT_EQ(v, nullptr) << "an empty middle column is NULL";
                       continue;
                     }
                     ASSERT_NE(v, nullptr) << k;
                     const size_t size = k == 1 ? 200 : k == 3 ? 120 : 4;
                     ASSERT_EQ(n, size) << k;
                     if (k == 4) EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), n), "tail");
                     else EXPECT_EQ(v[0], static_cast<uint8_t>(want[k][0])) << k;
                   }
                 }},
        EdgeCase{"OffsetTableOutsideTheRowIsDamagedNotRead",
                 [] {
                   Bytes b = TRow(7, "abcdef");
                   Syscolumn c;
                   c.xtype = 167;
                   c.length = 30;
                   c.place = Var(0);
                   // The last byte of the row is the start of column 1. 0 points into the row
                   // header, in front of the variable data; 200 and 255 lie past the end of this
                   // short row. Each must give the damage code and leave the pointer null.
                   for (uint8_t start : {uint8_t(0), uint8_t(200), uint8_t(0xFF)}) {
                     Bytes copy = b;
                     copy.back() = start;
                     const uint8_t* v = nullptr;
                     uint32_t n = 0;
                     uint8_t bit = 0;
                     EXPECT_EQ(LocateField65(c, 6, copy.data(), static_cast<uint32_t>(copy.size()), v, n, bit), FL_BAD_COUNT)
                         << int(start);
                     EXPECT_EQ(v, nullptr);
                   }
                   // A count byte that claims more columns than the row can hold.
                   Bytes copy = b;
                   copy[0] = 200;
                   // Var(149) is column 150, which the claimed count of 200 covers. The count
                   // alone would let it pass, so the refusal has to come from comparing the offset
                   // table with the row's length.
                   c.place = Var(149);
                   const uint8_t* v = nullptr;
                   uint32_t n = 0;
                   uint8_t bit = 0;
                   EXPECT_EQ(LocateField65(c, 6, copy.data(), static_cast<uint32_t>(copy.size()), v, n, bit), FL_BAD_COUNT);
                 }},
        EdgeCase{"APlaceNoCatalogRowGivesIsABadColumn",
                 [] {
                   const Bytes b = TRow(7, "abcdef");
                   Syscolumn c;
                   c.xtype = 167;
                   c.length = 30;
                   // The row is good, so the fault lies with the column and the code is
                   // FL_BAD_COLUMN, not FL_BAD_COUNT. Fix(0) would be the row header, and Var(255)
                   // would be column 256, more than the one count byte of a row can state.
                   for (const ColumnPlace& p : {Unplaced(), Fix(0), Fix(-3), Var(-1), Var(255)}) {
                     c.place = p;
                     const uint8_t* v = nullptr;
                     uint32_t n = 0;
                     uint8_t bit = 0;
                     EXPECT_EQ(LocateField65(c, 6, b.data(), static_cast<uint32_t>(b.size()), v, n, bit), FL_BAD_COLUMN)
                         << testing::PrintToString(p);
                     EXPECT_EQ(v, nullptr);
                   }
                 }},
        EdgeCase{"RowLongerThanItsPageIsDamaged",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   Page data(3, kTable, 6);
                   data.Add(TRow(1, "ok"));
                   const uint16_t at = data.Add(TRow(2, "long"));
                   // The row starts at byte 32 or later, so a length of 2040 ends at 2072 at the
                   // least.
                   fixture65::Put16(data.bytes(), at + 6, 2040);   // length word: past the page end
                   pages.push_back(data);
                   Read r(pages);
                   std::vector<uint8_t> page;
                   const std::vector<RecInfo> rows = r.Rows(0, page);
                   // At least two, not exactly two: the lister may add entries behind the damaged
                   // row. The loop therefore finds the damaged row by its offset and not by its
                   // index.
                   ASSERT_GE(rows.size(), 2u);
                   const Syscolumn* name = r.Column("Name");
                   int damaged = 0;
                   for (const RecInfo& ri : rows) {
                     const uint8_t* v = nullptr;
                     uint32_t n = 0;
                     const int got = r.reader.GetFDataPtr(*name, page.data(), page.data() + ri.offset,
                                                          static_cast<uint32_t>(ri.length), v, n);
                     if (ri.offset == at) {
                       EXPECT_EQ(got, FL_SHORT_ROW);
                       EXPECT_EQ(v, nullptr);
                       ++damaged;
                     } else if (ri.Del_flag == 0) {
                       ASSERT_EQ(got, 0);
                       EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), n), "ok");
                     }
                   }
                   EXPECT_EQ(damaged, 1);
                 }},
        EdgeCase{"DeletedRowBehindTheListedRowsIsMarked",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   Page data(3, kTable, 6);
                   data.Add(TRow(1, "one"));
                   data.Add(TRow(2, "two"));
                   // Place writes the row's bytes but, unlike Add, gives them no slot. They are
                   // then found only by looking behind the listed rows.
                   data.Place(TRow(3, "gone"));
                   pages.push_back(data);
                   Read r(pages);
                   std::vector<uint8_t> page;
                   const std::vector<RecInfo> rows = r.Rows(0, page);
                   ASSERT_EQ(rows.size(), 3u);
                   EXPECT_EQ(rows[0].Del_flag, 0);
                   EXPECT_EQ(rows[1].Del_flag, 0);
                   EXPECT_EQ(rows[2].Del_flag, 1);
                   int32_t id = 0;
                   // The id is read straight from the page at the offset found, which proves that
                   // the entry starts exactly at the lost row and not somewhere inside it.
                   std::memcpy(&id, page.data() + rows[2].offset + 2, 4);
                   EXPECT_EQ(id, 3);
                 }},
        EdgeCase{"ZeroedFirstSlotTakesTheRestAndSearchesOn",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   Page data(3, kTable, 6);
                   data.Add(TRow(1, "one"));
                   data.Add(TRow(2, "two"));
                   // Offset 0 cannot be a row, as the page header lies there. The row "one" keeps
                   // its bytes but loses its slot.
                   data.Slot(0, 0);
                   pages.push_back(data);
                   Read r(pages);
                   std::vector<uint8_t> page;
                   std::vector<RecInfo> rows;
                   LinesData d;
                   ASSERT_TRUE(r.reader.GetLine(0, d));
                   page.assign(8192, 0);
                   ASSERT_EQ(r.reader.ReadPageByNumber(static_cast<uint32_t>(d.page), page.data()), PageRead::kRead);
                   // Called directly because Read::Rows drops the code. Damage is reported and the
                   // list is still filled: the caller gets the row of the second slot and is told
                   // that the listing is not whole.
                   EXPECT_EQ(r.reader.AllocTableLines(0, page.data(), rows), ROWS_DAMAGED);
                   ASSERT_EQ(rows.size(), 1u);
                   int32_t id = 0;
                   std::memcpy(&id, page.data() + rows[0].offset + 2, 4);
                   EXPECT_EQ(id, 2);
                 }},
        EdgeCase{"TextValueIsFoundThroughTheRemappingTable",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   // Type 35 is text; the row holds only a 16-byte pointer in its variable part,
                   // not the value.
                   pages[1] = Columns({Col(1, "Id", 56, 7, 4, 2), Col(2, "Body", 35, 19, 16, -1, 0x08)});
                   Page data(3, kTable, 6);
                   Row row;
                   row.fixed.assign(6, 0);
                   Bytes pointer(16, 0);
                   fixture65::Put32(pointer, 0, 500);   // stored number 500 lies at file page 4
                   row.vars = {pointer};
                   data.Add(row.Build());
                   pages.push_back(data);
                   // The text page carries stored number 500 but is pushed as the fourth page.
                   // Read as a file page, 500 would lie far past the end of the file, so the value
                   // can only be found by translating the number first.
                   std::vector<Page> text = fixture65::TextPages(kTable, 500, Text("moved text"));
                   pages.push_back(text[0]);
                   Read r(pages);
                   std::vector<uint8_t> page;
                   const std::vector<RecInfo> rows = r.Rows(0, page);
                   ASSERT_EQ(rows.size(), 1u);
                   const uint8_t* v = nullptr;
                   uint32_t n = 0;
                   // The same call serves short and large values. For text it follows the pointer
                   // and returns the collected bytes instead of an address in the page buffer.
                   ASSERT_EQ(r.reader.GetFDataPtr(*r.Column("Body"), page.data(), page.data() + rows[0].offset,
                                                  static_cast<uint32_t>(rows[0].length), v, n),
                             0);
                   EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), n), "moved text");
                 }},
        EdgeCase{"TextChainThatLoopsOrLiesIsDamaged",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   Page t1(3, kTable, 0, 255);
                   // 2048 is the largest data end a page can have, so both pages of the loop are
                   // acceptable in themselves and only the chain 3, 4, 3 is wrong. A walk without
                   // a check for repeats would never end.
                   t1.DataEnd(2048).Next(4);
                   Page t2(4, kTable, 0, 255);
                   t2.DataEnd(2048).Next(3);   // back to the first
                   Page t3(5, kTable, 0, 255);
                   t3.DataEnd(2081);            // end of data past the page
                   pages.push_back(t1);
                   pages.push_back(t2);
                   pages.push_back(t3);
                   Read r(pages);
                   std::vector<uint8_t> out;
                   EXPECT_EQ(r.reader.ReadLargeValue(3, out), FL_LARGE_OBJECT);
                   EXPECT_EQ(r.reader.ReadLargeValue(5, out), FL_LARGE_OBJECT);
                   // No page in the file has the number 77. The loop, the false data end and the
                   // absent page all give the same code.
                   EXPECT_EQ(r.reader.ReadLargeValue(77, out), FL_LARGE_OBJECT);
                 }},
        EdgeCase{"NullableColumnsAndBitColumns",
                 [] {
                   std::vector<Page> pages = SmallTable();
                   // Flag is bit 3 of byte 2 and claims to allow NULL. N and F have the nullable
                   // types 38 and 109, whose width alone tells the real type: 4 bytes give int, 8
                   // bytes give float.
                   pages[1] = Columns({Col(1, "Flag", 50, 16, 1, 2, 0x08 | 3), Col(2, "N", 38, 7, 4, -1, 0x08),
                                       Col(3, "F", 109, 109, 8, -2, 0x08)});
                   Read r(pages);
                   EXPECT_EQ(r.Column("Flag")->xtype, 104);
                   EXPECT_EQ(r.Column("Flag")->typestat & 1, 1) << "a bit column is never NULL";
                   EXPECT_EQ(r.Column("Flag")->bitpos, 3);
                   EXPECT_EQ(r.Column("N")->xtype, 56);
                   EXPECT_EQ(r.Column("N")->typestat & 1, 0);
                   EXPECT_EQ(r.Column("F")->xtype, 62) << "floatn of 8 bytes";
                   Bytes row(8, 0);
                   // 0x08 is 1 << 3, the bit of Flag. The value comes back as 1, shifted down, not
                   // as the stored 8.
                   row[2] = 0x08;
                   const uint8_t* v = nullptr;
                   uint32_t n = 0;
                   uint8_t bit = 0;
                   ASSERT_EQ(LocateField65(*r.Column("Flag"), 6, row.data(), 8, v, n, bit), 0);
                   ASSERT_EQ(n, 1u);
                   EXPECT_EQ(v[0], 1);
                 }}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// ---- The scan ---------------------------------------------------------------------------

namespace {

// A catalog page of one table whose slot count is past what a page of that table can
// hold: its extractor refuses the page.
struct RefusedPage {
  // The method name as it appears in the log, without the class prefix.
  const char* extractor;
  int32_t object;
  uint16_t min_len;
  uint8_t slots;
  // The code the scan itself gives for this table. It is seen only in the log, since Prepare
  // returns one common code.
  int scan_result;
};

}  // namespace

TEST(Scan65, EachCatalogTableMarksTheScanWithItsOwnCode) {
  // Each slot count is one the extractor of that table refuses; the limits differ because the
  // minimum row lengths do.
  const RefusedPage cases[] = {
      {"AppendSysobjList", fixture65::kSysobjectsId, fixture65::kSysobjectsMin, 29, PREPARE_CATALOG_DAMAGED},
      {"AppendFieldsList", fixture65::kSyscolumnsId, fixture65::kSyscolumnsMin, 70, PREPARE_COLUMNS_DAMAGED},
      {"AppendIndexList", fixture65::kSysindexesId, fixture65::kSysindexesMin, 32, PREPARE_INDEXES_DAMAGED},
      {"AppendRefList", fixture65::kSysreferencesId, fixture65::kSysreferencesMin, 35, PREPARE_REFERENCES_DAMAGED},
      {"AppendTextList", fixture65::kSyscommentsId, fixture65::kSyscommentsMin, 109, PREPARE_TEXTS_DAMAGED},
      {"AppendTypeList", fixture65::kSystypesId, fixture65::kSystypesMin, 89, PREPARE_TYPES_DAMAGED},
      {"AppendConstrList", fixture65::kSysconstraintsId, fixture65::kSysconstraintsMin, 76, PREPARE_CONSTRAINTS_DAMAGED},
  };
  for (const RefusedPage& c : cases) {
    std::vector<Page> pages = SmallTable();
    Page refused(3, c.object, c.min_len);
    // Only the count is set and no row is added, so the page has to be refused before a slot is
    // followed.
    refused.SlotCount(c.slots);
    pages.push_back(refused);
    LogCapture log;
    Read r(pages);
    // Prepare answers with the same code whichever table is damaged. The log lines below are what
    // tells the tables apart.
    EXPECT_EQ(r.prepare, PREPARE_CATALOG_DAMAGED) << c.extractor;
    EXPECT_TRUE(log.Has(std::string("MDFParser_65::") + c.extractor + " returned [-1]")) << c.extractor;
    EXPECT_TRUE(log.Has("MDFParser_65::ExtractSystemTables returned [" + std::to_string(c.scan_result) + "]"))
        << c.extractor;
    // The other pages are read on: the table is still there.
    EXPECT_NE(Object(r.tables, "T"), nullptr) << c.extractor;
  }
}

TEST(Scan65, RepeatedPagesAreAllRead) {
  // 6.5 pages carry no file and page id to tell a copy by, and no rows' signature is
  // taken: two copies of a catalog page and of a data page are both read and listed.
  std::vector<Page> pages = SmallTable();
  // The copy keeps stored number 1 but lies at file page 3. The data page with number 4 is
  // likewise pushed twice, as file pages 4 and 5.
  pages.push_back(pages[0]);
  Page data(4, kTable, 6);
  data.Add(TRow(1, "a"));
  pages.push_back(data);
  pages.push_back(data);
  LogCapture log;
  Read r(pages);
  EXPECT_EQ(r.prepare, PREPARE_DONE);
  EXPECT_EQ(log.Count("MDFParser_65::AppendSysobjList returned [0]"), 2);
  // Two raw entries for one table. Merging by id comes later, when the tables are assembled.
  EXPECT_EQ(r.reader.sysobj_list.size(), 2u);
  EXPECT_EQ(r.reader.LineCount(), 2u);
  EXPECT_FALSE(log.Has("uid match"));
  EXPECT_FALSE(log.Has("copies skipped"));
}

namespace {

// The callback is a plain function and cannot capture, so its calls are collected here. Each run
// has to clear the list first.
std::vector<std::pair<std::string, int>> g_progress;
void KeepProgress(const char* tag, int percent, int user_value) {
  // The value given to Prepare must arrive unchanged in every call.
  EXPECT_EQ(user_value, 65);
  g_progress.emplace_back(tag, percent);
}

}  // namespace

TEST(Scan65, ProgressCountsTwoKilobytePagesAndShowsEachPercentOnce) {
  std::vector<Page> pages = SmallTable();
  Page data(3, kTable, 6);
  data.Add(TRow(1, "a"));
  // The same page is repeated on purpose, as copies are not skipped. With the two catalog pages
  // and the leading page that File adds this makes 200 pages.
  for (int i = 0; i < 197; ++i) pages.push_back(data);
  const Bytes file = fixture65::File(pages);
  const size_t count = file.size() / 2048;   // 200 pages, 197 of them data
  for (int stages : {1, 2}) {
    TempFile f{std::vector<uint8_t>(file)};
    const int fd = ::open(f.path().c_str(), O_RDONLY);
    MDFParser_65 reader;
    reader.Init(fd, static_cast<int64_t>(file.size()), SV_65);
    g_progress.clear();
    // The stage count scales the percentages: the scan fills 100 percent if it is the only stage
    // and 50 if it is one of two.
    EXPECT_EQ(reader.Prepare(&KeepProgress, 65, stages), PREPARE_DONE);
    ::close(fd);
    // Page n reports (n + 1) / pages of the stage's share; each percent once.
    std::vector<int> want;
    for (size_t n = 0; n < count; ++n) {
      // With one stage, page 0 gives 100 / 200 = 0 and page 1 gives 1. With two, pages 0 to 2 give
      // 0 and page 3 gives 400 / 400 = 1. So 0 is reported too, and the lists have 101 and 51
      // entries.
      const int p = static_cast<int>((n + 1) * 100 / (count * static_cast<size_t>(stages)));
      if (want.empty() || want.back() != p) want.push_back(p);
    }
    ASSERT_EQ(g_progress.size(), want.size()) << stages;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(g_progress[i].second, want[i]) << stages << " " << i;
      EXPECT_EQ(g_progress[i].first, "");
    }
    EXPECT_EQ(g_progress.back().second, 100 / stages);
    EXPECT_EQ(reader.LineCount(), 197u);
  }
}

TEST(Scan65, StopFlagEndsTheScan) {
  volatile uint8_t stop = 1;
  // The flag pointer is shared by the whole library. The old one is kept so that the tests after
  // this one are not stopped as well.
  volatile uint8_t* before = tlx::StopFlagPointer();
  tlx::SetStopFlagPointer(&stop);
  LogCapture log;
  // The scan runs within the constructor, so the flag has to be set before this line and may be
  // taken back right after it.
  Read r(SmallTable());
  // Put back before the first check, because the flag is a local variable and the pointer must not
  // outlive it.
  tlx::SetStopFlagPointer(before);
  EXPECT_EQ(r.prepare, PREPARE_STOPPED);
  EXPECT_TRUE(log.Has("MDFParser_65::ExtractSystemTables returned [-1000]"));
  EXPECT_TRUE(r.reader.sysobj_list.empty());
}

TEST(Scan65, UnreadablePageEndsTheScanAndMarksTheCatalog) {
  const Bytes file = fixture65::File(SmallTable());
  TempFile f{std::vector<uint8_t>(file)};
  const int fd = ::open(f.path().c_str(), O_RDONLY);
  MDFParser_65 reader;
  // A file that is shorter than it was said to be: its pages cannot all be read.
  reader.Init(fd, static_cast<int64_t>(file.size()) + 64 * 2048, SV_65);
  LogCapture log;
  const int prepared = reader.Prepare(nullptr, 0, 1);
  ::close(fd);
  EXPECT_EQ(prepared, PREPARE_CATALOG_DAMAGED);
  EXPECT_TRUE(log.Has("Cannot read block header from source file. Block offset ="));
  EXPECT_TRUE(log.Has("MDFParser_65::ExtractSystemTables returned [-3]"));
  // The header of a page is read first. When that fails the scan ends, so the whole page is not
  // tried and its message must be absent.
  EXPECT_FALSE(log.Has("Cannot read block from source file"));
}

// ---- Type codes ------------------------------------------------------------------------

TEST(Types65, BothConversionTables) {
  // Pairs of the 6.5 storage type and the type code expected for it. 200 is no known code and
  // comes back unchanged.
  const int system[][2] = {{34, 34}, {35, 35}, {37, 165}, {39, 167}, {45, 173}, {47, 175}, {48, 48}, {50, 104},
                           {52, 52}, {55, 106}, {56, 56}, {58, 58}, {59, 59}, {60, 60}, {61, 61}, {62, 62},
                           {63, 108}, {80, 189}, {122, 122}, {200, 200}};
  for (const auto& p : system) EXPECT_EQ(Convert65SystemType(p[0]), p[1]) << p[0];
  // The same for user type numbers, a separate numbering: 2 is varchar here, while its storage
  // type is 39. 9 is not in the table and stays 9.
  const int user[][2] = {{1, 175}, {2, 167}, {3, 173}, {4, 165}, {5, 48}, {6, 52}, {7, 56}, {8, 62}, {10, 108},
                         {11, 60}, {12, 61}, {16, 104}, {19, 35}, {20, 34}, {21, 122}, {22, 58}, {23, 59},
                         {24, 106}, {80, 189}, {9, 9}};
  for (const auto& p : user) EXPECT_EQ(Convert65UserType(p[0]), p[1]) << p[0];
  // Nullable variants the user type does not name are settled by their length.
  EXPECT_EQ(Converted65Type(38, 13, 2), 52);
  // Type 110 is nullable money; 4 bytes make it smallmoney, 122. In the same way 111 with 4 bytes
  // is smalldatetime, 58.
  EXPECT_EQ(Converted65Type(110, 17, 4), 122);
  EXPECT_EQ(Converted65Type(111, 15, 4), 58);
  EXPECT_EQ(Converted65Type(39, 18, 30), 167);   // sysname
}

// ---- Hostile files ---------------------------------------------------------------------

TEST(Reader65Hostile, RandomPagesYieldNoCatalogAndNoCrash) {
  // A fixed seed makes each round repeatable, so a failing round number can be run again.
  std::mt19937 rng(65);
  for (int round = 0; round < 20; ++round) {
    Bytes b(2048 * 40);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    // Half the rounds keep headers that classify as catalog and data pages.
    if (round % 2) {
      // Pure noise is almost always dismissed by its header. These headers pair each object id
      // with its own minimum row length, so the random bytes behind them reach the extractors and
      // the row lister. Page 0 keeps its noise.
      for (size_t p = 1; p < 40; ++p) {
        fixture65::Put32(b, p * 2048, static_cast<uint32_t>(p));
        const int32_t objects[] = {1, 2, 3, 4, 6, 14, 15, kTable};
        const uint16_t mins[] = {64, 58, 24, 18, 14, 54, 24, 6};
        fixture65::Put32(b, p * 2048 + 12, static_cast<uint32_t>(objects[p % 8]));
        fixture65::Put16(b, p * 2048 + 30, mins[p % 8]);
        b[p * 2048 + 23] = 0;
      }
    }
    Read r(b);
    // A size taken from random bytes must not turn into a huge allocation.
    EXPECT_NE(r.alloc, AssemblyResult::kNoMemory) << round;
    std::vector<uint8_t> page;
    for (size_t line = 0; line < r.reader.LineCount(); ++line) {
      const std::vector<RecInfo> rows = r.Rows(line, page);
      for (const RecInfo& ri : rows)
        for (const Syscolumn& c : r.tables.columns) {
          const uint8_t* v = nullptr;
          uint32_t n = 0;
          // Checked before the pointer is formed, and before the cast that would turn a negative
          // length into a very large one.
          if (ri.offset < 0 || ri.offset >= 2048 || ri.length < 0) continue;
          // The result code is ignored, as each one is acceptable for noise. What counts is that a
          // returned pointer and length describe readable bytes.
          r.reader.GetFDataPtr(c, page.data(), page.data() + ri.offset, static_cast<uint32_t>(ri.length), v, n);
          if (v && n) {
            // Reads the last byte of the value; volatile keeps the compiler from dropping the
            // read, so a length reaching out of the memory can show itself.
            volatile uint8_t sink = v[n - 1];
            (void)sink;
          }
        }
    }
  }
}

TEST(Reader65Hostile, OnlyFilesWithA65CatalogPageAreTakenWhenForced) {
  // Writes the bytes to a file of their own and asks for a 6.5 catalog page, without running the
  // reader. The descriptor is closed before the answer is judged.
  auto check = [](const Bytes& b) {
    TempFile f{std::vector<uint8_t>(b)};
    const int fd = ::open(f.path().c_str(), O_RDONLY);
    const bool got = Has65CatalogPage(fd, static_cast<int64_t>(b.size()), 0);
    ::close(fd);
    return got;
  };
  EXPECT_TRUE(check(fixture65::File(SmallTable())));
  std::mt19937 rng(7);
  Bytes noise(2048 * 64);
  // The noise covers 64 whole pages, so it is the contents that fail and not a file too short to
  // hold a page.
  for (auto& x : noise) x = static_cast<uint8_t>(rng());
  EXPECT_FALSE(check(noise));
  // The blanks stretch the text over more than two pages, so there are page positions to look at.
  const std::string html = "<!DOCTYPE html><html><head><title>x</title></head><body>" + std::string(5000, ' ') + "</body></html>";
  EXPECT_FALSE(check(Bytes(html.begin(), html.end())));
  // A sysobjects header over a row that is no sysobjects row.
  std::vector<Page> pages = SmallTable();
  // Byte 32 is the first byte of the first row, its count of variable columns. With 0 the row has
  // no name, so a matching header alone does not get the file accepted.
  pages[0].bytes()[32] = 0;
  EXPECT_FALSE(check(fixture65::File(pages)));
}
