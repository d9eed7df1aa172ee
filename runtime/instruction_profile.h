// Exact instruction counts for profiling hosts (ORBEL_setprofiling): per
// instruction address, and per call path (the procedures entered by the
// calls on the call stack, as a tree). The reference engine counts in a loop
// of its own (dispatch_loop.cpp), chosen when a run starts, so a run that is
// not profiled pays only the test that picks its loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "virtual_cpu.h"

namespace orbelrt {

struct InstructionProfile {
  struct PathNode {
    uint32_t parent;     // index of the caller's node (the root: itself, 0)
    uint32_t entry;      // the address the call went to (the root: 0)
    uint64_t executed;   // instructions executed with exactly this path on the call stack
  };
  std::vector<uint64_t> counts;       // per byte address of the code
  std::vector<PathNode> nodes{{0, 0, 0}};
  std::unordered_map<uint64_t, uint32_t> children;  // (parent << 32 | entry) -> node
  std::vector<uint32_t> path{0};      // the nodes of the current call stack, root first

  // The node of a call from `parent` to `entry`, made when first seen.
  uint32_t Child(uint32_t parent, uint32_t entry);
  // Before a run: the path as deep as the call stack is (after a reset or a
  // call stack changed by other means, the missing levels go to the root).
  void Align(uint32_t callDepth);
};

// Starts (afresh) or ends counting for an instance; call while it is stopped.
bool SetProfiling(VirtualCpu &cpu, bool on);

// The instance's profile, or nullptr when it is not profiled. Cheap while no
// instance is profiled.
InstructionProfile *ProfileOf(VirtualCpu &cpu);

// Counts one executed instruction at `pc`; the call depth before and after
// it tells calls and returns apart.
inline void CountInstruction(InstructionProfile &profile, uint32_t pc, uint32_t depthBefore, uint32_t depthAfter,
                             uint32_t pcAfter) {
  if (pc < profile.counts.size()) ++profile.counts[pc];
  profile.nodes[profile.path.back()].executed += 1;
  if (depthAfter > depthBefore) profile.path.push_back(profile.Child(profile.path.back(), pcAfter));
  else if (depthAfter < depthBefore && profile.path.size() > 1) profile.path.pop_back();
}

// The profiled run loop (dispatch_loop.cpp): the reference engine's work,
// one counted instruction at a time.
void RunCounted(VirtualCpu &cpu, InstructionProfile &profile);

}  // namespace orbelrt
