// The InstructionDictionary, built once per process from the instruction
// table text, and ComputeForm.
#include "instruction_dictionary.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "compiler_state.h"

namespace orbelc {
namespace {

// One row per mnemonic: its name in upper case, then one field per operand
// form, "X" when the form is allowed, "O" when it is not. The fields stand for
// the forms of kRowForms, in that order.
constexpr const char *kInstructionTableText =
    "EXIT;O;O;O;O;X;X;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "SET;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;O;O;O;O;O;O\r\n"
    "ADD;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "SUB;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "DIV;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "MUL;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "MOD;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "SHL;O;O;O;O;O;O;O;X;X;O;O;O;O;X;X;O;X;X;O;X;X;O\r\n"
    "SHR;O;O;O;O;O;O;O;X;X;O;O;O;O;X;X;O;X;X;O;X;X;O\r\n"
    "AND;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "OR;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "XOR;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "NOT;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;O;O;O;O;O;O\r\n"
    "BAND;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "BOR;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "BXOR;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;X;X;X;X;X;X\r\n"
    "BNOT;O;O;O;O;O;O;O;X;X;X;O;O;O;X;X;X;O;O;O;O;O;O\r\n"
    "INC;X;X;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "DEC;X;X;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "ITF;X;X;X;O;O;O;O;X;X;X;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "FTI;X;X;X;O;O;O;O;X;X;X;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "CMP;X;X;X;O;X;X;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "JMP;O;O;O;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "JE;O;O;O;O;O;O;O;O;O;O;X;X;X;O;O;O;O;O;O;O;O;O\r\n"
    "JNE;O;O;O;O;O;O;O;O;O;O;X;X;X;O;O;O;O;O;O;O;O;O\r\n"
    "JG;O;O;O;O;O;O;O;O;O;O;X;X;X;O;O;O;O;O;O;O;O;O\r\n"
    "JL;O;O;O;O;O;O;O;O;O;O;X;X;X;O;O;O;O;O;O;O;O;O\r\n"
    "JNG;O;O;O;O;O;O;O;O;O;O;X;X;X;O;O;O;O;O;O;O;O;O\r\n"
    "JNL;O;O;O;O;O;O;O;O;O;O;X;X;X;O;O;O;O;O;O;O;O;O\r\n"
    "CALL;O;O;O;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "RET;X;X;X;O;X;X;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "SIOP;X;O;O;O;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "IN;X;X;X;O;O;O;O;X;X;X;O;O;O;O;O;O;X;X;X;O;O;O\r\n"
    "OUT;X;X;X;O;O;O;O;X;X;X;O;O;O;O;O;O;X;X;X;O;O;O\r\n"
    "PUSH;X;X;X;O;X;X;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "POP;X;X;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O\r\n"
    "ANEW;O;O;O;O;O;O;O;X;O;O;O;O;O;X;O;O;O;O;O;O;O;O\r\n"
    "AGET;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;X;O;O;X;O;O\r\n"
    "ASET;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;X;O;O;X;O;O\r\n"
    "AFREE;X;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O;O";

// Field n of a row sets the form at index n - 1. In the EXIT row the fifth to seventh fields are
// "X", which allows forms 36, 37 and 38. The numbers must agree with those ComputeForm returns.
constexpr uint8_t kRowForms[22] = {32, 33, 34, 35, 36, 37, 38, 64, 65, 66, 67,
                                   68, 69, 70, 71, 72, 128, 129, 130, 131, 132, 133};

struct OpcodeEntry {
  // In lower case, to match the table text once BuildDictionary has folded it.
  const char *mnemonic;
  uint8_t opcode;
};

// The dictionary's entries with their opcodes ("aset" is 37, "aget" 38).
constexpr OpcodeEntry kOpcodes[kInstructionCount] = {
    {"exit", 0},  {"set", 1},   {"add", 2},   {"sub", 3},   {"div", 4},   {"mul", 5},
    {"mod", 6},   {"and", 7},   {"or", 8},    {"xor", 9},   {"not", 10},  {"band", 11},
    {"bor", 12},  {"bxor", 13}, {"bnot", 14}, {"shl", 15},  {"shr", 16},  {"push", 17},
    {"pop", 18},  {"inc", 19},  {"dec", 20},  {"itf", 21},  {"fti", 22},  {"jmp", 23},
    {"je", 24},   {"jne", 25},  {"jg", 26},   {"jl", 27},   {"jng", 28},  {"jnl", 29},
    {"call", 30}, {"ret", 31},  {"cmp", 32},  {"siop", 33}, {"in", 34},   {"out", 35},
    {"anew", 36}, {"aget", 38}, {"aset", 37}, {"afree", 39}};

// A perfect hash of the 40 mnemonics: the text packed into 64 bits, times a
// multiplier, top 7 bits. BuildSlots fails to compile if two collide.
constexpr uint64_t kSlotMultiplier = 0x5804f92283868a29ull;
// Tied to the shift in SlotOf: 7 bits give 128 slots, so the two must change together.
constexpr size_t kSlotCount = 128;

// The first character goes into the lowest byte: "or" packs to 0x726F. Characters after the eighth
// are left out, which also keeps the shift below 64.
constexpr uint64_t PackMnemonic(std::string_view text) {
  uint64_t packed = 0;
  for (size_t i = 0; i < text.size() && i < 8; ++i) packed |= uint64_t(uint8_t(text[i])) << (8 * i);
  return packed;
}

// The product wraps modulo 2^64, and shifting by 57 leaves its top 7 bits, a value from 0 to 127.
constexpr size_t SlotOf(uint64_t packed) { return size_t((packed * kSlotMultiplier) >> 57); }

struct SlotTable {
  int8_t entry[kSlotCount];
};

constexpr SlotTable BuildSlots() {
  SlotTable table{};
  // Position 0 belongs to "exit", so an empty slot needs a value that is no position.
  for (int8_t &e : table.entry) e = -1;
  for (size_t i = 0; i < std::size(kOpcodes); ++i) {
    int8_t &e = table.entry[SlotOf(PackMnemonic(kOpcodes[i].mnemonic))];
    // A throw reached during constant evaluation is a compile error. A new mnemonic that collides
    // therefore stops the build until the multiplier is changed.
    if (e != -1) throw "two mnemonics share a slot";
    e = int8_t(i);
  }
  return table;
}

constexpr SlotTable kSlots = BuildSlots();

// The position of a mnemonic in kOpcodes, or -1.
int OpcodeListPosition(std::string_view mnemonic) {
  // The longest mnemonic has five characters. The limit also ensures that PackMnemonic takes in
  // the whole text; adding a longer mnemonic means raising it.
  if (mnemonic.empty() || mnemonic.size() > 5) return -1;
  const uint64_t packed = PackMnemonic(mnemonic);
  const int position = kSlots.entry[SlotOf(packed)];
  if (position < 0) return -1;
  const std::string_view candidate = kOpcodes[position].mnemonic;
  // Unknown text can hash to an occupied slot, so the full text is compared before the position is
  // trusted.
  return candidate == mnemonic ? position : -1;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Makes one pass from left to right and does not search its own replacements: three line ends in a
// row, with pairs replaced by one, become two. `from` must not be empty, or the search position
// would never advance.
void ReplaceAll(std::string &text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t hit; (hit = text.find(from, start)) != std::string::npos; start = hit + from.size()) {
    out.append(text, start, hit - start);
    out.append(to);
  }
  out.append(text, start, std::string::npos);
  text.swap(out);
}

// Reads one row of the table into its dictionary entry (rows of unknown
// mnemonics are ignored).
void ReadRow(InstructionDictionary &dictionary, std::string_view row) {
  size_t field = 0;
  InstructionInfo *info = nullptr;
  while (true) {
    size_t end = row.find(';');
    std::string_view text = TrimBlanks(row.substr(0, end));
    if (field == 0) {
      // Rows only fill in entries that exist already, so BuildDictionary inserts all the mnemonics
      // before it reads the first row.
      auto entry = dictionary.find(text);
      if (entry == dictionary.end()) return;
      info = &entry->second;
      // Lets BuildDictionary tell a mnemonic that had a row from one that only has an opcode.
      info->present = 1;
    } else if (field <= 22) {
      // Compares with a lower-case "x" because the text has been folded. Fields after the 22nd are
      // ignored, and a short row leaves the remaining forms as they were.
      info->allowed[kRowForms[field - 1]] = text == "x" ? 1 : 0;
    }
    // Tested after the field has been used, since the last field of a row has no ";" behind it.
    if (end == std::string_view::npos) return;
    row.remove_prefix(end + 1);
    ++field;
  }
}

}  // namespace

int BuildDictionary(CompilerState &state) {
  if (state.dictionaryBuilt) return 1;
  state.dictionaryBuilt = true;
  // The opcodes come from this list and the allowed forms from the table text; the mnemonic joins
  // the two.
  for (const OpcodeEntry &entry : kOpcodes) {
    InstructionInfo info;
    info.opcode = entry.opcode;
    state.dictionary[entry.mnemonic] = info;
  }
  std::string text = kInstructionTableText;
  // Changes ASCII letters only, so the result does not depend on the locale.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  ReplaceAll(text, "\n\r", "\n");
  // Pairs are replaced before the lone "\r", which would otherwise turn a single "\r\n" into two
  // line ends.
  ReplaceAll(text, "\r\n", "\n");
  ReplaceAll(text, "\r", "\n");
  ReplaceAll(text, "\n\n", "\n");
  std::string_view rows = text;
  while (true) {
    size_t end = rows.find('\n');
    ReadRow(state.dictionary, rows.substr(0, end));
    // The last row has no line end, so it is read before this test leaves the loop.
    if (end == std::string_view::npos) break;
    rows.remove_prefix(end + 1);
  }
  for (const OpcodeEntry &entry : kOpcodes) {
    // The lookup cannot miss, because the first loop inserted each of these mnemonics.
    if (!state.dictionary.find(std::string_view(entry.mnemonic))->second.present) {
      state.lastError = std::string("Couldn't find dictionary entry for: ") + entry.mnemonic;
      return 0;
    }
  }
  return 1;
}

// Looks in the state's index first and falls back to the dictionary, storing what it finds so that
// the next lookup of that mnemonic skips the map. The index changes even though the state is
// const.
const InstructionInfo *FindInstruction(const CompilerState &state, std::string_view mnemonic) {
  const int position = OpcodeListPosition(mnemonic);
  InstructionIndex &index = state.instructionIndex;
  // The index holds pointers into one particular dictionary. The owner test keeps them from being
  // used with another, as when an index has been copied along with its state.
  if (position >= 0 && index.owner == &state.dictionary && index.entries[size_t(position)])
    return index.entries[size_t(position)];
  auto entry = state.dictionary.find(mnemonic);
  const InstructionInfo *info = entry == state.dictionary.end() ? nullptr : &entry->second;
  // A miss is not stored, so a lookup made before BuildDictionary does not hide the entry
  // afterwards.
  if (position >= 0 && info) {
    // Pointers into another dictionary are all cleared before the first one for this dictionary is
    // stored.
    if (index.owner != &state.dictionary) index = InstructionIndex{&state.dictionary, {}};
    index.entries[size_t(position)] = info;
  }
  return info;
}

bool IsFormAllowed(const CompilerState &state, std::string_view mnemonic, uint8_t form) {
  const InstructionInfo *info = FindInstruction(state, mnemonic);
  // An unknown mnemonic gives false, and the bounds test must come before the array is indexed.
  return info && form < info->allowed.size() && info->allowed[form];
}

uint8_t ComputeForm(uint8_t k1, uint8_t k2, uint8_t k3) {
  // The form of a single operand is its own kind. No operands at all, or a kind outside 32 to 38,
  // gives 0, which means no form.
  if (k2 == 0 && k3 == 0) return k1 >= 32 && k1 <= 38 ? k1 : 0;
  // With two or three operands, the first must be a register.
  if (k1 < 32 || k1 > 34) return 0;
  // t: the type of operand 1 (u 0, i 1, f 2); the register, immediate and
  // label kinds that belong to it.
  const uint8_t t = k1 - 32;
  const uint8_t reg = k1, imm = uint8_t(36 + t);
  if (k2 == reg) {
    // Two i registers (33, 33) give 65, a third one gives 129, and an i immediate (37) in third
    // place gives 132.
    if (k3 == 0) return uint8_t(64 + t);
    if (k3 == reg) return uint8_t(128 + t);
    if (k3 == imm) return uint8_t(131 + t);
    return 0;
  }
  // A third operand is accepted only after two registers, so a register followed by two immediates
  // has no form.
  if (k3 != 0) return 0;
  if (k2 == imm) return uint8_t(70 + t);
  // An f register (34) with a label gives 69.
  if (k2 == kLabel) return uint8_t(67 + t);
  // Ends here when the second operand is of another type, such as a u register followed by an i
  // register.
  return 0;
}

}  // namespace orbelc
