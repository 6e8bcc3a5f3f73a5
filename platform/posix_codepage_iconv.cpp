// Conversions between UTF-16 and Windows code pages, built on the C library's iconv.
//
// Rules kept by every conversion here:
// - UTF-16 to a code page: a character without an equivalent becomes one "X" (no best-fit
//   substitutes), a lone surrogate too; a surrogate pair is one character.
// - A code page to UTF-16: a byte or byte sequence that the code page does not define becomes
//   U+FFFD, one per byte, so no byte vanishes without trace.
// - Single-byte code pages run from 256-entry tables built once from iconv (this also keeps
//   1258 from composing or decomposing Vietnamese marks, which iconv would do); multi-byte code
//   pages run through one cached iconv descriptor per direction. UTF-8 is converted here
//   directly.
// - Windows gives the unassigned bytes 0x80-0x9F of 1250-1258 the C1 control characters of the
//   same number; so does this code, so such bytes survive a round trip.
// Not thread-safe: the recovery runs on one thread and the cache is shared without locks.
#include "platform/Platform.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace plat {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint16_t kNoByte = 0xFFFF;
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

const char* WideIconvName() {
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Name under which the C library knows a Windows code page.
std::string IconvName(unsigned cp) {
  switch (cp) {
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 54936: return "GB18030";
    default: break;
  }
  if (cp >= 28591 && cp <= 28606) return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

struct Codec {
  unsigned cp = 0;
  bool utf8 = false;
  bool single_byte = false;
  bool ascii_identity = false;                   // bytes 0x00-0x7F are the same characters
  char16_t decode[256] = {};                     // single-byte: byte -> character (U+FFFD undefined)
  std::unique_ptr<uint16_t[]> encode;            // single-byte: character -> byte, built on demand
  iconv_t to_wide = kNoIconv;                    // multi-byte
  iconv_t from_wide = kNoIconv;

  Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;
  ~Codec() {
    if (to_wide != kNoIconv) iconv_close(to_wide);
    if (from_wide != kNoIconv) iconv_close(from_wide);
  }
};

// Result of decoding one byte on its own: its character, undefined, or the start of a
// longer sequence.
enum class ByteKind { Char, Undefined, Lead };

ByteKind DecodeOneByte(iconv_t cd, unsigned char b, char16_t& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[1] = {static_cast<char>(b)};
  char16_t buf[4];
  char* ip = in;
  char* op = reinterpret_cast<char*>(buf);
  size_t il = 1, ol = sizeof buf;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  int err = errno;
  if (r == static_cast<size_t>(-1) && err == EINVAL) return ByteKind::Lead;
  // Stateful converters (1258) may hold the character back until flushed.
  iconv(cd, nullptr, nullptr, &op, &ol);
  size_t units = (sizeof buf - ol) / 2;
  if (r == static_cast<size_t>(-1) && units == 0) return ByteKind::Undefined;
  if (units != 1) return ByteKind::Lead;         // expands: not a plain table code page
  out = buf[0];
  return ByteKind::Char;
}

std::unique_ptr<Codec> MakeCodec(unsigned cp) {
  auto c = std::make_unique<Codec>();
  c->cp = cp;
  if (cp == 65001) {
    c->utf8 = true;
    c->ascii_identity = true;
    return c;
  }
  std::string name = IconvName(cp);
  iconv_t probe = iconv_open(WideIconvName(), name.c_str());
  if (probe == kNoIconv) return nullptr;
  bool single = true, ascii = true;
  for (unsigned b = 0; b < 256; ++b) {
    char16_t ch = kReplacement;
    ByteKind k = DecodeOneByte(probe, static_cast<unsigned char>(b), ch);
    if (k == ByteKind::Lead) single = false;
    c->decode[b] = k == ByteKind::Char ? ch : kReplacement;
    if (b < 0x80 && (k != ByteKind::Char || ch != b)) ascii = false;
  }
  c->ascii_identity = ascii;
  c->single_byte = single;
  if (single) {
    iconv_close(probe);
    if (cp >= 1250 && cp <= 1258)
      for (unsigned b = 0x80; b < 0xA0; ++b)
        if (c->decode[b] == kReplacement) c->decode[b] = static_cast<char16_t>(b);
    return c;
  }
  c->to_wide = probe;
  c->from_wide = iconv_open(name.c_str(), WideIconvName());
  if (c->from_wide == kNoIconv) return nullptr;
  return c;
}

// The few code pages in use, most recent first in practice; a linear list is fastest.
struct CodecCache {
  std::vector<std::unique_ptr<Codec>> codecs;
  std::vector<unsigned> unknown;
  Codec* last = nullptr;
};
CodecCache& Cache() {
  static CodecCache cache;
  return cache;
}

Codec* FindCodec(unsigned cp) {
  CodecCache& cache = Cache();
  if (cache.last && cache.last->cp == cp) return cache.last;
  for (auto& c : cache.codecs)
    if (c->cp == cp) return cache.last = c.get();
  for (unsigned u : cache.unknown)
    if (u == cp) return nullptr;
  std::unique_ptr<Codec> made = MakeCodec(cp);
  if (!made) {
    cache.unknown.push_back(cp);
    return nullptr;
  }
  cache.codecs.push_back(std::move(made));
  return cache.last = cache.codecs.back().get();
}

unsigned g_ansi_cp = 0;

unsigned ParseCodePage(const std::string& text) {
  if (text.empty() || text.size() > 6) return 0;
  unsigned v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return 0;
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  return v;
}

// The codec for a requested code page: 0 means ANSI; an unknown one falls back to ANSI so
// that text is still converted rather than lost.
Codec& CodecFor(unsigned cp) {
  if (cp != 0) {
    if (Codec* c = FindCodec(cp)) return *c;
  }
  if (Codec* c = FindCodec(AnsiCodePage())) return *c;
  if (Codec* c = FindCodec(1252)) return *c;
  // No converter modules installed at all: bytes stand for the first 256 characters.
  static Codec latin1;
  if (!latin1.single_byte) {
    latin1.cp = 28591;
    latin1.single_byte = latin1.ascii_identity = true;
    for (unsigned b = 0; b < 256; ++b) latin1.decode[b] = static_cast<char16_t>(b);
  }
  return latin1;
}

// ---- single-byte tables ----

const uint16_t* EncodeTable(Codec& c) {
  if (!c.encode) {
    c.encode = std::make_unique<uint16_t[]>(0x10000);
    std::fill_n(c.encode.get(), 0x10000, kNoByte);
    // Lowest byte wins when two bytes decode to the same character.
    for (int b = 255; b >= 0; --b)
      if (c.decode[b] != kReplacement) c.encode[c.decode[b]] = static_cast<uint16_t>(b);
  }
  return c.encode.get();
}

void EncodeSingle(Codec& c, std::string& out, const char16_t* s, size_t n) {
  const uint16_t* table = EncodeTable(c);
  size_t start = out.size();
  out.resize(start + n);
  char* o = out.data() + start;
  size_t w = 0;
  for (size_t i = 0; i < n; ++i) {
    char16_t u = s[i];
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
      o[w++] = 'X';                              // outside the BMP: never in a table
      ++i;
      continue;
    }
    uint16_t b = table[u];
    o[w++] = b == kNoByte ? 'X' : static_cast<char>(b);
  }
  out.resize(start + w);
}

void DecodeSingle(const Codec& c, std::u16string& out, const char* s, size_t n) {
  size_t start = out.size();
  out.resize(start + n);
  char16_t* o = out.data() + start;
  for (size_t i = 0; i < n; ++i) o[i] = c.decode[static_cast<unsigned char>(s[i])];
}

// ---- UTF-8 ----

void EncodeUtf8(std::string& out, const char16_t* s, size_t n) {
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t u = s[i];
    if (IsHighSurrogate(static_cast<char16_t>(u)) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back('X');
      continue;
    }
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (u >> 18)));
      out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
}

