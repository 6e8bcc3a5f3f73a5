/*
 * Builds a small SQL Server 2000 data file in memory, page by page, and can write it to disk. The
 * Demo functions hold the expected contents; CustomerRow and ProductRow turn them into records,
 * and BuildDemoDatabase places these on data pages next to the catalog pages that describe them.
 * The record layouts and the offsets in CatalogColumns have to agree, as do the object ids used in
 * the catalog and on the data pages. One customer is stored as deleted and one as damaged, and
 * both are kept out of DemoCustomers.
 */
#include "tools/demodb/DemoDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "tools/pagebuilder/PageBuilder.h"

namespace demodb {

namespace {

using fixture::Bytes;
using fixture::PageBuilder;
using fixture::Record;
using fixture::Rows70;

constexpr size_t kPage = 8192;
// These ids tie the file together: the same number appears in the object, column and index rows
// and on the data pages of a table.
constexpr int32_t kCustomers = 2001;
constexpr int32_t kProducts = 2002;
constexpr int32_t kPkCustomers = 2003;
constexpr int32_t kPkProducts = 2004;
constexpr int32_t kLatin1Collation = 0x3400d008;  // Latin1_General, code page 1252

// Column types of the catalog.
constexpr uint8_t kInt = 56, kSmallint = 52, kBit = 104, kFloat = 62, kMoney = 60, kDatetime = 61,
                  kDecimal = 106, kGuid = 36, kVarchar = 167, kNvarchar = 231, kVarbinary = 165;

// Fixed part of a Customers row: Id, Created, Balance.
constexpr uint16_t kCustomerFixEnd = 24;
// Fixed part of a Products row: ProductId, Price, InStock, Quantity, Weight, Code.
constexpr uint16_t kProductFixEnd = 44;

Bytes Utf16(const char16_t* s) {
  Bytes b;
  for (; *s; ++s) fixture::AddU16(b, static_cast<uint16_t>(*s));
  return b;
}

// Days from 1900-01-01 (the datetime epoch) to the civil date.
int32_t DaysSince1900(int y, int m, int d) {
  // Counts days with years that start in March, so a leap day falls at the end and needs no
  // special case. January and February therefore belong to the year before.
  auto days_from_civil = [](int64_t yy, int64_t mm, int64_t dd) {
    yy -= mm <= 2;
    const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    const int64_t yoe = yy - era * 400;
    const int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
  };
  // Subtracting the count for 1900-01-01 cancels the inner epoch: that date gives 0 and 2001-03-14
  // gives 36962.
  return static_cast<int32_t>(days_from_civil(y, m, d) - days_from_civil(1900, 1, 1));
}

// Stores the low half first, as the little-endian file format needs.
void PutU64(Bytes& b, size_t off, uint64_t v) {
  fixture::PutU32(b, off, static_cast<uint32_t>(v));
  fixture::PutU32(b, off + 4, static_cast<uint32_t>(v >> 32));
}

Record CustomerRow(const Customer& c) {
  Record r;
  r.status = 0x30;
  // The fixed part leaves out the 4-byte record header, so positions here are 4 lower than the
  // offsets in CatalogColumns: Created is at 4 here and at 8 there.
  r.fixed.assign(kCustomerFixEnd - 4, 0);
  fixture::PutU32(r.fixed, 0, static_cast<uint32_t>(c.id));
  // datetime: 1/300-second ticks of the day, then days since 1900.
  fixture::PutU32(r.fixed, 4, static_cast<uint32_t>((c.hour * 3600 + c.minute * 60 + c.second) * 300));
  // The day count takes the upper half of the 8-byte datetime, after the ticks; 09:30:00 is stored
  // as 34200 * 300 = 10260000 ticks.
  fixture::PutU32(r.fixed, 8, static_cast<uint32_t>(DaysSince1900(c.year, c.month, c.day)));
  // 125050 cents become 12505000, which reads as 1250.5000. A negative balance keeps its two's
  // complement bits through the cast.
  PutU64(r.fixed, 12, static_cast<uint64_t>(c.balance_cents * 100));  // money keeps 4 decimals
  r.columns = 5;
  r.null_bitmap = {static_cast<uint8_t>(c.city ? 0 : 0x04)};  // City is column 3
  // A missing city still takes an empty second entry. The guard is needed because strlen must not
  // be given a null pointer.
  r.vars = {Utf16(c.name), c.city ? Bytes(c.city, c.city + std::strlen(c.city)) : Bytes()};
  return r;
}

Bytes ProductCode(int32_t id) {
  Bytes g(16);
  // Gives each product a repeatable code: the bytes run 0x11, 0x22 up to 0xFF, start again at 0x11
  // for the last one, and are each XORed with the id. For id 1 the first byte is 0x10.
  for (int i = 0; i < 16; ++i) g[i] = static_cast<uint8_t>(0x11 * (i % 15 + 1) ^ id);
  return g;
}

Record ProductRow(const Product& p) {
  Record r;
  r.status = 0x30;
  r.fixed.assign(kProductFixEnd - 4, 0);
  fixture::PutU32(r.fixed, 0, static_cast<uint32_t>(p.id));
  // decimal(10,2): sign byte (1 = positive), then the scaled magnitude.
  r.fixed[4] = p.price_cents < 0 ? 0 : 1;
  // The sign is already in the byte before, so only the magnitude is stored: 1800 cents mean 18.00
  // at scale 2.
  PutU64(r.fixed, 5, static_cast<uint64_t>(p.price_cents < 0 ? -p.price_cents : p.price_cents));
  r.fixed[13] = p.in_stock ? 1 : 0;
  // Negative quantities keep their 16-bit pattern, so -3 is stored as 0xFFFD.
  fixture::PutU16(r.fixed, 14, static_cast<uint16_t>(p.quantity));
  uint64_t w;
  // Copies the bits of the double unchanged; a cast to an integer would cut 0.5 to 0.
  std::memcpy(&w, &p.weight, 8);
  PutU64(r.fixed, 16, w);
  const Bytes code = ProductCode(p.id);
  // The 16 bytes from position 24 end at 40, exactly the size of the fixed part.
  std::memcpy(r.fixed.data() + 24, code.data(), 16);
  r.columns = 8;
  // Every third product has no picture (column 8 NULL).
  const bool picture = p.id % 3 != 0;
  // Column 8 is bit 7 of the bitmap, hence 0x80. It is set together with an empty second variable
  // entry.
  r.null_bitmap = {static_cast<uint8_t>(picture ? 0 : 0x80)};
  Bytes pic;
  if (picture)
    for (int i = 0; i < 4; ++i) pic.push_back(static_cast<uint8_t>(0xA0 + p.id + i));
  r.vars = {Bytes(p.name, p.name + std::strlen(p.name)), pic};
  return r;
}

void PutPage(Bytes& file, size_t n, const PageBuilder& p) {
  // Grows the file with zeros when the page lies past its end, so pages may be put in any order.
  if (file.size() < (n + 1) * kPage) file.resize((n + 1) * kPage, 0);
  std::memcpy(file.data() + n * kPage, p.data(), kPage);
}

// min_len has to equal the end of the fixed part of the records added later, header included.
PageBuilder DataPage(int32_t object_id, uint16_t min_len) {
  PageBuilder p(0x0101);
  p.MinLen(min_len).ObjectId(object_id);
  return p;
}

// Describes both tables to a reader of the file. A positive xoffset is the byte offset within the
// record, and -1 and -2 name the first and second variable column. Changing a row writer means
// changing the matching line here: Price starts at 8 and takes 9 bytes, so InStock is at 17 and
// Quantity at 18.
std::vector<Record> CatalogColumns(const Rows70& rows) {
  const Bytes identity = fixture::IntIdentity(1, 1);
  auto col = [&](int32_t table, uint8_t xtype, uint8_t typestat, int16_t length, uint8_t prec, uint8_t scale,
                 int16_t colid, int16_t xoffset, int32_t collation, const char* name, bool ident = false,
                 uint8_t bitpos = 0) {
    Record r = rows.Syscolumn(table, xtype, typestat, xtype, length, prec, scale, colid, xoffset, ident ? 1 : 0,
                              collation, name, ident ? &identity : nullptr);
    r.fixed[16] = bitpos;
    return r;
  };
  return {
      col(kCustomers, kInt, 1, 4, 10, 0, 1, 4, 0, "CustomerId", true),
      col(kCustomers, kNvarchar, 1, 80, 40, 0, 2, -1, kLatin1Collation, "Name"),
      col(kCustomers, kVarchar, 0, 30, 30, 0, 3, -2, kLatin1Collation, "City"),
      col(kCustomers, kDatetime, 0, 8, 23, 3, 4, 8, 0, "Created"),
      col(kCustomers, kMoney, 0, 8, 19, 4, 5, 16, 0, "Balance"),
      col(kProducts, kInt, 1, 4, 10, 0, 1, 4, 0, "ProductId"),
      col(kProducts, kVarchar, 1, 40, 40, 0, 2, -1, kLatin1Collation, "Name"),
      col(kProducts, kDecimal, 0, 9, 10, 2, 3, 8, 0, "Price"),
      col(kProducts, kBit, 0, 1, 1, 0, 4, 17, 0, "InStock"),
      col(kProducts, kSmallint, 0, 2, 5, 0, 5, 18, 0, "Quantity"),
      col(kProducts, kFloat, 0, 8, 53, 0, 6, 20, 0, "Weight"),
      col(kProducts, kGuid, 0, 16, 0, 0, 7, 28, 0, "Code"),
      col(kProducts, kVarbinary, 0, 16, 16, 0, 8, -2, 0, "Picture"),
  };
}

}  // namespace

// The position in this list decides the page: the first six customers go to page 14 and the rest
// to page 15. The rows include a null city, negative and zero balances, quotes and non-ASCII
// names, with the city bytes in code page 1252.
const std::vector<Customer>& DemoCustomers() {
  static const std::vector<Customer> rows = {
      {1, u"Alfreds Futterkiste", "Berlin", 2001, 3, 14, 9, 30, 0, 125050},
      {2, u"Ana Trujillo Emparedados", "M\xe9xico D.F.", 2001, 4, 2, 11, 5, 30, 0},
      {3, u"Antonio Moreno Taquer\u00eda", "M\xe9xico D.F.", 2001, 5, 21, 16, 45, 10, -4210},
      {4, u"Around the Horn", "London", 2002, 1, 8, 8, 0, 0, 99999},
      {5, u"Berglunds snabbk\u00f6p", "Lule\xe5", 2002, 2, 28, 23, 59, 59, 730000},
      {6, u"O'Brien & Sons", nullptr, 2002, 6, 30, 12, 0, 0, 1500},
      {7, u"Blondel p\u00e8re et fils", "Strasbourg", 2003, 7, 4, 7, 15, 0, 250075},
      {8, u"B\u00f3lido Comidas preparadas", "Madrid", 2003, 9, 19, 18, 20, 0, 3100},
      {9, u"Bon app'", "Marseille", 2004, 10, 10, 10, 10, 10, 45600},
      {10, u"Bottom-Dollar Markets", "Tsawassen", 2004, 12, 31, 23, 0, 0, -100},
      {11, u"\u0391\u03b8\u03ae\u03bd\u03b1 Traders", "Athens", 2005, 1, 1, 0, 0, 0, 880000},
      {12, u"Cactus Comidas para llevar", "Buenos Aires", 2005, 8, 16, 14, 30, 0, 12345},
  };
  return rows;
}

// Id 13 does not occur in DemoCustomers, so a test can tell whether this row was recovered.
const Customer& DemoDeletedCustomer() {
  static const Customer c = {13, u"Erased Trading Company", "Oslo", 2003, 3, 3, 3, 3, 3, 31400};
  return c;
}

// The values as they were before the record is spoiled in BuildDemoDatabase.
const Customer& DemoDamagedCustomer() {
  static const Customer c = {14, u"Damaged Goods Ltd", "Dublin", 2005, 5, 5, 5, 5, 5, 50500};
  return c;
}

// Includes cases at the edges: a negative quantity, the largest smallint 32767, zero stock and a
// price of 999999.99.
const std::vector<Product>& DemoProducts() {
  static const std::vector<Product> rows = {
      {1, "Chai", 1800, true, 39, 0.5},
      {2, "Chang", 1900, true, 17, 0.75},
      {3, "Aniseed Syrup", 1000, false, 0, 1.25},
      {4, "Chef Anton's Cajun Seasoning", 2200, true, 53, 0.2},
      {5, "Grandma's Boysenberry Spread", 2500, true, 120, 0.34},
      {6, "Uncle Bob's Organic Dried Pears", 3000, true, 15, 1.5},
      {7, "Northwoods Cranberry Sauce", 4000, false, 6, 0.9},
      {8, "Mishi Kobe Niku", 9700, false, 29, 2.0},
      {9, "Ikura", 3100, true, 31, 0.125},
      {10, "Queso Cabrales", 2100, true, 22, 1.0},
      {11, "Tofu", 2325, true, -3, 0.35},
      {12, "Genen Shouyu", 99999999, true, 32767, 12.5},
  };
  return rows;
}

std::vector<uint8_t> BuildDemoDatabase() {
  Rows70 rows;
  rows.is2000 = true;
  // 24 pages make 196608 bytes; pages that nothing is put on stay zero.
  Bytes f(24 * kPage, 0);
  // Page 0: file header of a 7.0-or-later file with the 2000 page flags; page 9: the
  // boot page with database version 539 (SQL Server 2000). No torn-page bits anywhere.
  fixture::PutU32(f, 0, 0x0F01);
  fixture::PutU32(f, 4, 0x0108);
  fixture::PutU16(f, 9 * kPage, 0x0D01);
  fixture::PutU16(f, 9 * kPage + 100, 539);

  PutPage(f, 10, fixture::CatalogPage(42, {rows.Sysobject(kCustomers, "U ", 0, 0, "Customers"),
                                           rows.Sysobject(kProducts, "U ", 0, 0, "Products"),
                                           rows.Sysobject(kPkCustomers, "PK", 0, kCustomers, "PK_Customers"),
                                           rows.Sysobject(kPkProducts, "PK", 0, kProducts, "PK_Products")}));
  PutPage(f, 11, fixture::CatalogPage(rows.ColumnsMinLen(), CatalogColumns(rows), 3));
  PutPage(f, 12, fixture::CatalogPage(82, {rows.Sysindex(kCustomers, 0x800, 1, {{kInt, 1, 4, 1}}, "PK_Customers"),
                                           rows.Sysindex(kProducts, 0x800, 1, {{kInt, 1, 4, 1}}, "PK_Products")},
                                      2));
  PutPage(f, 13, fixture::CatalogPage(rows.TypesMinLen(),
                                      {rows.Systype(kBit, 0, kBit, 1, "bit"),
                                       rows.Systype(kDatetime, 0, kDatetime, 8, "datetime"),
                                       rows.Systype(kDecimal, 0, kDecimal, 17, "decimal"),
                                       rows.Systype(kFloat, 0, kFloat, 8, "float"),
                                       rows.Systype(kInt, 0, kInt, 4, "int"),
                                       rows.Systype(kMoney, 0, kMoney, 8, "money"),
                                       rows.Systype(kNvarchar, 0, kNvarchar, 8000, "nvarchar"),
                                       rows.Systype(kSmallint, 0, kSmallint, 2, "smallint"),
                                       rows.Systype(kGuid, 0, kGuid, 16, "uniqueidentifier"),
                                       rows.Systype(kVarbinary, 0, kVarbinary, 8000, "varbinary"),
                                       rows.Systype(kVarchar, 0, kVarchar, 8000, "varchar")},
                                      4));

  const auto& customers = DemoCustomers();
  // First Customers page: rows 1-6; the deleted row still lies after row 3, its slot zeroed.
  PageBuilder c1 = DataPage(kCustomers, kCustomerFixEnd);
  for (size_t i = 0; i < 3; ++i) c1.Add(CustomerRow(customers[i]));
  c1.Add(CustomerRow(DemoDeletedCustomer()));
  // The deleted row was the fourth one added, so its slot is number 3. Clearing only the slot
  // leaves the record bytes in the page for recovery to find.
  c1.Slot(3, 0);
  for (size_t i = 3; i < 6; ++i) c1.Add(CustomerRow(customers[i]));
  PutPage(f, 14, c1);

  // Second Customers page: rows 7-12 and a row whose first variable column claims to
  // end far past the record (its bytes were overwritten).
  PageBuilder c2 = DataPage(kCustomers, kCustomerFixEnd);
  for (size_t i = 6; i < customers.size(); ++i) c2.Add(CustomerRow(customers[i]));
  Bytes damaged = CustomerRow(DemoDamagedCustomer()).Build();
  // Comes to 24 + 2 + 1 + 2 = 29, where the end offsets of the variable columns begin. The bitmap
  // takes one byte because the table has five columns.
  const size_t var_array = kCustomerFixEnd + 2 + 1 + 2;  // column count, bitmap, var count
  // The record is built whole first and then changed, so only this end offset is wrong and the
  // fixed columns stay readable.
  fixture::PutU16(damaged, var_array, static_cast<uint16_t>(damaged.size() + 300));
  c2.Add(damaged);
  PutPage(f, 15, c2);

  PageBuilder p1 = DataPage(kProducts, kProductFixEnd);
  for (const Product& p : DemoProducts()) p1.Add(ProductRow(p));
  PutPage(f, 16, p1);
  return f;
}

// Replaces an existing file. When a write fails it returns false and leaves the part written so
// far on disk.
bool WriteDemoDatabase(const std::string& path) {
  const Bytes f = BuildDemoDatabase();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < f.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done until the whole image
    // is out.
    const ssize_t w = ::write(fd, f.data() + done, f.size() - done);
    if (w <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<size_t>(w);
  }
  // The result of close counts too, since some file systems report a failed write only then.
  return ::close(fd) == 0;
}

}  // namespace demodb
