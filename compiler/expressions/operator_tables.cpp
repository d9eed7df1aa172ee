/*
 * Holds the operators as two text tables, one for precedence and one for code templates, and turns
 * them into lookup structures on first use. The precedence rows feed both the operator map and the
 * list of spellings with which the tokenizer finds the longest operator. The template rows are
 * analysed once for how they use each operand, and the result is stored beside the text. The
 * structures are function-local statics that do not change once built, so the references handed
 * out stay valid while the program runs. Both tables are keyed by the settled operator text, such
 * as "p++" or "u-".
 */
#include "operator_tables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>
#include <vector>

#include "text_scan.h"

namespace orbelc {
namespace {

// Operator texts are one to four characters: their bytes are their hash.
struct OperatorTextHash {
  using is_transparent = void;
  // Together with is_transparent and std::equal_to<> this lets the maps be searched with a
  // string_view, without building a std::string for each lookup.
  size_t operator()(std::string_view text) const noexcept {
    size_t hash = text.size();
    for (char c : text) hash = hash * 131 + uint8_t(c);
    return hash;
  }
};

// One row per operator: text, grouping word, number of operands. A row "x"
// closes a precedence group; the first group binds tightest.
constexpr std::array<std::string_view, 53> kPrecedenceText = {
    "s++;ltr;1", "s--;ltr;1", "x",
    "p++;rtl;1", "p--;rtl;1", "u+;rtl;1", "u-;rtl;1", "!;rtl;1", "~;rtl;1", "x",
    "*;ltr;2", "/;ltr;2", "%;ltr;2", "x",
    "+;ltr;2", "-;ltr;2", "x",
    ">>;ltr;2", "<<;ltr;2", "x",
    ">;ltr;2", "<;ltr;2", "<=;ltr;2", ">=;ltr;2", "x",
    "==;ltr;2", "!=;ltr;2", "x",
    "&;ltr;2", "^;ltr;2", "x",
    "|;ltr;2", "x",
    "&&;ltr;2", "x",
    "^^;ltr;2", "x",
    "||;ltr;2", "x",
    "=;rtl;2", "+=;rtl;2", "-=;rtl;2", "*=;rtl;2", "/=;rtl;2", "%=;rtl;2", "<<=;rtl;2",
    ">>=;rtl;2", "&=;rtl;2", "|=;rtl;2", "^=;rtl;2", "&&=;rtl;2", "^^=;rtl;2", "||=;rtl;2",
};

// One row per operator: text ";" template. Placeholders: %res result
// register, %p1/%p2 operands, %p1r first operand changed in place, %lf line
// break, %typ type letter, %tjl a label new for every expansion.
constexpr std::array<std::string_view, 41> kTemplateText = {
    "s++;inc %p1r",
    "s--;dec %p1r",
    "p++;set %res %p1 %lfinc %p1",
    "p--;set %res %p1 %lfdec %p1",
    "u+;set %res %p1",
    "u-;mul %res %p1 -1",
    "!;not %res %p1",
    "~;bnot %res %p1",
    "*;mul %res %p1 %p2",
    "/;div %res %p1 %p2",
    "%;mod %res %p1 %p2",
    "+;add %res %p1 %p2",
    "-;sub %res %p1 %p2",
    ">>;shr %res %p1 %p2",
    "<<;shl %res %p1 %p2",
    ">;cmp %p2%lfset %res 1%lfjg %p1 l[%tjl]%lfset %res 0%lf%tjl:",
    "<;cmp %p2%lfset %res 1%lfjl %p1 l[%tjl]%lfset %res 0%lf%tjl:",
    "<=;cmp %p2%lfset %res 1%lfjng %p1 l[%tjl]%lfset %res 0%lf%tjl:",
    ">=;cmp %p2%lfset %res 1%lfjnl %p1 l[%tjl]%lfset %res 0%lf%tjl:",
    "==;cmp %p2%lfset %res 1%lfje %p1 l[%tjl]%lfset %res 0%lf%tjl:",
    "!=;cmp %p2%lfset %res 1%lfjne %p1 l[%tjl]%lfset %res 0%lf%tjl:",
    "&;band %res %p1 %p2",
    "^;bxor %res %p1 %p2",
    "|;bor %res %p1 %p2",
    "&&;and %res %p1 %p2",
    "^^;xor %res %p1 %p2",
    "||;or %res %p1 %p2",
    "=;set %res %p1",
    "+=;add %res %p1",
    "-=;sub %res %p1",
    "*=;mul %res %p1",
    "/=;div %res %p1",
    "%=;mod %res %p1",
    "<<=;shl %res %p1",
    ">>=;shr %res %p1",
    "&=;band %res %p1",
    "|=;bor %res %p1",
    "^=;bxor %res %p1",
    "&&=;and %res %p1",
    "^^=;xor %res %p1",
    "||=;or %res %p1",
};

// Looked up once per operator token and per comparison on the operator
// stack: hashed, not ordered.
using OperatorMap = std::unordered_map<std::string, OperatorInfo, OperatorTextHash, std::equal_to<>>;
using TemplateMap = std::unordered_map<std::string, OperatorTemplate, OperatorTextHash, std::equal_to<>>;

// Returns at least one field, even for an empty text, and keeps empty fields between neighbouring
// separators. The fields are views into the input, which must outlive them.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    size_t cut = text.find(separator);
    fields.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return fields;
    text.remove_prefix(cut + 1);
  }
}

