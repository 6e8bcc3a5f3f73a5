// What an independent parser read in a 2008-and-later data file (the corpus's
// peer/<file>.tsv.gz dumps): a second opinion on the rows of every table.
#pragma once

#include <string>
#include <vector>

namespace peerdump {

struct PeerTable {
  std::string name;                     // without schema, lower case
  std::vector<std::string> columns;     // lower case
  std::vector<std::string> types;       // as the dump writes them ("nchar(50)")
  std::vector<std::vector<std::string>> rows;   // raw fields, unescaped; "\N" for NULL
};

// The dump of the corpus file `file_name` found in `peer_dir`; empty when it cannot be read.
std::vector<PeerTable> ReadPeer(const std::string& peer_dir, const std::string& file_name);

}  // namespace peerdump
