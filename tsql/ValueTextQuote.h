// Quoted-string writing shared by the value renderers and the quoting helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vtext {
namespace quote_detail {

template <class Out>
void PutAscii(Out& out, const char* s) {
  for (; *s; ++s) out.push_back(static_cast<typename Out::value_type>(*s));
}

inline bool IsWordUnit(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline uint32_t Lower(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// True when the line starting at unit `at` would be read by the load tools (osql,
// sqlcmd) as one of their own commands rather than as part of the statement: GO, RESET,
// ED, EXIT, QUIT (as whole words), "!!" or a ":" command, after optional blanks.
template <class Get>
bool StartsToolCommand(size_t at, size_t n, Get get) {
  size_t i = at;
  while (i < n && (get(i) == ' ' || get(i) == '\t')) ++i;
  if (i >= n) return false;
  const uint32_t c = get(i);
  if (c == ':') return true;
  if (c == '!' && i + 1 < n && get(i + 1) == '!') return true;
  static const char* const kWords[] = {"go", "reset", "ed", "exit", "quit"};
  for (const char* w : kWords) {
    size_t k = 0;
    while (w[k] && i + k < n && Lower(get(i + k)) == static_cast<uint32_t>(w[k])) ++k;
    if (w[k] == '\0' && (i + k >= n || !IsWordUnit(get(i + k)))) return true;
  }
  return false;
}

template <class Out>
void OpenQuote(Out& out, bool unicode_prefix) {
  if (unicode_prefix) out.push_back(static_cast<typename Out::value_type>('N'));
  out.push_back(static_cast<typename Out::value_type>('\''));
}

// Joining characters in: "' + " closes the open string, each character adds
// "CHAR(c) + " (NCHAR for N strings), and the next string is opened.
template <class Out>
void JoinBegin(Out& out) { PutAscii(out, "' + "); }

template <class Out>
void JoinOne(Out& out, uint32_t c, bool unicode_prefix) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%sCHAR(%u) + ", unicode_prefix ? "N" : "", static_cast<unsigned>(c));
  PutAscii(out, buf);
}

// Writes n code units (get(i) gives unit i) as one quoted string. Units must fit the
// output's character type (the narrow form gets bytes only).
template <class Out, class Get>
void AppendQuotedUnits(Out& out, size_t n, Get get, bool unicode_prefix) {
  using C = typename Out::value_type;
  OpenQuote(out, unicode_prefix);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = get(i);
    if (c == '\'') {
      out.push_back(C('\''));
      out.push_back(C('\''));
    } else if (c == 0 || c == 0x1A) {
      // A NUL ends the text for some readers of a script, SUB ends a text-mode file.
      JoinBegin(out);
      JoinOne(out, c, unicode_prefix);
      OpenQuote(out, unicode_prefix);
    } else if (c == '$' && i + 1 < n && get(i + 1) == '(') {
      // "$(" starts a scripting variable for sqlcmd, even inside strings.
      out.push_back(C('$'));
      PutAscii(out, "' + ");
      OpenQuote(out, unicode_prefix);
    } else if (c == '\r' || c == '\n') {
      size_t end = i + 1;
      if (c == '\r' && end < n && get(end) == '\n') ++end;
      if (StartsToolCommand(end, n, get)) {
        JoinBegin(out);
        for (size_t k = i; k < end; ++k) JoinOne(out, get(k), unicode_prefix);
        OpenQuote(out, unicode_prefix);
      } else {
        for (size_t k = i; k < end; ++k) out.push_back(static_cast<C>(get(k)));
      }
      i = end - 1;
    } else {
      out.push_back(static_cast<C>(c));
    }
  }
  out.push_back(C('\''));
}

}  // namespace quote_detail
}  // namespace vtext
