/*
 * Looks up the built-in progress texts by their one-based id.
 */
#include "support/Progress.h"

namespace {

// Entries must follow the TextId order: TX_DONE (1) is entry 0.
const char* const kDefaultTexts[TX_COUNT] = {
    "done",
    "Pass",
    "preprocessing database",
    "recovering predefined defaults, rules",
    "recovering user defined data types",
    "recovering tables",
    "recovering stored procedures, views, triggers",
    "recovering keys",
    "recovering table rows",
    "Internal error",
    "No data to recover detected",
    "Could not read damaged file",
};

}  // namespace

const char* DefaultText(int id) {
  // Ids 0 and 13 give an empty text, not null.
  if (id < 1 || id > TX_COUNT) return "";
  return kDefaultTexts[id - 1];
}
