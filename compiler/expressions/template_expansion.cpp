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
  // Compared character by character: most entries differ at the first
  // letter, and a library compare costs a call each.
  const auto standsAt = [&](std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (text[at + k] != word[k]) return false;
    return true;
  };
  for (const Entry &entry : kPlaceholders) {
    if (standsAt(entry.text)) {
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
void AppendExpandedTemplate(ExpressionContext &context, std::string &out, std::string_view op, std::string_view res,
                            std::string_view p1, std::string_view p2) {
  const std::string_view text = LookupTemplate(op).text;
  const size_t begin = out.size();
  out.reserve(begin + text.size() + 2 * (p1.size() + p2.size() + res.size()) + 8);
  int32_t label = -1;
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    const Placeholder placeholder = text[at] == '%' ? PlaceholderAt(text, at, length) : Placeholder::None;
    switch (placeholder) {
      case Placeholder::P1InPlace:
        context.inPlace = true;
        [[fallthrough]];
      case Placeholder::P1: out += p1; break;
      case Placeholder::P2: out += p2; break;
      case Placeholder::Result: out += res; break;
      case Placeholder::LineBreak: out += '\r'; break;
      case Placeholder::Type: out += context.type; break;
      case Placeholder::NewLabel:
        // One new label per expansion, however often the template names it.
        if (label < 0) label = context.labelCounter++;
        out += context.labelPrefix;
        out += std::to_string(label);
        break;
      case Placeholder::None:
        out += text[at];
        length = 1;
        break;
    }
    at += length;
  }
  const size_t first = out.find_first_not_of(' ', begin);
  if (first == std::string::npos) {
    out.resize(begin);
  } else {
    out.erase(out.find_last_not_of(' ') + 1);
    out.erase(begin, first - begin);
  }
  out += '\r';
}

std::string ExpandTemplate(ExpressionContext &context, std::string_view op, std::string_view res,
                           std::string_view p1, std::string_view p2) {
  std::string line;
  AppendExpandedTemplate(context, line, op, res, p1, p2);
  return line;
}

}  // namespace orbelc
