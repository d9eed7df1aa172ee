// The validator: what it accepts and rejects, instruction by instruction.
#include <gtest/gtest.h>

#include "image.h"
#include "program_builder.h"

namespace orbelrt::test {
namespace {

// Feeds short instruction streams to ValidateStream and checks the verdict, where an empty string
// means accepted and any other text means rejected. Streams are built with Program, either raw
// with a chosen size byte or through its encoder, and most pass through Validate, which assumes
// 255 registers and supplies a scratch fault offset when the caller wants none. Two tables cover
// single instructions; the remaining tests cover leftover and missing bytes, the register limit,
// jump targets and the operand counts of each opcode.
std::string Validate(const Program &p, uint32_t registers = 255, uint32_t *fault = nullptr) {
  uint32_t scratch = 0;
  return ValidateStream(p.Stream().data(), p.Stream().size(), registers, fault ? fault : &scratch);
}

// One instruction as raw bytes (any size byte), or in the instruction set's
// encoding.
Program One(uint8_t form, uint8_t opcode, uint8_t size, std::initializer_list<uint32_t> ops) {
  Program p;
  // The size byte is independent of the operand list, so a row can make them disagree: size 4 with
  // one operand still writes 8 bytes.
  p.AddRaw(form, opcode, size, ops);
  return p;
}
Program Encoded(uint8_t form, uint8_t opcode, std::initializer_list<uint32_t> ops) {
  Program p;
  // The size follows from the operand count: 4 bytes plus 4 per operand, giving 8, 12 or 16.
  p.Add(form, opcode, ops);
  return p;
}

// Register numbers run from 0 to one below the register count, so 255 of 255 fails here while 254
// passes in the accepting table. A lone 8-byte jmp may target 0 or 8, its end, which is why 4 and
// 16 are the bad targets.
TEST(StreamValidator, RejectsMalformedInstructions) {
  const struct {
    const char *name;
    Program program;
  } cases[] = {
      {"size byte 4", One(kU, 19, 4, {0})},
      {"size byte 9", One(kU, 19, 9, {0, 0})},
      {"size byte 20", One(kURR, 2, 20, {0, 0, 0, 0})},
      {"opcode 40", One(kU, 40, 8, {0})},
      {"opcode 255", One(kU, 255, 8, {0})},
      {"1-operand set has no handler", One(kU, 1, 8, {0})},
      {"3-operand not has no handler", One(kURR, 10, 16, {0, 0, 0})},
      {"2-operand jmp has no handler", One(kUR, 23, 12, {0, 0})},
      {"form 0", One(0, 19, 8, {0})},
      {"form 39", One(39, 19, 8, {0})},
      {"2-operand form on a 1-operand instruction", One(kUR, 19, 8, {0})},
      {"1-operand form on a 2-operand instruction", One(kU, 2, 12, {0, 0})},
      {"form 73", One(73, 2, 12, {0, 0})},
      {"form 134", One(134, 2, 16, {0, 0, 0})},
      {"register 255 of 255", One(kU, 19, 8, {255})},
      {"source register out of range", One(kUR, 2, 12, {1, 1000})},
      {"third register out of range", One(kIRR, 3, 16, {1, 2, 0xFFFFFFFF})},
      {"pop register out of range whatever the form", One(kUM, 18, 8, {300})},
      {"in register out of range whatever the form", One(kFM2, 34, 12, {1, 256})},
      {"afree register out of range whatever the form", One(kL, 39, 8, {256})},
      {"anew handle register out of range", One(kUM2, 36, 12, {256, 5})},
      {"branch register out of range", One(kIL, 27, 12, {256, 0})},
      {"jmp into the middle of itself", One(kL, 23, 8, {4})},
      {"jmp beyond the end", One(kL, 23, 8, {16})},
      {"call with an immediate form still targets", One(kUM, 30, 8, {12})},
      {"branch target not a start", One(kUL, 24, 12, {0, 2})},
  };
  // Only rejection is compared, not the message, so a new row should break a single rule;
  // otherwise it could pass for a different reason than its name says.
  for (const auto &c : cases) EXPECT_NE(Validate(c.program), "") << c.name;
}

TEST(StreamValidator, RejectsStreamsThatDoNotAddUp) {
  Program p;
  p.Add(kU, Opcode::Inc, {0});
  std::vector<uint8_t> stream = p.Stream();
  // Each tail is shorter than the smallest instruction, 8 bytes, so none can hold one. The fault
  // is the offset where the tail begins, just past the inc.
  for (size_t extra : {1, 4, 7}) {
    std::vector<uint8_t> longer = stream;
    longer.resize(stream.size() + extra, 0);
    uint32_t fault = 0;
    EXPECT_NE(ValidateStream(longer.data(), longer.size(), 255, &fault), "") << extra;
    EXPECT_EQ(fault, 8u);
  }
  // Keeps 6 of the inc's 8 bytes, cutting its operand in half. The null fault pointer reaches
  // ValidateStream directly, so rejection must also work without a place to report the offset.
  std::vector<uint8_t> cut(stream.begin(), stream.begin() + 6);
  EXPECT_NE(ValidateStream(cut.data(), cut.size(), 255, nullptr), "");
  // A 12-byte size byte with only 8 bytes present.
  Program q;
  q.AddRaw(kUR, 2, 12, {0});
  EXPECT_NE(Validate(q), "");
}

// Operands are checked only where the instruction uses them as a register or target. Values such
// as 9999 would fail as either, so acceptance shows that they were ignored or taken as plain
// numbers.
TEST(StreamValidator, AcceptsEncodingsTheCompilerNeverWrites) {
  const struct {
    const char *name;
    Program program;
  } cases[] = {
      {"add with a label form: no effect, operands unused", Encoded(kUL, 2, {9999, 9999})},
      {"band f form: no effect", Encoded(kFR, 11, {9999, 9999})},
      {"inc with an immediate form", Encoded(kUM, 19, {9999})},
      {"push of the label form", Encoded(kL, 17, {9999})},
      {"siop f register: no effect", Encoded(kF, 33, {9999})},
      {"exit operand is never used", Encoded(kU, 0, {0xFFFFFFFF})},
      {"ret operand is never used", Encoded(kF, 31, {0xFFFFFFFF})},
      {"branch with a register form: no effect", Encoded(kUR, 25, {9999, 9999})},
      {"itf 2-operand immediate form: no effect", Encoded(kUM2, 21, {9999, 9999})},
      {"aset with an i form: no effect", Encoded(kIRR, 37, {9999, 9999, 9999})},
      {"anew without a count form", Encoded(kUL, 36, {1, 9999})},
      {"jmp whose form says immediate", Encoded(kUM, 23, {8})},
      {"jump to the end of the stream", Encoded(kL, 23, {8})},
      {"register 254 of 255", Encoded(kU, 19, {254})},
      {"immediate operands take any value", Encoded(kURM, 2, {1, 2, 0xFFFFFFFF})},
  };
  for (const auto &c : cases) EXPECT_EQ(Validate(c.program), "") << c.name;

  uint32_t fault = 0;
  // With size 0 there is no instruction to reject, and the null data pointer must not be read.
  EXPECT_EQ(ValidateStream(nullptr, 0, 255, &fault), "") << "empty stream";
}

TEST(StreamValidator, RegisterOperandsAreCheckedAgainstTheActualFile) {
  Program p;
  p.Add(kURR, Opcode::Add, {999, 0, 1});
  // Register 999 needs a file of at least 1000, so 999 registers is still one too few.
  EXPECT_NE(Validate(p, 255), "");
  EXPECT_NE(Validate(p, 999), "");
  EXPECT_EQ(Validate(p, 1000), "");
}

TEST(StreamValidator, TargetsMustBeInstructionStarts) {
  Program p;
  p.Add(kUM2, Opcode::Set, {1, 0})   // 0
      .Add(kURM, Opcode::Add, {1, 1, 1})  // 12
      .Add(kL, Opcode::Call, {0})          // 28
      .Add(kUL, Opcode::Jl, {1, 0});       // 36, ends at 48
  for (uint32_t target : {0u, 12u, 28u, 36u, 48u}) {
    // Overwrites operand 1 of instruction 3, the jl's target, so each pass tests one target in an
    // otherwise unchanged stream.
    p.Patch(3, 1, target);
    EXPECT_EQ(Validate(p), "") << target;
  }
  // All are multiples of 4, so alignment alone is not enough: most fall inside an instruction, and
  // the last two lie beyond the end at 48.
  for (uint32_t target : {4u, 8u, 16u, 20u, 24u, 32u, 40u, 52u, 0xFFFFFFFCu}) {
    p.Patch(3, 1, target);
    uint32_t fault = 0;
    EXPECT_NE(Validate(p, 255, &fault), "") << target;
    // The fault names the jl's own offset, not the target it holds.
    EXPECT_EQ(fault, 36u) << target;
  }
}

// The opcode numbering and which operand counts have a handler, written out
// independently of the runtime's instruction table.
TEST(StreamValidator, HandlersExistExactlyForTheListedOperandCounts) {
  const char *const mnemonics[40] = {"exit", "set",  "add", "sub",  "div",  "mul", "mod",  "and",  "or",   "xor",
                                     "not",  "band", "bor", "bxor", "bnot", "shl", "shr",  "push", "pop",  "inc",
                                     "dec",  "itf",  "fti", "jmp",  "je",   "jne", "jg",   "jl",   "jng",  "jnl",
                                     "call", "ret",  "cmp", "siop", "in",   "out", "anew", "aset", "aget", "afree"};
  // Indexed by operand count minus one. The spaces around each name, including the first and last,
  // make the search match whole words, so "or" is not found inside "xor".
  const std::string withCount[3] = {
      " exit push pop inc dec itf fti jmp call ret cmp siop in out afree ",
      " set add sub div mul mod and or xor not band bor bxor bnot shl shr itf fti je jne jg jl jng jnl in out anew ",
      " add sub div mul mod and or xor band bor bxor shl shr in out aset aget ",
  };
  const uint8_t formFor[3] = {kU, kUR, kURR};
  for (uint8_t opcode = 0; opcode < 40; ++opcode) {
    // Stops the test on a mismatch, since the name is the key for the lookup below.
    ASSERT_STREQ(OpcodeMnemonic(opcode), mnemonics[opcode]);
    for (int count = 1; count <= 3; ++count) {
      const bool listed = withCount[count - 1].find(std::string(" ") + mnemonics[opcode] + " ") != std::string::npos;
      // Register 0 and target 0 are valid whatever the operands mean.
      Program p;
      if (count == 1) p.Add(formFor[0], opcode, {0});
      else if (count == 2) p.Add(formFor[1], opcode, {0, 0});
      else p.Add(formFor[2], opcode, {0, 0, 0});
      // Checks both directions: "not" must be accepted with two operands and rejected with one or
      // three.
      EXPECT_EQ(Validate(p).empty(), listed)
          << mnemonics[opcode] << " with " << count << " operands";
    }
  }
}

}  // namespace
}  // namespace orbelrt::test
