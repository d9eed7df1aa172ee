/*
 * Turns one 32-bit cell into text by reading the same bits as each type, with ValueColumns
 * building its row from three ValueText calls.
 */
#include "value_text.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace orbeltool {

std::string ValueText(char type, uint32_t bits) {
  char buffer[32];
  std::to_chars_result result{};
  if (type == 'i') {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(bits));
  } else if (type == 'f') {
    float value;
    // Copying the bits keeps the pattern: 0x40E00000 prints as 7, while a numeric cast would give
    // about 1.09e9.
    std::memcpy(&value, &bits, sizeof value);
    result = std::to_chars(buffer, buffer + sizeof buffer, value);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, bits);
  }
  // to_chars writes no terminating NUL, so result.ptr marks the end.
  return std::string(buffer, result.ptr);
}

std::string ValueColumns(uint32_t bits) {
  // 4294967295 and -2147483648 are the widest integers: 11 characters.
  std::string u = ValueText('u', bits), i = ValueText('i', bits);
  u.resize(std::max<size_t>(u.size(), 11), ' ');
  i.resize(std::max<size_t>(i.size(), 11), ' ');
  return "u " + u + "  i " + i + "  f " + ValueText('f', bits);
}

}  // namespace orbeltool
