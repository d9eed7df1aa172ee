// Where the variables and constants of the user's text are written: the line
// pass notes the lines that declare and use each name, and the columns are
// found here, in those lines, when a host asks.
#include <algorithm>
#include <cctype>
#include <optional>
#include <tuple>
#include <string_view>

#include "compiler_api.h"
#include "compiler_state.h"
#include "text/text_scan.h"

namespace orbelc {
namespace {

struct Place {
  int32_t begin, end;  // 0-based columns
  bool declaration;    // a bracketed name with no type letter ([x]), as var lists and proc parameters write it
};

// The part of a line before its comment.
std::string_view CodeOf(std::string_view line) { return line.substr(0, line.find('#')); }

// Every "[name]" of the line (name in any case) that is not a label
// reference: its type letter, if any, is the first letter of the word before
// the bracket.
std::vector<Place> VariablePlaces(std::string_view line, std::string_view name) {
  std::vector<Place> places;
  const std::string_view code = CodeOf(line);
  for (size_t open = code.find('['); open != std::string_view::npos; open = code.find('[', open + 1)) {
    const size_t close = code.find(']', open);
    if (close == std::string_view::npos) break;
    if (!EqualsIgnoringCase(code.substr(open + 1, close - open - 1), name)) continue;
    size_t word = open;
    while (word > 0 && std::isalpha(static_cast<unsigned char>(code[word - 1]))) --word;
    if (word < open && (code[word] == 'l' || code[word] == 'L')) continue;
    places.push_back({int32_t(open + 1), int32_t(close), word == open});
  }
  return places;
}

// Every word `name` of the line outside brackets that is no call (name(...)).
std::vector<Place> ConstantPlaces(std::string_view line, std::string_view name) {
  std::vector<Place> places;
  const std::string_view code = CodeOf(line);
  for (size_t from = 0; from < code.size();) {
    const size_t at = FindWord(code.substr(from), name);
    if (at == std::string_view::npos) break;
    const size_t begin = from + at, end = begin + name.size();
    from = end;
    if (begin > 0 && code[begin - 1] == '[') continue;
    if (end < code.size() && (code[end] == '[' || code[end] == '(')) continue;
    places.push_back({int32_t(begin), int32_t(end), false});
  }
  return places;
}

std::vector<Place> PlacesOf(const CompilerState &state, const NameDefinition &definition, int32_t line) {
  if (line < 1 || size_t(line) > state.sourceLines.size()) return {};
  const std::string_view text = state.sourceLines[size_t(line - 1)];
  return definition.kind == NameKind::Variable ? VariablePlaces(text, definition.name)
                                               : ConstantPlaces(text, definition.name);
}

// The place of the name in its declaring line: for a variable the first
// "[name]" without a type letter, for a constant the word after "def".
std::optional<Place> DeclarationPlace(const CompilerState &state, const NameDefinition &definition) {
  for (const Place &place : PlacesOf(state, definition, definition.line))
    if (definition.kind == NameKind::Constant || place.declaration) return place;
  return std::nullopt;
}

}  // namespace

std::vector<CompiledName> NamesAsCompiled(const CompilerState &state) {
  std::vector<CompiledName> names;
  if (!state.programNamed) return names;
  names.reserve(state.nameDefinitions.size());
  for (const NameDefinition &definition : state.nameDefinitions) {
    const std::optional<Place> place = DeclarationPlace(state, definition);
    names.push_back({&definition, place ? place->begin + 1 : 0, place ? place->end + 1 : 0});
  }
  return names;
}

std::vector<CompiledNameReference> NameReferences(const CompilerState &state) {
  std::vector<CompiledNameReference> references;
  if (!state.programNamed) return references;
  std::vector<NameUse> uses = state.nameUses;
  std::sort(uses.begin(), uses.end(),
            [](const NameUse &a, const NameUse &b) { return std::tie(a.line, a.definition) < std::tie(b.line, b.definition); });
  uses.erase(std::unique(uses.begin(), uses.end()), uses.end());
  for (const NameUse &use : uses) {
    if (use.definition < 0 || size_t(use.definition) >= state.nameDefinitions.size()) continue;
    const NameDefinition &definition = state.nameDefinitions[size_t(use.definition)];
    const std::optional<Place> declaration =
        use.line == definition.line ? DeclarationPlace(state, definition) : std::nullopt;
    for (const Place &place : PlacesOf(state, definition, use.line))
      if (!declaration || place.begin != declaration->begin)
        references.push_back({use.definition, use.line, place.begin + 1, place.end + 1});
  }
  std::sort(references.begin(), references.end(), [](const CompiledNameReference &a, const CompiledNameReference &b) {
    return std::tie(a.line, a.columnBegin) < std::tie(b.line, b.columnBegin);
  });
  return references;
}

}  // namespace orbelc
