#include "template_expansion.h"

#include "operator_tables.h"

namespace orbelc {

std::string ExpandTemplate(ExpressionContext &context, std::string_view op, std::string_view res,
                           std::string_view p1, std::string_view p2) {
  std::string text = LookupTemplate(op).text;
  // "%p1r" goes first so that it is not read as "%p1" followed by "r".
  if (ReplaceAll(text, "%p1r", p1)) context.inPlace = true;
  ReplaceAll(text, "%p1", p1);
  ReplaceAll(text, "%p2", p2);
  ReplaceAll(text, "%res", res);
  ReplaceAll(text, "%lf", "\r");
  ReplaceAll(text, "%typ", context.type);
  if (text.find("%tjl") != std::string::npos) {
    ReplaceAll(text, "%tjl", context.labelPrefix + std::to_string(context.labelCounter));
    ++context.labelCounter;
  }
  size_t first = text.find_first_not_of(' ');
  size_t last = text.find_last_not_of(' ');
  std::string line = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  line += '\r';
  return line;
}

}  // namespace orbelc
