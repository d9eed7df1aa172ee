// Naming the real fault of a failed source line where the catalogue's
// message names a more general one: the record's reason, its columns, the
// fault in words and, where one is known to mend it, a replacement for the
// text at the columns. Runs only after a line failed; the message and which
// error is reported stay as they were.
#pragma once

#include <cstdint>
#include <string>

#include "error_record.h"
#include "expression_traps.h"
#include "statement_parser.h"
#include "tokenizer.h"

namespace orbelc {

// Points the record at [begin, end) of the user's line (0-based) with the
// reason, the fault in words and a replacement ("" for none).
void Diagnose(ErrorRecord &error, Reason reason, uint32_t begin, uint32_t end, std::string diagnosis,
              std::string hint = {});

// A source line (not a generated one) failed while it was parsed.
void DiagnoseFailedLine(LineContext &context, const TokenList &tokens, const Command &command);

// A parsed instruction of a source line was refused by the dictionary.
void DiagnoseRejectedInstruction(LineContext &context, const Command &command, Validity validity);

// A brace group at [groupBegin, ...) of the source line failed with the
// expression trap `trap` (offsets in the group's text).
void DiagnoseExpression(LineContext &context, uint32_t groupBegin, const ExpressionTrap &trap);

// The reason of an expression fault.
Reason ReasonOfExpressionFault(ExpressionFault fault);

}  // namespace orbelc
