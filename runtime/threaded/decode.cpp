// Translating a validated stream into the threaded engine's records.
#include <new>

#include "byte_order.h"
#include "instruction_table.h"
#include "threaded/handler_slots.h"
#include "threaded/threaded_program.h"

namespace orbelrt {
namespace {

constexpr uint32_t kRecordSize = sizeof(ThreadedRecord);
constexpr uint32_t kUnfilled = ~0u;  // pc of a record no instruction has taken: a poll record

// Instructions after which the stop flag is always tested (or the run ends),
// whichever way they go: the straight-line count starts again after them.
// Every transfer but a conditional jump always goes somewhere the stop flag
// is tested; so does every call of the host.
bool AlwaysPolls(uint8_t opcode) {
  const Flow flow = orbelisa::FlowOf(opcode);
  return (flow != Flow::Next && flow != Flow::Branch) || orbelisa::kInstructionRows[opcode].callsHost;
}

struct Instruction {
  uint8_t form, opcode, count;
  const uint8_t *bytes;
};

Instruction At(const std::vector<uint8_t> &stream, size_t offset) {
  const uint8_t *p = stream.data() + offset;
  return {p[0], p[1], static_cast<uint8_t>(orbelisa::CountOfLength(p[2])), p};
}

// A conditional jump in a form that compares a register and jumps: its
// branch number (orbelisa::BranchNumber) and type; -1 otherwise.
int BranchOf(const Instruction &i, int *type) {
  if (ShapeOf(i.opcode, i.count) != Shape::Branch || RolesOf(i.opcode, i.form).roles[1] != Role::Target) return -1;
  *type = static_cast<int>(orbelisa::FormOf(i.form).type);
  return orbelisa::BranchNumber(i.opcode);
}

// The fused slot for instruction `first` followed by the conditional jump
// `second`, or -1 when the pair has no fused handler.
int FusedSlot(const Instruction &first, const Instruction &second) {
  int branchType = 0;
  const int branch = BranchOf(second, &branchType);
  if (branch < 0 || first.count != 1) return -1;
  const OperandRoles roles = RolesOf(first.opcode, first.form);
  if (first.opcode == static_cast<uint8_t>(Opcode::Cmp) && roles.roles[0] != Role::Unused)
    return CmpBranchSlot(roles.roles[0] == Role::Immediate, branch, branchType);
  const bool inc = first.opcode == static_cast<uint8_t>(Opcode::Inc);
  if ((inc || first.opcode == static_cast<uint8_t>(Opcode::Dec)) && roles.roles[0] == Role::Register)
    return StepBranchSlot(!inc, static_cast<int>(orbelisa::FormOf(first.form).type), branch, branchType);
  return -1;
}

// A push of one register (kind Push) or a pop into one (kind Pop).
bool OfRegister(const Instruction &i, Opcode kind) {
  return i.opcode == static_cast<uint8_t>(kind) && i.count == 1 && RolesOf(i.opcode, i.form).roles[0] == Role::Register;
}

// How many pushes of a register (or pops into one) begin at `offset`, up to
// kLongestRun, with no poll record between them.
int RunAt(const std::vector<uint8_t> &stream, const std::vector<uint32_t> &recordAt, size_t offset, Opcode kind) {
  int length = 0;
  for (size_t at = offset; at < stream.size() && length < kLongestRun; ++length) {
    const Instruction i = At(stream, at);
    if (!OfRegister(i, kind)) break;
    if (length > 0 && recordAt[at / 4] != recordAt[offset / 4] + length * kRecordSize) break;
    at += orbelisa::LengthOf(i.count);
  }
  return length;
}

// The number in kFloatStepOpcodes of a float instruction of the Binary
// shape whose last operand is a register or an immediate, -1 for any other.
int FloatStepOp(const Instruction &i) {
  if (i.count < 2 || ShapeOf(i.opcode, i.count) != Shape::Binary) return -1;
  const orbelisa::Form form = orbelisa::FormOf(i.form);
  if (form.type != orbelisa::ValueType::F || form.last == orbelisa::OperandKind::Label) return -1;
  for (int op = 0; op < kFloatStepOps; ++op)
    if (i.opcode == static_cast<uint8_t>(kFloatStepOpcodes[op])) return op;
  return -1;
}

// Appends the steps of the float chain of `length` instructions from
// `offset`, and its end, which goes on at the record at byte offset
// `after`; each reads the result before it wherever it names
// the register that result went to.
void AppendFloatChain(std::vector<FloatStep> &steps, const std::vector<uint8_t> &stream, size_t offset, int length,
                      uint32_t after) {
  uint32_t before = ~0u;  // the register the step before wrote: none
  for (int k = 0; k < length; ++k) {
    const Instruction i = At(stream, offset);
    const bool three = i.count == 3;
    const uint32_t d = OperandAt(i.bytes, 0), x = three ? OperandAt(i.bytes, 1) : d;
    const uint32_t y = OperandAt(i.bytes, i.count - 1);
    const bool immediate = orbelisa::FormOf(i.form).last == orbelisa::OperandKind::Immediate;
    const FloatSource from = immediate ? kFromImmediate : y == before ? kFromResult : kFromRegister;
    steps.push_back({FloatStepKind(FloatStepOp(i), x == before, from), d, x, y});
    before = d;
    offset += orbelisa::LengthOf(i.count);
  }
  steps.push_back({kFloatChainEnd, after, 0, 0});
}

// How many instructions of a float chain begin at `offset`: up to
// kLongestFloatChain, each after the first reading the result of the one
// before, with no poll record between them.
int FloatChainAt(const std::vector<uint8_t> &stream, const std::vector<uint32_t> &recordAt, size_t offset) {
  int length = 0;
  uint32_t before = 0;  // the register the instruction before wrote
  for (size_t at = offset; at < stream.size() && length < kLongestFloatChain; ++length) {
    const Instruction i = At(stream, at);
    if (FloatStepOp(i) < 0) break;
    if (length > 0) {
      if (recordAt[at / 4] != recordAt[offset / 4] + length * kRecordSize) break;
      const bool immediate = orbelisa::FormOf(i.form).last == orbelisa::OperandKind::Immediate;
      const uint32_t x = OperandAt(i.bytes, i.count == 3 ? 1 : 0), y = OperandAt(i.bytes, i.count - 1);
      if (x != before && (immediate || y != before)) break;
    }
    before = OperandAt(i.bytes, 0);
    at += orbelisa::LengthOf(i.count);
  }
  return length;
}

}  // namespace

std::unique_ptr<HeldProgram> DecodeThreaded(const std::vector<uint8_t> &stream) {
  try {
    auto held = std::make_unique<HeldProgram>();
    ThreadedProgram *const program = &held->value;
    const void *const *handlers = ThreadedHandlers();
    const size_t length = stream.size();
    program->codeSize = length;

    // Where each instruction's record goes, with a poll record before the
    // instruction that would be the (kPollSpacing + 1)-th in a row without a
    // test of the stop flag.
    program->recordAt.assign(length / 4 + 1, 0);
    size_t records = 0;
    uint32_t sincePoll = 0;
    for (size_t offset = 0; offset < length; offset += stream[offset + 2]) {
      if (sincePoll == kPollSpacing) {
        ++records;
        ++program->pollRecords;
        sincePoll = 0;
      }
      program->recordAt[offset / 4] = static_cast<uint32_t>(records * kRecordSize);
      ++records;
      sincePoll = AlwaysPolls(stream[offset + 1]) ? 0 : sincePoll + 1;
    }
    program->recordAt[length / 4] = static_cast<uint32_t>(records * kRecordSize);
    program->records.assign(records + 1, ThreadedRecord{handlers[kSlotPoll], 0, 0, 0, kUnfilled});
    ThreadedRecord *const first = program->records.data();
    first[records] = {handlers[kSlotEnd], 0, 0, 0, static_cast<uint32_t>(length)};

    std::vector<FloatStep> steps;  // of the float chains, in the order they begin
    size_t chainEnd = 0;           // the end of the float chain last begun: those inside it begin none
    for (size_t offset = 0; offset < length;) {
      const Instruction i = At(stream, offset);
      const size_t next = offset + orbelisa::LengthOf(i.count);
      ThreadedRecord &r = first[program->recordAt[offset / 4] / kRecordSize];
      const OperandRoles roles = RolesOf(i.opcode, i.form);
      uint32_t operands[3] = {0, 0, 0};
      for (int k = 0; k < i.count; ++k) {
        operands[k] = OperandAt(i.bytes, k);
        if (roles.roles[k] == Role::Target) operands[k] = program->recordAt[operands[k] / 4];
      }
      // Fused pairs and runs only where no poll record lies between their instructions.
      int slot = InstructionSlot(i.count, i.opcode, i.form);
      const int pushes = RunAt(stream, program->recordAt, offset, Opcode::Push);
      const int pops = RunAt(stream, program->recordAt, offset, Opcode::Pop);
      const int chain = offset >= chainEnd ? FloatChainAt(stream, program->recordAt, offset) : 0;
      if (chain >= kShortestFloatChain) {
        operands[0] = static_cast<uint32_t>(steps.size());
        AppendFloatChain(steps, stream, offset, chain, program->recordAt[offset / 4] + chain * kRecordSize);
        slot = kSlotFloatChain;
        ++program->floatChains;
        chainEnd = offset;
        for (int k = 0; k < chain; ++k) chainEnd += orbelisa::LengthOf(At(stream, chainEnd).count);
      } else if (pushes >= 2 || pops >= 2) {
        slot = pushes >= 2 ? PushRunSlot(pushes) : PopRunSlot(pops);
        ++program->fusedRuns;
      } else if (next < length && program->recordAt[next / 4] == program->recordAt[offset / 4] + kRecordSize) {
        const int fused = FusedSlot(i, At(stream, next));
        if (fused >= 0) {
          slot = fused;
          ++program->fusedPairs;
        }
      }
      r = {handlers[slot], operands[0], operands[1], operands[2], static_cast<uint32_t>(offset)};
      offset = next;
    }
    // A poll record belongs to the instruction after it.
    for (size_t k = records; k-- > 0;)
      if (first[k].pc == kUnfilled) first[k].pc = first[k + 1].pc;
    // The float chains' steps after the sentinel, each chain's first record
    // pointing at its first step.
    const uint32_t stepsAt = static_cast<uint32_t>((records + 1) * kRecordSize);
    for (size_t k = 0; k < records; ++k)
      if (first[k].handler == handlers[kSlotFloatChain]) first[k].a = stepsAt + first[k].a * kRecordSize;
    for (const FloatStep &step : steps) program->records.push_back(StepRecord(step));
    return held;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace orbelrt
