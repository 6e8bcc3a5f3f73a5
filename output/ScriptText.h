// The text of one statement or bulk-copy line, encoded as it is appended: UTF-16
// little-endian (or the narrow bytes as they are, when the scripts are not Unicode),
// ready to be copied into a script file's block. One buffer serves row after row, so
// the row path allocates nothing once it has seen its widest row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Code pages whose bytes below 0x80 are ASCII (every Windows ANSI code page is): plain
// ASCII text in them is widened without the converter.
bool AsciiCompatibleCodePage(unsigned code_page);

// Appends the UTF-16LE form of `text` to dst when every byte is ASCII, eight bytes a
// step in the one pass that also tells; otherwise leaves dst as it was and returns false.
bool AppendWidenedAscii(std::string& dst, const char* text, size_t size);

class ScriptText {
 public:
  // Empties the text; `narrow`: the scripts are not Unicode (text goes as its bytes).
  void Begin(bool narrow);
  // Narrow text in its code page (0 or below: the ANSI code page). Pieces are taken as
  // one line while they decode alike: ASCII joins whatever comes before it, other text
  // the text of the same code page before it; a line is converted as a whole.
  void Add(const char* text, size_t size, int32_t code_page);
  void Add(const std::string& text, int32_t code_page) { Add(text.data(), text.size(), code_page); }
  // Bytes as hex digits (two a byte, lowercase unless `upper`): ASCII text of the code
  // page, as Add would take it, written without a narrow copy first.
  void AddHex(const uint8_t* data, size_t size, bool upper, int32_t code_page);
  // Text known only in UTF-16 (`narrow`: its narrow form, for scripts that are not
  // Unicode); ASCII added after it joins it.
  void AddWide(const char16_t* wide, size_t size, const std::string& narrow);
  void AddWide(const std::u16string& wide, const std::string& narrow) { AddWide(wide.data(), wide.size(), narrow); }

  // The encoded bytes of everything added (the last line converted first).
  const std::string& Bytes();
  // Nothing was added since Begin.
  bool Empty() const { return !any_; }
  bool Narrow() const { return narrow_; }

 private:
  // The line being added to: none yet; narrow ASCII of a code page that keeps ASCII,
  // already widened; narrow text kept in run_ until the line ends; UTF-16 text.
  enum Line : uint8_t { NONE, ASCII_LINE, KEPT_LINE, WIDE_LINE };
  void EndLine();
  void StartKept(const char* text, size_t size, int32_t code_page);

  std::string bytes_;
  bool narrow_ = false;
  bool any_ = false;
  Line line_ = NONE;
  int32_t code_page_ = 0;   // of a narrow line, as given
  size_t line_start_ = 0;   // where the current line's bytes begin
  std::string run_;         // narrow text of a kept line
  std::u16string wide_;     // conversion buffer
  std::string hex_;         // hex of a value that takes the general way
};