void DecodeUtf8(std::u16string& out, const char* s, size_t n) {
  out.reserve(out.size() + n);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  size_t i = 0;
  while (i < n) {
    unsigned b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<char16_t>(b));
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; cp = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; cp = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; cp = b & 0x07; min = 0x10000; }
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(kReplacement);                // one per byte that starts no character
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
}

// ---- multi-byte code pages through iconv ----

void EncodeIconv(Codec& c, std::string& out, const char16_t* s, size_t n) {
  iconv(c.from_wide, nullptr, nullptr, nullptr, nullptr);
  size_t i = 0;
  while (i < n) {
    if (c.ascii_identity && s[i] < 0x80) {
      out.push_back(static_cast<char>(s[i]));
      ++i;
      continue;
    }
    // Convert up to the next ASCII run in one call.
    size_t end = i + 1;
    while (end < n && !(c.ascii_identity && s[end] < 0x80)) ++end;
    size_t start = out.size();
    size_t room = 4 * (end - i) + 16;
    out.resize(start + room);
    char* ip = reinterpret_cast<char*>(const_cast<char16_t*>(s + i));
    size_t il = 2 * (end - i);
    char* op = out.data() + start;
    size_t ol = room;
    size_t r = iconv(c.from_wide, &ip, &il, &op, &ol);
    int err = errno;
    out.resize(start + (room - ol));
    size_t before = i;
    i = end - il / 2;
    if (r != static_cast<size_t>(-1)) {
      size_t fs = out.size();
      out.resize(fs + 16);
      char* fp = out.data() + fs;
      size_t fl = 16;
      iconv(c.from_wide, nullptr, nullptr, &fp, &fl);  // close a stateful sequence
      out.resize(fs + (16 - fl));
      continue;
    }
    if (err == E2BIG && i != before) continue;   // next round makes more room
    // EILSEQ: no equivalent or a lone surrogate; EINVAL: a high surrogate at the very end.
    out.push_back('X');
    i += (IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1])) ? 2 : 1;
    iconv(c.from_wide, nullptr, nullptr, nullptr, nullptr);
  }
}

