// A source file's bytes as the compiler sees them: the byte-order mark the
// library skips when it loads a file, the check that the bytes are text at
// all, and the lines of the text as the compiler counts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbeltool {

// Length of a leading byte-order mark (UTF-8 EF BB BF, UTF-16 FF FE or FE FF,
// UTF-32 00 00 FE FF), 0 when there is none.
size_t ByteOrderMarkLength(std::string_view bytes);

// Whether a byte can appear in source text: not NUL, not a control character
// other than tab, line feed, vertical tab, form feed and carriage return, not
// DEL. Bytes from 0x80 on are 8-bit text and allowed.
bool IsTextByte(unsigned char byte);

// Offset (from the start of the file, counting from 0) of the first byte
// after the byte-order mark that cannot be source text, or nullopt.
std::optional<size_t> FirstBinaryByte(std::string_view bytes);

// FirstBinaryByte over bytes that arrive block by block: each call looks
// only at what was added since the last one.
class BinaryScan {
 public:
  // True once the bytes (the whole content so far) hold a binary byte.
  bool Update(std::string_view bytes);
  std::optional<size_t> found() const { return found_; }

 private:
  size_t scanned_ = 0;
  std::optional<size_t> found_;
};

// The text the compiler is given: the bytes after the byte-order mark.
std::string_view SourceTextOf(std::string_view bytes);

// Line n (1-based) of a source text, counted as the compiler counts lines
// (CR LF, LF CR, CR and LF each end one line), or nullopt.
std::optional<std::string> SourceLine(std::string_view text, int n);

// Every line of a source text, as SourceLine numbers them: for many lines of
// one text, read once. A text whose lines all end in line feeds is read in
// place (it must outlive the index), any other from one copy with line
// feeds; lines asked for in ascending order, as warnings come, are found
// by reading on from the one before, so no place of a line is stored.
struct SourceLineIndex {
  std::string_view source;          // the text as given
  std::string normalized;           // its copy with line feeds, when it has other line ends
  bool usesCopy = false;
  size_t count = 0;
  size_t size() const { return count; }
  std::string_view Line(size_t n) const;  // 1 <= n <= size()

 private:
  std::string_view Text() const { return usesCopy ? std::string_view(normalized) : source; }
  mutable size_t cursorLine_ = 1, cursorStart_ = 0;  // where the line asked for last begins
};
SourceLineIndex SourceLines(std::string_view text);

}  // namespace orbeltool
