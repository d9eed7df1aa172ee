// The decoded program of the threaded engine: the validated instruction
// stream translated once, at load time, into fixed-size records that the
// interpreter (interpreter.cpp) executes by direct threading.
//
// One record per instruction, in stream order, each holding the address of
// a handler specialised for its opcode and form (and, for fused pairs, runs
// of pushes or pops and float chains, for the instructions after it too),
// its operands with jump targets resolved to records, and its byte offset.
// Straight-line stretches longer than kPollSpacing instructions get a poll
// record, which tests the stop flag and belongs to no instruction. A
// sentinel record ends the program, so the interpreter needs no end test;
// the float chains' steps follow it. A table maps each byte offset of the
// stream (per 4-byte word) to its record, for `ret` and for the pc a run
// starts at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "virtual_cpu.h"

namespace orbelrt {

struct ThreadedRecord {
  const void *handler;  // label in the interpreter
  uint32_t a, b, c;     // operands: register numbers, immediates, target = byte offset of its record
  uint32_t pc;          // byte offset of the instruction in the stream (the sentinel: the stream's length)
};
static_assert(sizeof(ThreadedRecord) == 24);

// One instruction of a float chain: a run of float instructions of the
// Binary shape (set, add, sub, mul, div), each but the first reading the
// result of the one before, that one record enters. Each step reads its
// sources from the registers, its last one as an immediate, or from the
// result before, which the chain keeps in a machine register: along a chain
// no value waits for its register's store. The steps lie after the
// sentinel, as records (StepRecord) that the chain's handler walks with the
// record pointer, in a loop of its own, so that the result's register is
// the chain's alone. A chain ends with a step that goes on at the record
// after its instructions.
struct FloatStep {
  uint32_t kind;     // FloatStepKind (threaded/handler_slots.h), or kFloatChainEnd
  uint32_t d, x, y;  // d = x op y: registers, y an immediate's bits by the kind; the end: d the record's byte offset
};
// A step as a record: kind in a, d in b, x in c, y in pc; no handler.
inline ThreadedRecord StepRecord(const FloatStep &step) { return {nullptr, step.kind, step.d, step.x, step.y}; }
inline constexpr int kShortestFloatChain = 3;
inline constexpr int kLongestFloatChain = 32;

// At most this many program instructions run between two tests of the stop
// flag, on any path: every transfer, `in` and `out` tests it, and poll
// records cut longer straight-line stretches.
inline constexpr uint32_t kPollSpacing = 1024;

// The threaded engine's state of an instance (held in its slot of engineStates).
struct ThreadedProgram {
  std::vector<ThreadedRecord> records;  // instructions, poll records, the sentinel, the float chains' steps
  std::vector<uint32_t> recordAt;       // per stream word: byte offset of the instruction's record
  size_t codeSize = 0;                  // the stream's length in bytes
  size_t pollRecords = 0;
  size_t fusedPairs = 0;
  size_t fusedRuns = 0;  // runs of pushes or pops sharing one handler
  size_t floatChains = 0;

  const ThreadedRecord *At(uint32_t pc) const {
    return reinterpret_cast<const ThreadedRecord *>(reinterpret_cast<const char *>(records.data()) +
                                                    recordAt[pc / 4]);
  }
  size_t Bytes() const {
    return records.size() * sizeof(ThreadedRecord) + recordAt.size() * sizeof(uint32_t);
  }
};

// The decoded form of the instance's validated stream, as its slot holds
// it, or nullptr when the memory for it cannot be had (the instance then
// runs on the reference engine).
using HeldProgram = HeldState<ThreadedProgram>;
std::unique_ptr<HeldProgram> DecodeThreaded(const std::vector<uint8_t> &stream);

// The interpreter's handler addresses, by HandlerSlot (threaded/handler_slots.h).
const void *const *ThreadedHandlers();

// The threaded engine's hooks (engine.h): decodes the stream into the slot
// if it is empty; runs what the slot holds.
void PrepareThreaded(VirtualCpu &cpu, EngineSlot &state);
void RunThreaded(VirtualCpu &cpu, EngineSlot &state);

}  // namespace orbelrt
