// Mnemonic classification for the optimizer's passes and rules.
#include "command_shapes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace orbelc {

namespace {

// Mnemonics are at most 7 bytes: packed into one integer (the first byte
// lowest) they compare in one step. Longer texts get a key no entry has.
constexpr uint64_t PackMnemonic(std::string_view text) {
  if (text.size() > 7) return ~uint64_t{0};
  uint64_t key = text.size();
  for (size_t i = 0; i < text.size(); ++i) key |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i + 1));
  return key;
}

constexpr auto kMnemonicKeys = [] {
  std::array<std::pair<uint64_t, Op>, static_cast<size_t>(Op::kOther)> keys{};
  size_t i = 0;
#define ORBELC_OP_KEY(name, text) keys[i++] = {PackMnemonic(text), Op::k##name};
  ORBELC_OPTIMIZER_MNEMONICS(ORBELC_OP_KEY)
#undef ORBELC_OP_KEY
  std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  return keys;
}();

}  // namespace

Op ClassifyMnemonic(std::string_view mnemonic) {
  const uint64_t key = PackMnemonic(mnemonic);
  auto it = std::lower_bound(kMnemonicKeys.begin(), kMnemonicKeys.end(), key,
                             [](const auto &entry, uint64_t value) { return entry.first < value; });
  return it != kMnemonicKeys.end() && it->first == key ? it->second : Op::kOther;
}

}  // namespace orbelc
