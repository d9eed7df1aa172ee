/*
 * Cuts a typed line into a command word and its arguments, matches the word against a table the
 * caller supplies, and reads numbers, with no state kept between calls.
 */
#include "debugger_commands.h"

#include <charconv>

namespace orbeltool {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const std::string &text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

CommandLine SplitCommandLine(const std::string &line) {
  std::string text = Trim(line);
  size_t blank = 0;
  while (blank < text.size() && !IsBlank(text[blank])) ++blank;
  return {text.substr(0, blank), Trim(text.substr(blank))};
}

int ResolveCommand(const std::string &word, std::span<const CommandName> names, std::string *candidates) {
  if (word.empty()) return -1;
  // Exact matches are tried over the whole table first, so the alias s means step although stack
  // starts with s too.
  for (size_t k = 0; k < names.size(); ++k)
    if (word == names[k].name || (names[k].alias && word == names[k].alias)) return static_cast<int>(k);
  int found = -1;
  candidates->clear();
  for (size_t k = 0; k < names.size(); ++k) {
    if (std::string(names[k].name).rfind(word, 0) != 0) continue;
    if (!candidates->empty()) *candidates += ", ";
    *candidates += names[k].name;
    // The first match stores its index; a second turns it into -2, which further matches keep.
    found = found == -1 ? static_cast<int>(k) : -2;
  }
  return found;
}

std::optional<uint32_t> ParseUnsigned(const std::string &text) {
  int base = 10;
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  if (digits.empty()) return std::nullopt;
  uint32_t value = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // Reading stops at the first character that is no digit, so 12x ends short of the text's end; a
  // value beyond 32 bits sets ec.
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace orbeltool
