// AppendFloatLiteral: shortest round-trip text of a float immediate.
#include "float_text.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace orbelc {

void AppendFloatLiteral(std::string &out, uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  if (std::isinf(value)) {
    out += value < 0 ? "-1e39" : "1e39";  // beyond the float range: reads back as infinity
    return;
  }
  if (std::isnan(value)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '$';
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(bits >> shift) & 15];
    return;
  }
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;
  std::string_view shortest(text, size_t(end - text));
  const size_t e = shortest.find('e');
  if (e == std::string_view::npos) {
    out += shortest;
    if (shortest.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  // "1e+20" becomes "1e20", "1e-05" becomes "1e-5".
  out += shortest.substr(0, e + 1);
  size_t i = e + 1;
  if (shortest[i] == '+') ++i;
  else if (shortest[i] == '-') out += shortest[i++];
  while (i + 1 < shortest.size() && shortest[i] == '0') ++i;
  out += shortest.substr(i);
}

}  // namespace orbelc
