// Trimming, names, word search and replacement.
#include "text_scan.h"

namespace orbelc {

// Fills the shape while reading and sets valid only at the end, so a rejected text leaves a partly
// filled shape. Valid speaks of form alone: an empty text, "-" and "$" all pass, so a reader that
// needs a digit has to look for one.
NumberShape ScanNumber(std::string_view text) {
  NumberShape shape;
  if (!text.empty() && text[0] == '-') {
    shape.negative = true;
    text.remove_prefix(1);
  }
  shape.body = text;
  if (!text.empty() && (text[0] == '%' || text[0] == '$')) {
    shape.radix = text[0] == '%' ? 'b' : 'x';
    for (char c : text.substr(1))
      if (shape.radix == 'b' ? (c != '0' && c != '1') : !IsHexDigit(c)) return shape;
    shape.valid = true;
    return shape;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      ++shape.digits;
      // The text 1.5e-3 ends with digits 3 and mantissaDigits 2.
      if (!shape.exponent) ++shape.mantissaDigits;
    } else if (c == '.') {
      if (shape.point || shape.exponent) return shape;
      shape.point = true;
    } else if (c == 'e') {
      if (shape.exponent) return shape;
      shape.exponent = true;
      // Steps over the exponent's sign; a "-" anywhere else after the start is rejected.
      if (i + 1 < text.size() && text[i + 1] == '-') ++i;
      if (i + 1 >= text.size()) return shape;  // "e" or "e-" at the end
    } else {
      return shape;
    }
  }
  shape.valid = true;
  return shape;
}

// A text of blanks alone gives an empty view; a NUL byte is no blank and stops the trimming.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsIdentifier(std::string_view text) {
  if (text.empty() || !(IsLetter(text[0]) || text[0] == '_')) return false;
  for (char c : text.substr(1))
    if (!IsNameChar(c)) return false;
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // LowerCase changes only A to Z, so all other bytes must match exactly.
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerCase(a[i]) != LowerCase(b[i])) return false;
  return true;
}

size_t FindWord(std::string_view text, std::string_view word) {
  if (word.empty()) return std::string_view::npos;
  // A rejected hit moves the search on by one character: for ax in "max ax", the hit at 1 follows
  // an m, and the one at 4 is returned.
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool startsWord = at == 0 || !IsNameChar(text[at - 1]);
    const size_t end = at + word.size();
    const bool endsWord = end == text.size() || !IsNameChar(text[end]);
    if (startsWord && endsWord) return at;
  }
  return std::string_view::npos;
}

bool ReplaceAll(std::string &text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return false;
  std::string replaced;
  replaced.reserve(text.size() + to.size());
  size_t copied = 0;
  while (at != std::string::npos) {
    replaced.append(text, copied, at - copied);
    replaced.append(to);
    copied = at + from.size();
    at = text.find(from, copied);
  }
  replaced.append(text, copied);
  // Assigned last, so from and to may be views into text while the result is built.
  text = std::move(replaced);
  return true;
}

}  // namespace orbelc
