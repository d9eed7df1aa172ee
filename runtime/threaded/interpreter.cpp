// The threaded interpreter: one function whose labels are the handlers,
// one per opcode and form (and per fused pair, run of pushes or pops, and
// float chain), reached by direct threading
// (`goto *record->handler`, a GNU extension that gcc and clang both have),
// so every handler ends in its own indirect jump and no handler is a call:
// the machine stack does not grow however long or deep the program runs.
//
// What each handler computes comes from the runtime's operation templates
// (Semantics<op> in ops_*.h, read through FormRules of handler_shapes.h);
// the rare operations (exit, in, out, siop, anew, afree, the full-stack
// paths) call those templates exactly as the reference engine does.
//
// compareValue lives in a local (a machine register) and is written back at
// every stop. The stop flag is tested at every taken transfer, before and
// after `in` and `out` (so a pause from a port handler stops right after
// the instruction, as in the reference engine), and at poll records, so at
// most kPollSpacing instructions run after a pause request.
//
// A budget is counted per straight-line block: a transfer, `in`, `out` or a
// poll record subtracts the instructions since the block began (the bytes of
// records between, so no division; poll records lie only at block ends).
// Every run counts, one without a budget against a bound it never reaches,
// so a budget takes no other path than no budget: the count is a register
// (`limit`), a subtraction, an addition and a compare. No block is longer than
// kPollSpacing + 1 instructions, so while more than kFuelMargin remain
// nothing needs counting inside a block; the last instructions of a budget
// are handed to the reference engine, which stops exactly.
#include <cstdint>

#include "engine.h"
#include "orbel/orbelrt_ext.h"
#include "handler_shapes.h"
#include "threaded/cached_stack.h"
#include "threaded/handler_slots.h"
#include "threaded/threaded_program.h"

