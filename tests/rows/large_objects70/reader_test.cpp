// The 7.0/2000 reader's own large-value path: its file set set up from the run's state
// (current file, folder of the primary file, the catalog's file list), values reached
// through GetFDataPtr and rendered whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "generate/FieldValueText.h"
#include "reader/MDFParser70.h"
#include "model/SystemTables.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace {

using fixture::Bytes;
using fixture::PageBuilder;

constexpr int32_t kTable = 2041058307;

struct TempFolder {
  std::string dir;
  std::vector<std::string> files;
  TempFolder() {
    char name[] = "/tmp/tlx_lob70r_XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
    dir = name;
  }
  ~TempFolder() {
    for (const auto& f : files) ::unlink(f.c_str());
    ::rmdir(dir.c_str());
  }
  std::string Write(const std::string& name, const std::vector<PageBuilder>& pages) {
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    for (const auto& p : pages)
      if (::write(fd, p.data(), 8192) != 8192) throw std::runtime_error("write");
    ::close(fd);
    files.push_back(path);
    return path;
  }
};

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed * 31 + i * 13 + (i >> 9));
  return b;
}

// A row of the table: an int, then the image column's 16-byte pointer.
Bytes RowWithPointer(const Bytes& pointer) {
  fixture::Record rec;
  rec.fixed = Bytes(4, 0);
  rec.columns = 2;
  rec.vars = {pointer};
  return rec.Build();
}

Syscolumn ImageColumn() {
  Syscolumn c;
  c.id = kTable;
  c.xtype = 34;
  c.colid = 2;
  c.null_bit = 2;
  c.place = ColumnPlace::Variable(0);
  c.typestat = 0;
  c.name = "Picture";
  return c;
}

TEST(Reader70LargeValues, ValuesAcrossTheSetBeforeAndAfterTheRunMovesOn) {
  TempFolder folder;
  // Primary (renamed on disk): a value whose second piece lies in the secondary file,
  // reached through a link node whose links name both files.
  const Bytes a = Pattern(6000, 1), b = Pattern(5000, 2), c = Pattern(300, 3);
  PageBuilder p0 = fixture::TextPage(kTable, 0), p1 = fixture::TextPage(kTable, 1);
  p0.Add(fixture::TextLargeRoot(0x87, {{11300, 1, 1, 0}}, 1));
  p1.Add(fixture::TextLinkNode(0x87, {{6000, 1, 1, 1}, {11000, 0, 3, 0}, {11300, 0, 1, 1}}));
  p1.Add(fixture::TextData(0x87, a));
  p0.Add(fixture::TextData(0x87, c));
  PageBuilder q0 = fixture::TextPage(kTable, 0);
  q0.Add(fixture::TextData(0x87, b));
  q0.Add(fixture::TextSmallRoot(0x90, fixture::Utf16("in the second file")));
  const std::string primary = folder.Write("renamed copy.mdf", {p0, p1});
  const std::string second = folder.Write("nw_data2.ndf", {q0});

  MDFParser_70 reader;
  reader.source_folder = folder.dir + "/";
  FilesInfo_70 f1, f2, f3;
  f1.fileid = 1;
  f1.filename = "d:\\SQL\\MSSQL\\data\\northwnd.mdf";
  f2.fileid = 2;
  f2.status = 0x8042;   // the log file is not part of the pages
  f2.filename = "d:\\SQL\\MSSQL\\data\\northwnd.ldf";
  f3.fileid = 3;
  f3.filename = "e:\\data\\nw_data2.ndf";
  reader.files_list = {f1, f2, f3};
  const int fd1 = ::open(primary.c_str(), O_RDONLY);
  ASSERT_GE(fd1, 0);
  reader.current_file_number = 1;
  reader.Init(fd1, 2 * 8192, SV_2000);

  const Syscolumn col = ImageColumn();
  const Bytes row = RowWithPointer(fixture::TextPointerBytes(0x87, 0, 1, 0));
  const uint8_t* v = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(reader.GetFDataPtr(col, nullptr, row.data(), static_cast<uint32_t>(row.size()), v, n), 0);
  Bytes whole = a;
  whole.insert(whole.end(), b.begin(), b.end());
  whole.insert(whole.end(), c.begin(), c.end());
  EXPECT_EQ(Bytes(v, v + n), whole);
  EXPECT_TRUE(reader.big_flag);
  EXPECT_EQ(reader.file_set.FileIds(), (std::vector<uint16_t>{1, 3}));

  // The image renders as every byte in hexadecimal.
  std::string text;
  std::u16string wide;
  ASSERT_EQ(RenderFieldText(reader, reader.version, col, nullptr, row.data(), static_cast<uint32_t>(row.size()), text, wide), 0);
  EXPECT_EQ(text.size(), 2 + 2 * whole.size());
  EXPECT_EQ(text.substr(0, 8), "0x" + std::string("1f2c39"));

  // The run closes the primary and goes on with the secondary file.
  ::close(fd1);
  const int fd3 = ::open(second.c_str(), O_RDONLY);
  ASSERT_GE(fd3, 0);
  reader.current_file_number = 3;
  reader.Init(fd3, 8192, SV_2000);
  ASSERT_EQ(reader.GetFDataPtr(col, nullptr, row.data(), static_cast<uint32_t>(row.size()), v, n), 0);
  EXPECT_EQ(Bytes(v, v + n), whole);
  Syscolumn notes = col;
  notes.xtype = 99;
  const Bytes row2 = RowWithPointer(fixture::TextPointerBytes(0x90, 0, 3, 1));
  ASSERT_EQ(reader.GetFDataPtr(notes, nullptr, row2.data(), static_cast<uint32_t>(row2.size()), v, n), 0);
  EXPECT_EQ(Bytes(v, v + n), fixture::Utf16("in the second file"));
  EXPECT_FALSE(reader.big_flag);
  ::close(fd3);
}

