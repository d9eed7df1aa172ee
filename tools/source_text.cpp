#include "source_text.h"

#include <algorithm>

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

std::optional<size_t> FirstBinaryByte(std::string_view bytes) {
  for (size_t i = ByteOrderMarkLength(bytes); i < bytes.size(); ++i)
    if (!IsTextByte(static_cast<unsigned char>(bytes[i]))) return i;
  return std::nullopt;
}

bool BinaryScan::Update(std::string_view bytes) {
  if (found_) return true;
  if (bytes.size() < 4) return false;  // a byte-order mark may be on its way
  for (size_t i = std::max(scanned_, ByteOrderMarkLength(bytes)); i < bytes.size(); ++i)
    if (!IsTextByte(static_cast<unsigned char>(bytes[i]))) {
      found_ = i;
      return true;
    }
  scanned_ = bytes.size();
  return false;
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

std::vector<std::string> SourceLines(std::string_view text) {
  const std::string lines = WithLineFeeds(text);
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    const size_t end = lines.find('\n', start);
    out.push_back(lines.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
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
