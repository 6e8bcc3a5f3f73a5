/*
 * Prints each keyed index of one corpus database with its keys as hex, 24 raw bytes a key, for
 * reading by eye; only the opening of the catalog is asserted.
 */
#include <cstdio>
#include <gtest/gtest.h>
#include "tests/support/CatalogCompare.h"
TEST(Probe, Keys) {
  fixture::OpenedCatalog cat;
  ASSERT_TRUE(fixture::OpenCatalog(std::string(TLX_CORPUS_DIR) + "/files/ahaoouba__sqldata__Data__northwnd.mdf", cat));
  for (const auto& ix : cat.tables.indexes) {
    if (ix.keys.empty()) continue;
    std::printf("%d %s indid=%d keycnt=%d st=%x:", ix.id, ix.name.c_str(), ix.indid, ix.keycnt, ix.status);
    for (const auto& k : ix.keys) { std::printf(" ["); for (int i = 0; i < 24; ++i) std::printf("%02x", k.raw[i]); std::printf("]"); }
    std::printf("\n");
  }
}
