/* A companion library for the tests: German progress texts, some as UTF-16 and some as
   narrow text, and a log level taken from the environment. */
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#define EXPORT __declspec(dllexport)
#else
#define EXPORT __attribute__((visibility("default")))
#endif

static const char* const texts[12] = {
    "fertig", "Durchgang", "Datenbank wird vorbereitet", "Standardwerte und Regeln",
    "Benutzerdefinierte Datentypen", "Tabellen", "Prozeduren, Sichten, Trigger", "Schl\xfc" "ssel",
    "Tabellenzeilen", "Interner Fehler", "Keine Daten gefunden", "Datei nicht lesbar"};

/* Even ids arrive as UTF-16LE, odd ids as narrow text (code page 1252). Id 8 arrives
   as UTF-16 with a character outside the ANSI code page. */
EXPORT int GetString(int group, int id, char* buffer, int* length) {
  if (group != 4 || id < 1 || id > 12) return 0;
  const char* t = texts[id - 1];
  size_t n = strlen(t);
  memset(buffer, 0, 255);
  if (id % 2 == 1) {
    memcpy(buffer, t, n);
    *length = (int)n;
    return 1;
  }
  size_t i = 0;
  for (; i < n && 2 * i + 1 < 253; ++i) {
    buffer[2 * i] = t[i];
    buffer[2 * i + 1] = 0;
  }
  if (id == 8) { /* U+2713 CHECK MARK after the word */
    buffer[2 * i] = 0x13;
    buffer[2 * i + 1] = 0x27;
    ++i;
  }
  *length = (int)(2 * i);
  return 1;
}

static int product_code;

EXPORT int Initialize(int code) {
  product_code = code;
  return 1;
}

EXPORT int ReadProfileString(const char* section, const char* key, const char* def, char* buffer,
                             int size, int flags) {
  (void)section;
  (void)flags;
  const char* v = def ? def : "";
  if (key && strcmp(key, "LogLevel") == 0 && getenv("ZEDUV_TEST_LOGLEVEL"))
    v = getenv("ZEDUV_TEST_LOGLEVEL");
  if (size <= 0) return 0;
  strncpy(buffer, v, (size_t)size - 1);
  buffer[size - 1] = 0;
  return (int)strlen(buffer);
}
