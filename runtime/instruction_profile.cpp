#include "instruction_profile.h"

#include <memory>
#include <mutex>


namespace orbelrt {

namespace {

// The profiles live beside the instances, keyed by instance; the number of
// profiled instances lets an unprofiled run skip the lookup.
std::mutex profilesLock;
std::unordered_map<const VirtualCpu *, std::unique_ptr<InstructionProfile>> profiles;
std::atomic<int> profiledCount{0};

}  // namespace

uint32_t InstructionProfile::Child(uint32_t parent, uint32_t entry) {
  const uint64_t key = uint64_t(parent) << 32 | entry;
  auto found = children.find(key);
  if (found != children.end()) return found->second;
  const uint32_t index = static_cast<uint32_t>(nodes.size());
  nodes.push_back({parent, entry, 0});
  children.emplace(key, index);
  return index;
}

void InstructionProfile::Align(uint32_t callDepth) {
  while (path.size() > size_t(callDepth) + 1) path.pop_back();
  while (path.size() < size_t(callDepth) + 1) path.push_back(0);
}

bool SetProfiling(VirtualCpu &cpu, bool on) {
  std::lock_guard<std::mutex> hold(profilesLock);
  auto found = profiles.find(&cpu);
  if (found != profiles.end()) {
    profiles.erase(found);
    profiledCount.fetch_sub(1, std::memory_order_relaxed);
  }
  if (!on) return true;
  auto profile = std::make_unique<InstructionProfile>();
  profile->counts.assign(cpu.code.size(), 0);
  profiles.emplace(&cpu, std::move(profile));
  profiledCount.fetch_add(1, std::memory_order_relaxed);
  return true;
}

InstructionProfile *ProfileOf(VirtualCpu &cpu) {
  if (profiledCount.load(std::memory_order_relaxed) == 0) return nullptr;
  std::lock_guard<std::mutex> hold(profilesLock);
  auto found = profiles.find(&cpu);
  return found == profiles.end() ? nullptr : found->second.get();
}

}  // namespace orbelrt

