#include "source_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace orbeltool {

size_t ByteOrderMarkLength(std::string_view bytes) {
  // UTF-32 BE first: its mark starts with two NUL bytes, not with another mark.
  static constexpr std::string_view kMarks[] = {std::string_view("\x00\x00\xFE\xFF", 4), "\xEF\xBB\xBF",
                                                "\xFF\xFE", "\xFE\xFF"};
  for (std::string_view mark : kMarks)
    if (bytes.substr(0, mark.size()) == mark) return mark.size();
  return 0;
}

bool IsTextByte(unsigned char byte) {
  if (byte >= 0x80) return true;
  if (byte == 0x7F) return false;
  if (byte >= 0x20) return true;
  return byte >= '\t' && byte <= '\r';
}

namespace {

// The first byte from `at` on that a text does not hold. Eight bytes are
// looked at together while none of them is below 0x20 or 0x7F (nearly
// all of a source); a word that has one is looked at byte by byte.
std::optional<size_t> FirstBinaryByteFrom(std::string_view bytes, size_t at) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, 8);
    const uint64_t belowSpace = (word - 0x20 * kOnes) & ~word & kHighBits;
    const uint64_t deleteByte = word ^ (0x7F * kOnes);
    const uint64_t hasDelete = (deleteByte - kOnes) & ~deleteByte & kHighBits;
    if ((belowSpace | hasDelete) == 0) continue;
    for (size_t i = at; i < at + 8; ++i)
      if (!IsTextByte(static_cast<unsigned char>(bytes[i]))) return i;
  }
  for (; at < bytes.size(); ++at)
    if (!IsTextByte(static_cast<unsigned char>(bytes[at]))) return at;
  return std::nullopt;
}

}  // namespace

std::optional<size_t> FirstBinaryByte(std::string_view bytes) {
  return FirstBinaryByteFrom(bytes, ByteOrderMarkLength(bytes));
}

bool BinaryScan::Update(std::string_view bytes) {
  if (found_) return true;
  if (bytes.size() < 4) return false;  // a byte-order mark may be on its way
  found_ = FirstBinaryByteFrom(bytes, std::max(scanned_, ByteOrderMarkLength(bytes)));
  scanned_ = bytes.size();
  return found_.has_value();
}

std::string_view SourceTextOf(std::string_view bytes) { return bytes.substr(ByteOrderMarkLength(bytes)); }

namespace {

// Replaces every `from` by `to`, scanning left to right, as the compiler does.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The text with each line end a line feed, in the compiler's own order: LF
// CR, then CR LF, then a lone CR.
std::string WithLineFeeds(std::string_view text) {
  if (text.find('\r') == std::string_view::npos) return std::string(text);
  return ReplaceAll(ReplaceAll(ReplaceAll(text, "\n\r", "\n"), "\r\n", "\n"), "\r", "\n");
}

}  // namespace

SourceLineIndex SourceLines(std::string_view text) {
  SourceLineIndex index;
  index.source = text;
  if (text.find('\r') != std::string_view::npos) {
    index.normalized = WithLineFeeds(text);
    index.usesCopy = true;
  }
  const std::string_view lines = index.usesCopy ? std::string_view(index.normalized) : text;
  index.count = size_t(std::count(lines.begin(), lines.end(), '\n')) + 1;
  return index;
}

std::string_view SourceLineIndex::Line(size_t n) const {
  const std::string_view text = Text();
  if (n < cursorLine_) cursorLine_ = 1, cursorStart_ = 0;
  for (; cursorLine_ < n; ++cursorLine_) {
    const size_t end = text.find('\n', cursorStart_);
    if (end == std::string_view::npos) return {};  // past the last line
    cursorStart_ = end + 1;
  }
  const size_t end = std::min(text.find('\n', cursorStart_), text.size());
  return text.substr(cursorStart_, end - cursorStart_);
}

std::optional<std::string> SourceLine(std::string_view text, int n) {
  if (n < 1) return std::nullopt;
  std::string lines = WithLineFeeds(text);
  size_t start = 0;
  for (int line = 1; line < n; ++line) {
    start = lines.find('\n', start);
    if (start == std::string::npos) return std::nullopt;
    ++start;
  }
  const size_t end = lines.find('\n', start);
  return lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace orbeltool