namespace orbelrt {
namespace {

using Record = ThreadedRecord;

inline constexpr uint64_t kFuelMargin = 2 * uint64_t{kPollSpacing} + 2;
inline constexpr uint64_t kFuelMarginBytes = kFuelMargin * sizeof(ThreadedRecord);
inline constexpr uint64_t kFuelCap = uint64_t{1} << 58;

template <Shape shape, Opcode op, uint8_t form>
using Rules = FormRules<shape, op, form>;

#define ORBEL_INLINE [[gnu::always_inline]] inline

// d = d op s (two operands) or d = a op b (three), sources read first.
template <Opcode op, int count, uint8_t form>
ORBEL_INLINE void Binary(uint32_t *regs, const Record *r) {
  using R = Rules<Shape::Binary, op, form>;
  using T = typename R::T;
  if constexpr (R::role(0) == Role::Register) {
    const uint32_t a = count == 2 ? regs[r->a] : regs[r->b];
    const uint32_t bOperand = count == 2 ? r->b : r->c;
    const uint32_t b = R::role(count - 1) == Role::Register ? regs[bOperand] : bOperand;
    regs[r->a] = ToBits(Semantics<op>::template Apply<T>(FromBits<T>(a), FromBits<T>(b)));
  }
}

template <Opcode op, uint8_t form>
ORBEL_INLINE void InPlace(uint32_t *regs, const Record *r) {
  using R = Rules<Shape::InPlace, op, form>;
  if constexpr (R::role(0) == Role::Register) regs[r->a] = Semantics<op>::template Apply<typename R::T>(regs[r->a]);
}

template <Opcode op, uint8_t form>
ORBEL_INLINE void Convert(uint32_t *regs, const Record *r) {
  using R = Rules<Shape::Convert, op, form>;
  if constexpr (R::role(0) == Role::Register) regs[r->a] = Semantics<op>::template Apply<typename R::T>(regs[r->b]);
}

template <Opcode op, uint8_t form>
ORBEL_INLINE bool BranchHolds(const uint32_t *regs, const Record *r, uint32_t compareValue) {
  using R = Rules<Shape::Branch, op, form>;
  using T = typename R::T;
  if constexpr (R::role(1) == Role::Target)
    return Semantics<op>::template Holds<T>(FromBits<T>(regs[r->a]), FromBits<T>(compareValue));
  else
    return false;
}

template <int type>
using TypeNumbered = ValueOf<static_cast<ValueType>(type)>;

// The conditional jump numbered `branch` (orbelisa::BranchNumber), of
// value type `type`.
template <int branch, int type>
ORBEL_INLINE bool Holds(uint32_t value, uint32_t compareValue) {
  using T = TypeNumbered<type>;
  static_assert(branch < orbelisa::kBranchCount);
  constexpr Opcode op = static_cast<Opcode>(orbelisa::kBranchOpcodes[branch]);
  return Semantics<op>::template Holds<T>(FromBits<T>(value), FromBits<T>(compareValue));
}

template <int type>
ORBEL_INLINE uint32_t Step(bool dec, uint32_t bits) {
  using T = TypeNumbered<type>;
  return dec ? Semantics<Opcode::Dec>::Apply<T>(bits) : Semantics<Opcode::Inc>::Apply<T>(bits);
}

// A float chain's step at `step` (a StepRecord: d in b, x in c, y in pc)
// of operation number `op` (kFloatStepOpcodes), given the result before
// it; returns its own.
template <int op, bool xFrom, FloatSource yFrom>
ORBEL_INLINE float ChainStep(uint32_t *regs, const Record *step, float before) {
  const float x = xFrom ? before : FromBits<float>(regs[step->c]);
  const float y = yFrom == kFromResult ? before : FromBits<float>(yFrom == kFromImmediate ? step->pc : regs[step->pc]);
  const float result = Semantics<kFloatStepOpcodes[op]>::template Apply<float>(x, y);
  regs[step->b] = ToBits(result);
  return result;
}

// The row of an instruction: its flow and host columns choose the code of
// the shapes that transfer control or call the host.
template <Opcode op>
constexpr const orbelisa::InstructionRow &RowOf() {
  return orbelisa::kInstructionRows[static_cast<int>(op)];
}

// What this engine runs with code of its own, in one place:
//   - control by the row's flow: Jump and Call (Target shape), Return and
//     Stop (NoOperand shape), Branch (its shape's compare and jump);
//   - around a call of the host (the row's host column), the fuel and the
//     stop flag before, the stop flag after;
//   - pop, push and cmp inline;
//   - the shapes whose handlers only compute (InPlace, Binary, Convert,
//     ArrayNew, ArrayAccess) by their templates over Semantics<op>.
// Every other instruction runs its Semantics with the instance's
// compareValue up to date and goes on at the pc they return, as the
// reference engine does: an instruction this list does not know is still
// run right.
static_assert(ShapeOf(static_cast<uint8_t>(Opcode::Pop), 1) == Shape::RegisterList &&
                  ShapeOf(static_cast<uint8_t>(Opcode::Push), 1) == Shape::Source &&
                  ShapeOf(static_cast<uint8_t>(Opcode::Cmp), 1) == Shape::Source,
              "the inline code of pop, push and cmp sits in the templates of these shapes");

// Form slots of an operand count: slot `index` holds the form
// FirstFormCode(count) + index while there are that many forms.
constexpr bool IsFormSlot(int count, int index) { return index < orbelisa::FormsWith(count); }
constexpr uint8_t FormOfSlot(int count, int index) {
  return static_cast<uint8_t>(orbelisa::FirstFormCode(count) + index);
}
static_assert(kFormSlots == 9, "a slot per form in ORBEL_T_FORMS below");

// The form slots of an operand count.
#define ORBEL_T_FORMS(X, number, name, shape, count)                                                    \
  X(number, name, shape, count, 0) X(number, name, shape, count, 1) X(number, name, shape, count, 2)   \
  X(number, name, shape, count, 3) X(number, name, shape, count, 4) X(number, name, shape, count, 5)   \
  X(number, name, shape, count, 6) X(number, name, shape, count, 7) X(number, name, shape, count, 8)

// The fused pairs, in slot order: cmp (register, immediate) × branch × type,
// then inc/dec × step type × branch × branch type; slots of branch numbers
// beyond the conditional jumps there are stay empty.
static_assert(kTypes == 3 && kBranches == 8, "a slot per type and branch in the macros below");
#define ORBEL_T_TYPES(X, ...) X(__VA_ARGS__, 0) X(__VA_ARGS__, 1) X(__VA_ARGS__, 2)
#define ORBEL_T_BRANCHES(X, ...)                                                                     \
  ORBEL_T_TYPES(X, __VA_ARGS__, 0) ORBEL_T_TYPES(X, __VA_ARGS__, 1) ORBEL_T_TYPES(X, __VA_ARGS__, 2) \
  ORBEL_T_TYPES(X, __VA_ARGS__, 3) ORBEL_T_TYPES(X, __VA_ARGS__, 4) ORBEL_T_TYPES(X, __VA_ARGS__, 5) \
  ORBEL_T_TYPES(X, __VA_ARGS__, 6) ORBEL_T_TYPES(X, __VA_ARGS__, 7)
#define ORBEL_T_CMP_BRANCHES(X) ORBEL_T_BRANCHES(X, 0) ORBEL_T_BRANCHES(X, 1)
#define ORBEL_T_STEP_TYPES(X, dec) \
  ORBEL_T_BRANCHES(X, dec, 0) ORBEL_T_BRANCHES(X, dec, 1) ORBEL_T_BRANCHES(X, dec, 2)
#define ORBEL_T_STEP_BRANCHES(X) ORBEL_T_STEP_TYPES(X, 0) ORBEL_T_STEP_TYPES(X, 1)

// Table entries: the label of a form slot, or null where the count has no
// handler or the slot no form.
#define ORBEL_T_ENTRY(number, name, shape, count, index) ORBEL_T_ENTRY_##shape(number, count, index)
#define ORBEL_T_ENTRY_None(number, count, index) nullptr,
#define ORBEL_T_ENTRY_ANY(number, count, index) \
  (IsFormSlot(count, index) ? &&L_##number##_##count##_##index : nullptr),
#define ORBEL_T_ENTRY_NoOperand ORBEL_T_ENTRY_ANY
#define ORBEL_T_ENTRY_RegisterList ORBEL_T_ENTRY_ANY
#define ORBEL_T_ENTRY_Target ORBEL_T_ENTRY_ANY
#define ORBEL_T_ENTRY_InPlace ORBEL_T_ENTRY_ANY
#define ORBEL_T_ENTRY_Source ORBEL_T_ENTRY_ANY
#define ORBEL_T_ENTRY_Binary ORBEL_T_ENTRY_ANY
#define ORBEL_T_ENTRY_Convert ORBEL_T_ENTRY_ANY
#define ORBEL_T_ENTRY_Branch ORBEL_T_ENTRY_ANY
#define ORBEL_T_ENTRY_ArrayNew ORBEL_T_ENTRY_ANY
#define ORBEL_T_ENTRY_ArrayAccess ORBEL_T_ENTRY_ANY
#define ORBEL_T_ROW_1(number, name, text, s1, s2, s3, types) ORBEL_T_FORMS(ORBEL_T_ENTRY, number, name, s1, 1)
#define ORBEL_T_ROW_2(number, name, text, s1, s2, s3, types) ORBEL_T_FORMS(ORBEL_T_ENTRY, number, name, s2, 2)
#define ORBEL_T_ROW_3(number, name, text, s1, s2, s3, types) ORBEL_T_FORMS(ORBEL_T_ENTRY, number, name, s3, 3)
#define ORBEL_T_CMP_ENTRY(immediate, branch, type) \
  (branch < orbelisa::kBranchCount ? &&L_cmp_##immediate##_##branch##_##type : nullptr),
#define ORBEL_T_STEP_ENTRY(dec, stepType, branch, type) \
  (branch < orbelisa::kBranchCount ? &&L_step_##dec##_##stepType##_##branch##_##type : nullptr),

// Handler bodies, one macro per shape, each with `form` the slot's form.
#define ORBEL_T_LABEL(number, name, shape, count, index) ORBEL_T_LABEL_##shape(number, name, shape, count, index)
#define ORBEL_T_LABEL_None(number, name, shape, count, index)
#define ORBEL_T_LABEL_ANY(number, name, shape, count, index) \
  L_##number##_##count##_##index : {                                                                   \
    if constexpr (!IsFormSlot(count, index)) {                                                         \
      goto stopped; /* no form: the table holds no address of this label */                          \
    } else {                                                                                           \
      [[maybe_unused]] constexpr uint8_t form = FormOfSlot(count, index);                                        \
      ORBEL_T_BODY_##shape(name, count)                                                                \
    }                                                                                                  \
  }
#define ORBEL_T_LABEL_NoOperand ORBEL_T_LABEL_ANY
#define ORBEL_T_LABEL_RegisterList ORBEL_T_LABEL_ANY
#define ORBEL_T_LABEL_Target ORBEL_T_LABEL_ANY
#define ORBEL_T_LABEL_InPlace ORBEL_T_LABEL_ANY
#define ORBEL_T_LABEL_Source ORBEL_T_LABEL_ANY
#define ORBEL_T_LABEL_Binary ORBEL_T_LABEL_ANY
#define ORBEL_T_LABEL_Convert ORBEL_T_LABEL_ANY
#define ORBEL_T_LABEL_Branch ORBEL_T_LABEL_ANY
#define ORBEL_T_LABEL_ArrayNew ORBEL_T_LABEL_ANY
#define ORBEL_T_LABEL_ArrayAccess ORBEL_T_LABEL_ANY

// The instruction's bytes, for the Semantics that take them.
#define ORBEL_T_BYTES(count)                               \
  const uint8_t *const p = cpu.code.data() + rec->pc;      \
  const uint8_t *const next = p + orbelisa::LengthOf(count)
// Semantics<op> called as the reference engine calls it: with compareValue
// in the instance, which it may change.
#define ORBEL_T_CALL(call)             \
  cpu.compareValue = compareValue;     \
  ORBEL_T_STORE_DATA();              \
  const uint8_t *const to = call;      \
  ORBEL_T_LOAD_DATA();               \
  compareValue = cpu.compareValue
// The data stack's count back to the instance, before anything else may
// look at it, and taken up again after (threaded/cached_stack.h): around
// the call stack's slow push too, since the memory limit's grant to one
// stack may take room back from the other. (The call stack is used in
// place: holding its count as well cost the other handlers a register.)
#define ORBEL_T_STORE_DATA() data.Store(cpu.dataStack)
#define ORBEL_T_LOAD_DATA() data.Load(cpu.dataStack)

#define ORBEL_T_BODY_NoOperand(name, count)                                   \
  if constexpr (RowOf<Opcode::name>().flow == Flow::Return) {                 \
    /* Empty: to address 0 (Pop gives 0), or the stop. Not told apart by   \
       the pc ReturnFromEmpty gives: a ret at address 0 goes there too. */   \
    if (cpu.callStack.Count() == 0 && cpu.emptyRetStop) [[unlikely]] {       \
      ReturnFromEmpty(cpu, cpu.code.data() + rec->pc);                        \
      goto stoppedOnFailure;                                                  \
    }                                                                         \
    const uint32_t back = cpu.callStack.Pop();                                \
    ORBEL_T_TAKEN(rec, program.At(back));                                     \
  } else if constexpr (RowOf<Opcode::name>().flow == Flow::Stop) {            \
    ORBEL_T_BYTES(count);                                                     \
    ORBEL_T_STORE_DATA();                                                   \
    Semantics<Opcode::name>::Run(cpu, p, next);                               \
    ORBEL_T_LOAD_DATA();                                                    \
    ++rec;                                                                    \
    goto stopped;                                                             \
  } else {                                                                    \
    ORBEL_T_BYTES(count);                                                     \
    ORBEL_T_CALL(Semantics<Opcode::name>::Run(cpu, p, next));                 \
    ORBEL_T_FOLLOW(to);                                                       \
  }
#define ORBEL_T_BODY_RegisterList(name, count)                                              \
  if constexpr (Opcode::name == Opcode::Pop) {                                             \
    if (!data.Pop(cpu.dataStack, regs + rec->a)) [[unlikely]] {                                          \
      ORBEL_T_STORE_DATA();                                                           \
      regs[rec->a] = cpu.dataStack.Pop();                                                  \
      ORBEL_T_LOAD_DATA();                                                            \
    }                                                                                      \
  } else {                                                                                 \
    constexpr bool host = RowOf<Opcode::name>().callsHost;                                 \
    if constexpr (host) {                                                                  \
      if (limit - ORBEL_T_ADDRESS(rec) < kFuelMarginBytes) goto tail;                      \
      if (stop.load(std::memory_order_relaxed)) goto stopped;                              \
    }                                                                                      \
    uint32_t *cells[3] = {regs + rec->a, count >= 2 ? regs + rec->b : nullptr,             \
                          count >= 3 ? regs + rec->c : nullptr};                           \
    ORBEL_T_BYTES(count);                                                                  \
    ORBEL_T_CALL(Semantics<Opcode::name>::template Run<count>(cpu, cells, p, next));       \
    if (to != next) [[unlikely]] ORBEL_T_FOLLOW(to);                                       \
    /* a host most often pauses from a port handler: stop right after it */                \
    if constexpr (host) {                                                                  \
      if (stop.load(std::memory_order_relaxed)) {                                          \
        ++rec;                                                                             \
        goto stopped;                                                                      \
      }                                                                                    \
    }                                                                                      \
  }                                                                                        \
  ORBEL_T_NEXT();
#define ORBEL_T_BODY_Target(name, count)                                                       \
  if constexpr (RowOf<Opcode::name>().flow == Flow::Jump) {                                   \
    ORBEL_T_TAKEN(rec, ORBEL_T_RECORD(rec->a));                                               \
  } else if constexpr (RowOf<Opcode::name>().flow == Flow::Call) {                            \
    const Record *target = ORBEL_T_RECORD(rec->a);                                            \
    if (!cpu.callStack.PushWithinCapacity(rec[1].pc)) [[unlikely]] {                                                \
      ORBEL_T_BYTES(count);                                                                   \
      /* as Semantics<Call>::Transfer, whose target may be the call itself */                 \
      ORBEL_T_STORE_DATA();                                                             \
      const uint8_t *const to = PushSlowly(cpu, cpu.callStack, rec[1].pc, p, next);           \
      ORBEL_T_LOAD_DATA();                                                              \
      if (to == p) goto stoppedOnFailure;                                                     \
    }                                                                                         \
    ORBEL_T_TAKEN(rec, target);                                                               \
  } else {                                                                                    \
    ORBEL_T_BYTES(count);                                                                     \
    ORBEL_T_CALL(Semantics<Opcode::name>::Transfer(cpu, p, next, OperandAt(p, 0)));           \
    ORBEL_T_FOLLOW(to);                                                                       \
  }
#define ORBEL_T_BODY_InPlace(name, count) \
  InPlace<Opcode::name, form>(regs, rec); \
  ORBEL_T_NEXT();
#define ORBEL_T_BODY_Source(name, count)                                                     \
  using R = Rules<Shape::Source, Opcode::name, form>;                                      \
  if constexpr (R::role(0) != Role::Unused) {                                              \
    const uint32_t value = R::role(0) == Role::Register ? regs[rec->a] : rec->a;           \
    if constexpr (Opcode::name == Opcode::Cmp) {                                           \
      compareValue = value;                                                                \
    } else if constexpr (Opcode::name == Opcode::Push) {                                   \
      if (!data.Push(cpu.dataStack, value)) [[unlikely]] {                                                \
        ORBEL_T_BYTES(count);                                                              \
        ORBEL_T_STORE_DATA();                                                         \
        const uint8_t *const to = Semantics<Opcode::Push>::Take(cpu, p, next, value);      \
        ORBEL_T_LOAD_DATA();                                                          \
        if (to == p) goto stoppedOnFailure;                                                \
      }                                                                                    \
    } else {                                                                               \
      ORBEL_T_BYTES(count);                                                                \
      ORBEL_T_CALL(Semantics<Opcode::name>::Take(cpu, p, next, value));                    \
      if (to != next) [[unlikely]] ORBEL_T_FOLLOW(to);                                     \
    }                                                                                      \
  }                                                                                        \
  ORBEL_T_NEXT();
#define ORBEL_T_BODY_Binary(name, count)         \
  Binary<Opcode::name, count, form>(regs, rec); \
  ORBEL_T_NEXT();
#define ORBEL_T_BODY_Convert(name, count) \
  Convert<Opcode::name, form>(regs, rec); \
  ORBEL_T_NEXT();
#define ORBEL_T_BODY_Branch(name, count)                                                                   \
  if (BranchHolds<Opcode::name, form>(regs, rec, compareValue)) ORBEL_T_TAKEN(rec, ORBEL_T_RECORD(rec->b)); \
  ORBEL_T_NEXT();
#define ORBEL_T_BODY_ArrayNew(name, count)                                                         \
  using R = Rules<Shape::ArrayNew, Opcode::name, form>;                                          \
  const uint32_t length = R::role(1) == Role::Register ? regs[rec->b] : R::role(1) == Role::Immediate ? rec->b : 0; \
  /* the memory limit counts the stacks and may move their room */                               \
  ORBEL_T_STORE_DATA();                                                                        \
  Semantics<Opcode::name>::Make(cpu, regs + rec->a, length);                                     \
  ORBEL_T_LOAD_DATA();                                                                         \
  ORBEL_T_NEXT();
#define ORBEL_T_BODY_ArrayAccess(name, count)                                                 \
  using R = Rules<Shape::ArrayAccess, Opcode::name, form>;                                  \
  if constexpr (R::role(0) == Role::Register)                                               \
    Semantics<Opcode::name>::Access(cpu, regs[rec->a], regs + rec->b,                       \
                                    R::role(2) == Role::Register ? regs[rec->c] : rec->c);  \
  ORBEL_T_NEXT();
#define ORBEL_T_BODIES_1(number, name, text, s1, s2, s3, types) ORBEL_T_FORMS(ORBEL_T_LABEL, number, name, s1, 1)
#define ORBEL_T_BODIES_2(number, name, text, s1, s2, s3, types) ORBEL_T_FORMS(ORBEL_T_LABEL, number, name, s2, 2)
#define ORBEL_T_BODIES_3(number, name, text, s1, s2, s3, types) ORBEL_T_FORMS(ORBEL_T_LABEL, number, name, s3, 3)

// cmp then a conditional jump; the jump's record follows the cmp's.
#define ORBEL_T_CMP_LABEL(immediate, branch, type)                                        \
  L_cmp_##immediate##_##branch##_##type : if constexpr (branch >= orbelisa::kBranchCount) goto stopped; else { \
    compareValue = immediate ? rec->a : regs[rec->a];                                     \
    const Record *jump = rec + 1;                                                         \
    if (Holds<branch, type>(regs[jump->a], compareValue)) ORBEL_T_TAKEN(jump, ORBEL_T_RECORD(jump->b)); \
    rec += 2;                                                                             \
    ORBEL_T_DISPATCH();                                                                   \
  }
// inc/dec of a register then a conditional jump.
#define ORBEL_T_STEP_LABEL(dec, stepType, branch, type)                                   \
  L_step_##dec##_##stepType##_##branch##_##type : if constexpr (branch >= orbelisa::kBranchCount) goto stopped; else { \
    regs[rec->a] = Step<stepType>(dec, regs[rec->a]);                                     \
    const Record *jump = rec + 1;                                                         \
    if (Holds<branch, type>(regs[jump->a], compareValue)) ORBEL_T_TAKEN(jump, ORBEL_T_RECORD(jump->b)); \
    rec += 2;                                                                             \
    ORBEL_T_DISPATCH();                                                                   \
  }

// A run of `length` pushes of a register (pops into one), tested once: the
// stack has room for all of them (no pop shrinks it or finds it empty), or
// the run's first instruction goes on its own and the next one's record
// takes it from there.
static_assert(kLongestRun == 4, "a label per run length below");
#define ORBEL_T_RUNS(X) X(2) X(3) X(4)
#define ORBEL_T_PUSH_ENTRY(length) &&L_pushes_##length,
#define ORBEL_T_POP_ENTRY(length) &&L_pops_##length,
#define ORBEL_T_PUSH_LABEL(length)                                                   \
  L_pushes_##length : {                                                             \
    if (!data.RoomFor(cpu.dataStack, length)) [[unlikely]] goto pushOne;                           \
    for (int k = 0; k < length; ++k) data.PushUnchecked(cpu.dataStack, regs[rec[k].a]);            \
    rec += length;                                                                  \
    ORBEL_T_DISPATCH();                                                             \
  }
#define ORBEL_T_POP_LABEL(length)                                                    \
  L_pops_##length : {                                                               \
    if (!data.PlainPops(cpu.dataStack, length)) [[unlikely]] goto popOne;                          \
    for (int k = 0; k < length; ++k) regs[rec[k].a] = data.PopUnchecked(cpu.dataStack);          \
    rec += length;                                                                  \
    ORBEL_T_DISPATCH();                                                             \
  }

