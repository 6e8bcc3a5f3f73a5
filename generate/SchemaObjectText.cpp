// Source text of views, procedures, triggers, functions, defaults, rules, check
// constraints and computed columns, joined from the pieces syscomments keeps of it.
#include <algorithm>
#include <exception>

#include "support/Logger.h"
#include "generate/SchemaScripts.h"
#include "tsql/ValueTextQuote.h"
#include "platform/Platform.h"

namespace schema {
namespace {

constexpr size_t kPageSize = 8192;
// Pieces of this number belong to no source text.
constexpr int kNotText = 20563;

Logger& Log() { return Logger::Get(); }

// True when a line of the text would be taken by the load tools as a command of their
// own (GO and the like): the text would be cut into batches and its rest run at load.
// No text the server kept can hold such a line; a damaged or forged one can.
bool HoldsToolCommand(const std::string& text) {
  auto get = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i])); };
  for (size_t at = 0; at < text.size();) {
    if (vtext::quote_detail::StartsToolCommand(at, text.size(), get)) return true;
    const size_t nl = text.find_first_of("\r\n", at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return false;
}

// True when the text holds a character that values never carry raw into a script: NUL
// (ends the text for some readers of a script), SUB (ends a text-mode file for several
// Windows tools) or "$(" (a scripting variable of sqlcmd, anywhere in a line). No text the
// server kept holds the first two; a text with "$(" cannot be loaded by sqlcmd as it is.
const char* UnsafeCharacter(const std::string& text) {
  if (text.find('\0') != std::string::npos) return "NUL";
  if (text.find('\x1A') != std::string::npos) return "SUB (0x1A)";
  if (text.find("$(") != std::string::npos) return "$(";
  return nullptr;
}

}  // namespace

ObjectText::ObjectText(const SystemTables& tables, std::function<PageRead(uint32_t, uint8_t*)> read_page)
    : tables_(tables), read_page_(std::move(read_page)), page_(kPageSize) {}

// Pieces by owning object, in list order; rebuilt when the list changed size.
void ObjectText::Index() {
  if (indexed_count_ == tables_.comments.size()) return;
  by_id_.clear();
  for (size_t k = 0; k < tables_.comments.size(); ++k)
    by_id_[tables_.comments[k].id].push_back(static_cast<uint32_t>(k));
  indexed_count_ = tables_.comments.size();
}

// The piece's bytes inside the page buffer; a piece must lie wholly inside its page.
bool ObjectText::ReadPiece(const Syscomment& piece, const uint8_t*& bytes) {
  if (piece.offset < 0 || piece.length <= 0 ||
      static_cast<size_t>(piece.offset) + static_cast<size_t>(piece.length) > kPageSize)
    return false;
  const uint32_t number = static_cast<uint32_t>(piece.page);
  if (!have_page_ || page_number_ != number) {
    have_page_ = false;
    if (!read_page_ || read_page_(number, page_.data()) != PageRead::kRead) {
      Log().error("Error in Get string");
      return false;
    }
    page_number_ = number;
    have_page_ = true;
  }
  bytes = page_.data() + piece.offset;
  return true;
}

std::vector<int> ObjectText::Numbers(int32_t id) {
  std::vector<int> numbers;
  Index();
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return numbers;
  for (uint32_t k : it->second) {
    const int n = tables_.comments[k].number;
    if (n != kNotText && std::find(numbers.begin(), numbers.end(), n) == numbers.end()) numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

bool ObjectText::Get(int32_t id, int number, std::string& out) {
  out.clear();
  bool found = false;
  try {
    Index();
    std::vector<const Syscomment*> parts;
    auto it = by_id_.find(id);
    if (it != by_id_.end()) {
      for (uint32_t k : it->second) {
        const Syscomment& c = tables_.comments[k];
        if (c.value_class < 0 || c.value_class > 2) continue;
        if (c.number == kNotText) continue;
        if (number != 0 && c.number != number) continue;
        if (c.length <= 0) continue;
        parts.push_back(&c);
      }
    }
    Log().debug("Parts_count", static_cast<long>(parts.size()));
    if (parts.empty()) return false;
    found = true;
    // Equal sequence numbers keep list order (2005 and 2008 pieces all carry 0).
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Syscomment* a, const Syscomment* b) { return a->colid < b->colid; });
    for (const Syscomment* p : parts) {
      const uint8_t* bytes = nullptr;
      if (!ReadPiece(*p, bytes)) return false;
      const size_t size = static_cast<size_t>(p->length);
      if (size % 2 == 0 && (bytes[1] == 0x00 || bytes[1] == 0x04)) {
        std::u16string wide(size / 2, u'\0');
        for (size_t i = 0; i < size / 2; ++i)
          wide[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        plat::AppendWideToCodePage(out, wide.data(), wide.size());
      } else {
        out.append(reinterpret_cast<const char*>(bytes), size);
      }
    }
    if (HoldsToolCommand(out)) {
      Log().error("    text holds a line the load tools would take as their own command");
      out.clear();
      return false;
    }
    if (const char* what = UnsafeCharacter(out)) {
      Log().errorf("    text of object %ld holds %s, which no script may carry raw: not written",
                   static_cast<long>(id), what);
      out.clear();
      return false;
    }
    return true;
  } catch (const std::exception&) {
    Log().error("Error in GetString");
    return found;
  }
}

}  // namespace schema
