#include "template_expansion.h"

#include "operator_tables.h"

namespace orbelc {

namespace {

// The placeholders, longest first where one begins another ("%p1r", "%p1").
enum class Placeholder : uint8_t { P1InPlace, P1, P2, Result, LineBreak, Type, NewLabel, None };

Placeholder PlaceholderAt(std::string_view text, size_t at, size_t &length) {
  struct Entry {
    std::string_view text;
    Placeholder placeholder;
  };
  static constexpr Entry kPlaceholders[] = {
      {"%p1r", Placeholder::P1InPlace}, {"%p1", Placeholder::P1},        {"%p2", Placeholder::P2},
      {"%res", Placeholder::Result},    {"%lf", Placeholder::LineBreak}, {"%typ", Placeholder::Type},
      {"%tjl", Placeholder::NewLabel},
  };
  for (const Entry &entry : kPlaceholders) {
    if (text.compare(at, entry.text.size(), entry.text) == 0) {
      length = entry.text.size();
      return entry.placeholder;
    }
  }
  return Placeholder::None;
}

}  // namespace

// One pass over the template. The operand texts never hold a placeholder
// (names, numbers, "%0101" binary literals), so this gives what replacing
// the placeholders one after another in the documented order gives.
std::string ExpandTemplate(ExpressionContext &context, std::string_view op, std::string_view res,
                           std::string_view p1, std::string_view p2) {
  const std::string_view text = LookupTemplate(op).text;
  std::string line;
  line.reserve(text.size() + 2 * (p1.size() + p2.size() + res.size()) + 8);
  std::string label;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    const Placeholder placeholder = text[at] == '%' ? PlaceholderAt(text, at, length) : Placeholder::None;
    switch (placeholder) {
      case Placeholder::P1InPlace:
        context.inPlace = true;
        [[fallthrough]];
      case Placeholder::P1: line += p1; break;
      case Placeholder::P2: line += p2; break;
      case Placeholder::Result: line += res; break;
      case Placeholder::LineBreak: line += '\r'; break;
      case Placeholder::Type: line += context.type; break;
      case Placeholder::NewLabel:
        // One new label per expansion, however often the template names it.
        if (label.empty()) {
          label = context.labelPrefix + std::to_string(context.labelCounter);
          ++context.labelCounter;
        }
        line += label;
        break;
      case Placeholder::None:
        line += text[at];
        length = 1;
        break;
    }
    at += length;
  }
  const size_t first = line.find_first_not_of(' ');
  const size_t last = line.find_last_not_of(' ');
  if (first == std::string::npos) {
    line.clear();
  } else {
    line.erase(last + 1);
    line.erase(0, first);
  }
  line += '\r';
  return line;
}

}  // namespace orbelc
