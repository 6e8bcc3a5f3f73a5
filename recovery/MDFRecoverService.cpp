// Whether the database server runs: a file that cannot be opened is most often held by
// it.
#include "support/Logger.h"
#include "recovery/MDFRecover.h"
#include "platform/Platform.h"

int DetectServiceAndAPP() {
  Logger& log = Logger::Get();
  log.info("Running DetectServiceAndAPP()");
  log.info("dwPlatformId = ", static_cast<long>(plat::PlatformId()));
  // Only the service manager branch exists here; the process walk of the old consumer
  // systems has no counterpart on this platform.
  log.info("Branch for Windows NT");
  log.info("OpenSCManager()...");
  plat::ServiceQuery q = plat::QueryDatabaseService();
  if (!q.manager_opened) {
    log.info("Not opened, error code", static_cast<long>(q.error));
    return q.error;
  }
  log.info("Opened SC Manager, opening service for MSSQL");
  if (!q.service_opened) {
    log.info("Cannot open service, error code", static_cast<long>(q.error));
    return q.error;
  }
  log.debug("QueryServiceStatus()");
  if (!q.status_queried) {
    log.info("Failed to do QueryServiceStatus(), error code", static_cast<long>(q.error));
    return q.error;
  }
  log.info("QueryServiceStatus() succeeded");
  if (q.running) {
    log.info("MS SQL service is running!");
    return -1;
  }
  log.info("MS SQL service is not running, OK to recover file");
  return 0;
}