// The steps of float chains (threaded_program.h), by kind: operation,
// first source (0: its register, 1: the result before), second source
// (FloatSource). The step is at rec, a StepRecord (threaded_program.h);
// `result` holds the result of the step before.
static_assert(kFloatStepOps == 5, "a case per float step operation below");
#define ORBEL_T_FLOAT_SOURCES(X, op, first) X(op, first, 0) X(op, first, 1) X(op, first, 2)
#define ORBEL_T_FLOAT_FIRST(X, op) ORBEL_T_FLOAT_SOURCES(X, op, 0) ORBEL_T_FLOAT_SOURCES(X, op, 1)
#define ORBEL_T_FLOAT_STEPS(X)                                                                            \
  ORBEL_T_FLOAT_FIRST(X, 0) ORBEL_T_FLOAT_FIRST(X, 1) ORBEL_T_FLOAT_FIRST(X, 2) ORBEL_T_FLOAT_FIRST(X, 3)   \
  ORBEL_T_FLOAT_FIRST(X, 4)
#define ORBEL_T_FLOAT_STEP_CASE(op, xFrom, yFrom)                                                \
  case FloatStepKind(op, xFrom, static_cast<FloatSource>(yFrom)):                               \
    result = ChainStep<op, xFrom, static_cast<FloatSource>(yFrom)>(regs, rec, result);          \
    ++rec;                                                                                      \
    continue;

