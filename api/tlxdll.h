/* Public interface of the recovery library (libtlxdll.so / tlxdll.dll).
   Plain C calling convention, narrow (ANSI code page) paths. */
#ifndef TLXDLL_H
#define TLXDLL_H

#ifdef _WIN32
#define TLX_CALL __cdecl
#ifdef TLXDLL_BUILD
#define TLX_EXPORT __declspec(dllexport)
#else
#define TLX_EXPORT __declspec(dllimport)
#endif
#else
#define TLX_CALL
#define TLX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A line for the host's status display. */
typedef void(TLX_CALL *TextCallback)(const char *text, int user_value);
/* Progress 0..100 of the current stage group, or -1 when a new file of a set begins
   and once at the end of every run. The tag's contents are not meaningful. */
typedef void(TLX_CALL *ProgressCallback)(const char *tag, int percent, int user_value);

/* Recovers one damaged database or backup file into a new time-stamped folder under
   target_folder. Returns 0 on success or a negative result code. */
TLX_EXPORT int TLX_CALL FileRecover(const char *source, const char *target_folder,
                                    const char *password, TextCallback text_cb,
                                    ProgressCallback progress_cb, int user_value,
                                    const char *log_path);
TLX_EXPORT unsigned char TLX_CALL SetLogDest(const char *path);
TLX_EXPORT void TLX_CALL SetBreakFlag(unsigned char *flag);
TLX_EXPORT int TLX_CALL isEnvReady(void);
TLX_EXPORT unsigned char TLX_CALL IsAboveLimit(const char *path, int *limit_gib);
TLX_EXPORT int TLX_CALL GetDllVersion(void);
TLX_EXPORT int TLX_CALL DllVersion(void);
TLX_EXPORT int TLX_CALL LoadZEduv(void);

#ifdef __cplusplus
}
#endif

#endif
