// Expanding one operator's template into assembly lines.
#pragma once

#include <string>
#include <string_view>

#include "expression_context.h"
#include "text_scan.h"

namespace orbelc {

// The operator's template with %p1r, %p1, %p2, %res, %lf, %typ and %tjl
// substituted (in that order), trimmed of spaces at both ends and ended by a
// carriage return. Sets context.inPlace when the template used "%p1r"; takes
// a new generated label number when it used "%tjl".
std::string ExpandTemplate(ExpressionContext &context, std::string_view op, std::string_view res,
                           std::string_view p1, std::string_view p2);

// The same, appended to `out` (the generator's code, without a string per
// line).
void AppendExpandedTemplate(ExpressionContext &context, std::string &out, std::string_view op, std::string_view res,
                            std::string_view p1, std::string_view p2);

}  // namespace orbelc