#define ORBEL_T_DISPATCH() goto *rec->handler
#define ORBEL_T_NEXT() \
  do {                 \
    ++rec;             \
    goto *rec->handler; \
  } while (0)
#define ORBEL_T_RECORD(offset) reinterpret_cast<const Record *>(base + (offset))
// A transfer to the instruction at the stream address `to` points at.
#define ORBEL_T_FOLLOW(to) ORBEL_T_TAKEN(rec, program.At(static_cast<uint32_t>((to) - cpu.code.data())))
// A record's address as a number, to count fuel against `limit`.
#define ORBEL_T_ADDRESS(record) static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record))
// A taken transfer from record `from` (executed) to record `to`.
#define ORBEL_T_TAKEN(from, to)                                 \
  do {                                                          \
    const Record *to_ = (to);                                   \
    const uint64_t left_ = limit - ORBEL_T_ADDRESS((from) + 1); \
    rec = to_;                                                  \
    limit = left_ + ORBEL_T_ADDRESS(to_);                       \
    if (left_ < kFuelMarginBytes) [[unlikely]] goto tail;       \
    if (stop.load(std::memory_order_relaxed)) [[unlikely]]      \
      goto stopped;                                             \
    goto *rec->handler;                                         \
  } while (0)

// The end of a run at pc: the end of the program unless an instruction
// (exit, a full stack) recorded its own end. As the reference engine does.
void RecordEnd(VirtualCpu &cpu) {
  if (cpu.pc == cpu.code.size() && cpu.lastEnd.reason == ORBEL_END_NONE) {
    cpu.lastEnd.reason = ORBEL_END_PROGRAM;
    cpu.lastEnd.pc = cpu.pc;
  }
}

