// Statements encoded as they are built.
#include "output/ScriptText.h"

#include <bit>
#include <cstring>

#include "platform/Platform.h"

// Zero passes because it stands for the ANSI code page. Text of a page not listed is kept narrow
// by Add until the converter runs.
bool AsciiCompatibleCodePage(unsigned cp) {
  return cp == 0 || (cp >= 1250 && cp <= 1258) || cp == 874 || cp == 932 || cp == 936 ||
         cp == 949 || cp == 950 || cp == 65001;
}

bool AppendWidenedAscii(std::string& dst, const char* text, size_t size) {
  const size_t at = dst.size();
  dst.resize(at + 2 * size);
  char* out = dst.data() + at;
  size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 8 <= size; k += 8) {
      uint64_t w;
      std::memcpy(&w, text + k, 8);
      if (w & 0x8080808080808080ull) {
        // Blocks before this one are already written, so cutting back to the old size is what
        // leaves dst unchanged for the caller to try another way.
        dst.resize(at);
        return false;
      }
      // Each byte to the low byte of its 16-bit unit.
      auto spread = [](uint64_t x) {
        // For the bytes "ABCD", x is 0x44434241; this step gives 0x0000444300004241 and the next
        // 0x0044004300420041, which little-endian memory holds as 41 00 42 00 43 00 44 00.
        x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
        return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
      };
      const uint64_t lo = spread(w & 0xFFFFFFFFull), hi = spread(w >> 32);
      std::memcpy(out + 2 * k, &lo, 8);
      std::memcpy(out + 2 * k + 8, &hi, 8);
    }
  }
  // Takes the last bytes, at most seven, or the entire text on a host that is not little-endian.
  for (; k < size; ++k) {
    if (static_cast<unsigned char>(text[k]) >= 0x80) {
      dst.resize(at);
      return false;
    }
    out[2 * k] = text[k];
    out[2 * k + 1] = '\0';
  }
  return true;
}

