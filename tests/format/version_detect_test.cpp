// Where page 0 lies and which server wrote a file: composed files for each rule, and
#include "platform/Platform.h"
// every data file and backup of the corpus as its manifest describes it.

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "format/PageFormat.h"
#include "model/SystemTables.h"
#include "format/VersionDetect.h"
#include "tools/pagebuilder/PageBuilder.h"
#include "tools/pagebuilder/PageBuilder65.h"

using fixture::Bytes;
using fixture::PutU16;
using fixture::PutU32;
using fixture::TempFile;

namespace {

struct Detected {
  int32_t plus_size = -1;
  int version = -99;
  DetectFailure failure = DetectFailure::kNone;
  uint8_t header[8] = {};
};

Detected Detect(const std::string& path) {
  Detected d;
  const int fd = plat::OpenFile(path, plat::kOpenRead);
  if (fd < 0) return d;
  plat::FileStat st;
  plat::StatOpenFile(fd, st);
  if (plat::ReadFullAt(fd, d.header, 8, 0) == 8) {
    DetectPlusSize(fd, d.header, d.plus_size);
    const VersionDetection v = DetectServerVersion(fd, st.size, d.header, d.plus_size);
    d.version = v.version;
    d.failure = v.failure;
  }
  plat::CloseFile(fd);
  return d;
}

Bytes FileWithHeader(size_t size, uint32_t d0, uint32_t d1) {
  Bytes b(size, 0);
  PutU32(b, 0, d0);
  PutU32(b, 4, d1);
  return b;
}

// A file of 10 pages whose page 9 is a boot page with the given database version.
Bytes FileWithBootPage(uint32_t flags, int dbver, uint16_t boot_w0 = kPageBoot) {
  Bytes b = FileWithHeader(10 * 8192, 0x0F01, flags);
  PutU16(b, 9 * 8192, boot_w0);
  PutU16(b, 9 * 8192 + 100, static_cast<uint16_t>(dbver));
  return b;
}

}  // namespace

TEST(VersionDetectTest, HeaderRuleOnTwoPageFiles) {
  struct Case {
    uint32_t d0, d1;
    int version;
  } cases[] = {
      {0x0F01, 0x0108, SV_2000},
      {0x0F01, 0x0000, SV_70},
      {0x0000, 0x0007, SV_65},
      {0x0F02, 0x0108, SV_UNKNOWN},
      {0x0F01, 0x0109, SV_UNKNOWN},
  };
  for (const Case& c : cases) {
    TempFile f(FileWithHeader(16384, c.d0, c.d1));
    const Detected d = Detect(f.path());
    EXPECT_EQ(d.plus_size, 0);
    EXPECT_EQ(d.version, c.version) << std::hex << c.d0 << " " << c.d1;
  }
}

TEST(VersionDetectTest, HeaderRuleAloneDoesNotKnow661) {
  uint8_t h[8] = {0x01, 0x0F, 0, 0, 0x08, 0x02, 0, 0};
  EXPECT_TRUE(HeaderRuleNeedsBoot(h));
  EXPECT_EQ(HeaderRuleVersion(h, 661), SV_UNKNOWN);
  EXPECT_EQ(HeaderRuleVersion(h, 611), SV_2005);
  EXPECT_EQ(HeaderRuleVersion(h, 612), SV_2005);
  EXPECT_EQ(HeaderRuleVersion(h, 654), SV_2008);
  EXPECT_EQ(HeaderRuleVersion(h, 655), SV_2008);
  EXPECT_EQ(HeaderRuleVersion(h, 539), SV_UNKNOWN);
  uint8_t h2[8] = {0x01, 0x0F, 0, 0, 0x00, 0x02, 0, 0};
  EXPECT_EQ(HeaderRuleVersion(h2, 655), SV_2008);
}