void DecodeIconv(Codec& c, std::u16string& out, const char* s, size_t n) {
  iconv(c.to_wide, nullptr, nullptr, nullptr, nullptr);
  size_t i = 0;
  while (i < n) {
    if (c.ascii_identity && static_cast<unsigned char>(s[i]) < 0x80) {
      out.push_back(static_cast<char16_t>(s[i]));
      ++i;
      continue;
    }
    size_t start = out.size();
    size_t room = (n - i) + 8;                   // never more characters than bytes, but 4-byte
    out.resize(start + room);                    // sequences make two units: room covers it
    char* ip = const_cast<char*>(s + i);
    size_t il = n - i;
    char* op = reinterpret_cast<char*>(out.data() + start);
    size_t ol = room * 2;
    size_t r = iconv(c.to_wide, &ip, &il, &op, &ol);
    int err = errno;
    out.resize(start + (room * 2 - ol) / 2);
    size_t before = i;
    i = n - il;
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG && i != before) continue;
    if (err == EINVAL) {                         // sequence cut off by the end of the text
      for (; i < n; ++i) out.push_back(kReplacement);
      break;
    }
    out.push_back(kReplacement);                 // EILSEQ: this byte starts no character
    ++i;
    iconv(c.to_wide, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace

unsigned AnsiCodePage() {
  if (g_ansi_cp == 0) {
    unsigned v = ParseCodePage(GetEnv("TLX_ANSI_CODEPAGE"));
    g_ansi_cp = (v != 0 && FindCodec(v)) ? v : 1252u;
  }
  return g_ansi_cp;
}

void SetAnsiCodePage(unsigned cp) { g_ansi_cp = (cp != 0 && FindCodec(cp)) ? cp : 0; }

bool IsKnownCodePage(unsigned cp) { return cp == 0 || FindCodec(cp) != nullptr; }

void AppendWideToCodePage(std::string& out, const char16_t* s, size_t n, unsigned cp) {
  if (!s || n == 0) return;
  Codec& c = CodecFor(cp);
  if (c.utf8) EncodeUtf8(out, s, n);
  else if (c.single_byte) EncodeSingle(c, out, s, n);
  else EncodeIconv(c, out, s, n);
}

void AppendCodePageToWide(std::u16string& out, const char* s, size_t n, unsigned cp) {
  if (!s || n == 0) return;
  Codec& c = CodecFor(cp);
  if (c.utf8) DecodeUtf8(out, s, n);
  else if (c.single_byte) DecodeSingle(c, out, s, n);
  else DecodeIconv(c, out, s, n);
}

void AppendUtf16LeBytesToCodePage(std::string& out, const void* bytes, size_t nbytes, unsigned cp) {
  if (!bytes) return;
  const auto* p = static_cast<const unsigned char*>(bytes);
  size_t units = nbytes / 2;
  char16_t local[512];
  std::u16string big;
  char16_t* buf = local;
  if (units > 512) {
    big.resize(units);
    buf = big.data();
  }
  for (size_t i = 0; i < units; ++i)
    buf[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  AppendWideToCodePage(out, buf, units, cp);
}

std::string WideToCodePage(const char16_t* s, size_t n, unsigned cp) {
  std::string out;
  AppendWideToCodePage(out, s, n, cp);
  return out;
}
std::string WideToCodePage(const std::u16string& s, unsigned cp) {
  return WideToCodePage(s.data(), s.size(), cp);
}
std::u16string CodePageToWide(const char* s, size_t n, unsigned cp) {
  std::u16string out;
  AppendCodePageToWide(out, s, n, cp);
  return out;
}
std::u16string CodePageToWide(const std::string& s, unsigned cp) {
  return CodePageToWide(s.data(), s.size(), cp);
}

}  // namespace plat
