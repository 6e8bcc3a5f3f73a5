/*
 * Writes one fixed line to the given stream and returns -3.
 */
#include "mdfdll/CatalogDump.h"

int PrintCatalog(const std::string&, std::FILE* out) {
  std::fprintf(out, "Version not detected!\n");
  return -3;
}
