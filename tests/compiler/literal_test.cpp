// Literal classes and values, identifiers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "commands/command.h"
#include "frontend/literals.h"

namespace orbelc::testing {
namespace {

// Pins down how literal text becomes an operand: ClassifyLiteral picks the class from the text and
// its context, IntegerLiteralValue and FloatLiteralBits turn text into 32 bits, and IsIdentifier
// decides what may be a name. The functions are called directly, with no compiler state between
// cases. Classifying is the stricter step: some texts get class 0 there although the value
// functions still convert them.
TEST(ClassifyLiteral, ClassesByTextAndContext) {
  struct Case {
    const char *text;
    bool signedContext, floatContext;
    // The expected class; 0 means the text is no literal in that context.
    uint8_t kind;
  };
  // A minus alone makes a whole number signed, and a point or exponent makes it float in any
  // context. Range matters only for signed decimals: 2147483648 fails as signed, while 4294967297
  // passes as unsigned and is later cut to 32 bits. Leading zeros do not count towards the range,
  // and a bare "$" or "%" is accepted.
  const Case cases[] = {
      {"5", false, false, kUImmediate},        {"5", true, false, kIImmediate},
      {"5", true, true, kFImmediate},          {"-5", false, false, kIImmediate},
      {"-5", true, true, kFImmediate},         {"$FF", false, false, kUImmediate},
      {"$ff", true, false, kIImmediate},       {"$", false, false, kUImmediate},
      {"%101", false, false, kUImmediate},     {"%", true, false, kIImmediate},
      {"%102", false, false, 0},               {"$FG", false, false, 0},
      {"1.5", false, false, kFImmediate},      {"1e5", false, false, kFImmediate},
      {"1e-5", true, false, kFImmediate},      {".5", false, false, kFImmediate},
      {"1.", false, false, kFImmediate},       {"1E5", false, false, 0},
      {"1e", false, false, 0},                 {"1e-", false, false, 0},
      {"1.2.3", false, false, 0},              {"1e5e5", false, false, 0},
      {"1e5.5", false, false, 0},              {"", false, false, 0},
      {"-", false, false, 0},                  {".", false, false, 0},
      {"e5", false, false, 0},                 {"12x", false, false, 0},
      {"max", false, false, 0},                {"+5", false, false, 0},
      {"4294967297", false, false, kUImmediate}, {"2147483647", true, false, kIImmediate},
      {"2147483648", true, false, 0},          {"-2147483648", false, false, kIImmediate},
      {"-2147483649", false, false, 0},        {"-000000000000000000000002147483648", false, false, kIImmediate},
      {"99999999999999999999999", true, false, 0},
      {"123456789012345678901", false, true, kFImmediate},   // 21 digits
      {"1234567890123456789012", false, true, 0},            // 22 digits
      {"1.23456789012345678901e5", false, false, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ClassifyLiteral(c.text, c.signedContext, c.floatContext), c.kind)
        << c.text << " signed=" << c.signedContext << " float=" << c.floatContext;
}

TEST(IntegerLiteralValue, LowThirtyTwoBits) {
  EXPECT_EQ(IntegerLiteralValue("$FF"), 255u);
  EXPECT_EQ(IntegerLiteralValue("%101"), 5u);
  // 4294967297 is 2^32 + 1, so only the 1 is left.
  EXPECT_EQ(IntegerLiteralValue("4294967297"), 1u);
  EXPECT_EQ(IntegerLiteralValue("-5"), uint32_t(-5));
  EXPECT_EQ(IntegerLiteralValue("-2147483648"), 0x80000000u);
  EXPECT_EQ(IntegerLiteralValue("$FFFFFFFF"), 0xFFFFFFFFu);
  // Nine hex digits: the leading 1 lies above bit 31 and is dropped.
  EXPECT_EQ(IntegerLiteralValue("$123456789"), 0x23456789u);
  EXPECT_EQ(IntegerLiteralValue("$FFFFFFFFFFFFFFFFFFFFFFFF"), 0xFFFFFFFFu);
  // Leading blanks and a plus are skipped here, though ClassifyLiteral gives "+5" class 0.
  EXPECT_EQ(IntegerLiteralValue(" \t+7"), 7u);
}

float FloatOf(const char *text) { return std::bit_cast<float>(FloatLiteralBits(text)); }

TEST(FloatLiteralBits, NearestFloatOrRawBits) {
  EXPECT_EQ(FloatOf("2"), 2.0f);
  EXPECT_EQ(FloatOf("3.14"), 3.14f);
  EXPECT_EQ(FloatOf("-1.5"), -1.5f);
  EXPECT_EQ(FloatOf("1e-5"), 1e-5f);
  EXPECT_EQ(FloatOf(".5"), 0.5f);
  EXPECT_EQ(FloatOf("1."), 1.0f);
  // Compared as bits, because -0.0f == 0.0f would hide a lost sign.
  EXPECT_EQ(FloatLiteralBits("-0.0"), 0x80000000u);
  EXPECT_EQ(FloatOf("0.1"), 0.1f);  // nearest, not truncated
  // 2^24 + 1 lies halfway between two floats, and the tie goes to the even one, 2^24.
  EXPECT_EQ(FloatOf("16777217"), 16777216.0f);
  EXPECT_TRUE(std::isinf(FloatOf("1e39")));
  EXPECT_TRUE(std::isinf(FloatOf("1e400")));
  EXPECT_LT(FloatOf("-1e39"), 0.0f);
  EXPECT_EQ(FloatOf("1e-50"), 0.0f);
  EXPECT_EQ(FloatOf("1e-400"), 0.0f);
  EXPECT_GT(FloatOf("1e-45"), 0.0f);  // the smallest subnormal
  // "$" and "%" texts after an f register are bit patterns.
  EXPECT_EQ(FloatLiteralBits("$3F800000"), 0x3F800000u);
  // This pattern is a NaN, which is unequal to itself as a float, so the bits are compared.
  EXPECT_EQ(FloatLiteralBits("$7FC00000"), 0x7FC00000u);
  EXPECT_EQ(FloatLiteralBits("%1"), 1u);
}

TEST(IsIdentifier, LettersDigitsUnderscore) {
  for (const char *name : {"a", "_", "A9", "___annon__label__num_3", "loop_1"}) EXPECT_TRUE(IsIdentifier(name)) << name;
  // The last name is a UTF-8 letter outside ASCII; such bytes do not count as letters.
  for (const char *name : {"", "1a", "a.b", "a@", "a-b", "@@", "a b", "\xC3\xA9"}) EXPECT_FALSE(IsIdentifier(name)) << name;
}

}  // namespace
}  // namespace orbelc::testing
