// ParseOperand, LookupVariable and DeclareVariables.
#include "operands.h"

#include "load_state.h"
#include "labels.h"
#include "literals.h"
#include "lower_name.h"
#include "statement_parser.h"

namespace orbelc {
namespace {

// Why a name was not found: never declared, or declared with capitals.
template <typename Map>
Reason MissingNameReason(const Map &map, std::string_view name) {
  // NameDifferingInCase may walk the whole map, so this is meant for a lookup that has already
  // failed. With "Count" declared and "count" looked up, it finds "Count" and the reason is
  // CaseMismatch.
  return NameDifferingInCase(map, name).empty() ? Reason::UnknownName : Reason::CaseMismatch;
}

// Keeps where the user's text refers to a label (not the references of the
// expression compiler's own lines, whose labels it names itself).
void RecordLabelReference(LineContext &context, std::string_view labelName, std::string_view rawName) {
  LoadState &state = context.state;
  if (labelName.starts_with(state.expression.labelPrefix)) return;
  const size_t at = FindWord(context.UserText(), rawName);
  if (at == std::string_view::npos) return;
  // Columns count from 1 and the end is exclusive: with userBegin 4, the name found at 2 and 5
  // characters long, the columns are 7 and 12.
  const int32_t begin = int32_t(context.userBegin + at) + 1;
  state.labelReferences.push_back({std::string(labelName), context.line, begin, begin + int32_t(rawName.size())});
}

// operand: letter "[" name "]" (register or label reference)
bool ParseReference(LineContext &context, Operand &operand, std::string_view text, size_t open, size_t close,
                    uint8_t previousKind) {
  LoadState &state = context.state;
  // ParseOperand calls this after finding both brackets, so text has a first character. The letter
  // may be a capital: "U[a]" reads as "u[a]".
  char letter = LowerCase(text[0]);
  if (text[0] == '[') {
    // A bare "[b]" takes its type from the operand before it: i after an i register, f after an f
    // register, and u after anything else, immediates included.
    letter = previousKind == kIRegister ? 'i' : previousKind == kFRegister ? 'f' : 'u';
  }
  // A "]" that stands before the "[" gives an empty name; without the test the unsigned length
  // would wrap. For "u[ab]", open is 1 and close is 4, so the name is 2 long.
  const std::string_view rawName = close > open ? text.substr(open + 1, close - open - 1) : std::string_view();
  // Lookups use the lower-cased copy, while rawName keeps the user's spelling so that it can be
  // found in the source line and quoted in messages.
  const LowerName name(rawName);
  switch (letter) {
    case 'u':
    case 'i':
    case 'f': {
      operand.kind = letter == 'u' ? kURegister : letter == 'i' ? kIRegister : kFRegister;
      if (const NameCache::Entry *cached = context.variables.Find(name.view())) {
        operand.value = uint32_t(cached->number);
        // A cache hit has to note the use just as the map path below does, or the recorded uses
        // would depend on what the cache happens to hold.
        NoteVariableUse(state, cached->number, context.line);
        return true;
      }
      if (const auto entry = state.variableMap.find(name.view()); entry != state.variableMap.end()) {
        // The key passed on is the map's own, since name.view() points into a local that ends with
        // this call.
        context.variables.Remember(entry->first, entry->second);
        operand.value = uint32_t(entry->second);
        NoteVariableUse(state, entry->second, context.line);
        return true;
      }
      int32_t registerNumber = 0;
      // The name is known to be missing by now; this second lookup is made for its error code,
      // which tells a malformed name from an undeclared one.
      const ErrorCode code = LookupVariable(state.variableMap, name.view(), registerNumber);
      const Reason reason = code == ErrorCode::UnknownVariable ? MissingNameReason(state.variableMap, name.view())
                                                               : Reason::None;
      Fail(context, code, reason, rawName);
      return false;
    }
    case 'l': {
      operand.kind = kLabel;
      LabelNameBuffer buffer;
      const std::string_view labelName = ReferencedLabelName(state.anonymousLabelCounter, name.view(), buffer);
      // Recorded before the lookup, so the reference is kept whether the label is cached, defined,
      // still to come or in error.
      RecordLabelReference(context, labelName, rawName);
      // AddLabel remembers a label together with its address at the definition, so a hit needs no
      // fixup.
      if (const NameCache::Entry *cached = context.labels.Find(labelName)) {
        operand.value = uint32_t(cached->number);
        return true;
      }
      int32_t address = -1;
      if (const ErrorCode code = LookupLabel(state.labelMap, labelName, address); code != ErrorCode::None) {
        Fail(context, code, Reason::None, rawName);
        return false;
      }
      operand.value = uint32_t(address);
      // Success with -1 means the address is not known yet. The operand holds 0xFFFFFFFF for now
      // and a fixup is queued for it.
      if (address == -1) {
        // The fixup stores a pointer to the operand, so the Command that holds it must stay in
        // place while the fixup is pending.
        LabelFixup fixup{std::string(labelName), context.line, &operand, 0, 0};
        // Where the reference is written, for the message if it stays missing.
        const size_t at = FindWord(context.UserText(), rawName);
        if (at != std::string_view::npos) {
          fixup.columnBegin = int32_t(context.userBegin + at) + 1;
          fixup.columnEnd = fixup.columnBegin + int32_t(rawName.size());
        } else if (context.userEnd > context.userBegin) {
          // The name does not occur in the user's text, as can happen with a generated line, so
          // the whole text being parsed is marked.
          fixup.columnBegin = int32_t(context.userBegin) + 1;
          fixup.columnEnd = int32_t(context.userEnd) + 1;
        }
        state.labelFixups.push_back(std::move(fixup));
      }
      return true;
    }
    default:
      Fail(context, ErrorCode::Syntax, Reason::BadCharacter);
      return false;
  }
}

// Reason of a text that is neither a number nor a known constant.
Reason BadNumberReason(const LoadState &state, std::string_view text) {
  if (text.empty()) return Reason::MissingOperand;
  const char first = text[0];
  // A well-formed name can only be a missing constant, so the constants are searched for one that
  // differs in capitals; a malformed one is reported as a bad start.
  if (IsLetter(first) || first == '_')
    return IsIdentifier(text) ? MissingNameReason(state.constantMap, text) : Reason::BadNumberStart;
  if (!(IsDigit(first) || first == '-' || first == '$' || first == '%' || first == '.')) return Reason::BadNumberStart;
  return Reason::None;
}

}  // namespace

void Warn(LineContext &context, WarningCode code, std::string text, std::string_view subject) {
  // Columns of 0 mean that no place is known; real columns start at 1.
  WarningRecord warning{code, context.line, 0, 0, context.state.warningTexts.Keep({text})};
  uint32_t begin = context.userBegin, end = context.userEnd;
  // The focus can reach past the line: ParseDef sets it one column beyond the last token when the
  // value is missing.
  if (end > context.userLine.size()) end = uint32_t(context.userLine.size());
  if (end > begin) {
    const size_t at = FindWord(context.UserText(), subject);
    if (at != std::string_view::npos) {
      begin += uint32_t(at);
      end = begin + uint32_t(subject.size());
    }
    warning.columnBegin = int32_t(begin) + 1;
    warning.columnEnd = int32_t(end) + 1;
  }
  context.state.warnings.push_back(std::move(warning));
}

// operand: reference | constant | number
bool ParseOperand(LineContext &context, Operand &operand, std::string_view text, uint8_t previousKind) {
  LoadState &state = context.state;
  operand = Operand{};
  const size_t open = text.find('['), close = text.find(']');
  const bool hasOpen = open != std::string_view::npos, hasClose = close != std::string_view::npos;
  if (hasOpen && hasClose) return ParseReference(context, operand, text, open, close, previousKind);
  if (hasOpen || hasClose) {
    Fail(context, ErrorCode::Syntax, Reason::UnbalancedBracket);
    return false;
  }

  // Constant names are identifiers, so a text that starts like a number
  // needs no lookup.
  const std::string_view written = text;
  // An empty text yields '\0', which skips the constant lookup and avoids reading text[0].
  const char first = text.empty() ? '\0' : text[0];
  const bool mayBeName = first == '_' || IsLetter(first);
  if (mayBeName && !state.constantMap.empty()) {
    if (auto constant = state.constantMap.find(text); constant != state.constantMap.end()) {
      if (auto definition = state.constantDefinitions.find(text); definition != state.constantDefinitions.end())
        NoteNameUse(state, definition->second, context.line);
      // From here text is the constant's value, while written still holds the name the user typed,
      // which is what errors and warnings must look for in the line. ParseDef stores only values
      // that classify as literals, so one substitution is enough.
      text = constant->second;
      state.constantSubstitutions += 1;
    }
  }
  // The operand before decides how a literal is read: after an f register or f immediate both
  // flags are set, after an i one only signedContext, and for a first operand neither.
  const bool signedContext = previousKind == kIRegister || previousKind == kFRegister ||
                             previousKind == kIImmediate || previousKind == kFImmediate;
  const bool floatContext = previousKind == kFRegister || previousKind == kFImmediate;
  const uint8_t kind = ClassifyLiteral(text, signedContext, floatContext);
  if (kind == 0) {
    Fail(context, ErrorCode::NumericFormat, BadNumberReason(state, text), written);
    return false;
  }
  operand.kind = kind;
  if (kind == kFImmediate) {
    operand.value = FloatLiteralBits(text);
    if (FloatLiteralBeyondRange(text, operand.value))
      Warn(context, WarningCode::FloatRange,
           "float literal " + std::string(text) + " is beyond the float range", written);
  } else {
    operand.value = IntegerLiteralValue(text);
    if (IntegerLiteralBeyond32Bits(text))
      Warn(context, WarningCode::IntegerRange,
           "integer literal " + std::string(text) + " does not fit in 32 bits; its low 32 bits are used", written);
  }
  // A literal with '$' or '%' can also be classed as kFImmediate, which bypasses the integer
  // branch above, so its 32-bit check is made here.
  if (kind == kFImmediate && (text.find('$') != std::string_view::npos || text.find('%') != std::string_view::npos) &&
      IntegerLiteralBeyond32Bits(text))
    Warn(context, WarningCode::IntegerRange,
         "integer literal " + std::string(text) + " does not fit in 32 bits; its low 32 bits are used", written);
  return true;
}

ErrorCode LookupVariable(const TextMap<int32_t> &variables, std::string_view name, int32_t &registerNumber) {
  // Every declared name is an identifier, so a name that is found needs no
  // further check.
  auto entry = variables.find(name);
  // On failure registerNumber keeps the value the caller gave it.
  if (entry == variables.end()) return IsIdentifier(name) ? ErrorCode::UnknownVariable : ErrorCode::VariableName;
  registerNumber = entry->second;
  return ErrorCode::None;
}

// list: entry { "," entry }, entry: "[" name "]"
bool DeclareVariables(LineContext &context, std::string_view listText) {
  LoadState &state = context.state;
  while (true) {
    const size_t comma = listText.find(',');
    const std::string_view entry = TrimBlanks(listText.substr(0, comma));
    // An empty entry ends the list successfully, so "[a]," declares a and returns true.
    if (entry.empty()) return true;
    // The first "]" must be the last character, which rejects "[a]b", "[a]]" and a lone "[". What
    // passes has at least two characters, so the size - 2 below cannot wrap.
    if (entry.front() != '[' || entry.find(']') != entry.size() - 1) {
      Fail(context, ErrorCode::VariableName, Reason::None, entry);
      return false;
    }
    const std::string_view name = entry.substr(1, entry.size() - 2);
    if (!IsIdentifier(name)) {
      Fail(context, ErrorCode::VariableName, Reason::None, name);
      return false;
    }
    // The current count becomes the new register's number, giving 0, 1, 2 in order of declaration.
    // For a name already present try_emplace changes nothing and the first number stands.
    const auto [variable, declared] = state.variableMap.try_emplace(std::string(name), state.variableCount);
    if (declared) {
      state.variableCount += 1;
      // The expression compiler's temporaries are no names of the user's.
      const bool temporary = name.starts_with(state.expression.tempPrefix);
      // One entry is added per new register, temporaries included, to keep this list in step with
      // the register numbers. The index stored is the one the push_back below will fill, so it
      // must be taken first.
      state.definitionOfRegister.push_back(temporary ? -1 : int32_t(state.nameDefinitions.size()));
      if (!temporary)
        state.nameDefinitions.push_back({std::string(name), NameKind::Variable, variable->second, context.line, {}});
    } else {
      NoteVariableUse(state, variable->second, context.line);  // declared again: a use of the first
    }
    if (comma == std::string_view::npos) return true;
    listText.remove_prefix(comma + 1);
  }
}

}  // namespace orbelc
