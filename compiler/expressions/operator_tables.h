// The operator table (precedence, grouping, arity) and the template table
// (assembly text per operator), parsed once per process from the built-in
// precedence and template texts. Everything the expression compiler knows
// about an operator comes from these two texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orbelc {

enum OperatorGrouping : uint8_t {
  kGroupingNone = 0,
  kLeftToRight = 1,
  kRightToLeft = 2,
};

struct OperatorInfo {
  uint8_t precedence = 0;  // larger binds tighter
  uint8_t grouping = kGroupingNone;
  uint8_t arity = 0;
};

// What the code generator needs to know about where an operand placeholder
// stands in a template, derived once from the template text.
struct PlaceholderUse {
  bool needsRegister = false;       // operand 1 of a line with several operands, or 2 of three
  bool standsAlone = false;         // the only operand of its line (so it takes no type from a register)
  bool readAfterResultWrite = false;  // read on a line after one that writes "%res"
};

struct OperatorTemplate {
  std::string text;  // empty for an operator without a template
  PlaceholderUse p1;
  PlaceholderUse p2;
};

// The built-in texts, row by row.
std::span<const std::string_view> PrecedenceTextRows();
std::span<const std::string_view> TemplateTextRows();

// Fill the tables; calling them again does nothing.
void BuildOperatorTable();
void BuildTemplateTable();

// Lookups build their table on first use. An unknown text yields precedence,
// grouping and arity 0, and the empty template.
const OperatorInfo &LookupOperator(std::string_view op);
const OperatorTemplate &LookupTemplate(std::string_view op);

// The length of the longest operator spelling that `text` starts with (0 when
// none does). The spellings are those of the precedence rows, without the
// letter the second tokenizer pass puts before a prefix, postfix or unary
// operator ("s++", "p++", "u-" are spelt "++", "++", "-").
size_t LongestOperatorSpelling(std::string_view text);

// Whether `c` occurs in an operator spelling.
bool IsOperatorCharacter(char c);

// Where "%p1"/"%p2" stand in a template text (used to fill OperatorTemplate).
PlaceholderUse AnalysePlaceholder(std::string_view templateText, std::string_view placeholder);

}  // namespace orbelc
