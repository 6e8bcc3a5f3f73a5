// Decimal digits of an unsigned little-endian integer of any width (decimal and numeric
// magnitudes are 16 bytes; not every compiler has a 128-bit integer).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the digits, most significant first and without leading zeros ("0" for zero), to
// the end of out[0..size) and returns the first one; nullptr when size is too small
// (3 digits per byte suffice).
const char* MagnitudeDigits(const uint8_t* bytes, size_t count, char* out, size_t size);
