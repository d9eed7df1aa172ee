// Helpers for tests that drive instances through the public C API: a port
// handler that records what each instance outputs, and waiting with a
// deadline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "orbel/orbelrt.h"
#include "program_builder.h"

namespace orbelrt::test {

// Values written by `out` on port 0 per instance, and a count of `in` calls.
class OutputLog {
 public:
  static OutputLog &Get() {
    static OutputLog log;
    return log;
  }
  static void Handler(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *, uint32_t *) {
    Get().Add(cpu, direction == ORBEL_PORT_OUT ? *r1 : 0);
  }
  void Add(ORBEL_cpu *cpu, uint32_t value) {
    std::lock_guard lock(mutex_);
    values_[cpu].push_back(value);
    changed_.notify_all();
  }
  std::vector<uint32_t> Values(ORBEL_cpu *cpu) {
    std::lock_guard lock(mutex_);
    return values_[cpu];
  }
  size_t Count(ORBEL_cpu *cpu) {
    std::lock_guard lock(mutex_);
    return values_[cpu].size();
  }
  void Forget(ORBEL_cpu *cpu) {
    std::lock_guard lock(mutex_);
    values_.erase(cpu);
  }
  // Waits until the instance has output at least `count` values.
  bool WaitFor(ORBEL_cpu *cpu, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return values_[cpu].size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<ORBEL_cpu *, std::vector<uint32_t>> values_;
};

// One instance through the C interface, its port 0 output recorded.
class HostInstance : public testing::Test {
 protected:
  void SetUp() override {
    cpu = ORBEL_new();
    ASSERT_NE(cpu, nullptr);
    ORBEL_addioporthandler(cpu, 0, OutputLog::Handler);
  }
  void TearDown() override {
    ORBEL_free(cpu);
    OutputLog::Get().Forget(cpu);
  }
  std::vector<uint32_t> Output() { return OutputLog::Get().Values(cpu); }
  ORBEL_cpu *cpu = nullptr;
};

inline bool WaitUntilIdle(ORBEL_cpu *cpu, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ORBEL_isrunning(cpu)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

inline void SetCode(ORBEL_cpu *cpu, const std::vector<uint8_t> &image) {
  ORBEL_setcode(cpu, image.data(), static_cast<int32_t>(image.size()));
}

// Endless: r1 += 1; out r1; jmp 0.
inline Program CountingForever() {
  Program p;
  p.Add(kU, Opcode::Inc, {1}).Add(kU, Opcode::Out, {1}).Add(kL, Opcode::Jmp, {0});
  return p;
}

}  // namespace orbelrt::test