TEST(VersionDetectTest, BootPageDatabaseVersionDecides) {
  struct Case {
    int dbver;
    int version;
  } cases[] = {{515, SV_70},   {539, SV_2000}, {590, SV_2005}, {607, SV_2005}, {611, SV_2005},
               {612, SV_2005}, {654, SV_2008}, {655, SV_2008}, {661, SV_2008}, {706, SV_2008},
               {852, SV_2008}, {957, SV_2008}, {613, SV_UNKNOWN}, {656, SV_UNKNOWN}, {0, SV_UNKNOWN}};
  for (const Case& c : cases) EXPECT_EQ(VersionFromDatabaseVersion(c.dbver), c.version) << c.dbver;

  // A database created on 2000 and attached to 2005 keeps the 2000 flags on page 0.
  TempFile attached(FileWithBootPage(0x0108, 611));
  EXPECT_EQ(Detect(attached.path()).version, SV_2005);
  // 2008 R2 and later go to the 2008 reader.
  TempFile r2(FileWithBootPage(0x0208, 661));
  EXPECT_EQ(Detect(r2.path()).version, SV_2008);
  // The 7.0 database upgraded to 2000 reads as 2000 whatever page 0 says.
  TempFile upgraded(FileWithBootPage(0x0000, 539));
  EXPECT_EQ(Detect(upgraded.path()).version, SV_2000);
}

TEST(VersionDetectTest, WithoutABootPageHeaderTheHeaderRuleApplies) {
  // Page 9 does not start as a boot page: its number is not trusted, and the header
  // rule reads 661, which it does not know.
  TempFile f(FileWithBootPage(0x0208, 661, 0x0101));
  EXPECT_EQ(Detect(f.path()).version, SV_UNKNOWN);
  TempFile g(FileWithBootPage(0x0108, 700, 0x0101));
  EXPECT_EQ(Detect(g.path()).version, SV_2000);
  // An unknown number on a real boot page leaves the decision to the header rule.
  TempFile h(FileWithBootPage(0x0108, 613));
  EXPECT_EQ(Detect(h.path()).version, SV_2000);
}

TEST(VersionDetectTest, HeaderRuleWithUnreadableBootPageIsAReadError) {
  TempFile f(FileWithHeader(16384, 0x0F01, 0x0208));
  const Detected d = Detect(f.path());
  EXPECT_EQ(d.failure, DetectFailure::kBootPageUnreadable);
  EXPECT_EQ(d.version, SV_UNKNOWN);
  // A file no rule recognises is no failure of the detection.
  TempFile g(FileWithHeader(16384, 0x0F02, 0x0108));
  EXPECT_EQ(Detect(g.path()).failure, DetectFailure::kNone);
  // The vote over page headers that meets a page it cannot read has no answer.
  const int fd = plat::OpenFile(g.path(), plat::kOpenRead);
  ASSERT_GE(fd, 0);
  const VersionDetection cut = ScanRuleVersion(fd, 10 * 8192, 0);
  const VersionDetection whole = ScanRuleVersion(fd, 16384, 0);
  plat::CloseFile(fd);
  EXPECT_EQ(cut.failure, DetectFailure::kPageHeadersUnreadable);
  EXPECT_EQ(cut.version, SV_UNKNOWN);
  EXPECT_TRUE(whole.ok());
  EXPECT_EQ(whole.version, SV_UNKNOWN);
}

// The boot page's database version, or why there is none: a version of 0 is a value a
// damaged boot page can hold, never the sign of a failure.
TEST(VersionDetectTest, BootVersionReadNamesItsFailure) {
  struct Case {
    const char* what;
    Bytes file;
    DetectFailure failure;
    uint16_t value;
  };
  Bytes cut = FileWithBootPage(0x0108, 539);
  cut.resize(9 * 8192 + 101);   // one byte short of the version field
  const Case cases[] = {
      {"a boot page", FileWithBootPage(0x0108, 539), DetectFailure::kNone, 539},
      {"a boot page holding 0", FileWithBootPage(0x0108, 0), DetectFailure::kNone, 0},
      {"page 9 of another type", FileWithBootPage(0x0108, 539, 0x0101), DetectFailure::kNotBootPage, 0},
      {"a file that ends inside page 9", cut, DetectFailure::kFileTooShort, 0},
      {"a file of two pages", FileWithHeader(16384, 0x0F01, 0x0108), DetectFailure::kFileTooShort, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.file);
    const int fd = plat::OpenFile(f.path(), plat::kOpenRead);
    ASSERT_GE(fd, 0);
    const BootVersionRead r = ReadBootDatabaseVersion(fd, static_cast<int64_t>(c.file.size()), 0);
    plat::CloseFile(fd);
    EXPECT_EQ(r.failure, c.failure) << DetectFailureName(r.failure);
    EXPECT_EQ(r.ok(), c.failure == DetectFailure::kNone);
    if (r.ok()) {
      EXPECT_EQ(r.value, c.value);
    }
  }
  // The file is shorter than the size the caller believes: the read itself fails.
  TempFile small(FileWithHeader(16384, 0x0F01, 0x0108));
  const int fd = plat::OpenFile(small.path(), plat::kOpenRead);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadBootDatabaseVersion(fd, 10 * 8192, 0).failure, DetectFailure::kReadFailed);
  plat::CloseFile(fd);
}

