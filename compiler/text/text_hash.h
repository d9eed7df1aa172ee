// Hash and equality that let the compiler's text maps be searched with a
// std::string_view, so a lookup on the line pass needs no temporary string.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orbelc {

// A multiply-and-fold hash over eight bytes at a time: the keys are short
// names, for which this is several times cheaper than the library's hash.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t hash = text.size() * kMultiplier;
    const char *p = text.data();
    size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
      uint64_t chunk;
      std::memcpy(&chunk, p, 8);
      hash = (hash ^ chunk) * kMultiplier;
      hash ^= hash >> 29;
    }
    if (left) {
      uint64_t chunk = 0;
      std::memcpy(&chunk, p, left);
      hash = (hash ^ chunk) * kMultiplier;
      hash ^= hash >> 29;
    }
    return size_t(hash);
  }
};

template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

}  // namespace orbelc
