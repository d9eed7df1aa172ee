// How the tool tells a source from binary data: the first byte a text does
// not hold, found at every place of a word and of a text read in blocks.
#include "source_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbeltool {
namespace {

// Byte by byte, as a text is defined: what the scan must agree with.
std::optional<size_t> FirstNonTextByte(std::string_view bytes) {
  for (size_t i = ByteOrderMarkLength(bytes); i < bytes.size(); ++i)
    if (!IsTextByte(static_cast<unsigned char>(bytes[i]))) return i;
  return std::nullopt;
}

TEST(SourceText, FirstBinaryByteAtEveryPlaceOfAWord) {
  // Bytes on both sides of each class boundary.
  const unsigned char kBytes[] = {0x00, 0x08, 0x09, 0x0D, 0x0E, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFE, 0xFF};
  for (const std::string &prefix : {std::string(), std::string("\xEF\xBB\xBF")})
    for (unsigned char byte : kBytes)
      for (size_t at = 0; at < 19; ++at) {
        std::string text = prefix + std::string(20, 'a');
        text[prefix.size() + at] = char(byte);
        // A second byte after the first shows that the first is the one found.
        text[text.size() - 1] = '\x01';
        SCOPED_TRACE(testing::Message() << "byte " << int(byte) << " at " << at);
        EXPECT_EQ(FirstBinaryByte(text), FirstNonTextByte(text));
      }
}

TEST(SourceText, ABlockScanFindsWhatAWholeScanFinds) {
  std::string text = "var {[a]}\nset u[a] 1\t# tab\r\nout u[a]\n";
  text += std::string(30, 'x') + '\x7F' + "tail";
  const std::optional<size_t> whole = FirstBinaryByte(text);
  ASSERT_EQ(whole, text.find('\x7F'));
  for (size_t block : {1u, 3u, 8u, 13u}) {
    BinaryScan scan;
    bool found = false;
    for (size_t end = block; !found; end += block) found = scan.Update(std::string_view(text).substr(0, end));
    EXPECT_EQ(scan.found(), whole) << "blocks of " << block;
  }
  BinaryScan clean;
  EXPECT_FALSE(clean.Update("set u[a] 1\nout u[a]\n"));
  EXPECT_EQ(clean.found(), std::nullopt);
}

TEST(SourceText, LinesOfAnIndexInAnyOrderAndWithEveryLineEnd) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } kCases[] = {
      {"a\nbb\n\nccc", {"a", "bb", "", "ccc"}},
      {"a\nbb\n", {"a", "bb", ""}},
      {"", {""}},
      // LF CR, CR LF and a lone CR each end one line, as the compiler counts.
      {"a\n\rb\r\nc\rd", {"a", "b", "c", "d"}},
  };
  for (const auto &[text, lines] : kCases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(text));
    const SourceLineIndex index = SourceLines(text);
    ASSERT_EQ(index.size(), lines.size());
    for (size_t n = 1; n <= lines.size(); ++n) EXPECT_EQ(index.Line(n), lines[n - 1]) << "line " << n;
    for (size_t n = lines.size(); n >= 1; --n) EXPECT_EQ(index.Line(n), lines[n - 1]) << "line " << n << " again";
    for (size_t n = 1; n <= lines.size(); ++n) EXPECT_EQ(SourceLine(text, int(n)), lines[n - 1]) << "line " << n;
  }
}

}  // namespace
}  // namespace orbeltool
