// The translation state of one instance: its code arena, the entry table
// from stream offsets to translated code, and the frame the translated code
// and its calls out share. Lives in the JIT's slot of the instance's engine
// states while the program is unchanged.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "code_arena.h"
#include "tier.h"
#include "virtual_cpu.h"

namespace orbelrt {

namespace jit {
struct RegisterHomes;
}

// At most this much machine code per instance; what does not fit runs on
// the reference engine.
inline constexpr size_t kJitCodeCap = 64u << 20;

// What the translated code reads besides the register file and the
// instance: kept up to date by the engine and the calls out.
// On cache lines of its own, so that its place in JitState, and whatever
// lies beside it, never changes how fast translated code runs.
struct alignas(64) JitFrame {
  uint32_t *regs = nullptr;          // the register file
  const void *slotData = nullptr;    // the array table's slots
  uint32_t slotCount = 0;
  uint8_t handToReference = 0;       // set when the budget slice is short of a block
  // With a budget, the translated code counts down a slice of it (at most
  // kBudgetSlice, taken from cpu.budget on entry, the rest given back on
  // exit) and does not test the stop flag at backward jumps and calls: it
  // tests it whenever a slice is used up, as it takes the next one from
  // cpu.budget itself (or the engine loop does, where the slice is not in
  // a register).
  uint64_t slice = 0;
  uint32_t shortBlock = 0;           // instructions of the block the slice was short of
  // Calls inside a region also call natively, so that returns are predicted:
  // the machine stack at entry, and the lowest it may go.
  uintptr_t entryStack = 0;
  uintptr_t stackLimit = 0;
  uintptr_t stackFloor = 0;  // the lowest the limit may be on this thread's stack
};

inline constexpr uint64_t kBudgetSlice = 4096;

// Native call frames (16 bytes each) a region entry may stack up before a
// deeper call goes back to the engine loop, which enters the callee with a
// fresh machine stack: 4 KiB. This is all the machine stack translated
// code takes beyond the engine loop's (the prologue's 56 bytes aside), so
// a port handler called from any depth of recursion has nearly the stack
// it would have on the other engines.
inline constexpr uint32_t kNativeCallDepth = 256;

struct JitState {
  explicit JitState(VirtualCpu &owner) : cpu(owner) {}

  VirtualCpu &cpu;
  // The program the translations are of, and whether they count the budget.
  const uint8_t *code = nullptr;
  size_t codeSize = 0;
  uint32_t registerCount = 0;
  bool countsBudget = false;

  CodeArena arena;
  // Per 4-byte word of the stream: 1 + the arena offset of the entry at that
  // instruction, or 0 when none is translated yet. Zeroed pages from calloc,
  // so that only the parts a run reaches take memory.
  struct FreeEntries {
    void operator()(uint32_t *entries) const { std::free(entries); }
  };
  std::unique_ptr<uint32_t[], FreeEntries> entries;
  // The same per word for transfers from translated code: the address of
  // the *linked entry* of that place (which loads the region's homes from
  // memory and goes to the block), or 0. An exit of a region looks its
  // target up here and, when there is one, goes straight there instead of
  // back to the engine loop. Data, never executable; it only changes in the
  // engine loop, while no translated code runs.
  struct FreeLinks {
    void operator()(uint64_t *links) const { std::free(links); }
  };
  std::unique_ptr<uint64_t[], FreeLinks> links;
  // Per place with a linked entry: its block's machine code and the homes
  // its region keeps there, so that a region translated later goes there
  // with a direct jump, writing back and loading only the homes the two
  // regions do not share.
  struct LinkTarget {
    const uint8_t *block;
    std::shared_ptr<const jit::RegisterHomes> homes;
  };
  std::unordered_map<uint32_t, LinkTarget> linkTargets;
  // Runs of translated code from the engine loop (each may go on through
  // any number of linked regions), for tests and benchmarks.
  uint64_t regionEntries = 0;
  bool exhausted = false;  // the code cap is reached or translation failed
  // Set by a translation that gave up because a stop was requested: it is
  // tried again when the run comes back to that place.
  bool abandoned = false;
  TierCounts tier;  // visits to places not translated yet
  JitFrame frame;
  // Every region translated, in order: stream range and machine code, for
  // ORBEL_getjitregions.
  struct Block {
    uint32_t pc;          // its first instruction
    uint32_t codeOffset;  // where its machine code starts, from the region's start
  };
  struct Region {
    uint32_t firstPc;
    uint32_t endPc;
    const uint8_t *code;
    size_t size;
    // The region's blocks in the order of their code, which is stream order;
    // the last block's code ends at bodyEnd, after which come the region's
    // exits, slow paths and entry stubs.
    std::vector<Block> blocks;
    uint32_t bodyEnd;
  };
  std::vector<Region> regions;
  // What translation has cost so far, for benchmarks.
  uint64_t translatedRegions = 0;
  uint64_t translationNanoseconds = 0;

  // A translation that gave up, whose teardown (some microseconds for a
  // large region) waits for the next run instead of delaying the stop.
  // Last, so that it goes first.
  std::shared_ptr<void> abandonedTranslation;

  void RefreshArrays();
  // Asked by the translator between instructions: true (and abandoned set)
  // when a stop is requested, so that a pause never waits for a whole
  // translation.
  bool GiveUpForStop() {
    abandoned = cpu.stopRequested.load(std::memory_order_relaxed);
    return abandoned;
  }
};

using JitEntry = uint32_t (*)();

// How many VM registers a region may keep in general-purpose and in SSE
// registers (at most 10 and 14), and the machine code an instance may have;
// tests lower them to reach the paths that address the register file and
// the fallback to the reference engine, and the visits that make a place
// hot, to translate everything at once.
struct JitLimits {
  uint32_t gp = 10;
  uint32_t xmm = 14;
  size_t codeCap = kJitCodeCap;
  uint8_t hotVisits = kTierHotVisits;  // 1: every place is translated on first entry
};
JitLimits &Limits();

// Translates the region that starts at `pc` and records its entries; false
// when it cannot (code cap reached, assembler failure).
bool TranslateRegion(JitState &state, uint32_t pc);

// What the translated code calls out to, with the interpreter's semantics.
uint32_t JitStepInstruction(JitState *state, uint32_t pc);
uint32_t JitPushSlow(JitState *state, uint32_t dataStack, uint32_t value, uint32_t pc, uint32_t continuePc);
uint32_t JitPopSlow(JitState *state, uint32_t dataStack);
// anew's handle for `length` elements (0 beyond the table's or the memory
// limit), and afree; both keep the frame's view of the array table current.
uint32_t JitArrayNew(JitState *state, uint32_t length);
void JitArrayFree(JitState *state, uint32_t handle);
// After a port handler the stop flag was found set: a trap's place is the
// instruction at pc.
void JitRecordTrapPlace(JitState *state, uint32_t pc);


}  // namespace orbelrt