OperatorMap ParsePrecedenceText() {
  OperatorMap table;
  // Each "x" row lowers the level by one, so a higher number binds tighter: "*" comes after two
  // such rows and gets 998, stored as 230, and the assignments come after twelve and get 988,
  // stored as 220. The order of the groups in the table is therefore the precedence itself.
  unsigned level = 1000;  // its low 8 bits, 232, are the first group's precedence
  for (std::string_view row : kPrecedenceText) {
    if (row == "x") {
      --level;
      continue;
    }
    std::vector<std::string_view> fields = SplitAt(row, ';');
    // Makes fields[1] and fields[2] exist for a short row. A missing field then reads as no
    // grouping and arity 0, and arity 0 is what FindMissingOperand takes for an unknown operator.
    fields.resize(3);
    OperatorInfo info;
    info.precedence = static_cast<uint8_t>(level);
    info.grouping = fields[1] == "ltr" ? kLeftToRight : fields[1] == "rtl" ? kRightToLeft : kGroupingNone;
    unsigned arity = 0;
    std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), arity);
    info.arity = static_cast<uint8_t>(arity);
    table[std::string(fields[0])] = info;
  }
  return table;
}

TemplateMap ParseTemplateText() {
  TemplateMap table;
  for (std::string_view row : kTemplateText) {
    size_t first = row.find(';');
    std::string_view key = TrimBlanks(row.substr(0, first));
    std::string_view text;
    if (first != std::string_view::npos) {
      std::string_view rest = row.substr(first + 1);
      // The text ends at a second ";" if there is one, so a template cannot contain that
      // character.
      text = TrimBlanks(rest.substr(0, rest.find(';')));
    }
    OperatorTemplate entry;
    entry.text = std::string(text);
    // Done once here, so that users of a template read the flags instead of parsing the text for
    // every expansion.
    entry.p1 = AnalysePlaceholder(text, "%p1");
    entry.p2 = AnalysePlaceholder(text, "%p2");
    table[std::string(key)] = std::move(entry);
  }
  return table;
}

// The spellings of the precedence rows, longest first.
std::vector<std::string_view> ParseSpellings() {
  std::vector<std::string_view> spellings;
  for (std::string_view row : kPrecedenceText) {
    if (row == "x") continue;
    std::string_view spelling = row.substr(0, row.find(';'));
    // The leading "s", "p" or "u" only tells the forms apart and is never written by the user.
    // "s++" and "p++" both give "++", and "u-" gives the same "-" as the binary row, so duplicates
    // are dropped below.
    if (!spelling.empty() && IsLetter(spelling.front())) spelling.remove_prefix(1);
    if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) spellings.push_back(spelling);
  }
  // Longest first lets a search stop at its first match: "<<=" is tried before "<<", and "<<"
  // before "<".
  std::stable_sort(spellings.begin(), spellings.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  return spellings;
}

const OperatorMap &Operators() {
  static const OperatorMap table = ParsePrecedenceText();
  return table;
}

const TemplateMap &Templates() {
  static const TemplateMap table = ParseTemplateText();
  return table;
}

// The entries of a map whose keys are one to four characters, found by
// those characters packed into one integer: a slot or two of a small
// open-addressed table, with no text hashed or compared. Every operator is
// looked up several times for each time it is written.
template <typename Map>
class ShortKeyTable {
 public:
  using Value = typename Map::mapped_type;
  static constexpr size_t kMaxKey = 4;

  // The slots point at values inside the map, so the map must outlive this table and keep its
  // entries unchanged. Both maps used here are static and const.
  explicit ShortKeyTable(const Map &map) : map_(map) {
    for (const auto &[key, value] : map) {
      // Such keys get no slot; Find looks them up in the map itself, so every key of the map can
      // still be found.
      if (key.empty() || key.size() > kMaxKey) continue;
      size_t slot = SlotOf(Pack(key));
      while (slots_[slot].value) slot = (slot + 1) % kSlots;
      slots_[slot] = {Pack(key), &value};
    }
  }

  // The entry for `key`, or null.
  const Value *Find(std::string_view key) const {
    if (key.empty() || key.size() > kMaxKey) {
      const auto found = map_.find(key);
      return found == map_.end() ? nullptr : &found->second;
    }
    const uint64_t packed = Pack(key);
    // The probe ends at the first empty slot, so at least one slot must stay free or a search for
    // an absent key would not end. The 41 operators fill only a small part of the 256.
    for (size_t slot = SlotOf(packed); slots_[slot].value; slot = (slot + 1) % kSlots)
      if (slots_[slot].key == packed) return slots_[slot].value;
    return nullptr;
  }

