// Library-wide switches shared by the exports, the recovery run, the readers and the
// backup reader. Only one recovery runs in a process at a time.
#pragma once

#include <cstdint>

namespace tlx {

// The byte that stops long work; points to an internal zero byte until the host hands
// over its own (SetBreakFlag).
void SetStopFlagPointer(volatile uint8_t* flag);
volatile uint8_t* StopFlagPointer();
// Lets pending host messages run, then tests the stop flag. True when work must stop.
bool StopRequested();

// When true, the readers keep data pages whose object id and content signature repeat
// those of a page already listed.
bool DisableUidCheck();
void SetDisableUidCheck(bool on);

// Threads a recovery may keep busy while it writes its rows: the number in the
// TLX_WORKERS environment variable (1 = everything on the calling thread, as the
// command line's --workers sets it), else 2 when the machine has two cores or more.
int Workers();

// True while databases taken from a backup are being recovered.
bool BackupMode();
void SetBackupMode(bool on);

}  // namespace tlx
