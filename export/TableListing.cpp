// The listing of a file's tables.
#include "export/TableListing.h"

#include <algorithm>

namespace exportdb {

// Counts recovered rows per table into a Listing and prints a Listing as aligned text or as JSON.
// A table is matched by id and name against those already listed, so one that comes again goes on
// counting in its old entry; ids_ runs parallel to listing_.tables for this, and the two must grow
// together. current_ points into that vector and is set anew after an append, since growth may
// move the entries. Rows count there until EndTable clears it. The printers take either a single
// database or a backup with one nested Listing per database.
void ListingSink::BeginTable(const ExportTable& table) {
  current_ = nullptr;
  for (size_t i = 0; i < ids_.size(); ++i)
    if (ids_[i] == table.id && listing_.tables[i].name == table.name) current_ = &listing_.tables[i];
  if (current_ != nullptr) return;
  ListedTable t;
  t.name = table.name;
  t.found_by = table.found_by;
  t.columns = table.columns;
  listing_.tables.push_back(std::move(t));
  ids_.push_back(table.id);
  current_ = &listing_.tables.back();
}

void ListingSink::Row(RowKind kind, const std::vector<Cell>&, const std::string&) {
  // A row outside a BeginTable and EndTable pair has no entry to count in and is dropped.
  if (current_ == nullptr) return;
  if (kind == RowKind::Live) ++current_->live;
  else if (kind == RowKind::Deleted) ++current_->deleted;
  else ++current_->damaged;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned, bytes from 0x80 up pass through unchanged; as negative chars they would fall
  // under the control-character test below.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace {

// Control characters of a name would move the terminal's cursor: shown as "?".
std::string Printable(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// Display width of UTF-8 text: one column per character.
size_t Width(const std::string& s) {
  // UTF-8 continuation bytes (10xxxxxx) are not counted: "é" is the two bytes C3 A9 and counts 1.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Text wider than `width` is written whole, since the fill loops then do not run. `last` leaves
// out the trailing spaces of a left-aligned final column.
void Pad(std::FILE* out, const std::string& s, size_t width, bool right, bool last = false) {
  const size_t w = Width(s);
  if (right)
    for (size_t i = w; i < width; ++i) std::fputc(' ', out);
  std::fputs(s.c_str(), out);
  if (!right && !last)
    for (size_t i = w; i < width; ++i) std::fputc(' ', out);
}

// Declared ahead because PrintListingText calls it before its body; the unnamed namespaces of one
// source file are the same namespace.
void PrintTablesText(const Listing& listing, std::FILE* out);

}  // namespace

void PrintListingText(const Listing& listing, std::FILE* out) {
  std::fprintf(out, "File: %s\n", Printable(listing.source_file).c_str());
  if (!listing.backup) {
    PrintTablesText(listing, out);
    return;
  }
  std::fprintf(out, "Backup: %zu database%s\n", listing.databases.size(), listing.databases.size() == 1 ? "" : "s");
  for (const std::string& note : listing.notes) std::fprintf(out, "%s\n", Printable(note).c_str());
  for (const Listing& db : listing.databases) {
    std::fprintf(out, "\n%s: %s\n", Printable(db.name).c_str(), Printable(db.backup_set).c_str());
    PrintTablesText(db, out);
  }
}

namespace {

void PrintTablesText(const Listing& listing, std::FILE* out) {
  std::fprintf(out, "Version: %s\nTables: %zu\n\n", listing.server_version.c_str(), listing.tables.size());
  const std::vector<std::string> head = {"Table", "Live", "Deleted", "Damaged", "Catalog"};
  // The cells are made into text first, because a column's width is known only once its longest
  // cell is.
  std::vector<std::vector<std::string>> rows;
  for (const ListedTable& t : listing.tables)
    rows.push_back({Printable(t.name), std::to_string(t.live), std::to_string(t.deleted),
                    std::to_string(t.damaged), t.found_by == "catalog" ? "yes" : "no (" + t.found_by + ")"});
  std::vector<size_t> width(head.size());
  for (size_t k = 0; k < head.size(); ++k) {
    width[k] = Width(head[k]);
    for (const auto& r : rows) width[k] = std::max(width[k], Width(r[k]));
  }
  auto line = [&](const std::vector<std::string>& r) {
    for (size_t k = 0; k < r.size(); ++k) {
      if (k) std::fputs("  ", out);
      // Columns 1 to 3 are the counts, right-aligned so that their digits line up.
      Pad(out, r[k], width[k], k >= 1 && k <= 3, k + 1 == r.size());
    }
    std::fputc('\n', out);
  };
  line(head);
  for (const auto& r : rows) line(r);
  for (const ListedTable& t : listing.tables) {
    std::fprintf(out, "\n%s\n", Printable(t.name).c_str());
    size_t w = 0;
    // Measured on the printable form, the same text Pad is given below, so that the types start in
    // one column.
    for (const ExportColumn& c : t.columns) w = std::max(w, Width(Printable(c.name)));
    for (const ExportColumn& c : t.columns) {
      std::fputs("  ", out);
      Pad(out, Printable(c.name), w, false);
      std::fprintf(out, "  %s%s%s\n", c.sql_type.c_str(), c.nullable ? "" : " NOT NULL",
                   c.key_order > 0 ? " (primary key)" : "");
    }
  }
}

// The "tables" array of one database.
std::string TablesJson(const Listing& listing) {
  // The result is a bare member without braces, for the caller to place inside its own object.
  std::string s = "\"tables\": [";
  for (size_t i = 0; i < listing.tables.size(); ++i) {
    const ListedTable& t = listing.tables[i];
    // The separator goes in front of an element, so no comma follows the last one, which JSON does
    // not allow.
    s += i ? ",\n  " : "\n  ";
    s += "{\"name\": " + JsonString(t.name) + ", \"found_by\": " + JsonString(t.found_by) +
         ", \"catalog_survived\": " + (t.found_by == "catalog" ? "true" : "false") +
         ", \"rows\": {\"live\": " + std::to_string(t.live) + ", \"deleted\": " + std::to_string(t.deleted) +
         ", \"damaged\": " + std::to_string(t.damaged) + "}, \"columns\": [";
    for (size_t k = 0; k < t.columns.size(); ++k) {
      const ExportColumn& c = t.columns[k];
      s += k ? ", " : "";
      // primary_key is the place in the key: a two-column key gives 1 and 2, other columns 0. The
      // text listing marks key columns without this order.
      s += "{\"name\": " + JsonString(c.name) + ", \"type\": " + JsonString(c.sql_type) +
           ", \"nullable\": " + (c.nullable ? "true" : "false") +
           ", \"primary_key\": " + std::to_string(c.key_order) + "}";
    }
    s += "]}";
  }
  s += listing.tables.empty() ? "]" : "\n]";
  return s;
}

}  // namespace

void PrintListingJson(const Listing& listing, std::FILE* out) {
  std::string s = "{\"file\": " + JsonString(listing.source_file);
  if (!listing.backup) {
    s += ", \"version\": " + JsonString(listing.server_version) + ", " + TablesJson(listing) + "}\n";
    std::fputs(s.c_str(), out);
    return;
  }
  s += ", \"backup\": true, \"notes\": [";
  for (size_t i = 0; i < listing.notes.size(); ++i) s += (i ? ", " : "") + JsonString(listing.notes[i]);
  s += "], \"databases\": [";
  for (size_t i = 0; i < listing.databases.size(); ++i) {
    const Listing& db = listing.databases[i];
    s += i ? ",\n" : "\n";
    s += "{\"name\": " + JsonString(db.name) + ", \"backup_set\": " + JsonString(db.backup_set) +
         ", \"version\": " + JsonString(db.server_version) + ", " + TablesJson(db) + "}";
  }
  s += listing.databases.empty() ? "]}\n" : "\n]}\n";
  std::fputs(s.c_str(), out);
}

}  // namespace exportdb
