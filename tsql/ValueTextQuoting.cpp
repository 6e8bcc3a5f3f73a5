// Quoting of names and strings for every script.
#include "tsql/ValueText.h"
#include "tsql/ValueTextQuote.h"

#include <type_traits>

#include "platform/Platform.h"

namespace vtext {

namespace {

// Characters no script line can carry inside a bracketed name.
inline bool UnsafeInName(uint32_t c) { return c == 0 || c == '\r' || c == '\n' || c == 0x1A; }

template <class Out, class View>
void AppendBracketed(Out& out, View name) {
  using C = typename Out::value_type;
  out.push_back(C('['));
  for (auto ch : name) {
    uint32_t c = static_cast<uint32_t>(static_cast<std::make_unsigned_t<decltype(ch)>>(ch));
    if (c == ']') {
      out.push_back(C(']'));
      out.push_back(C(']'));
    } else if (UnsafeInName(c)) {
      out.push_back(C('_'));
    } else {
      out.push_back(static_cast<C>(c));
    }
  }
  out.push_back(C(']'));
}

// Narrow names are text of the ANSI code page. Where a character may take two bytes, its
// second byte can be "]" on its own: the brackets are set around whole characters, and a
// lead byte with no second byte of its own becomes "?" instead of taking the next byte
// (the closing bracket) into its character when the script is read.
void AppendBracketedNarrow(std::string& out, std::string_view name) {
  const unsigned cp = plat::AnsiCodePage();
  if (!plat::IsDoubleByteCodePage(cp) && cp != 65001) {
    AppendBracketed(out, name);
    return;
  }
  out.push_back('[');
  for (size_t i = 0; i < name.size();) {
    const size_t len = plat::CodePageCharBytes(name.data() + i, name.size() - i, cp);
    if (len == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    if (len > 1) {
      out.append(name.data() + i, len);
    } else if (name[i] == ']') {
      out += "]]";
    } else {
      out.push_back(UnsafeInName(static_cast<unsigned char>(name[i])) ? '_' : name[i]);
    }
    i += len;
  }
  out.push_back(']');
}

// The same care for narrow strings: no second byte of a double-byte character is a quote
// or a line break, but a broken lead byte could still take the closing quote.
std::string_view WholeCharacters(std::string_view text, std::string& scratch) {
  const unsigned cp = plat::AnsiCodePage();
  if (!plat::IsDoubleByteCodePage(cp) && cp != 65001) return text;
  bool broken = false;
  for (size_t i = 0; i < text.size() && !broken;) {
    const size_t len = plat::CodePageCharBytes(text.data() + i, text.size() - i, cp);
    broken = len == 0;
    i += len;
  }
  if (!broken) return text;
  scratch.clear();
  for (size_t i = 0; i < text.size();) {
    const size_t len = plat::CodePageCharBytes(text.data() + i, text.size() - i, cp);
    if (len == 0) {
      scratch.push_back('?');
      ++i;
    } else {
      scratch.append(text.data() + i, len);
      i += len;
    }
  }
  return scratch;
}

}  // namespace

void AppendQuotedName(std::string& out, std::string_view name) { AppendBracketedNarrow(out, name); }

void AppendQuotedName(std::u16string& out, std::u16string_view name) { AppendBracketed(out, name); }

std::string QuoteName(std::string_view name) {
  std::string s;
  s.reserve(name.size() + 2);
  AppendBracketedNarrow(s, name);
  return s;
}

void AppendQuotedString(std::string& out, std::string_view text, bool unicode_prefix) {
  std::string scratch;
  text = WholeCharacters(text, scratch);
  quote_detail::AppendQuotedUnits(
      out, text.size(), [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i])); },
      unicode_prefix);
}

void AppendQuotedString(std::u16string& out, std::u16string_view text, bool unicode_prefix) {
  quote_detail::AppendQuotedUnits(
      out, text.size(), [&](size_t i) { return static_cast<uint32_t>(text[i]); }, unicode_prefix);
}

std::string QuoteString(std::string_view text, bool unicode_prefix) {
  std::string s;
  s.reserve(text.size() + 3);
  AppendQuotedString(s, text, unicode_prefix);
  return s;
}

}  // namespace vtext
