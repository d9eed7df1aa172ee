// The engine loop of the JIT: finds the region at pc and runs it until it
// exits with the next pc; where there is none, it translates one if the
// place is hot, and otherwise runs a cold stretch on the reference engine
// (tier.h). Whatever the translated code does not finish itself, it leaves
// to the reference engine, which then holds the state the reference would:
// the end of the program, a stop request, a budget smaller than the next
// block or stretch, breakpoints, a program or arena too large for
// translation.
#include "jit_engine.h"

#include <algorithm>
#include <chrono>
#include <new>

#include <pthread.h>

#include "engine.h"
#include "instruction_profile.h"
#include "jit_state.h"

namespace orbelrt {
namespace {

using HeldJitState = HeldState<JitState>;

// The instance's translation state for the program it has now, in the
// engine's slot: fresh when the program or the budget mode changed; null
// when none can be had.
JitState *StateFor(VirtualCpu &cpu, EngineSlot &slot) {
  JitState *state = slot != nullptr ? &static_cast<HeldJitState *>(slot.get())->value : nullptr;
  const bool current = state != nullptr && state->code == cpu.code.data() && state->codeSize == cpu.code.size() &&
                       state->registerCount == cpu.registers.size() && state->countsBudget == cpu.budgetSet;
  if (current) return state;
  slot.reset();
  try {
    auto held = std::make_unique<HeldJitState>(cpu);
    JitState *fresh = &held->value;
    fresh->code = cpu.code.data();
    fresh->codeSize = cpu.code.size();
    fresh->registerCount = static_cast<uint32_t>(cpu.registers.size());
    fresh->countsBudget = cpu.budgetSet;
    fresh->entries.reset(static_cast<uint32_t *>(std::calloc(cpu.code.size() / 4 + 1, sizeof(uint32_t))));
    fresh->links.reset(static_cast<uint64_t *>(std::calloc(cpu.code.size() / 4 + 1, sizeof(uint64_t))));
    if (fresh->entries == nullptr || fresh->links == nullptr || !fresh->tier.Reserve(cpu.code.size())) return nullptr;
    fresh->arena.Limit(std::min(Limits().codeCap, kJitCodeCap));
    state = fresh;
    slot = std::move(held);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  return state;
}

// How low native call frames may go on this thread's stack. They take at
// most kNativeCallDepth frames below the region's entry anyway; this floor
// only shortens the chain further where the engine loop itself runs within
// a quarter of the stack (at most 256 KiB) of its end, so that translated
// code never takes a thread's last stack pages.
uintptr_t StackFloor() {
  thread_local const uintptr_t floor = [] {
    pthread_attr_t attributes;
    void *low = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return ~uintptr_t{0};
    const int got = pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    if (got != 0) return ~uintptr_t{0};  // unknown: no native call frames at all
    return reinterpret_cast<uintptr_t>(low) + std::min<size_t>(size / 4, 256u << 10);
  }();
  return floor;
}

JitEntry EntryOf(JitState &state, uint32_t slot) {
  return reinterpret_cast<JitEntry>(state.arena.At(slot - 1));
}

// The translation of the region at pc, made now; nullptr when it cannot be
// had (the state is exhausted) or a stop request made it give up.
JitEntry Translate(JitState &state, uint32_t pc) {
  if (state.exhausted) return nullptr;
  bool translated = false;
  state.abandoned = false;
  const auto started = std::chrono::steady_clock::now();
  try {
    translated = TranslateRegion(state, pc);
  } catch (const std::bad_alloc &) {
  }
  ++state.translatedRegions;
  state.translationNanoseconds += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
  const uint32_t slot = state.entries[pc / 4];
  if (state.abandoned) {
    state.tier.Cool(pc);
    return nullptr;
  }
  if (!translated || slot == 0) {
    state.exhausted = true;
    return nullptr;
  }
  return EntryOf(state, slot);
}

}  // namespace

bool JitAvailable() {
#if defined(__x86_64__) && defined(__linux__)
  return ExecutableMemoryWorks();
#else
  return false;
#endif
}

JitState *JitStateOf(VirtualCpu &cpu) {
  EngineState *held = EngineStateOf(cpu, kJitEngineName);
  return held != nullptr ? &static_cast<HeldJitState *>(held)->value : nullptr;
}

int32_t CopyJitRegions(VirtualCpu &cpu, ORBEL_jitregion *regions, int32_t capacity) {
  const JitState *state = JitStateOf(cpu);
  if (state == nullptr) return 0;
  const size_t count = std::min<size_t>(state->regions.size(), INT32_MAX);
  for (size_t k = 0; regions != nullptr && k < count && k < size_t(std::max(capacity, 0)); ++k) {
    const JitState::Region &region = state->regions[k];
    regions[k] = {region.firstPc, region.endPc, reinterpret_cast<uintptr_t>(region.code), region.size};
  }
  return static_cast<int32_t>(count);
}

int32_t CopyJitBlocks(VirtualCpu &cpu, int32_t region, ORBEL_jitblock *blocks, int32_t capacity, uint32_t *bodyEnd) {
  const JitState *state = JitStateOf(cpu);
  if (state == nullptr || region < 0 || size_t(region) >= state->regions.size()) return -1;
  const JitState::Region &r = state->regions[size_t(region)];
  for (size_t k = 0; blocks != nullptr && k < r.blocks.size() && k < size_t(std::max(capacity, 0)); ++k)
    blocks[k] = {r.blocks[k].pc, r.blocks[k].codeOffset};
  if (bodyEnd != nullptr) *bodyEnd = r.bodyEnd;
  return static_cast<int32_t>(std::min<size_t>(r.blocks.size(), INT32_MAX));
}

void RunJit(VirtualCpu &cpu, EngineSlot &slot) {
  const uint64_t budget = cpu.budget;
  // Breakpoints are the reference engine's to stop at.
  const bool breakpoints = !cpu.breakpointAddresses.empty();
  JitState *state = breakpoints ? nullptr : StateFor(cpu, slot);
  if (state != nullptr) {
    state->abandonedTranslation.reset();
    state->frame.regs = cpu.registers.data();
    state->RefreshArrays();
    state->frame.stackFloor = StackFloor();
    const bool counting = state->countsBudget;
    // A profiled run counts on the reference engine, so only translated
    // code skips the counts, as it always has.
    const uint8_t hot = ProfileOf(cpu) == nullptr ? Limits().hotVisits : 1;
    while (cpu.pc < cpu.code.size() && !cpu.stopRequested.load(std::memory_order_relaxed) &&
           !state->arena.Broken()) {
      const uint32_t slot = state->entries[cpu.pc / 4];
      JitEntry entry = nullptr;
      if (slot != 0) {
        entry = EntryOf(*state, slot);
      } else if (state->tier.Visit(cpu.pc, hot)) {
        entry = Translate(*state, cpu.pc);
        if (entry == nullptr && !state->abandoned) break;
      }
      if (entry == nullptr) {
        // Cold, or a translation that a stop request cut short: the
        // reference engine goes on (and stops at once on that request).
        if (!RunColdStretch(cpu)) break;
        state->RefreshArrays();  // the stretch may have made arrays
        continue;
      }
      JitFrame &frame = state->frame;
      frame.handToReference = 0;
      if (counting) {
        frame.slice = std::min(cpu.budget, kBudgetSlice);
        cpu.budget -= frame.slice;
      }
      ++state->regionEntries;
      cpu.pc = entry();
      if (counting) cpu.budget += frame.slice;
      // A slice short of a block: go on with a new one unless the budget is.
      if (frame.handToReference && !(counting && cpu.budget >= frame.shortBlock)) break;
    }
  }
  RunReference(cpu);
  // The reference engine counted only its own part of the run.
  if (cpu.budgetSet) cpu.lastEnd.executed = budget - cpu.budget;
}

}  // namespace orbelrt
