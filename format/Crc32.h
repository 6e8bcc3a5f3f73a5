// CRC-32 (reflected polynomial 0xEDB88320) used for data-page content signatures.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a CRC-32 from `crc` (the running value is inverted before and after).
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t length);