namespace {

bool IsAscii(const char* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

void AppendUnits(std::string& dst, const char16_t* text, size_t n) {
  const size_t at = dst.size();
  dst.resize(at + 2 * n);
  char* out = dst.data() + at;
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
}

// A negative code page from a damaged collation stands for the ANSI code page.
unsigned Resolved(int32_t code_page) { return code_page > 0 ? static_cast<unsigned>(code_page) : 0u; }

}  // namespace

void ScriptText::Begin(bool narrow) {
  bytes_.clear();
  run_.clear();
  narrow_ = narrow;
  any_ = false;
  line_ = NONE;
  code_page_ = 0;
  line_start_ = 0;
}

void ScriptText::EndLine() {
  if (line_ == KEPT_LINE) {
    wide_.clear();
    plat::AppendCodePageToWide(wide_, run_.data(), run_.size(), Resolved(code_page_));
    AppendUnits(bytes_, wide_.data(), wide_.size());
    run_.clear();
  }
  line_ = NONE;
}

void ScriptText::StartKept(const char* text, size_t size, int32_t code_page) {
  // Must come first: it converts the old run_ with the old code_page_, and only then does
  // bytes_.size() mark where the new line begins.
  EndLine();
  line_ = KEPT_LINE;
  code_page_ = code_page;
  line_start_ = bytes_.size();
  run_.assign(text, size);
}

void ScriptText::Add(const char* text, size_t size, int32_t code_page) {
  if (size == 0) return;
  any_ = true;
  if (narrow_) {
    bytes_.append(text, size);
    return;
  }
  // With code page 1252, "ab" is widened at once; a following byte E9 turns the line into a kept
  // one holding all three bytes; non-ASCII text of 1251 then makes StartKept convert those three
  // and open a new line.
  switch (line_) {
    case NONE:
      // A new line: widened at once while it is ASCII of a code page that keeps ASCII.
      if (AsciiCompatibleCodePage(Resolved(code_page)) && AppendWidenedAscii(bytes_, text, size)) {
        line_ = ASCII_LINE;
        code_page_ = code_page;
        line_start_ = bytes_.size() - 2 * size;
        return;
      }
      StartKept(text, size, code_page);
      return;
    case ASCII_LINE:
    case WIDE_LINE:
      if (AppendWidenedAscii(bytes_, text, size)) return;
      if (line_ == ASCII_LINE && code_page == code_page_) {
        // Text of the line's own code page: the line is converted as a whole, its ASCII
        // start taken back from its widened bytes.
        run_.clear();
        // Every widened unit of an ASCII line has a zero high byte, so the even bytes alone
        // restore the text: 61 00 62 00 gives "ab".
        for (size_t k = line_start_; k < bytes_.size(); k += 2) run_.push_back(bytes_[k]);
        bytes_.resize(line_start_);
        run_.append(text, size);
        line_ = KEPT_LINE;
        return;
      }
      StartKept(text, size, code_page);
      return;
    case KEPT_LINE:
      if (code_page == code_page_ || IsAscii(text, size)) {
        // Nothing is converted yet, so a double-byte character cut between two calls is whole
        // again when EndLine converts run_.
        run_.append(text, size);
        return;
      }
      StartKept(text, size, code_page);
      return;
  }
}

namespace {

// The UTF-16LE bytes of the two hex digits of every byte value.
struct WideHexTable {
  uint32_t digits[2][256];
  WideHexTable() {
    for (int upper = 0; upper < 2; ++upper) {
      const char* d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
      for (unsigned b = 0; b < 256; ++b) {
        // Byte 0xA7 in lowercase gives 61 00 37 00; copying through memory keeps that order
        // whatever the host's byte order.
        const char units[4] = {d[b >> 4], 0, d[b & 15], 0};
        std::memcpy(&digits[upper][b], units, 4);
      }
    }
  }
};

}  // namespace

void ScriptText::AddHex(const uint8_t* data, size_t size, bool upper, int32_t code_page) {
  if (size == 0 || data == nullptr) return;
  // A kept line has text still waiting in run_, so digits written straight to bytes_ would land
  // ahead of it.
  if (narrow_ || line_ == KEPT_LINE || (line_ == NONE && !AsciiCompatibleCodePage(Resolved(code_page)))) {
    // The general way: the digits as narrow text.
    static const char kLower[] = "0123456789abcdef", kUpper[] = "0123456789ABCDEF";
    const char* d = upper ? kUpper : kLower;
    hex_.resize(2 * size);
    for (size_t i = 0; i < size; ++i) {
      hex_[2 * i] = d[data[i] >> 4];
      hex_[2 * i + 1] = d[data[i] & 15];
    }
    Add(hex_, code_page);
    return;
  }
  static const WideHexTable table;
  any_ = true;
  if (line_ == NONE) {
    line_ = ASCII_LINE;
    code_page_ = code_page;
    line_start_ = bytes_.size();
  }
  const uint32_t* digits = table.digits[upper ? 1 : 0];
  const size_t at = bytes_.size();
  bytes_.resize(at + 4 * size);
  char* out = bytes_.data() + at;
  for (size_t i = 0; i < size; ++i) std::memcpy(out + 4 * i, &digits[data[i]], 4);
}

void ScriptText::AddWide(const char16_t* wide, size_t size, const std::string& narrow) {
  any_ = true;
  if (narrow_) {
    bytes_.append(narrow);
    return;
  }
  // Text waiting in run_ has to reach bytes_ before the UTF-16 units, or the pieces would change
  // order.
  EndLine();
  AppendUnits(bytes_, wide, size);
  line_ = WIDE_LINE;
  line_start_ = bytes_.size() - 2 * size;
}

// Closes the open line, so text added later starts a new one. The reference is to the internal
// buffer, which the next Begin clears.
const std::string& ScriptText::Bytes() {
  EndLine();
  return bytes_;
}
