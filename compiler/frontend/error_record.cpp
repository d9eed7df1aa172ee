// Rendering the catalogue's messages from error records.
#include "error_record.h"

#include <iterator>

namespace orbelc {

namespace {

// Where a message names the place at fault, after its headline.
enum class Place { None, CommaLine, ColonLine, ColonLineParameter, CommaLineColon, ColonLineColon };

// The row index is the ErrorCode's number, so a row moved or inserted in the middle changes the
// message of every code after it.
struct MessageForm {
  const char *headline;  // the message up to the name it quotes, if any
  bool quotesName;       // the record's name follows the headline
  Place place;
};

// One row per ErrorCode, in its order.
constexpr MessageForm kMessageForms[] = {
    {"No error", false, Place::None},
    {"File not found: ", true, Place::None},
    {"Unknown command: ", true, Place::CommaLine},
    {"Invalid parameter combination for this command: ", true, Place::CommaLine},
    {"Garbage at end of line", false, Place::ColonLine},
    {"Syntax error", false, Place::ColonLineParameter},
    {"Invalid numeric format", false, Place::ColonLineParameter},
    {"Invalid variable name", false, Place::ColonLineParameter},
    {"Unknown variable", false, Place::ColonLineParameter},
    {"Label already declared", false, Place::ColonLine},
    {"Invalid type combination", false, Place::ColonLine},
    {"Couldn't resolve anonym label", false, Place::ColonLineColon},
    {"Missing label: ", true, Place::CommaLineColon},
    {"Couldn't find dictionary entry for: ", true, Place::None},
    {"Nothing to do", false, Place::None},
    {"Can't create file: ", true, Place::None},
    {"Out of memory", false, Place::None},
};
// Codes 0 to 16 need 17 rows. Only the count is checked here: two rows swapped would still
// compile.
static_assert(std::size(kMessageForms) == size_t(ErrorCode::OutOfMemory) + 1);

// A code outside the table gets row 0, "No error". A negative code becomes a huge index in the
// cast, so the one comparison covers both ends.
const MessageForm &FormOf(ErrorCode code) {
  const size_t index = size_t(code);
  return kMessageForms[index < std::size(kMessageForms) ? index : 0];
}

}  // namespace

// A headline that quotes a name already ends in ": ", so FileNotFound with the name "a.txt" gives
// "File not found: a.txt".
std::string ErrorHeadline(const ErrorRecord &record) {
  const MessageForm &form = FormOf(record.code);
  return form.quotesName ? form.headline + record.name : form.headline;
}

std::string ErrorMessage(const ErrorRecord &record) {
  const std::string n = std::to_string(record.line);
  // An operand of -1 means none was recorded; a form that prints a parameter then shows 0.
  const std::string k = std::to_string(record.operand < 0 ? 0 : record.operand);
  std::string message = ErrorHeadline(record);
  // The places differ only in punctuation, which is part of the message text and must stay exact.
  switch (FormOf(record.code).place) {
    case Place::None: break;
    case Place::CommaLine: message += ", line " + n; break;
    case Place::ColonLine: message += ": line " + n; break;
    case Place::ColonLineParameter: message += ": line " + n + " parameter " + k; break;
    case Place::CommaLineColon: message += ", line: " + n; break;
    case Place::ColonLineColon: message += ": line: " + n; break;
  }
  return message;
}

const char *WarningName(int32_t code) {
  // One name per WarningCode, in its order.
  static constexpr const char *kNames[] = {"integer-range",   "float-range",  "port-range",  "unused-value",
                                           "fall-into-proc",  "unreachable",  "unread-variable",
                                           "stack-depth",     "unused-label", "uninitialized"};
  static_assert(std::size(kNames) == size_t(kWarningCodeCount));
  // Codes start at 1 and the array at 0: 9 gives kNames[8], "unused-label", while 0 and 11 give
  // nullptr.
  return code >= 1 && code <= kWarningCodeCount ? kNames[code - 1] : nullptr;
}

}  // namespace orbelc