 private:
  static constexpr size_t kSlots = 256;  // four times the operators at least, so the runs stay short
  struct Slot {
    uint64_t key = 0;
    const Value *value = nullptr;
  };
  // The length goes in first and the characters follow, one byte each: "s++" becomes 0x03732B2B.
  // Four characters and the length take five bytes, so different short keys never share a packed
  // value.
  static uint64_t Pack(std::string_view key) {
    uint64_t packed = key.size();
    for (char c : key) packed = packed << 8 | uint8_t(c);
    return packed;
  }
  // Shifting by 56 leaves the top 8 bits of the product, a slot from 0 to 255. The shift and
  // kSlots must be changed together.
  static size_t SlotOf(uint64_t packed) { return size_t((packed * 0x9E3779B97F4A7C15ull) >> 56); }

  const Map &map_;
  std::array<Slot, kSlots> slots_{};
};

}  // namespace

size_t LongestOperatorSpelling(std::string_view text) {
  // The spellings by their first character, longest first.
  static const auto byFirst = [] {
    std::array<std::vector<std::string_view>, 256> table;
    // Appending keeps the longest-first order within each list. A row must have a character left
    // once its marking letter is removed, as front() needs one.
    for (std::string_view spelling : ParseSpellings()) table[uint8_t(spelling.front())].push_back(spelling);
    return table;
  }();
  // An empty text has no first character to index with. A text shorter than a spelling is
  // harmless, since substr cuts at its end and the comparison fails.
  if (text.empty()) return 0;
  for (std::string_view spelling : byFirst[uint8_t(text.front())])
    if (text.substr(0, spelling.size()) == spelling) return spelling.size();
  return 0;
}

// Built from the spellings and not from the table keys, so the marking letters "s", "p" and "u" do
// not count as operator characters.
bool IsOperatorCharacter(char c) {
  static const auto characters = [] {
    std::array<bool, 256> table{};
    for (std::string_view spelling : ParseSpellings())
      for (char s : spelling) table[uint8_t(s)] = true;
    return table;
  }();
  return characters[uint8_t(c)];
}

std::span<const std::string_view> PrecedenceTextRows() { return kPrecedenceText; }
std::span<const std::string_view> TemplateTextRows() { return kTemplateText; }

// Calling Operators() makes the map exist. The slot table and the spelling lists are built
// separately, at the first call of the functions that hold them.
void BuildOperatorTable() { Operators(); }
void BuildTemplateTable() { Templates(); }

// Never fails: an unknown text gives a shared default entry, so callers look at the fields, such
// as arity, and not for a null. Operators() runs before the slot table is constructed, so the map
// is also destroyed after it.
const OperatorInfo &LookupOperator(std::string_view op) {
  static const OperatorInfo unknown;
  static const ShortKeyTable<OperatorMap> table(Operators());
  const OperatorInfo *found = table.Find(op);
  return found ? *found : unknown;
}

const OperatorTemplate &LookupTemplate(std::string_view op) {
  static const OperatorTemplate unknown;
  static const ShortKeyTable<TemplateMap> table(Templates());
  const OperatorTemplate *found = table.Find(op);
  return found ? *found : unknown;
}

// Walks the template line by line and compares whole words, so "%p1r" does not count as "%p1". For
// ">" and "%p1", the line "set %res 1" comes before "jg %p1 l[%tjl]", which sets needsRegister and
// readAfterResultWrite; for "%p2", "cmp %p2" sets only standsAlone.
PlaceholderUse AnalysePlaceholder(std::string_view templateText, std::string_view placeholder) {
  PlaceholderUse use;
  bool resultWritten = false;
  for (;;) {
    size_t lineEnd = templateText.find("%lf");
    std::string_view line = templateText.substr(0, lineEnd);
    std::vector<std::string_view> operands;
    for (std::string_view word : SplitAt(line, ' '))
      if (!word.empty()) operands.push_back(word);
    if (!operands.empty()) operands.erase(operands.begin());  // the mnemonic
    for (size_t k = 0; k < operands.size(); ++k) {
      if (operands[k] != placeholder) continue;
      // The positions that count are the first of two or more operands and the middle one of
      // three. In "add %res %p1 %p2" that is %p1 and not %p2, and in "set %res %p1" it is neither.
      if ((k == 0 && operands.size() >= 2) || (k == 1 && operands.size() == 3)) use.needsRegister = true;
      if (operands.size() == 1) use.standsAlone = true;
      if (resultWritten) use.readAfterResultWrite = true;
    }
    // Set after the line's operands were checked, so a read in the line that writes the result
    // does not count as a later read. A result sharing storage with an operand flagged this way
    // would overwrite it before its last use.
    if (!operands.empty() && operands[0] == "%res") resultWritten = true;
    if (lineEnd == std::string_view::npos) return use;
    templateText.remove_prefix(lineEnd + 3);
  }
}

}  // namespace orbelc
