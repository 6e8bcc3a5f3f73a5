// The database server's service through the service control manager, asking for no more
// than the right to read its state.
#include <windows.h>
#undef FreeModule  // a macro of the old 16-bit interface

#include "platform/Platform.h"

namespace plat {

ServiceQuery QueryDatabaseService() {
  ServiceQuery q;
  SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) {
    q.error = static_cast<int>(::GetLastError());
    return q;
  }
  q.manager_opened = true;
  SC_HANDLE service = ::OpenServiceA(manager, "MSSQLServer", SERVICE_QUERY_STATUS);
  if (!service) {
    q.error = static_cast<int>(::GetLastError());
    ::CloseServiceHandle(manager);
    return q;
  }
  q.service_opened = true;
  SERVICE_STATUS status{};
  if (::QueryServiceStatus(service, &status)) {
    q.status_queried = true;
    q.running = status.dwCurrentState == SERVICE_RUNNING;
  } else {
    q.error = static_cast<int>(::GetLastError());
  }
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  return q;
}

}  // namespace plat
