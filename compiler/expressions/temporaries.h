// Temporary registers of one expression: creation (skipping reserved names),
// release onto a free list and reuse, last released first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expression_context.h"

namespace orbelc {

struct TemporaryPool {
  ExpressionContext &context;
  std::vector<int32_t> freeList;  // numbers of released temporaries; the back is reused first
};

// tempPrefix + number: the name that reservedNames and the declaration use.
std::string TemporaryName(const ExpressionContext &context, int32_t number);

// letter + "[" + name + "]": how an instruction line refers to the temporary.
std::string TemporaryOperand(const ExpressionContext &context, std::string_view letter, int32_t number);

// The temporary released last, or a new one.
int32_t AcquireTemporary(TemporaryPool &pool);

// A new temporary: the first number from tempsUsed on whose name is not
// reserved (mark 1), or with `avoidEveryKnownName` is not in reservedNames at
// all. Its name enters reservedNames with mark 0; tempsUsed passes it.
int32_t CreateTemporary(ExpressionContext &context, bool avoidEveryKnownName);

void ReleaseTemporary(TemporaryPool &pool, int32_t number);

}  // namespace orbelc
