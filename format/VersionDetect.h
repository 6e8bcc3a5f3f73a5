// Where page 0 lies in a file and which server version wrote it.
#pragma once

#include <cstdint>

// Settles plus_size from the first 8 bytes of the open file; leaves in header the 8
// bytes found at plus_size.
void DetectPlusSize(int fd, uint8_t header[8], int32_t& plus_size);
// The server version (ServerVersion code, 0 when not recognised) of an open file.
// Decides by the database version of the boot page when the file starts with a file
// header page, then by the header flags, and last by voting over page headers.
int DetectServerVersion(int fd, int64_t file_size, const uint8_t header[8], int32_t plus_size);

// The pieces of the detection, each usable alone.
// Database version (u16 at byte 100 of page 9) of a file, or -1 when page 9 cannot be
// read or is not a boot page.
int ReadBootDatabaseVersion(int fd, int64_t file_size, int32_t plus_size);
// Reader version for a boot-page database version: 515 7.0, 539 2000, 590-612 2005,
// 654/655 2008, 661 and later 2008; 0 for any other value.
int VersionFromDatabaseVersion(int dbver);
// The file-header rule on the 8 header bytes; boot_value is the u16 at byte 100 of the
// boot page (asked for only when the flags say 2005 or later; -1 = unreadable, which
// the caller turns into its error -2).
int HeaderRuleVersion(const uint8_t header[8], int boot_value);
// True when the header rule needs the boot-page value.
bool HeaderRuleNeedsBoot(const uint8_t header[8]);
// Last resort: votes over the page headers of the first pages.
int ScanRuleVersion(int fd, int64_t file_size, int32_t plus_size);

// True when one of the first pages (at most 32768 pages of 2 KiB, 64 MiB) is a sysobjects
// page of SQL Server 6.5 whose first row reads as one: a 6.5 file beyond doubt, used to
// keep a forced 6.5 reading off files of other kinds.
bool Has65CatalogPage(int fd, int64_t file_size, int32_t plus_size);