// The image a backup's file 3 was written into lies elsewhere under a name of its own:
// with its place known by id the value's piece there is read; without, it is out of reach.
TEST(Reader70LargeValues, PieceInAFileOfKnownPlace) {
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "known place" : "no known place");
    TempFolder folder, images;
    const Bytes a = Pattern(6000, 1), b = Pattern(5000, 2);
    PageBuilder p0 = fixture::TextPage(kTable, 0), p1 = fixture::TextPage(kTable, 1);
    p0.Add(fixture::TextLargeRoot(0x87, {{11000, 1, 1, 0}}, 1));
    p1.Add(fixture::TextLinkNode(0x87, {{6000, 1, 1, 1}, {11000, 0, 3, 0}}));
    p1.Add(fixture::TextData(0x87, a));
    PageBuilder q0 = fixture::TextPage(kTable, 0);
    q0.Add(fixture::TextData(0x87, b));
    const std::string primary = folder.Write("db.mdf", {p0, p1});
    const std::string image = images.Write("image_of_file_3.tmp", {q0});

    MDFParser_70 reader;
    reader.source_folder = folder.dir + "/";
    if (known) reader.file_paths = {{3, image}};
    FilesInfo_70 f1, f3;
    f1.fileid = 1;
    f1.filename = "d:\\data\\db.mdf";
    f3.fileid = 3;
    f3.filename = "d:\\data\\db_2.ndf";
    reader.files_list = {f1, f3};
    const int fd1 = ::open(primary.c_str(), O_RDONLY);
    ASSERT_GE(fd1, 0);
    reader.current_file_number = 1;
    reader.Init(fd1, 2 * 8192, SV_2000);
    const Syscolumn col = ImageColumn();
    const Bytes row = RowWithPointer(fixture::TextPointerBytes(0x87, 0, 1, 0));
    const uint8_t* v = nullptr;
    uint32_t n = 0;
    const int r = reader.GetFDataPtr(col, nullptr, row.data(), static_cast<uint32_t>(row.size()), v, n);
    Bytes whole = a;
    whole.insert(whole.end(), b.begin(), b.end());
    const bool read_whole = r == 0 && v != nullptr && Bytes(v, v + n) == whole;
    EXPECT_EQ(read_whole, known);
    ::close(fd1);
  }
}

// Text values keep every byte: tabs, line breaks, quotes and accented letters of the
// column's code page.
TEST(Reader70LargeValues, TextValueRendersEveryByte) {
  Syscolumn c;
  c.xtype = 35;
  c.colid = 1;
  c.null_bit = 1;
  c.place = ColumnPlace::Variable(0);
  c.code_page = 1252;
  c.name = "pr_info";
  std::string value = "This is sample text data for Binnet & Hardley, publisher 0877 in the pubs database.\tTab, CR LF\r\n";
  value += "caf\xe9 'quoted' end";
  std::string big;
  while (big.size() < 20000) big += value;
  std::string text;
  std::u16string wide;
  ASSERT_EQ(RenderLocatedValue(SV_2000, c, 0, reinterpret_cast<const uint8_t*>(big.data()),
                               static_cast<uint32_t>(big.size()), text, wide),
            0);
  std::string expect;
  for (char ch : big) {
    expect += ch;
    if (ch == '\'') expect += '\'';
  }
  if (!text.empty()) {
    EXPECT_EQ(text, "'" + expect + "'");
  } else {
    ASSERT_FALSE(wide.empty());
    ASSERT_EQ(wide.size(), expect.size() + 2);
    for (size_t i = 0; i < expect.size(); ++i)
      ASSERT_EQ(wide[i + 1], static_cast<char16_t>(static_cast<unsigned char>(expect[i]))) << i;
  }
}

}  // namespace