TEST(VersionDetectTest, FailureNames) {
  const std::pair<DetectFailure, const char*> names[] = {
      {DetectFailure::kNone, "none"},
      {DetectFailure::kFileTooShort, "file too short"},
      {DetectFailure::kReadFailed, "read failed"},
      {DetectFailure::kNotBootPage, "not a boot page"},
      {DetectFailure::kBootPageUnreadable, "boot page unreadable"},
      {DetectFailure::kPageHeadersUnreadable, "page headers unreadable"},
  };
  for (const auto& [failure, name] : names) EXPECT_STREQ(DetectFailureName(failure), name);
}

TEST(VersionDetectTest, PrefixedFilesFindPageZero) {
  // "MSSQL" prefix: page 0 at 2130.
  Bytes a(2130 + 16384, 0);
  std::memcpy(a.data(), "MSSQL", 5);
  PutU32(a, 2130, 0x0F01);
  PutU32(a, 2134, 0x0108);
  TempFile fa(a);
  Detected da = Detect(fa.path());
  EXPECT_EQ(da.plus_size, 2130);
  EXPECT_EQ(da.version, SV_2000);

  // ... and when the 8 bytes there are 00 08 00 00 01 00 00 00, page 0 is at 8192.
  Bytes b(8192 + 16384, 0);
  std::memcpy(b.data(), "MSSQL", 5);
  PutU32(b, 2130, 2048);
  PutU32(b, 2134, 1);
  PutU32(b, 8192, 0x0F01);
  PutU32(b, 8196, 0x0000);
  TempFile fb(b);
  Detected db = Detect(fb.path());
  EXPECT_EQ(db.plus_size, 8192);
  EXPECT_EQ(db.header[0], 0x01);
  EXPECT_EQ(db.header[1], 0x0F);
  EXPECT_EQ(db.version, SV_70);

  // The boot page is looked up behind the prefix too.
  Bytes c(8192, 0);
  PutU32(c, 0, 2048);
  PutU32(c, 4, 1);
  Bytes body = FileWithBootPage(0x0108, 655);
  c.insert(c.end(), body.begin(), body.end());
  TempFile fc(c);
  Detected dc = Detect(fc.path());
  EXPECT_EQ(dc.plus_size, 8192);
  EXPECT_EQ(dc.version, SV_2008);
}

TEST(VersionDetectTest, ShortPrefixedFileLeavesPlusSizeSet) {
  Bytes a(2132, 0);
  std::memcpy(a.data(), "MSSQL", 5);
  TempFile f(a);
  Detected d = Detect(f.path());
  EXPECT_EQ(d.plus_size, 2130);
}

TEST(VersionDetectTest, PageScanningRuleVotes) {
  // No header rule matches; pages with object id 3 and catalog flags vote by their
  // minimum record length.
  auto file_with_votes = [](std::vector<uint16_t> min_lens, uint16_t flags) {
    Bytes b(8192 * (min_lens.size() + 1), 0);
    PutU32(b, 0, 0x0F01);
    PutU32(b, 4, 0x0999);
    for (size_t i = 0; i < min_lens.size(); ++i) {
      const size_t at = 8192 * (i + 1);
      PutU16(b, at, 0x0101);
      PutU16(b, at + 4, flags);
      PutU16(b, at + 14, min_lens[i]);
      PutU32(b, at + 24, 3);
    }
    return b;
  };
  TempFile k2000(file_with_votes({46, 46}, 0x0002));
  EXPECT_EQ(Detect(k2000.path()).version, SV_2000);
  TempFile k70(file_with_votes({38}, 0x0002));
  EXPECT_EQ(Detect(k70.path()).version, SV_70);
  TempFile k2008(file_with_votes({46}, 0x0202));
  EXPECT_EQ(Detect(k2008.path()).version, SV_2008);
  TempFile conflict(file_with_votes({46, 38}, 0x0002));
  EXPECT_EQ(Detect(conflict.path()).version, SV_UNKNOWN);
  // A backup stops the scan without a vote.
  Bytes tape = file_with_votes({46}, 0x0002);
  std::memcpy(tape.data(), "TAPE", 4);
  TempFile t(tape);
  EXPECT_EQ(Detect(t.path()).version, SV_UNKNOWN);
}

