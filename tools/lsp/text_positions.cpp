/*
 * Walks the text from its start to the wanted line, then along that line's characters, to turn a
 * client's position into a byte offset; a range edit resolves both of its ends this way before it
 * changes the text.
 */
#include "text_positions.h"

#include <algorithm>

namespace orbeltool::lsp {

size_t ByteOfColumn(std::string_view line, int64_t column, bool utf8) {
  if (column <= 0) return 0;
  if (utf8) return std::min(line.size(), size_t(column));
  int64_t units = 0;
  size_t at = 0;
  // In the line "é😀b", column 2 falls inside the surrogate pair: units go to 1, then 3, and the
  // skip after the loop moves from byte 3 to byte 6, where "b" starts.
  for (; at < line.size() && units < column; ++at) {
    const unsigned char c = static_cast<unsigned char>(line[at]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four bytes: a surrogate pair
  }
  while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
  return at;
}

size_t OffsetOfPosition(std::string_view text, int64_t line, int64_t character, bool utf8) {
  size_t start = 0;
  for (int64_t passed = 0; passed < line; ++passed) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) return text.size();
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  return start + ByteOfColumn(text.substr(start, end - start), character, utf8);
}

void ApplyRangeEdit(std::string &text, ClientPosition start, ClientPosition end, std::string_view replacement,
                    bool utf8) {
  const size_t from = OffsetOfPosition(text, start.line, start.character, utf8);
  // The offsets are unsigned, so without the maximum a reversed range would make the length below
  // wrap around.
  const size_t to = std::max(from, OffsetOfPosition(text, end.line, end.character, utf8));
  text.replace(from, to - from, replacement);
}

}  // namespace orbeltool::lsp