// With a null program: only stores the handler table in *handlers.
void Interpret(VirtualCpu *machine, const ThreadedProgram *decoded, const void *const **handlers) {
  static const void *const kHandlers[kSlotCount] = {
      ORBEL_INSTRUCTIONS(ORBEL_T_ROW_1) ORBEL_INSTRUCTIONS(ORBEL_T_ROW_2) ORBEL_INSTRUCTIONS(ORBEL_T_ROW_3)
      &&L_end, &&L_poll, ORBEL_T_CMP_BRANCHES(ORBEL_T_CMP_ENTRY) ORBEL_T_STEP_BRANCHES(ORBEL_T_STEP_ENTRY)
      ORBEL_T_RUNS(ORBEL_T_PUSH_ENTRY) ORBEL_T_RUNS(ORBEL_T_POP_ENTRY)
      &&L_floatChain};
  if (decoded == nullptr) {
    *handlers = kHandlers;
    return;
  }
  VirtualCpu &cpu = *machine;
  const ThreadedProgram &program = *decoded;
  const char *const base = reinterpret_cast<const char *>(program.records.data());
  uint32_t *const regs = cpu.registers.data();
  std::atomic<bool> &stop = cpu.stopRequested;
  const bool counting = cpu.budgetSet;
  // fuel counts record bytes, so a stretch costs one subtraction of
  // pointers. A budget beyond kFuelCap, and a run without one, count from
  // kFuelCap: more than a run can execute in years; were it reached, the
  // tail gets the rest of a budget, and a run without one counts on.
  const uint64_t budget = cpu.budget;
  const uint64_t fuelAtStart = (counting && budget < kFuelCap ? budget : kFuelCap) * sizeof(Record);
  uint32_t compareValue = cpu.compareValue;
  const Record *rec = program.At(cpu.pc);
  // The fuel left at the start of the current block plus that block's
  // address: fuel left at record r = limit - address of r, so a taken
  // transfer costs one subtraction and one addition, in one register.
  uint64_t limit = fuelAtStart + ORBEL_T_ADDRESS(rec);
  uint64_t fuel = 0;
  uint64_t failed = 0;
  CachedStack data;  // the data stack's count
  ORBEL_T_LOAD_DATA();

  if (counting && fuelAtStart < kFuelMarginBytes) goto tail;
  if (stop.load(std::memory_order_relaxed)) goto stopped;
  ORBEL_T_DISPATCH();

  ORBEL_INSTRUCTIONS(ORBEL_T_BODIES_1)
  ORBEL_INSTRUCTIONS(ORBEL_T_BODIES_2)
  ORBEL_INSTRUCTIONS(ORBEL_T_BODIES_3)
  ORBEL_T_CMP_BRANCHES(ORBEL_T_CMP_LABEL)
  ORBEL_T_STEP_BRANCHES(ORBEL_T_STEP_LABEL)
  ORBEL_T_RUNS(ORBEL_T_PUSH_LABEL)
  ORBEL_T_RUNS(ORBEL_T_POP_LABEL)

L_floatChain: {  // the chain's steps, then on past its instructions
  rec = ORBEL_T_RECORD(rec->a);
  float result = 0;
  for (;;) {
    switch (rec->a) {
      ORBEL_T_FLOAT_STEPS(ORBEL_T_FLOAT_STEP_CASE)
      case kFloatChainEnd:
        rec = ORBEL_T_RECORD(rec->b);
        ORBEL_T_DISPATCH();
      default:  // the decoder writes no other kind
        __builtin_unreachable();
    }
  }
}

pushOne: {  // the push of a register at rec, as its own handler does it
  const uint32_t value = regs[rec->a];
  if (!data.Push(cpu.dataStack, value)) [[unlikely]] {
    ORBEL_T_BYTES(1);
    ORBEL_T_STORE_DATA();
    const uint8_t *const to = Semantics<Opcode::Push>::Take(cpu, p, next, value);
    ORBEL_T_LOAD_DATA();
    if (to == p) goto stoppedOnFailure;
  }
  ORBEL_T_NEXT();
}
popOne:  // the pop into a register at rec, as its own handler does it
  if (!data.Pop(cpu.dataStack, regs + rec->a)) {
    ORBEL_T_STORE_DATA();
    regs[rec->a] = cpu.dataStack.Pop();
    ORBEL_T_LOAD_DATA();
  }
  ORBEL_T_NEXT();

L_poll: {  // belongs to no instruction: it moves the limit one record on
  const uint64_t left = limit - ORBEL_T_ADDRESS(rec);
  ++rec;
  limit = left + ORBEL_T_ADDRESS(rec);
  if (left < kFuelMarginBytes) goto tail;
}
  if (stop.load(std::memory_order_relaxed)) goto stopped;
  ORBEL_T_DISPATCH();

stoppedOnFailure:  // a call or push found its stack full, or a ret stopped on an empty one: it counts as executed
  failed = 1;
L_end:
stopped:
  ORBEL_T_STORE_DATA();
  cpu.compareValue = compareValue;
  cpu.pc = rec->pc;
  if (counting) {
    fuel = limit - ORBEL_T_ADDRESS(rec) - failed * sizeof(Record);
    cpu.budget = budget - (fuelAtStart - fuel) / sizeof(Record);
    cpu.lastEnd.executed = (fuelAtStart - fuel) / sizeof(Record);
  }
  RecordEnd(cpu);
  return;

tail:  // the last instructions of the budget, counted one by one
  if (!counting) {  // without a budget: kFuelCap instructions ran, count on
    limit = fuelAtStart + ORBEL_T_ADDRESS(rec);
    if (stop.load(std::memory_order_relaxed)) goto stopped;
    ORBEL_T_DISPATCH();
  }
  fuel = limit - ORBEL_T_ADDRESS(rec);
  ORBEL_T_STORE_DATA();
  cpu.compareValue = compareValue;
  cpu.pc = rec->pc;
  cpu.budget = budget - (fuelAtStart - fuel) / sizeof(Record);
  RunReference(cpu);
  cpu.lastEnd.executed = budget - cpu.budget;
}

}  // namespace

const void *const *ThreadedHandlers() {
  const void *const *handlers = nullptr;
  Interpret(nullptr, nullptr, &handlers);
  return handlers;
}

void PrepareThreaded(VirtualCpu &cpu, EngineSlot &state) {
  if (state == nullptr) state = DecodeThreaded(cpu.code);
}

void RunThreaded(VirtualCpu &cpu, EngineSlot &state) {
  const ThreadedProgram *program = state != nullptr ? &static_cast<const HeldProgram *>(state.get())->value : nullptr;
  // Breakpoints are the reference engine's; so is a program that could not
  // be decoded.
  if (program == nullptr || program->codeSize != cpu.code.size() || !cpu.breakpointAddresses.empty()) {
    RunReference(cpu);
    return;
  }
  Interpret(&cpu, program, nullptr);
}

}  // namespace orbelrt