// ---- the corpus --------------------------------------------------------------------------

namespace {

struct ManifestRow {
  std::string file, kind, version;
};

std::vector<ManifestRow> ReadManifest() {
  std::vector<ManifestRow> rows;
  std::ifstream f(std::string(TLX_CORPUS_DIR) + "/MANIFEST.tsv");
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    if (cols.size() >= 8) rows.push_back({cols[0], cols[6], cols[7]});
  }
  return rows;
}

int ExpectedReader(const std::string& manifest_version) {
  if (manifest_version.rfind("2000", 0) == 0) return SV_2000;
  if (manifest_version.rfind("2005", 0) == 0) return SV_2005;
  // Every server after 2008 is read by the 2008 reader.
  for (const char* later : {"2008", "2012", "2014", "2016", "2017", "2019", "2022"})
    if (manifest_version.rfind(later, 0) == 0) return SV_2008;
  // Not a database at all (a web page saved under a data file's name).
  if (manifest_version.rfind("none", 0) == 0) return SV_UNKNOWN;
  return -1;
}

}  // namespace

TEST(VersionDetectCorpusTest, EveryDataFileIsDetectedAsItsManifestSays) {
  const auto rows = ReadManifest();
  ASSERT_GE(rows.size(), 30u);
  int data_files = 0;
  for (const auto& r : rows) {
    if (r.kind != "mdf") continue;
    ++data_files;
    const Detected d = Detect(std::string(TLX_CORPUS_DIR) + "/files/" + r.file);
    EXPECT_EQ(d.plus_size, 0) << r.file;
    EXPECT_EQ(d.version, ExpectedReader(r.version)) << r.file << " (" << r.version << ")";
  }
  EXPECT_GE(data_files, 20);
}

TEST(VersionDetectCorpusTest, BackupsAreNotTakenForDataFiles) {
  for (const auto& r : ReadManifest()) {
    if (r.kind != "bak") continue;
    const Detected d = Detect(std::string(TLX_CORPUS_DIR) + "/files/" + r.file);
    EXPECT_EQ(d.version, SV_UNKNOWN) << r.file;
  }
}

// A 6.5 file is known by its first words; with its first page destroyed the vote over
// the page headers (a sysobjects page at its own page number) still says 6.5.
TEST(VersionDetect65, FirstPageZeroedStillVotes65) {
  fixture65::Page objects(1, fixture65::kSysobjectsId, fixture65::kSysobjectsMin);
  objects.Add(fixture65::Sysobject(4001, "U ", "T"));
  fixture65::Page columns(2, fixture65::kSyscolumnsId, fixture65::kSyscolumnsMin);
  fixture65::ColumnSpec c;
  c.table_id = 4001;
  c.colid = 1;
  c.type = 56;
  c.usertype = 7;
  c.length = 4;
  c.offset = 2;
  c.name = "Id";
  columns.Add(fixture65::Syscolumn(c));
  fixture65::Page data(3, 4001, 6);
  Bytes file = fixture65::File({objects, columns, data});
  {
    TempFile f(file);
    const Detected d = Detect(f.path());
    EXPECT_EQ(d.plus_size, 0);
    EXPECT_EQ(d.version, SV_65);
  }
  std::fill(file.begin(), file.begin() + 2048, 0);
  {
    TempFile f(file);
    EXPECT_EQ(Detect(f.path()).version, SV_65);
  }
  // A sysobjects page away from its own place votes for nothing.
  fixture65::Put32(file, 2048, 9);
  {
    TempFile f(file);
    EXPECT_EQ(Detect(f.path()).version, SV_UNKNOWN);
  }
}
