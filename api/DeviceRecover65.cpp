// Device files of SQL Server 6.5 that hold several databases: each database is written
// to a file of its own and recovered into "<out>/Device database #<n>", as the
// databases of a backup are.
#include <cstdio>

#include "api/FileRecover.h"
#include "format/Device65.h"
#include "format/ServerVersion.h"
#include "format/VersionDetect.h"
#include "support/Logger.h"
#include "platform/Platform.h"

namespace {

Logger& Log() { return Logger::Get(); }

}  // namespace

int RecoverDeviceDatabases65(const std::string& source, const std::string& out_folder, const char* password,
                             TextCallback text_cb, ProgressCallback progress_cb, int user_value, bool& handled) {
  handled = false;
  const int fd = plat::OpenFile(source, plat::kOpenRead);
  if (fd < 0) return -3;
  plat::FileStat st;
  if (!plat::StatOpenFile(fd, st)) {
    plat::CloseFile(fd);
    return -3;
  }
  const int64_t size = st.size;
  uint8_t header[8] = {};
  int32_t plus_size = 0;
  DevicePlan65 plan;
  bool planned = false;
  if (size >= 8 && plat::ReadFullAt(fd, header, 8, 0) == 8) {
    DetectPlusSize(fd, header, plus_size);
    // Only files the 6.5 rules name (page 0 words, or the vote when page 0 is lost) are
    // looked at page by page; a file of a later server is left to the ordinary run.
    const bool later_server = header[0] == 0x01 && header[1] == 0x0F && header[2] == 0 && header[3] == 0;
    if (plus_size >= 0 && plus_size <= 0xFFFF && !later_server) {
      int v = HeaderRuleVersion(header, 0);
      if (v == SV_UNKNOWN) v = ScanRuleVersion(fd, size, plus_size).version;
      if (v == SV_65) planned = PlanDevice65(fd, size, plus_size, plan);
    }
  }
  if (!planned) {
    plat::CloseFile(fd);
    return -3;
  }
  if (plan.mixed_but_unseparated)
    Log().info("The device holds pages of several databases that cannot be told apart; recovered as one database");
  if (plan.databases.size() < 2) {
    plat::CloseFile(fd);
    return -3;
  }
  handled = true;
  Log().info("Databases in the device file:", static_cast<long>(plan.databases.size()));
  int result = -3;
  int runs = 0;
  for (size_t k = 0; k < plan.databases.size(); ++k) {
    const char* temp = Log().Temp().NewTempName();
    if (!temp) {
      Log().error("Cannot make a temporary file for a database of the device");
      break;
    }
    const std::string extracted = temp;
    if (!WriteDeviceDatabase65(fd, size, plus_size, plan.databases[k], extracted)) {
      Log().error("Cannot write a database of the device to", extracted.c_str());
      plat::DeleteFileAt(extracted);
      continue;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Device database #%d", static_cast<int>(k));
    const std::string folder = plat::JoinPath(out_folder, name);
    plat::CreateFolder(folder);
    Log().infof("Device database #%d: %d stretch(es) of pages", static_cast<int>(k),
                static_cast<int>(plan.databases[k].stretches.size()));
    const FileMap map{{source, extracted}};
    const int r =
        RecoverOneFile(map, folder, password, text_cb, progress_cb, user_value, SV_65, SourcePart{static_cast<int>(k), name, source});
    plat::DeleteFileAt(extracted);
    ++runs;
    // As with the databases of a backup: one run's answer stands alone; of several,
    // any that recovered something makes the whole a success.
    if (runs == 1 || r == 0) result = r;
  }
  plat::CloseFile(fd);
  return result;
}
