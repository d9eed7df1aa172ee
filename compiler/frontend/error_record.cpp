// Rendering the catalogue's messages from error records, and the record of a
// message set without one.
#include "error_record.h"

namespace orbelc {

std::string ErrorMessage(const ErrorRecord &record) {
  const std::string n = std::to_string(record.line);
  // An operand of -1 means none and would print as 0.
  const std::string k = std::to_string(record.operand < 0 ? 0 : record.operand);
  switch (record.code) {
    case ErrorCode::None: return "No error";
    case ErrorCode::FileNotFound: return "File not found: " + record.name;
    case ErrorCode::UnknownCommand: return "Unknown command: " + record.name + ", line " + n;
    case ErrorCode::InvalidCombination:
      return "Invalid parameter combination for this command: " + record.name + ", line " + n;
    case ErrorCode::GarbageAtEnd: return "Garbage at end of line: line " + n;
    case ErrorCode::Syntax: return "Syntax error: line " + n + " parameter " + k;
    case ErrorCode::NumericFormat: return "Invalid numeric format: line " + n + " parameter " + k;
    case ErrorCode::VariableName: return "Invalid variable name: line " + n + " parameter " + k;
    case ErrorCode::UnknownVariable: return "Unknown variable: line " + n + " parameter " + k;
    case ErrorCode::LabelTwice: return "Label already declared: line " + n;
    case ErrorCode::TypeCombination: return "Invalid type combination: line " + n;
    case ErrorCode::AnonymousLabel: return "Couldn't resolve anonym label: line: " + n;
    case ErrorCode::MissingLabel: return "Missing label: " + record.name + ", line: " + n;
    case ErrorCode::Dictionary: return "Couldn't find dictionary entry for: " + record.name;
    case ErrorCode::NothingToDo: return "Nothing to do";
    case ErrorCode::CannotCreateFile: return "Can't create file: " + record.name;
    case ErrorCode::OutOfMemory: return "Out of memory";
  }
  // Every enumerator returns above, so only a number cast to ErrorCode without a matching
  // enumerator gets here.
  return "No error";
}

// Recovers the code and name from how the text starts: "File not found: a.txt" gives FileNotFound
// and the name "a.txt". The prefixes repeat the wording in ErrorMessage, so a change there must be
// made here too.
ErrorRecord RecordOfMessage(std::string_view message) {
  struct Prefix {
    std::string_view text;
    ErrorCode code;
  };
  static constexpr Prefix kPrefixes[] = {
      {"File not found: ", ErrorCode::FileNotFound},
      {"Couldn't find dictionary entry for: ", ErrorCode::Dictionary},
      {"Nothing to do", ErrorCode::NothingToDo},
      {"Can't create file: ", ErrorCode::CannotCreateFile},
      {"Out of memory", ErrorCode::OutOfMemory},
  };
  ErrorRecord record;
  for (const Prefix &prefix : kPrefixes) {
    if (message.substr(0, prefix.text.size()) != prefix.text) continue;
    record.code = prefix.code;
    // When the message is the prefix and nothing more, as with "Out of memory", the name is empty.
    record.name = std::string(message.substr(prefix.text.size()));
    return record;
  }
  return record;
}

}  // namespace orbelc
