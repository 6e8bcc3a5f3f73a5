/* A minimal host of tlxdll.dll, doing what a graphical host does: load the library, look up
   its eight exports, register the two callbacks, hand over a stop byte, recover one file and
   check what came back. Used by the Windows test suite; not part of the product.

     host DLL_FOLDER SOURCE TARGET EXPECTED_RESULT [EXPECTED_TEXT]

   Prints every status line it receives as "text: ..." and exits 0 when the result equals
   EXPECTED_RESULT, the callbacks were called with the host's value, progress stayed within
   -1..100 and, when given, EXPECTED_TEXT was among the status lines. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void(__cdecl *TextCallback)(const char *text, int user_value);
typedef void(__cdecl *ProgressCallback)(const char *tag, int percent, int user_value);
typedef int(__cdecl *FileRecoverFn)(const char *, const char *, const char *, TextCallback, ProgressCallback, int,
                                    const char *);
typedef unsigned char(__cdecl *SetLogDestFn)(const char *);
typedef void(__cdecl *SetBreakFlagFn)(unsigned char *);
typedef int(__cdecl *IntFn)(void);
typedef unsigned char(__cdecl *IsAboveLimitFn)(const char *, int *);

enum { kUserValue = 4711 };

static int g_text_calls, g_progress_calls, g_bad_calls, g_text_seen;
static const char *g_expected_text;

static void __cdecl OnText(const char *text, int user_value) {
  ++g_text_calls;
  if (user_value != kUserValue || !text) ++g_bad_calls;
  if (!text) return;
  printf("text: %s\n", text);
  if (g_expected_text && strstr(text, g_expected_text)) g_text_seen = 1;
}

static void __cdecl OnProgress(const char *tag, int percent, int user_value) {
  (void)tag;
  ++g_progress_calls;
  if (user_value != kUserValue || percent < -1 || percent > 100) ++g_bad_calls;
}

static FARPROC Need(HMODULE dll, const char *name, int *missing) {
  FARPROC p = GetProcAddress(dll, name);
  if (!p) {
    printf("missing export: %s\n", name);
    ++*missing;
  }
  return p;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: host DLL_FOLDER SOURCE TARGET EXPECTED_RESULT [EXPECTED_TEXT]\n");
    return 2;
  }
  char path[MAX_PATH];
  snprintf(path, sizeof path, "%s\\tlxdll.dll", argv[1]);
  HMODULE dll = LoadLibraryA(path);
  if (!dll) {
    printf("cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
    return 1;
  }
  int missing = 0;
  FileRecoverFn file_recover = (FileRecoverFn)(void *)Need(dll, "FileRecover", &missing);
  SetLogDestFn set_log_dest = (SetLogDestFn)(void *)Need(dll, "SetLogDest", &missing);
  SetBreakFlagFn set_break_flag = (SetBreakFlagFn)(void *)Need(dll, "SetBreakFlag", &missing);
  IntFn is_env_ready = (IntFn)(void *)Need(dll, "isEnvReady", &missing);
  IsAboveLimitFn is_above_limit = (IsAboveLimitFn)(void *)Need(dll, "IsAboveLimit", &missing);
  IntFn get_dll_version = (IntFn)(void *)Need(dll, "GetDllVersion", &missing);
  IntFn dll_version = (IntFn)(void *)Need(dll, "DllVersion", &missing);
  IntFn load_zeduv = (IntFn)(void *)Need(dll, "LoadZEduv", &missing);
  if (missing) return 1;
  (void)set_log_dest;

  static unsigned char stop = 0;
  set_break_flag(&stop);
  printf("isEnvReady %d GetDllVersion %d DllVersion %d LoadZEduv %d\n", is_env_ready(), get_dll_version(),
         dll_version(), load_zeduv());
  int limit = 0;
  unsigned char above = is_above_limit(argv[2], &limit);
  printf("IsAboveLimit %u limit %d GiB\n", (unsigned)above, limit);
  if (limit <= 0) ++g_bad_calls;

  g_expected_text = argc > 5 ? argv[5] : NULL;
  int result = file_recover(argv[2], argv[3], NULL, OnText, OnProgress, kUserValue, NULL);
  int expected = atoi(argv[4]);
  printf("FileRecover %d (expected %d), %d status lines, %d progress calls, %d bad calls\n", result, expected,
         g_text_calls, g_progress_calls, g_bad_calls);
  FreeLibrary(dll);
  if (result != expected || g_bad_calls || g_text_calls == 0 || g_progress_calls == 0) return 1;
  if (g_expected_text && !g_text_seen) {
    printf("no status line held \"%s\"\n", g_expected_text);
    return 1;
  }
  return 0;
}
