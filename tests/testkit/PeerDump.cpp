/*
 * Unpacks a gzip dump through a pipe and sorts its lines into tables. ReadPeer gathers bytes into
 * one line buffer, and its flush lambda handles each finished line. A TABLE line opens a new
 * table, and the columns and rows after it go to the table opened last, so rows before the first
 * one are dropped.
 */
#include "tests/testkit/PeerDump.h"

#include <cctype>
#include <cstdio>

namespace peerdump {

namespace {

std::string LowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  // Starts with one empty field, so an empty line gives one field and two tabs in a row give an
  // empty one between them.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

std::string Unescape(const std::string& f) {
  std::string out;
  out.reserve(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (f[i] == '\\' && i + 1 < f.size()) {
      const char n = f[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += f[i];
    }
  }
  return out;
}

}  // namespace

std::vector<PeerTable> ReadPeer(const std::string& peer_dir, const std::string& file_name) {
  std::vector<PeerTable> out;
  const std::string path = peer_dir + "/" + file_name + ".tsv.gz";
  // The name comes from the tests themselves; a quote in it would still not leave the
  // argument.
  if (path.find('\'') != std::string::npos) return out;
  FILE* p = popen(("gzip -dc '" + path + "'").c_str(), "r");
  if (p == nullptr) return out;
  std::string line;
  auto flush = [&]() {
    if (line.rfind("== TABLE\t", 0) == 0) {
      out.emplace_back();
      // Skips the nine characters of the marker and its tab; "dbo.Orders" then becomes "orders".
      const std::string n = line.substr(9);
      const size_t dot = n.find('.');
      out.back().name = LowerCase(dot == std::string::npos ? n : n.substr(dot + 1));
    } else if (line.rfind("== COLUMNS\t", 0) == 0 && !out.empty()) {
      for (const std::string& c : SplitTabs(line.substr(11))) {
        const size_t sp = c.find(' ');
        out.back().columns.push_back(LowerCase(c.substr(0, sp)));
        const size_t comma = c.find(',', sp);
        // For "Name nchar(50),x" the space is at 4 and the comma at 14, so nine characters are
        // taken: "nchar(50)".
        out.back().types.push_back(sp == std::string::npos ? "" : c.substr(sp + 1, comma - sp - 1));
      }
    } else if (line.rfind("== ", 0) == 0) {
      // END, COMPUTED: nothing to keep
    } else if (!out.empty()) {
      std::vector<std::string> fields;
      // The NULL mark skips Unescape, which would turn it into a plain N.
      for (const std::string& f : SplitTabs(line)) fields.push_back(f == "\\N" ? f : Unescape(f));
      out.back().rows.push_back(std::move(fields));
    }
    line.clear();
  };
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] == '\n')
        flush();
      else
        line += buf[i];
    }
  }
  // The last line may have no newline after it.
  if (!line.empty()) flush();
  pclose(p);
  return out;
}

}  // namespace peerdump
