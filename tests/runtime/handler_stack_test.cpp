// Port handlers have the worker's stack on every engine: a handler that
// uses three quarters of the stack (below the thread-local storage the C
// library keeps at its top) runs at every depth of VM recursion, on
// small and default stacks; ORBEL_newwithstack gives the worker the stack it
// was asked for. And ORBEL_getengine reads the engine ORBEL_setengine writes
// from another thread under the same lock (ThreadSanitizer checks it).
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "host_harness.h"
#include "orbel/orbelrt_ext.h"

namespace orbelrt::test {
namespace {

constexpr const char *kEngineNames[] = {"reference", "threaded", "jit"};

// The calling thread's stack: its size, and where it ends.
struct StackBounds {
  uintptr_t low = 0;
  size_t size = 0;
};

StackBounds ThisThreadsStack() {
  StackBounds bounds;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return bounds;
  void *low = nullptr;
  if (pthread_attr_getstack(&attributes, &low, &bounds.size) == 0) bounds.low = reinterpret_cast<uintptr_t>(low);
  pthread_attr_destroy(&attributes);
  return bounds;
}

// Writes to every kilobyte of `bytes` of stack below the caller's frame,
// nearest first, as a handler with large locals (or a deep call of its
// own) would, so that running out of stack faults here.
__attribute__((noinline)) void UseStack(size_t bytes) {
  volatile char *block = static_cast<volatile char *>(__builtin_alloca(bytes));
  for (size_t at = bytes; at >= 1024; at -= 1024) block[at - 1] = static_cast<char>(at);
  block[0] = 1;
}

// What the handler saw over one run.
struct HandlerLog {
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> lastDepth{0};
  std::atomic<bool> inOrder{true};
  std::atomic<size_t> stackSize{0};
  std::atomic<size_t> above{0};     // stack above the handler's frame: thread-local storage, start-up frames
  std::atomic<size_t> mostAbove{0};  // the most of it over the run
  std::atomic<size_t> useBytes{0};  // stack the handler uses below its frame
};
HandlerLog handlerLog;

void DepthHandler(ORBEL_cpu *, int32_t, int32_t direction, uint32_t *r1, uint32_t *, uint32_t *) {
  if (direction != ORBEL_PORT_OUT || r1 == nullptr) return;
  const StackBounds stack = ThisThreadsStack();
  char here = 0;
  handlerLog.stackSize.store(stack.size);
  const size_t above = stack.low + stack.size - reinterpret_cast<uintptr_t>(&here);
  handlerLog.above.store(above);
  if (above > handlerLog.mostAbove.load()) handlerLog.mostAbove.store(above);
  if (const size_t bytes = handlerLog.useBytes.load()) UseStack(bytes);
  if (*r1 != handlerLog.lastDepth.load() + 1 && handlerLog.calls.load() != 0) handlerLog.inOrder.store(false);
  handlerLog.lastDepth.store(*r1);
  handlerLog.calls.fetch_add(1);
}

// A procedure calling itself down to depth `limit` (register 0 counts the
// depth) and `out`-ing the depth on port 0: at every depth on the way down,
// or at the deepest one only.
Program Recursion(uint32_t limit, bool atEveryDepth) {
  Program p;
  p.Add(kUM2, Opcode::Set, {0, 0});
  const size_t callFromMain = 1;
  p.Add(kL, Opcode::Call, {0}).Add(kU, Opcode::Exit, {0});
  const uint32_t procedure = p.Here();
  p.Patch(callFromMain, 0, procedure);
  p.Add(kU, Opcode::Inc, {0});
  if (atEveryDepth) p.Add(kU, Opcode::Out, {0});
  p.Add(kUM, Opcode::Cmp, {limit});
  const size_t branch = atEveryDepth ? 6 : 5;
  p.Add(kUL, Opcode::Jnl, {0, 0});
  p.Add(kL, Opcode::Call, {procedure}).Add(kU, Opcode::Ret, {0});
  p.Patch(branch, 1, p.Here());
  if (!atEveryDepth) p.Add(kU, Opcode::Out, {0});
  p.Add(kU, Opcode::Ret, {0});
  return p;
}

struct RunResult {
  bool ended = false;
  ORBEL_runinfo info{};
};

RunResult RunToEnd(ORBEL_cpu *cpu, const Program &program, size_t useBytes) {
  handlerLog.calls.store(0);
  handlerLog.lastDepth.store(0);
  handlerLog.inOrder.store(true);
  handlerLog.mostAbove.store(0);
  handlerLog.useBytes.store(useBytes);
  SetCode(cpu, program.Image(1));
  RunResult result;
  if (ORBEL_start(cpu) != 1 || ORBEL_wait(cpu, 60000) != 1) return result;
  result.ended = ORBEL_getruninfo(cpu, &result.info) == 1;
  return result;
}

// The sanitizers' frames and thread state need more than the smallest stack.
#ifdef ORBEL_SANITIZED
constexpr uint64_t kSmallStack = 256u << 10;
#else
constexpr uint64_t kSmallStack = 64u << 10;
#endif

// What a handler may find taken beyond the reference engine's frames at
// depth 1: translated code's native call frames (at most 4 KiB), and the
// engine loop's and the region entry's frames (a few hundred bytes). Under
// a sanitizer's instrumentation the threaded engine's one interpreter frame,
// with a red zone around each of its fused handlers' locals, takes about
// 23 KiB more than the reference engine's.
#ifdef ORBEL_SANITIZED
constexpr size_t kMoreThanReference = (4u << 10) + (32u << 10);
#else
constexpr size_t kMoreThanReference = (4u << 10) + 1024;
#endif

struct StackCase {
  const char *what;
  uint64_t requested;  // 0: ORBEL_new
};

class HandlerStack : public testing::TestWithParam<StackCase> {};

TEST_P(HandlerStack, ThreeQuartersOfTheStackAtEveryDepthOnEveryEngine) {
  const StackCase &stack = GetParam();
  ORBEL_cpu *cpu = stack.requested == 0 ? ORBEL_new() : ORBEL_newwithstack(stack.requested);
  ASSERT_NE(cpu, nullptr);
  ORBEL_addioporthandler(cpu, 0, DepthHandler);
  // The stack: what the worker has below the C library's thread-local
  // storage and its own start-up, as a handler at depth 1 on the reference
  // engine finds it (the thread-local storage is a few KiB, but some
  // hundreds under ThreadSanitizer).
  ASSERT_EQ(ORBEL_setengine(cpu, "reference"), 1);
  ASSERT_TRUE(RunToEnd(cpu, Recursion(1, true), 0).ended);
  const size_t stackBelowStartUp = handlerLog.stackSize.load() - handlerLog.above.load();
  const size_t referenceAbove = handlerLog.above.load();
  ASSERT_GE(handlerLog.stackSize.load(), stack.requested);
  int engines = 0;
  for (const char *engine : kEngineNames) {
    if (ORBEL_setengine(cpu, engine) != 1) continue;
    ++engines;
    struct Depths {
      uint32_t limit;
      bool atEveryDepth;
    };
    for (const Depths &depths : {Depths{6000, true}, Depths{100000, false}}) {
      const std::string what = std::string(engine) + ", depth " + (depths.atEveryDepth ? "1 to " : "") +
                               std::to_string(depths.limit) + ", " + stack.what;
      const RunResult run = RunToEnd(cpu, Recursion(depths.limit, depths.atEveryDepth), stackBelowStartUp / 4 * 3);
      ASSERT_TRUE(run.ended) << what;
      EXPECT_EQ(run.info.reason, ORBEL_END_EXIT) << what;
      EXPECT_EQ(handlerLog.calls.load(), depths.atEveryDepth ? depths.limit : 1u) << what;
      EXPECT_EQ(handlerLog.lastDepth.load(), depths.limit) << what;
      EXPECT_TRUE(handlerLog.inOrder.load()) << what;
      EXPECT_LE(handlerLog.mostAbove.load(), referenceAbove + kMoreThanReference) << what;
    }
  }
  EXPECT_GE(engines, 1);
  ORBEL_free(cpu);
}


INSTANTIATE_TEST_SUITE_P(Stacks, HandlerStack,
                         testing::Values(StackCase{"small stack", kSmallStack}, StackCase{"default stack", 0}),
                         [](const testing::TestParamInfo<StackCase> &info) {
                           return info.param.requested == 0 ? std::string("Default") : std::string("Small");
                         });

// The worker's stack as a handler sees it, for the size asked for.
size_t WorkerStackOf(ORBEL_cpu *cpu) {
  ORBEL_addioporthandler(cpu, 0, DepthHandler);
  handlerLog.stackSize.store(0);
  RunToEnd(cpu, Recursion(1, true), 0);
  return handlerLog.stackSize.load();
}

TEST(WorkerStack, AtLeastTheSizeAskedForOrTheMinimumOrTheDefault) {
  ORBEL_cpu *plain = ORBEL_new();
  ASSERT_NE(plain, nullptr);
  const size_t defaultSize = WorkerStackOf(plain);
  ORBEL_free(plain);
  ASSERT_GT(defaultSize, 0u);

  // At least the size asked for, in whole pages: the C library may hand
  // out a larger stack it kept from an ended thread.
  struct Case {
    uint64_t requested;
    uint64_t atLeast;
  };
  const Case cases[] = {
      {0, defaultSize},                                       // as ORBEL_new
      {1, ORBEL_MIN_WORKER_STACK},                            // raised to the minimum
      {ORBEL_MIN_WORKER_STACK - 1, ORBEL_MIN_WORKER_STACK},
      {ORBEL_MIN_WORKER_STACK, ORBEL_MIN_WORKER_STACK},
      {(3u << 20) + 5, (3u << 20) + 4096},                    // rounded up to pages
  };
  for (const Case &c : cases) {
    ORBEL_cpu *cpu = ORBEL_newwithstack(c.requested);
    ASSERT_NE(cpu, nullptr) << c.requested;
    EXPECT_GE(WorkerStackOf(cpu), c.atLeast) << c.requested;
    ORBEL_free(cpu);
  }
  EXPECT_EQ(ORBEL_newwithstack(uint64_t{1} << 62), nullptr) << "no thread with a stack beyond the address space";
}

TEST(EngineChoice, GetEngineWhileAnotherThreadSetsIt) {
  ORBEL_cpu *cpu = ORBEL_new();
  ASSERT_NE(cpu, nullptr);
  std::vector<std::string> available;
  for (const char *engine : kEngineNames)
    if (ORBEL_setengine(cpu, engine) == 1) available.push_back(engine);
  ASSERT_FALSE(available.empty());
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; i < 20000; ++i) ORBEL_setengine(cpu, available[i % available.size()].c_str());
    done.store(true);
  });
  int unknown = 0, reads = 0;
  while (!done.load() || reads == 0) {
    const char *name = ORBEL_getengine(cpu);
    ++reads;
    if (name == nullptr || std::find(available.begin(), available.end(), name) == available.end()) ++unknown;
  }
  setter.join();
  EXPECT_EQ(unknown, 0) << "of " << reads << " reads";
  ORBEL_free(cpu);
}

}  // namespace
}  // namespace orbelrt::test
