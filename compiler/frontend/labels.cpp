// Labels: definition, lookup with "@f"/"@b", and resolution of forward references.
#include "labels.h"

#include <charconv>
#include <cstring>

#include "load_state.h"
#include "literals.h"
#include "operands.h"

namespace orbelc {
// The view points into `buffer`, so it is good only until that buffer dies or is filled again. The
// 21-character prefix plus at most 11 characters of a 32-bit number fits the 48 bytes, which is
// why the conversion result goes unchecked.
std::string_view AnonymousLabelName(int32_t number, LabelNameBuffer &buffer) {
  std::memcpy(buffer.text, kAnonymousLabelPrefix.data(), kAnonymousLabelPrefix.size());
  char *end = buffer.text + kAnonymousLabelPrefix.size();
  end = std::to_chars(end, buffer.text + sizeof buffer.text, number).ptr;
  return std::string_view(buffer.text, size_t(end - buffer.text));
}

// label-line: ( identifier | "@@" ) ":"
ErrorCode DefineLabel(LoadState &state, std::string_view name, Command &command, int32_t address,
                      std::string_view *defined) {
  LabelNameBuffer buffer;
  if (name == "@@") {
    // The counter already holds the number this "@@" takes, so it advances only after the name is
    // built. From then on "@b" means this label and "@f" the one after it.
    name = AnonymousLabelName(state.anonymousLabelCounter, buffer);
    state.anonymousLabelCounter += 1;
  }
  if (!IsIdentifier(name)) return ErrorCode::VariableName;
  // A duplicate keeps its first address, and since the command is filled in only further down, a
  // failed definition leaves it untouched.
  auto [entry, inserted] = state.labelMap.try_emplace(name, address);
  if (!inserted) return ErrorCode::LabelTwice;
  // Hand out the map's key, not `name`, which for "@@" points into the local buffer.
  if (defined) *defined = entry->first;
  command.mnemonic = kLabelMnemonic;
  command.opcode = Opcode::Label;
  command.form = 0;
  command.count = 0;
  command.size = 0;
  command.operands[0] = command.operands[1] = command.operands[2] = Operand{};
  return ErrorCode::None;
}

std::string_view ReferencedLabelName(int32_t anonymousLabelCounter, std::string_view name, LabelNameBuffer &buffer) {
  if (name == "@f") return AnonymousLabelName(anonymousLabelCounter, buffer);
  // Before the first "@@" the counter is 1, so this yields number 0, which no label receives;
  // ResolveLabels relies on that.
  if (name == "@b") return AnonymousLabelName(anonymousLabelCounter - 1, buffer);
  return name;
}

ErrorCode LookupLabel(const FlatTextMap<int32_t> &labels, std::string_view name, int32_t &address) {
  if (!IsIdentifier(name)) return ErrorCode::VariableName;
  const auto *entry = labels.find(name);
  address = entry ? entry->second : -1;
  return ErrorCode::None;
}

bool ResolveLabels(LoadState &state, ErrorRecord &error) {
  for (const LabelFixup &fixup : state.labelFixups) {
    int32_t address = -1;
    if (const auto *entry = state.labelMap.find(fixup.name)) address = entry->second;
    fixup.operand->value = uint32_t(address);
    if (address != -1) continue;
    LabelNameBuffer next, zero;
    error = ErrorRecord{};
    error.line = fixup.line;
    error.columnBegin = fixup.columnBegin;
    error.columnEnd = fixup.columnEnd;
    // After two "@@" the counter is 3, so an unmatched "@f" asks for number 3, while a "@b" ahead
    // of them asks for 0. Both get the anonymous-label message instead of showing a generated
    // name.
    if (fixup.name == AnonymousLabelName(state.anonymousLabelCounter, next) ||
        fixup.name == AnonymousLabelName(0, zero)) {
      error.code = ErrorCode::AnonymousLabel;
    } else {
      error.code = ErrorCode::MissingLabel;
      error.name = fixup.name;
      error.reason = NameDifferingInCase(state.labelMap, fixup.name).empty() ? Reason::UnknownName
                                                                               : Reason::CaseMismatch;
    }
    return false;
  }
  return true;
}

}  // namespace orbelc
