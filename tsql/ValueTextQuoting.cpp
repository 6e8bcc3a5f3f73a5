// Quoting of names and strings for every script.
#include "tsql/ValueText.h"
#include "tsql/ValueTextQuote.h"

#include <type_traits>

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

}  // namespace

void AppendQuotedName(std::string& out, std::string_view name) { AppendBracketed(out, name); }

void AppendQuotedName(std::u16string& out, std::u16string_view name) { AppendBracketed(out, name); }

std::string QuoteName(std::string_view name) {
  std::string s;
  s.reserve(name.size() + 2);
  AppendBracketed(s, name);
  return s;
}

void AppendQuotedString(std::string& out, std::string_view text, bool unicode_prefix) {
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
