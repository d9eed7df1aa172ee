// Positions as a client of the language server writes them (a line and a
// character counted in UTF-16 code units or in UTF-8 bytes, as the
// negotiated position encoding says), turned into byte offsets of the
// document text, and range edits applied with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orbeltool::lsp {

// The byte offset in `line` (one line, without its end) of `column`: UTF-8
// bytes when `utf8`, otherwise UTF-16 code units (a character beyond the
// Basic Multilingual Plane counts two; a column inside it lands after it).
// A column past the line's end is its end.
size_t ByteOfColumn(std::string_view line, int64_t column, bool utf8);

// The byte offset in `text` of a position. Lines end at "\n", "\r\n" or
// "\r"; a line past the last one is the end of the text, and a character
// past its line's end is that end.
size_t OffsetOfPosition(std::string_view text, int64_t line, int64_t character, bool utf8);

// A position: a line and a character as the client counts them.
struct ClientPosition {
  int64_t line = 0, character = 0;
};

// Replaces the text between two positions by `replacement` (an end before
// the start replaces nothing, inserting at the start).
void ApplyRangeEdit(std::string &text, ClientPosition start, ClientPosition end, std::string_view replacement,
                    bool utf8);

}  // namespace orbeltool::lsp
