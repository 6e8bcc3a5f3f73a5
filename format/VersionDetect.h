// Where page 0 lies in a file and which server version wrote it.
#pragma once

#include <cstdint>

#include "format/ServerVersion.h"

// Why a piece of the detection has no answer.
enum class DetectFailure {
  kNone,
  kFileTooShort,            // the file ends before the bytes asked for
  kReadFailed,              // the bytes are there but could not be read
  kNotBootPage,             // page 9 is no boot page: the number in it is not believed
  kBootPageUnreadable,      // the header rule needs the boot page's version, which cannot be read
  kPageHeadersUnreadable,   // the vote over page headers met a page it could not read
};
// The name for the log and the tests ("file too short", ...; "none" for kNone).
const char* DetectFailureName(DetectFailure failure);

// The database version of a boot page, or why there is none.
struct BootVersionRead {
  uint16_t value = 0;   // meaningful only when ok()
  DetectFailure failure = DetectFailure::kNone;
  bool ok() const { return failure == DetectFailure::kNone; }
};

// A server version as a rule decided it. A rule that recognises nothing answers
// SV_UNKNOWN without a failure; one that could not read what it needs names why (its
// version is then SV_UNKNOWN too).
struct VersionDetection {
  int version = SV_UNKNOWN;   // ServerVersion code
  DetectFailure failure = DetectFailure::kNone;
  bool ok() const { return failure == DetectFailure::kNone; }
};

// Settles plus_size from the first 8 bytes of the open file; leaves in header the 8
// bytes found at plus_size.
void DetectPlusSize(int fd, uint8_t header[8], int32_t& plus_size);
// The server version of an open file. Decides by the database version of the boot page
// when the file starts with a file header page, then by the header flags, and last by
// voting over page headers. A boot page the header rule needs but cannot read is
// kBootPageUnreadable (the opening fails on it); a vote cut short by a read error leaves
// the version unknown (kPageHeadersUnreadable).
VersionDetection DetectServerVersion(int fd, int64_t file_size, const uint8_t header[8], int32_t plus_size);

// The pieces of the detection, each usable alone.
// Database version (u16 at byte 100 of page 9) of a file; a failure when the file is too
// short for it, the bytes cannot be read or page 9 is not a boot page.
BootVersionRead ReadBootDatabaseVersion(int fd, int64_t file_size, int32_t plus_size);
// Reader version for a boot-page database version: 515 7.0, 539 2000, 590-612 2005,
// 654/655 2008, 661 and later 2008; 0 for any other value.
int VersionFromDatabaseVersion(int dbver);
// The file-header rule on the 8 header bytes; boot_value is the u16 at byte 100 of the
// boot page (read only when HeaderRuleNeedsBoot; a caller that cannot read it does not
// ask the rule).
int HeaderRuleVersion(const uint8_t header[8], uint16_t boot_value);
// True when the header rule needs the boot-page value.
bool HeaderRuleNeedsBoot(const uint8_t header[8]);
// Last resort: votes over the page headers of the first pages.
VersionDetection ScanRuleVersion(int fd, int64_t file_size, int32_t plus_size);

// True when one of the first pages (at most 32768 pages of 2 KiB, 64 MiB) is a sysobjects
// page of SQL Server 6.5 whose first row reads as one: a 6.5 file beyond doubt, used to
// keep a forced 6.5 reading off files of other kinds.
bool Has65CatalogPage(int fd, int64_t file_size, int32_t plus_size);
