#include "support/LibraryState.h"

#include "platform/Platform.h"

namespace tlx {
namespace {
volatile uint8_t g_internal_zero = 0;
volatile uint8_t* g_stop_flag = &g_internal_zero;
bool g_disable_uid_check = false;
bool g_backup_mode = false;
}  // namespace

void SetStopFlagPointer(volatile uint8_t* flag) { g_stop_flag = flag ? flag : &g_internal_zero; }
volatile uint8_t* StopFlagPointer() { return g_stop_flag; }
bool StopRequested() {
  plat::PumpMessages();
  return *g_stop_flag != 0;
}
bool DisableUidCheck() { return g_disable_uid_check; }
void SetDisableUidCheck(bool on) { g_disable_uid_check = on; }
bool BackupMode() { return g_backup_mode; }
void SetBackupMode(bool on) { g_backup_mode = on; }

}  // namespace tlx
