// Where page 0 lies in a file and which server version wrote it.
#pragma once

#include <cstdint>

// Settles plus_size from the first 8 bytes of the open file; leaves in header the 8
// bytes found at plus_size.
void DetectPlusSize(int fd, uint8_t header[8], int32_t& plus_size);
// The server version (ServerVersion code, 0 when not recognised) of an open file.
int DetectServerVersion(int fd, int64_t file_size, const uint8_t header[8], int32_t plus_size);
