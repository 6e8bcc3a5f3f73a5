// SQL Server 6.5 kept databases in device files, and one device could hold pages of
// several databases, each in stretches of its own. A page stores its page number
// within its database, so a stretch is a run of pages whose stored numbers rise with
// their place in the file; where stored numbers come round again, the pages belong to
// another database. This splits a device into its databases and writes each as a file
// of its own for the 6.5 reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pages [first, last] of the file (by place) whose stored numbers are first_stored on.
struct Stretch65 {
  uint64_t first = 0;
  uint64_t last = 0;
  uint32_t first_stored = 0;
  uint32_t last_stored = 0;
};

struct DeviceDatabase65 {
  std::vector<Stretch65> stretches;
  uint64_t catalog_pages = 0;   // sysobjects pages among them
};

struct DevicePlan65 {
  std::vector<DeviceDatabase65> databases;
  // Stored numbers came round again, yet some of the stretches they mark hold no
  // catalog of their own: the databases cannot be told apart.
  bool mixed_but_unseparated = false;
};

// Reads every page header of a 6.5 file (2 KiB pages from plus_size). A device of one
// database gives one entry; false when the file cannot be read.
bool PlanDevice65(int fd, int64_t file_size, int32_t plus_size, DevicePlan65& plan);

// Writes one database of the device as a file of its own: the 6.5 file mark as page 0,
// then its pages in file order with their stored numbers as found. False on failure.
bool WriteDeviceDatabase65(int fd, int64_t file_size, int32_t plus_size, const DeviceDatabase65& db,
                           const std::string& path);
