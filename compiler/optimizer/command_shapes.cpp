// Mnemonic classification for the optimizer's passes and rules.
#include "command_shapes.h"

#include <array>
#include <utility>

namespace orbelc {

namespace {

constexpr std::array kMnemonicTexts = {
#define ORBELC_OP_TEXT(name, text) std::pair<std::string_view, Op>{text, Op::k##name},
    ORBELC_OPTIMIZER_MNEMONICS(ORBELC_OP_TEXT)
#undef ORBELC_OP_TEXT
};

}  // namespace

Op ClassifyMnemonic(std::string_view mnemonic) {
  // Called for every command of every pass: compare only texts that share
  // the first letter and the length.
  if (mnemonic.empty()) return Op::kOther;
  for (const auto &[text, op] : kMnemonicTexts)
    if (text.size() == mnemonic.size() && text[0] == mnemonic[0] && text == mnemonic) return op;
  return Op::kOther;
}

}  // namespace orbelc
