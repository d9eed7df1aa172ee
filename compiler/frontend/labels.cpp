// Labels: definition, lookup with "@f"/"@b", and resolution of forward references.
#include "labels.h"

#include "compiler_state.h"
#include "literals.h"

namespace orbelc {
namespace {

std::string AnonymousLabelName(int32_t number) {
  std::string name(kAnonymousLabelPrefix);
  name += std::to_string(number);
  return name;
}

}  // namespace

int DefineLabel(CompilerState &state, std::string_view name, Command &command, int32_t address) {
  std::string anonymous;
  if (name == "@@") {
    anonymous = AnonymousLabelName(state.anonymousLabelCounter);
    state.anonymousLabelCounter += 1;
    name = anonymous;
  }
  if (!IsIdentifier(name)) return kStatementBadName;
  auto [entry, inserted] = state.labelMap.try_emplace(std::string(name), address);
  (void)entry;
  if (!inserted) return kStatementLabelTwice;
  command.mnemonic = kLabelMnemonic;
  command.form = 0;
  command.count = 0;
  command.size = 0;
  command.operands[0] = command.operands[1] = command.operands[2] = Operand{};
  return kStatementLabel;
}

std::string_view ReferencedLabelName(const CompilerState &state, std::string_view name, std::string &storage) {
  if (name == "@f") {
    storage = AnonymousLabelName(state.anonymousLabelCounter);
    return storage;
  }
  if (name == "@b") {
    storage = AnonymousLabelName(state.anonymousLabelCounter - 1);
    return storage;
  }
  return name;
}

int LookupLabel(const CompilerState &state, std::string_view name, int32_t &address) {
  std::string storage;
  name = ReferencedLabelName(state, name, storage);
  if (!IsIdentifier(name)) return kStatementBadName;
  auto entry = state.labelMap.find(name);
  address = entry == state.labelMap.end() ? -1 : entry->second;
  return 0;
}

bool ResolveLabels(CompilerState &state) {
  for (const LabelFixup &fixup : state.labelFixups) {
    int32_t address = -1;
    auto entry = state.labelMap.find(fixup.name);
    if (entry != state.labelMap.end()) address = entry->second;
    fixup.operand->value = uint32_t(address);
    if (address != -1) continue;
    if (fixup.name == AnonymousLabelName(state.anonymousLabelCounter) || fixup.name == AnonymousLabelName(0)) {
      state.lastError = "Couldn't resolve anonym label: line: " + std::to_string(fixup.line);
    } else {
      state.lastError = "Missing label: " + fixup.name + ", line: " + std::to_string(fixup.line);
    }
    return false;
  }
  return true;
}

}  // namespace orbelc
