// Placeholder exports until the orchestration lands.
#include "tlxdll/tlxdll.h"

extern "C" {
// Returns -3 without touching its arguments: neither callback is called and no target is written.
TLX_EXPORT int TLX_CALL FileRecover(const char*, const char*, const char*, TextCallback, ProgressCallback, int,
                                    const char*) {
  return -3;
}
TLX_EXPORT unsigned char TLX_CALL SetLogDest(const char*) { return 1; }
TLX_EXPORT void TLX_CALL SetBreakFlag(unsigned char*) {}
TLX_EXPORT int TLX_CALL isEnvReady(void) { return 0; }
// The int behind the pointer is left unwritten, so the caller's own starting value is what it
// reads afterwards.
TLX_EXPORT unsigned char TLX_CALL IsAboveLimit(const char*, int*) { return 0; }
TLX_EXPORT int TLX_CALL GetDllVersion(void) { return 0; }
TLX_EXPORT int TLX_CALL DllVersion(void) { return -1; }
TLX_EXPORT int TLX_CALL LoadZEduv(void) { return -1; }
}
