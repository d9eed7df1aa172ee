// The instruction dictionary: opcodes, the allowed-form table and ComputeForm.
#include <map>
#include <set>

#include "compiler_fixture.h"
#include "instruction_dictionary.h"

namespace orbelc::testing {
namespace {

// The expected instruction set is written down twice, as kRows and as the fixed dictionary text,
// and the compiler is held to both. The DictionaryTest cases load small programs through the
// fixture and look at the error, the Command and the image, while the plain TEST cases call the
// lookup functions without any compiler state. Form numbers tie the parts together: kFormOperands
// turns a form into operand text, and ComputeForm turns operand kinds back into a form. A change
// to an instruction therefore has to be made in both tables, and a new form needs operand text as
// well.
struct Row {
  const char *mnemonic;
  uint8_t opcode;
  std::set<int> forms;
};

// Forms 32 to 38 take one operand, 64 to 72 two and 128 to 133 three. This set has the two-operand
// and three-operand forms whose last operand is a register or a constant, but not the label forms
// 67 to 69.
const std::set<int> kArith = {64, 65, 66, 70, 71, 72, 128, 129, 130, 131, 132, 133};
const std::set<int> kTwo = {64, 65, 66, 70, 71, 72};
const std::set<int> kRegs = {32, 33, 34};
const std::set<int> kRegsTwo = {32, 33, 34, 64, 65, 66};
// One register or one constant; the single label, form 35, is left out.
const std::set<int> kMove = {32, 33, 34, 36, 37, 38};
const std::set<int> kJump = {67, 68, 69};
// The same as kArith without 66, 72, 130 and 133, the forms with f operands.
const std::set<int> kShift = {64, 65, 70, 71, 128, 129, 131, 132};
// One, two or three registers of the same type, and no constants.
const std::set<int> kPort = {32, 33, 34, 64, 65, 66, 128, 129, 130};

// The opcode cannot be worked out from a row's place: shl is 15 but stands before and, which is 7,
// and aget is 38 but stands before aset, which is 37.
const std::vector<Row> kRows = {
    {"exit", 0, {36, 37, 38}}, {"set", 1, kTwo},     {"add", 2, kArith},     {"sub", 3, kArith},
    {"div", 4, kArith},        {"mul", 5, kArith},   {"mod", 6, kArith},     {"shl", 15, kShift},
    {"shr", 16, kShift},       {"and", 7, kArith},   {"or", 8, kArith},      {"xor", 9, kArith},
    {"not", 10, kTwo},         {"band", 11, kArith}, {"bor", 12, kArith},    {"bxor", 13, kArith},
    {"bnot", 14, kTwo},        {"inc", 19, kRegs},   {"dec", 20, kRegs},     {"itf", 21, kRegsTwo},
    {"fti", 22, kRegsTwo},     {"cmp", 32, kMove},   {"jmp", 23, {35}},      {"je", 24, kJump},
    {"jne", 25, kJump},        {"jg", 26, kJump},    {"jl", 27, kJump},      {"jng", 28, kJump},
    {"jnl", 29, kJump},        {"call", 30, {35}},   {"ret", 31, kMove},     {"siop", 33, {32, 36}},
    {"in", 34, kPort},         {"out", 35, kPort},   {"push", 17, kMove},    {"pop", 18, kRegs},
    {"anew", 36, {64, 70}},    {"aget", 38, {128, 131}}, {"aset", 37, {128, 131}}, {"afree", 39, {32}},
};

// Operand texts that give each form.
const std::map<int, std::string> kFormOperands = {
    {32, "u[a]"},          {33, "i[a]"},          {34, "f[a]"},          {35, "l[x]"},
    {36, "5"},             {37, "\"-5\""},        {38, "1.5"},           {64, "u[a] u[b]"},
    {65, "i[a] i[b]"},     {66, "f[a] f[b]"},     {67, "u[a] l[x]"},     {68, "i[a] l[x]"},
    {69, "f[a] l[x]"},     {70, "u[a] 5"},        {71, "i[a] 5"},        {72, "f[a] 1.5"},
    {128, "u[a] u[b] u[c]"}, {129, "i[a] i[b] i[c]"}, {130, "f[a] f[b] f[c]"},
    {131, "u[a] u[b] 5"},  {132, "i[a] i[b] 5"},  {133, "f[a] f[b] 1.5"},
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// CompilerState.
class DictionaryTest : public CompilerTest {};

TEST_F(DictionaryTest, EveryMnemonicAcceptsExactlyItsForms) {
  // A row lost from the table would otherwise go unnoticed, as the loop would just run less often.
  // With 22 operand texts the loops load 880 programs.
  ASSERT_EQ(kRows.size(), 40u);
  for (const Row &row : kRows) {
    for (const auto &[form, operands] : kFormOperands) {
      const std::string line = std::string(row.mnemonic) + " " + operands;
      const int loaded = Load("var {[a],[b],[c]}\nx:\n" + line);
      const bool allowed = row.forms.count(form) > 0;
      ASSERT_EQ(loaded, allowed ? 1 : 0) << line << ": " << Error();
      if (allowed) {
        // The label x is also a Command, but Only skips labels and so returns the tested
        // instruction.
        const Command command = Only();
        EXPECT_EQ(command.form, form) << line;
        int32_t size = 0;
        const uint8_t *image = CompileToMem(state, &size);
        ASSERT_GE(size, 11);
        // The code begins at byte 9 and the opcode is the second byte of an instruction, so byte
        // 10 is read; the size check above makes sure that it exists.
        EXPECT_EQ(image[9 + 1], row.opcode) << line;
      } else {
        // The whole message is compared, so that a load refused for some other reason does not
        // count as a refused form.
        EXPECT_EQ(Error(), "Invalid parameter combination for this command: " + std::string(row.mnemonic) + ", line 3");
      }
    }
  }
}

TEST_F(DictionaryTest, MnemonicsAreLowerCaseOnly) {
  // The dictionary text spells the mnemonics in capitals, but source text has to use small
  // letters. The good load afterwards runs on the same state as the failed one.
  EXPECT_EQ(Load("var {[a]}\nSET u[a] 5"), 0);
  EXPECT_EQ(Error(), "Unknown command: SET, line 2");
  EXPECT_EQ(Load("var {[a]}\nset u[a] 5"), 1);
}

TEST_F(DictionaryTest, InstructionWithoutOperandsNeverValidates) {
  // Without operands the form is 0, which no entry allows, so even a known mnemonic is refused.
  EXPECT_EQ(Load("exit"), 0);
  EXPECT_EQ(Error(), "Invalid parameter combination for this command: exit, line 1");
  // An unknown mnemonic is reported as such, although its operands are missing too.
  EXPECT_EQ(Load("nosuch"), 0);
  EXPECT_EQ(Error(), "Unknown command: nosuch, line 1");
}

TEST(ComputeForm, AllValidCombinationsAndSomeInvalidOnes) {
  struct Case {
    uint8_t k1, k2, k3, form;
  };
  // The first three numbers go into ComputeForm and the last is the expected form, with 0 for an
  // absent operand and for no valid form. A constant has to fit the register type: 32 with 36
  // gives 70, but 32 with 37 gives 0. A hole, as in 32, 0, 32, is refused as well.
  const Case cases[] = {
      {32, 0, 0, 32},     {38, 0, 0, 38},    {35, 0, 0, 35},    {0, 0, 0, 0},      {39, 0, 0, 0},
      {32, 32, 0, 64},    {33, 33, 0, 65},   {34, 34, 0, 66},   {32, 35, 0, 67},   {33, 35, 0, 68},
      {34, 35, 0, 69},    {32, 36, 0, 70},   {33, 37, 0, 71},   {34, 38, 0, 72},   {32, 32, 32, 128},
      {33, 33, 33, 129},  {34, 34, 34, 130}, {32, 32, 36, 131}, {33, 33, 37, 132}, {34, 34, 38, 133},
      {32, 33, 0, 0},     {32, 37, 0, 0},    {33, 36, 0, 0},    {34, 36, 0, 0},    {35, 32, 0, 0},
      {36, 32, 0, 0},     {32, 32, 37, 0},   {32, 36, 36, 0},   {32, 35, 32, 0},   {32, 0, 32, 0},
      {33, 33, 32, 0},    {34, 34, 37, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ComputeForm(c.k1, c.k2, c.k3), c.form) << int(c.k1) << " " << int(c.k2) << " " << int(c.k3);
}

// The dictionary text as the image format fixes it: rows in this order,
// joined by CR LF, "X" where the form (32..38, 64..72, 128..133) is accepted.
constexpr const char *kFixedTableText =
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

// The comparison is exact to the byte, so the last row must not end in CR LF. In the EXIT row the
// fifth to seventh columns hold X, which are forms 36 to 38.
TEST(InstructionTableText, ProducedTextIsTheFixedOne) { EXPECT_EQ(InstructionTableText(), kFixedTableText); }

TEST(FindInstruction, KnowsExactlyTheMnemonicsOfTheTable) {
  for (const Row &row : kRows) {
    const DictionaryEntry *info = FindInstruction(row.mnemonic);
    ASSERT_NE(info, nullptr) << row.mnemonic;
    EXPECT_EQ(info->opcode, row.opcode);
    // Slot 0 stands for "no valid form" and has to stay 0, or an instruction without operands
    // would be accepted.
    EXPECT_EQ(info->allowed[0], 0);
    // Going back from the opcode must give the same spelling, so the two lookups agree.
    EXPECT_STREQ(MnemonicOf(Opcode(info->opcode)), row.mnemonic);
  }
  // Near misses show that the whole text is compared: "se" is only the start of set, "sett" runs
  // one letter past it, and "exit " has a trailing blank.
  for (const char *text : {"", "SET", "se", "sett", "@label@", "exit ", "afreex", "aaaaaaaaa"})
    EXPECT_EQ(FindInstruction(text), nullptr) << text;
}

}  // namespace
}  // namespace orbelc::testing
