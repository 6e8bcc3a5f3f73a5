/*
 * Holds process-wide switches in file-local globals behind plain accessors; only the worker count
 * is worked out afresh on each call.
 */
#include "support/LibraryState.h"

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/Platform.h"

namespace tlx {
namespace {
volatile uint8_t g_internal_zero = 0;
volatile uint8_t* g_stop_flag = &g_internal_zero;
bool g_disable_uid_check = false;
bool g_backup_mode = false;
}  // namespace

// Null restores the internal zero byte, so StopRequested never dereferences a null pointer.
void SetStopFlagPointer(volatile uint8_t* flag) { g_stop_flag = flag ? flag : &g_internal_zero; }
volatile uint8_t* StopFlagPointer() { return g_stop_flag; }
bool StopRequested() {
  // Pumped first, so a flag set while these messages run is seen at once.
  plat::PumpMessages();
  return *g_stop_flag != 0;
}
bool DisableUidCheck() { return g_disable_uid_check; }
void SetDisableUidCheck(bool on) { g_disable_uid_check = on; }
int Workers() {
  const std::string text = plat::GetEnv("TLX_WORKERS");
  if (!text.empty()) {
    char* end = nullptr;
    // "8x" leaves end short of the terminator and, like "0" or "65", gets the default.
    const long n = std::strtol(text.c_str(), &end, 10);
    // A number the machine cannot mean falls back to the default.
    if (end != nullptr && *end == '\0' && n >= 1 && n <= 64) return static_cast<int>(n);
  }
  // An unknown core count is reported as 0, giving 1.
  return std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}
bool BackupMode() { return g_backup_mode; }
void SetBackupMode(bool on) { g_backup_mode = on; }

}  // namespace tlx
