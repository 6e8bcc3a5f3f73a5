/*
 * Maps the low byte of a collation id to a code page and tells whether that byte is listed at all.
 * Both lookups scan fixed lists that hold the same byte values, so a new one has to go into both.
 */
#include "model/SystemTables.h"

int CollationCodePage(int32_t collationid) {
  // Code page by the sort order id in the low byte of a 7.0/2000 collation id.
  static const struct { uint8_t b; int16_t cp; } table[] = {
      {1, 1256},  {3, 950},   {4, 1250},  {5, 1252},  {7, 1253},  {8, 1252},  {9, 1252},
      {10, 1252}, {11, 1252}, {12, 1255}, {13, 1250}, {14, 1252}, {16, 932},  {17, 949},
      {19, 1250}, {20, 1250}, {21, 1251}, {22, 1250}, {23, 1250}, {24, 1250}, {25, 874},
      {26, 1254}, {27, 1251}, {28, 1250}, {29, 1257}, {30, 1257}, {31, 1257}, {32, 1258},
      {33, 1251}, {34, 0},    {36, 936},  {39, 1257}, {40, 1252}, {41, 1252}, {42, 1250},
      {43, 932},  {44, 949},  {45, 1252}, {46, 936},  {47, 950}};
  const uint8_t b = static_cast<uint8_t>(collationid & 0xFF);
  for (const auto& e : table)
    if (e.b == b) return e.cp;
  return 0;
}

// Settles what a 0 from CollationCodePage means: byte 34 is listed with code page 0, while byte 2
// is not listed and gives 0 too.
bool IsKnownCollationByte(int32_t collationid) {
  const uint8_t b = static_cast<uint8_t>(collationid & 0xFF);
  static const uint8_t known[] = {1,  3,  4,  5,  7,  8,  9,  10, 11, 12, 13, 14, 16, 17,
                                  19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                  33, 34, 36, 39, 40, 41, 42, 43, 44, 45, 46, 47};
  for (uint8_t k : known)
    if (k == b) return true;
  return false;
}
