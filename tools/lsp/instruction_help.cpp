/*
 * Builds the help text for one mnemonic from two sources: the instruction table, which yields the
 * operand forms, and the built-in reference, which yields the prose. InstructionHover joins them,
 * and the table decides whether a mnemonic exists at all: without forms there is no hover, even if
 * the reference had a section.
 */
#include "instruction_help.h"

#include <orbel/instruction_rows.h>

namespace orbeltool::lsp {

namespace {

const orbelisa::InstructionRow *RowOf(std::string_view mnemonic) {
  for (const orbelisa::InstructionRow &row : orbelisa::kInstructionRows)
    if (mnemonic == row.mnemonic) return &row;
  return nullptr;
}

// The section "### `mnemonic`" of the reference, up to the next heading,
// without its heading.
std::string_view ReferenceSection(std::string_view mnemonic) {
  const std::string_view reference = InstructionReference();
  // The newlines and backticks around the name make only a whole heading line match, so a mnemonic
  // that begins another one cannot find the wrong section.
  const std::string heading = "\n### `" + std::string(mnemonic) + "`\n";
  const size_t at = reference.find(heading);
  if (at == std::string_view::npos) return {};
  const size_t begin = at + heading.size();
  // A heading of any level ends the section; the last section runs to the end of the text.
  size_t end = reference.find("\n#", begin);
  if (end == std::string_view::npos) end = reference.size();
  return reference.substr(begin, end - begin);
}

}  // namespace

std::vector<std::string> SourceForms(std::string_view mnemonic) {
  const orbelisa::InstructionRow *row = RowOf(mnemonic);
  if (!row) return {};
  static constexpr struct {
    uint8_t bit;
    char registerLetter, immediateLetter;
  } kTypes[] = {{ORBEL_TYPE_U, 'u', '$'}, {ORBEL_TYPE_I, 'i', '%'}, {ORBEL_TYPE_F, 'f', '&'}};
  static constexpr struct {
    uint8_t bit;
    char letter;  // 0: a register of the form's type, 1: an immediate of it
  } kKinds[] = {{ORBEL_KIND_REGISTER, 0}, {ORBEL_KIND_IMMEDIATE, 1}, {ORBEL_KIND_LABEL, 'l'}};
  std::vector<std::string> forms;
  for (int count = 1; count <= 3; ++count) {
    // These bits describe the last operand of a form with count operands; the operands before it
    // are registers of the form's type.
    const uint8_t kinds = row->kinds[count - 1];
    if (row->ShapeWith(count) == orbelisa::Shape::None || kinds == 0) continue;
    for (const auto &kind : kKinds) {
      if (!(kinds & kind.bit)) continue;
      for (const auto &type : kTypes) {
        if (!(row->accepted & type.bit)) continue;
        std::string form;
        // With count 3, type u and an immediate last, this adds "u u " and the next line "$",
        // giving "u u $".
        for (int k = 0; k + 1 < count; ++k) form += std::string(1, type.registerLetter) + " ";
        form += kind.letter == 0 ? type.registerLetter : kind.letter == 1 ? type.immediateLetter : 'l';
        // A label's form has no type of its own: one entry for all types.
        if (kind.letter == 'l' && count == 1) {
          // With more operands the registers before the label still differ by type, so "u l" and
          // "i l" stay separate entries.
          forms.push_back(form);
          break;
        }
        forms.push_back(form);
      }
    }
  }
  return forms;
}

std::string InstructionHover(std::string_view mnemonic) {
  const std::vector<std::string> forms = SourceForms(mnemonic);
  if (forms.empty()) return "";
  std::string text = "**" + std::string(mnemonic) + "**";
  // The first form follows a blank and later ones a comma, as in **name** `u u`, `u $`.
  for (size_t k = 0; k < forms.size(); ++k) text += (k ? ", `" : " `") + forms[k] + "`";
  text += "\n\n(u, i, f: registers; $, %, &: unsigned, signed, float numbers; l: a label)\n";
  // A mnemonic without a section still gets its forms and the legend.
  const std::string_view section = ReferenceSection(mnemonic);
  if (!section.empty()) text += "\n" + std::string(section);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace orbeltool::lsp
