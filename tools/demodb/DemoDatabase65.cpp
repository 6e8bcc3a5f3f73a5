/*
 * Composes a small SQL Server 6.5 data file in memory from fixed sample rows and writes it out.
 * The Put helpers lay values into byte buffers, the row functions turn those into finished rows,
 * and BuildDemoDatabase65 puts the rows on pages next to the catalog rows that describe them.
 * Catalog and data are written separately, so a column's offset, length and type must agree with
 * the row function of its table. Page numbers follow the order in which pages are appended, and
 * the text pointers inside rows rely on them.
 */
#include "tools/demodb/DemoDatabase65.h"
#include "platform/Platform.h"


#include <cstring>

#include "tools/pagebuilder/PageBuilder65.h"

namespace demodb65 {

namespace {

using fixture65::Bytes;
using fixture65::ColumnSpec;
using fixture65::Page;
using fixture65::Put16;
using fixture65::Put32;
using fixture65::Row;
using fixture65::Text;

// These ids tie the catalog together: a table's id recurs in its columns, indexes and constraints
// and as the owner of its data page, so a new object needs an id of its own.
constexpr int32_t kAuthors = 16003, kBooks = 32005, kReviews = 48007, kView = 64009, kProc = 80011,
                  kPkAuthors = 96013, kPkBooks = 112015, kFkBooks = 128017, kCheck = 144019, kDefault = 160021;
constexpr uint16_t kShortName = 101;   // user type: varchar(20) NULL

// Stored page numbers (= place in the file).
constexpr uint32_t kPgObjects = 1, kPgIndexes = 2, kPgColumns1 = 3, kPgColumns2 = 4, kPgTypes = 5,
                   kPgComments = 6, kPgRefs = 7, kPgConstraints = 8, kPgAuthors = 9, kPgBooks = 10,
                   kPgReviews = 11, kPgText = 12;

// Counts in years that begin in March, so a leap day falls at the end of a year and needs no
// special case. Dates before 1900 come out negative: 1899-12-31 gives -1, while 1950-03-01 gives
// 18321.
int32_t DaysSince1900(int y, int m, int d) {
  auto civil = [](int64_t yy, int64_t mm, int64_t dd) {
    yy -= mm <= 2;
    // Integer division rounds toward zero, so negative years are shifted by 399 first; that keeps
    // yoe within 0 to 399.
    const int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    const int64_t yoe = yy - era * 400;
    // March is month 0 here and February month 11. The fraction yields the days before the month,
    // for example (153 * 1 + 2) / 5 = 31 for April.
    const int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    // The 719468 puts day 0 at 1970-01-01 and cancels out in the subtraction below.
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  };
  return static_cast<int32_t>(civil(y, m, d) - civil(1900, 1, 1));
}

// 6.5 datetime: days, then 1/300-second ticks.
Bytes Datetime(int y, int mo, int d, int h, int mi, int s, int ms) {
  Bytes b(8, 0);
  Put32(b, 0, static_cast<uint32_t>(DaysSince1900(y, mo, d)));
  // 10:15:30.500 is 36930 seconds, so 36930 * 300 + 150 = 11079150 ticks. Milliseconds are rounded
  // down to a tick: 6 ms becomes 1.
  Put32(b, 4, static_cast<uint32_t>((h * 3600 + mi * 60 + s) * 300 + ms * 3 / 10));
  return b;
}

// 6.5 money: the high half of the scaled value first.
void PutMoney(Bytes& b, size_t off, int64_t ten_thousandths) {
  // The cast keeps the two's complement bits, so a negative amount needs no sign handling: -250000
  // (-25.00) is stored as 0xFFFFFFFF, then 0xFFFC2F70.
  const uint64_t v = static_cast<uint64_t>(ten_thousandths);
  Put32(b, off, static_cast<uint32_t>(v >> 32));
  Put32(b, off + 4, static_cast<uint32_t>(v));
}

// Decimal storage: sign byte (1 positive, 0 negative), magnitude little-endian.
void PutDecimal(Bytes& b, size_t off, size_t size, int64_t scaled) {
  b[off] = scaled < 0 ? 0 : 1;
  uint64_t m = static_cast<uint64_t>(scaled < 0 ? -scaled : scaled);
  // `size` counts the sign byte, which leaves size - 1 bytes for the magnitude; higher bytes would
  // be dropped. With size 5, 1234567 (0x12D687) becomes 01 87 D6 12 00.
  for (size_t i = 1; i < size; ++i, m >>= 8) b[off + i] = static_cast<uint8_t>(m);
}

// Copies the bit pattern instead of converting the number. The low half goes first here, the
// reverse of PutMoney.
void PutDouble(Bytes& b, size_t off, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  Put32(b, off, static_cast<uint32_t>(u));
  Put32(b, off + 4, static_cast<uint32_t>(u >> 32));
}

void PutFloat(Bytes& b, size_t off, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  Put32(b, off, u);
}

// Builds the 16-byte value a row holds in place of its text or image: the first text page, then
// zeros.
Bytes Pointer(uint32_t page) {
  Bytes p(16, 0);
  Put32(p, 0, page);
  return p;
}

// Appends whole pieces until the length is reached, then cuts the surplus: 2500 characters from a
// 15-character piece take 167 copies, less 5 characters. The piece must not be empty, or the loop
// would not end.
Bytes Repeat(const std::string& piece, size_t length) {
  std::string s;
  while (s.size() < length) s += piece;
  s.resize(length);
  return Text(s);
}

// `offset` says where the value lies: a positive number is its byte position in the fixed part of
// the row, a negative one its place among the variable columns, -1 being the first.
ColumnSpec Col(int32_t table, uint8_t colid, const char* name, uint8_t type, uint16_t usertype, uint8_t length,
               int16_t offset, bool nullable) {
  ColumnSpec c;
  c.table_id = table;
  c.colid = colid;
  c.name = name;
  c.type = type;
  c.usertype = usertype;
  c.length = length;
  c.offset = offset;
  c.status = nullable ? 0x08 : 0;
  return c;
}

// Authors: AuthorId int identity (2), Rating tinyint (6); Name varchar(40), Born
// datetime NULL, Bio text NULL.
Bytes AuthorRow(int32_t id, uint8_t rating, const std::string& name, const Bytes* born, uint32_t bio_page) {
  // The first two bytes of the fixed part stay zero, which is why the column offsets start at 2.
  Row r;
  r.fixed.assign(7, 0);
  Put32(r.fixed, 2, static_cast<uint32_t>(id));
  r.fixed[6] = rating;
  r.vars.push_back(Text(name));
  // Variable columns are found by position, so a NULL Born still needs an empty entry when a Bio
  // follows. Without a Bio it is left out, and a row with neither ends after Name.
  if (born || bio_page) r.vars.push_back(born ? *born : Bytes());
  if (bio_page) r.vars.push_back(Pointer(bio_page));
  return r.Build();
}

// One Books row in plain values; BookRow turns it into bytes. Money is in ten-thousandths, so a
// price of 129900 means 12.99.
struct Book {
  int16_t id;
  int32_t author;
  int64_t price;      // ten-thousandths
  int32_t discount;   // ten-thousandths
  double weight;
  float ratio;
  int days, minutes;  // smalldatetime
  bool in_print;
  // Must point to at least six characters, since BookRow copies six without looking for the end.
  const char* code;   // char(6)
  uint32_t isbn;      // binary(4), stored big end first
  int64_t amount;     // decimal(9,2) scaled
  int32_t pages;      // numeric(5,0)
  std::string title;
  std::string summary;   // empty: NULL
  Bytes cover;           // empty: NULL
  uint32_t picture;      // text page, 0: NULL
  // A separate flag, because 0 and negative numbers are valid stock values.
  bool stock_null;
  int32_t stock;
  const char* note;      // NULL when null
};

// Lays out the 64 fixed bytes without gaps after the first two; the offsets must equal those given
// to Col for Books in BuildDemoDatabase65.
Bytes BookRow(const Book& b) {
  Row r;
  r.fixed.assign(64, 0);
  Put16(r.fixed, 2, static_cast<uint16_t>(b.id));
  Put32(r.fixed, 4, static_cast<uint32_t>(b.author));
  PutMoney(r.fixed, 8, b.price);
  Put32(r.fixed, 16, static_cast<uint32_t>(b.discount));
  PutDouble(r.fixed, 20, b.weight);
  PutFloat(r.fixed, 28, b.ratio);
  Put16(r.fixed, 32, static_cast<uint16_t>(b.days));
  Put16(r.fixed, 34, static_cast<uint16_t>(b.minutes));
  r.fixed[36] = b.in_print ? 1 : 0;
  std::memcpy(r.fixed.data() + 37, b.code, 6);
  // Shifts by 24, 16, 8 and 0, so 0x0A0B0C0D is stored as 0A 0B 0C 0D.
  for (int i = 0; i < 4; ++i) r.fixed[43 + i] = static_cast<uint8_t>(b.isbn >> (24 - 8 * i));
  PutDecimal(r.fixed, 47, 5, b.amount);
  // Four bytes are one for the sign and three for the magnitude, enough for the largest five-digit
  // number, 99999.
  PutDecimal(r.fixed, 52, 4, b.pages);
  for (int i = 0; i < 8; ++i) r.fixed[56 + i] = static_cast<uint8_t>(0xA0 + i);   // timestamp
  // The order is that of column offsets -1 to -6. An empty entry in the middle stays to hold its
  // place, as Picture does in book 3, while empty entries at the end are cut off, so book 2 keeps
  // just its title.
  std::vector<Bytes> vars = {Text(b.title), Text(b.summary), b.cover,
                             b.picture ? Pointer(b.picture) : Bytes(), Bytes(), b.note ? Text(b.note) : Bytes()};
  if (!b.stock_null) {
    // A stock of 0 becomes four zero bytes, not an empty entry, and so stays distinct from NULL.
    vars[4].assign(4, 0);
    Put32(vars[4], 0, static_cast<uint32_t>(b.stock));
  }
  while (!vars.empty() && vars.back().empty()) vars.pop_back();
  r.vars = vars;
  return r.Build();
}

// Reviews: ReviewId int (2), BookId smallint (6), Written datetime (8); Stars tinyint
// NULL, Comment varchar(100) NULL.
Bytes ReviewRow(int32_t id, int16_t book, const Bytes& written, int stars, const char* comment) {
  Row r;
  r.fixed.assign(16, 0);
  Put32(r.fixed, 2, static_cast<uint32_t>(id));
  Put16(r.fixed, 6, static_cast<uint16_t>(book));
  std::memcpy(r.fixed.data() + 8, written.data(), 8);
  // The braces make a one-byte value; with parentheses `stars` would be taken as a number of zero
  // bytes.
  std::vector<Bytes> vars = {stars >= 0 ? Bytes{static_cast<uint8_t>(stars)} : Bytes(),
                             comment ? Text(comment) : Bytes()};
  while (!vars.empty() && vars.back().empty()) vars.pop_back();
  r.vars = vars;
  return r.Build();
}

// The three rows cover long, short and edge values. Book 1 has 64 fixed bytes, a title of 204 and
// a summary of 119, which takes it past 256 bytes; book 2 has NULL in the nullable columns and a
// negative price; book 3 has a leap day, quotes and an empty picture between filled columns. A
// changed number of rows must be carried over to kBooksPerPage in the header.
std::vector<Book> Books() {
  return {
      {1, 100, 129900, 5000, 0.75, 0.5f, DaysSince1900(1997, 5, 14), 9 * 60 + 30, true, "BK-001", 0x0A0B0C0D, 1234567,
       320, "The " + std::string(200, 'x').replace(0, 20, "Art of Page Layouts "), "A long summary of pages, rows and "
       "the offsets that point at them, long enough that the row crosses its first 256 bytes.",
       Bytes{0xDE, 0xAD, 0xBE, 0xEF}, kPgText + 3, false, 42, "hardback"},
      {2, 105, -250000, 0, 1.5, 2.25f, DaysSince1900(1998, 12, 31), 23 * 60 + 59, false, "BK-002", 0x01020304, -99,
       0, "Short title", "", Bytes(), 0, true, 0, nullptr},
      {3, 100, 0, 123, -3.125, -0.25f, DaysSince1900(1996, 2, 29), 0, true, "BK-'03", 0xFFFFFFFF, 5, 99999,
       "O'Reilly's " + std::string(180, 'y'), std::string(120, 's'), Bytes{0x00}, 0, false, -7, "pocket"},
  };
}

}  // namespace

// Pages are appended in the order of their numbers, so the nth page pushed must carry number n.
// Inserting a page means renumbering the constants after it.
std::vector<uint8_t> BuildDemoDatabase65(uint32_t extra_pages) {
  std::vector<Page> pages;

  Page objects(kPgObjects, fixture65::kSysobjectsId, fixture65::kSysobjectsMin);
  objects.Add(fixture65::Sysobject(kAuthors, "U ", "Authors"));
  objects.Add(fixture65::Sysobject(kBooks, "U ", "Books"));
  objects.Add(fixture65::Sysobject(kReviews, "U ", "Reviews"));
  objects.Add(fixture65::Sysobject(kView, "V ", "BookTitles"));
  objects.Add(fixture65::Sysobject(kProc, "P ", "GetBooks"));
  objects.Add(fixture65::Sysobject(kPkAuthors, "PK", "PK_Authors"));
  objects.Add(fixture65::Sysobject(kPkBooks, "PK", "PK_Books"));
  objects.Add(fixture65::Sysobject(kFkBooks, "F ", "FK_Books_Authors"));
  objects.Add(fixture65::Sysobject(kCheck, "C ", "CK_Reviews_Stars"));
  objects.Add(fixture65::Sysobject(kDefault, "D ", "DF_Authors_Rating", 1));
  pages.push_back(objects);

  Page indexes(kPgIndexes, fixture65::kSysindexesId, fixture65::kSysindexesMin);
  // The triple in braces repeats column id, type and length of the key column from the Col calls
  // below; here 1, 56, 4 is AuthorId.
  indexes.Add(fixture65::Sysindex(kAuthors, 1, 0x800 | 0x10 | 0x2, {{1, 56, 4}}, "PK_Authors"));
  indexes.Add(fixture65::Sysindex(kBooks, 2, 0x800 | 0x2, {{1, 52, 2}}, "PK_Books"));
  indexes.Add(fixture65::Sysindex(kBooks, 3, 0, {{2, 56, 4}}, "IX_Books_Author", 80));
  pages.push_back(indexes);

  Page columns1(kPgColumns1, fixture65::kSyscolumnsId, fixture65::kSyscolumnsMin);
  {
    ColumnSpec id = Col(kAuthors, 1, "AuthorId", 56, 7, 4, 2, false);
    // Replaces the status that Col set. Seed 100 and increment 5 are given as bytes, low byte
    // first, and match the author ids 100, 105 and 110 used below.
    id.status = 0x80;
    id.identity_in_row = true;
    id.seed = {100, 0, 0, 0};
    id.increment = {5, 0, 0, 0};
    columns1.Add(fixture65::Syscolumn(id));
    columns1.Add(fixture65::Syscolumn(Col(kAuthors, 2, "Name", 39, 2, 40, -1, false)));
    columns1.Add(fixture65::Syscolumn(Col(kAuthors, 3, "Born", 111, 12, 8, -2, true)));
    ColumnSpec rating = Col(kAuthors, 4, "Rating", 48, 5, 1, 6, false);
    // Links the column to the default object, whose text "(3)" is on the comments page.
    rating.cdefault = kDefault;
    columns1.Add(fixture65::Syscolumn(rating));
    columns1.Add(fixture65::Syscolumn(Col(kAuthors, 5, "Bio", 35, 19, 16, -3, true)));
    columns1.Add(fixture65::Syscolumn(Col(kReviews, 1, "ReviewId", 56, 7, 4, 2, false)));
    columns1.Add(fixture65::Syscolumn(Col(kReviews, 2, "BookId", 52, 6, 2, 6, false)));
    columns1.Add(fixture65::Syscolumn(Col(kReviews, 3, "Written", 61, 12, 8, 8, false)));
    // Stars and Stock share type 38; their lengths, 1 and 4, tell the integer sizes apart.
    columns1.Add(fixture65::Syscolumn(Col(kReviews, 4, "Stars", 38, 5, 1, -1, true)));
    columns1.Add(fixture65::Syscolumn(Col(kReviews, 5, "Comment", 39, 2, 100, -2, true)));
  }
  pages.push_back(columns1);

  Page columns2(kPgColumns2, fixture65::kSyscolumnsId, fixture65::kSyscolumnsMin);
  {
    // In the fixed columns each offset is the one before plus its length: 2 + 2 = 4, 4 + 4 = 8,
    // and so on up to 56 + 8 = 64, the size of the fixed part.
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 1, "BookId", 52, 6, 2, 2, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 2, "AuthorId", 56, 7, 4, 4, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 3, "Price", 60, 11, 8, 8, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 4, "Discount", 122, 21, 4, 16, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 5, "Weight", 62, 8, 8, 20, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 6, "Ratio", 59, 23, 4, 28, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 7, "Published", 58, 22, 4, 32, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 8, "InPrint", 50, 16, 1, 36, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 9, "Code", 47, 1, 6, 37, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 10, "Isbn", 45, 3, 4, 43, false)));
    ColumnSpec amount = Col(kBooks, 11, "Amount", 55, 24, 5, 47, false);
    // Type and length alone don't fix the decimal point. With scale 2 the stored 1234567 reads as
    // 12345.67.
    amount.precision_scale = true;
    amount.precision = 9;
    amount.scale = 2;
    columns2.Add(fixture65::Syscolumn(amount));
    ColumnSpec pages_col = Col(kBooks, 12, "Pages", 63, 10, 4, 52, false);
    pages_col.precision_scale = true;
    pages_col.precision = 5;
    pages_col.scale = 0;
    columns2.Add(fixture65::Syscolumn(pages_col));
    // Has the same type as Isbn, 45; the user type, 80 against 3, sets the timestamp apart.
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 13, "Stamp", 45, 80, 8, 56, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 14, "Title", 39, 2, 255, -1, false)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 15, "Summary", 39, 2, 200, -2, true)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 16, "Cover", 37, 4, 20, -3, true)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 17, "Picture", 34, 20, 16, -4, true)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 18, "Stock", 38, 7, 4, -5, true)));
    columns2.Add(fixture65::Syscolumn(Col(kBooks, 19, "Note", 39, kShortName, 20, -6, true)));
  }
  pages.push_back(columns2);

  Page types(kPgTypes, fixture65::kSystypesId, fixture65::kSystypesMin);
  // Defines the user type that the Note column refers to by number, with the same base type 39 and
  // length 20.
  types.Add(fixture65::Systype(kShortName, 39, 20, 0x08, "shortname"));
  pages.push_back(types);

  Page comments(kPgComments, fixture65::kSyscommentsId, fixture65::kSyscommentsMin);
  comments.Add(fixture65::Syscomment(kView, 1, "CREATE VIEW BookTitles AS SELECT Title FROM Books"));
  comments.Add(fixture65::Syscomment(kProc, 1, "CREATE PROCEDURE GetBooks AS SELECT * FROM Books WHERE InPrint = 1"));
  comments.Add(fixture65::Syscomment(kCheck, 1, "(Stars <= 5)"));
  comments.Add(fixture65::Syscomment(kDefault, 1, "(3)"));
  pages.push_back(comments);

  Page refs(kPgRefs, fixture65::kSysreferencesId, fixture65::kSysreferencesMin);
  // Column 2 of Books (AuthorId) refers to column 1 of Authors.
  refs.Add(fixture65::Sysreference(kFkBooks, kBooks, kAuthors, {2}, {1}));
  pages.push_back(refs);

  Page constraints(kPgConstraints, fixture65::kSysconstraintsId, fixture65::kSysconstraintsMin);
  // The third argument is the column id: 4 is Stars in Reviews and Rating in Authors, while keys
  // are given 0.
  constraints.Add(fixture65::Sysconstraint(kPkAuthors, kAuthors, 0, 1));
  constraints.Add(fixture65::Sysconstraint(kPkBooks, kBooks, 0, 1));
  constraints.Add(fixture65::Sysconstraint(kFkBooks, kBooks, 0, 3));
  constraints.Add(fixture65::Sysconstraint(kCheck, kReviews, 4, 4));
  constraints.Add(fixture65::Sysconstraint(kDefault, kAuthors, 4, 5));
  pages.push_back(constraints);

  // For data pages the last argument equals the size of the fixed part that the row function
  // assigns: 7, 64 and 16.
  Page authors(kPgAuthors, kAuthors, 7);
  const Bytes born1 = Datetime(1950, 3, 1, 10, 15, 30, 500);
  // Gives day number -1, a date before the base date.
  const Bytes born3 = Datetime(1899, 12, 31, 0, 0, 0, 0);
  authors.Add(AuthorRow(100, 4, "Ann O'Neil", &born1, kPgText));
  authors.Add(AuthorRow(105, 3, "Bob", nullptr, 0));
  authors.Add(AuthorRow(110, 5, "Cy", &born3, kPgText + 1));
  pages.push_back(authors);

  Page books(kPgBooks, kBooks, 64);
  for (const Book& b : Books()) books.Add(BookRow(b));
  pages.push_back(books);

  Page reviews(kPgReviews, kReviews, 16);
  reviews.Add(ReviewRow(1, 1, Datetime(2001, 1, 2, 3, 4, 5, 6), 5, "Great"));
  reviews.Add(ReviewRow(2, 1, Datetime(2001, 2, 3, 4, 5, 6, 0), -1, nullptr));
  reviews.Add(ReviewRow(3, 3, Datetime(2002, 7, 8, 9, 10, 11, 0), 2, nullptr));
  {
    // Offset table of column 2 points past the row.
    Bytes damaged = ReviewRow(4, 2, Datetime(2003, 1, 1, 0, 0, 0, 0), 1, "broken");
    // Changed after the row is built, so its length stays the same. The fixed part and the two
    // values take 16 + 1 + 6 = 23 bytes, far less than 0xF0 (240).
    damaged[damaged.size() - 2] = 0xF0;
    reviews.Add(damaged);
  }
  // Deleted: its slot was removed, its bytes stay behind the listed rows.
  reviews.Place(ReviewRow(5, 2, Datetime(2004, 4, 4, 4, 4, 4, 0), 3, "deleted one"));
  pages.push_back(reviews);

  // Text pages: Ann's biography, Cy's (two pages), the picture of book 1.
  std::vector<Page> text = fixture65::TextPages(kAuthors, kPgText, Text("Born in Dublin; wrote 'Pages'."));
  pages.insert(pages.end(), text.begin(), text.end());
  // Takes pages 13 and 14, which is why the picture starts at kPgText + 3. If this text grew or
  // shrank by a page, that number would have to change here and in Books().
  text = fixture65::TextPages(kAuthors, kPgText + 1, Repeat("Cy wrote much. ", 2500));
  pages.insert(pages.end(), text.begin(), text.end());
  text = fixture65::TextPages(kBooks, kPgText + 3, Bytes{0x89, 0x50, 0x4E, 0x47, 0x00, 0x01, 0xFF});
  pages.insert(pages.end(), text.begin(), text.end());

  // More copies of the Books data page, numbered on.
  for (uint32_t i = 0; i < extra_pages; ++i) {
    Page copy = books;
    // The copy still carries the number of the original page. With 15 pages before it, the first
    // copy becomes page 16.
    copy.Number(static_cast<uint32_t>(pages.size() + 1));
    pages.push_back(copy);
  }
  return fixture65::File(pages);
}

bool WriteDemoDatabase65(const std::string& path, uint32_t extra_pages) {
  // Built before the file is opened, so an exception while composing leaves an existing file
  // untouched.
  const Bytes f = BuildDemoDatabase65(extra_pages);
  const int fd = plat::OpenFile(path, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate, 0644);
  if (fd < 0) return false;
  const bool ok = plat::WriteAll(fd, f.data(), f.size());
  // Closing comes first in the expression so that the descriptor is released even after a failed
  // write; a failed close also counts as failure.
  return plat::CloseFile(fd) && ok;
}

}  // namespace demodb65
