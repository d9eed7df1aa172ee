/*
 * Names and numbers the temporaries of an expression: released numbers are reused from the back of
 * the pool's free list, and new ones are checked against the names known to the context.
 */
#include "temporaries.h"

namespace orbelc {

std::string TemporaryName(const ExpressionContext &context, int32_t number) {
  return context.tempPrefix + std::to_string(number);
}

std::string TemporaryOperand(const ExpressionContext &context, std::string_view letter, int32_t number) {
  const std::string digits = std::to_string(number);
  std::string text;
  text.reserve(letter.size() + context.tempPrefix.size() + digits.size() + 2);
  text.append(letter).append("[").append(context.tempPrefix).append(digits) += ']';
  return text;
}

int32_t AcquireTemporary(TemporaryPool &pool) {
  if (pool.freeList.empty()) return CreateTemporary(pool.context, false);
  int32_t number = pool.freeList.back();
  pool.freeList.pop_back();
  return number;
}

int32_t CreateTemporary(ExpressionContext &context, bool avoidEveryKnownName) {
  int32_t number = context.tempsUsed;
  for (;;) {
    // An existing entry keeps its mark. With tempsUsed 3 and name 3 marked 1, the loop goes on to
    // 4, and tempsUsed becomes 5.
    auto [entry, added] = context.reservedNames.try_emplace(TemporaryName(context, number), uint8_t{0});
    if (added || (!avoidEveryKnownName && entry->second == 0)) break;
    ++number;
  }
  context.tempsUsed = number + 1;
  return number;
}

// Release a number once per acquisition, since duplicates are not filtered here.
void ReleaseTemporary(TemporaryPool &pool, int32_t number) { pool.freeList.push_back(number); }

}  // namespace orbelc
