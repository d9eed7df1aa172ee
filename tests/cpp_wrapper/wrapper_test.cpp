// The C++ interface (orbel.hpp): owners, handlers as callables, errors,
// results, and the handler table under replacement during a run.
#include <orbel/orbel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Writes 1, 2, 3, ... to port 1 without end.
constexpr const char *countForever = R"(var {[a]}
siop 1
loop:
inc u[a]
out u[a]
jmp l[loop]
)";

// Reads two values from port 4, writes their sum to port 0, exits with 7.
constexpr const char *addTwo = R"(var {[x], [y], [sum]}
siop 4
in u[x] u[y]
add u[sum] u[x] u[y]
siop 0
out u[sum]
exit 7
)";

// Lines and columns count from 1. `messageStart` need only be a prefix of the message, while
// `sourceLine` must match whole, without its line ending.
struct BadSource {
  const char *text;
  int line;
  int column;
  const char *messageStart;
  const char *sourceLine;
};

TEST(CppCompile, ErrorsCarryPlaceMessageAndSourceLine) {
  // The rows mix LF, CRLF and CR endings, and CRLF counts as one line break. For a bad name the
  // column is that of the name inside the brackets: in `set u[b] 2` the b is the 7th character.
  const BadSource cases[] = {
      {"var {[a]}\nfrob u[a]\n", 2, 1, "Unknown command: frob", "frob u[a]"},
      {"var {[a]}\r\nset u[a] 1\r\nset u[b] 2\r\n", 3, 7, "Unknown variable", "set u[b] 2"},
      {"jmp l[nowhere]\n", 1, 7, "Missing label", "jmp l[nowhere]"},
      {"var {[a]}\rset u[a] 1 2 3\r", 2, 14, "Garbage at end of line", "set u[a] 1 2 3"},
  };
  for (const BadSource &bad : cases) {
    SCOPED_TRACE(bad.text);
    try {
      orbel::compile(bad.text);
      ADD_FAILURE() << "compiled";
    } catch (const orbel::CompileError &error) {
      EXPECT_EQ(error.line(), bad.line);
      EXPECT_EQ(error.column(), bad.column);
      // rfind with position 0 can match only at the start, which makes it a prefix test.
      EXPECT_EQ(error.message().rfind(bad.messageStart, 0), 0u) << error.message();
      EXPECT_EQ(error.sourceLine(), bad.sourceLine);
      const std::string what = error.what();
      const std::string place = std::to_string(bad.line) + ":" + std::to_string(bad.column) + ": ";
      EXPECT_EQ(what.rfind(place + error.message() + "\n" + bad.sourceLine + "\n", 0), 0u) << what;
      // The caret stands under the column: for column 7 six spaces come before it, for column 1
      // none.
      EXPECT_NE(what.find(std::string(static_cast<std::size_t>(bad.column - 1), ' ') + "^"), std::string::npos);
    }
  }
}

TEST(CppCompile, OptimizedImageDiffersAndBothRun) {
  const char *source = "var {[a]}\nset u[a] 2\nadd u[a] u[a] 3\nout u[a]\n";
  orbel::Compiler compiler;
  const orbel::Compiled plain = compiler.compileAll(source);
  EXPECT_FALSE(plain.image.problem().has_value());
  ASSERT_EQ(plain.variables.size(), 1u);
  EXPECT_EQ(plain.variables[0].name, "a");
  // One entry per instruction: set, add and out. The var line produces none.
  EXPECT_EQ(plain.lineMap.size(), 3u);
  EXPECT_NE(plain.listing.find("add"), std::string::npos);
  for (bool optimize : {false, true}) {
    orbel::Cpu cpu(compiler.compile(source, optimize));
    std::vector<std::uint32_t> seen;
    cpu.onPort(0, [&](orbel::PortCall &call) { seen.push_back(call[0]); });
    // The source has no exit, so the run ends by reaching the end of the code, which is reported
    // as Program and not as Exit.
    EXPECT_EQ(cpu.run().reason, orbel::EndReason::Program);
    EXPECT_EQ(seen, std::vector<std::uint32_t>{5});
  }
}

// Each Compiler has a context of its own: eight threads compiling at once
// get the images one thread gets.
TEST(CppCompile, CompilersOnThreadsGiveOneThreadsImages) {
  std::vector<std::string> sources;
  for (int n = 0; n < 8; ++n)
    sources.push_back("var {[a], [b]}\nset u[a] " + std::to_string(n) + "\nmul u[b] u[a] {" + std::to_string(n) +
                      " + 1}\nout u[b]\n");
  std::vector<std::vector<std::uint8_t>> expected;
  // Odd sources are compiled with the optimizer, even ones without, so both ways are used at the
  // same time by the threads below.
  for (std::size_t n = 0; n < sources.size(); ++n) expected.push_back(orbel::compile(sources[n], n % 2).release());
  // Sized before the threads start: each thread then assigns its own element alone, so no lock is
  // needed, and `got` is read after the joins.
  std::vector<std::vector<std::uint8_t>> got(sources.size());
  std::vector<std::thread> threads;
  for (std::size_t n = 0; n < sources.size(); ++n)
    threads.emplace_back([&, n] {
      orbel::Compiler compiler;
      for (int round = 0; round < 50; ++round) got[n] = compiler.compile(sources[n], n % 2).release();
    });
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(got, expected);
}

// One `in` with two operands makes one handler call of size 2, hence a single read. The sum 40 + 2
// lands in r2 because `sum` is the third declared variable.
TEST(CppCpu, LambdasWithCapturesReadAndWriteOperands) {
  orbel::Cpu cpu(orbel::compile(addTwo));
  std::vector<std::uint32_t> given{40, 2};
  std::vector<std::uint32_t> written;
  int reads = 0;
  cpu.onPort(4, [&, given](orbel::PortCall &call) {
    ASSERT_TRUE(call.isIn());
    ASSERT_EQ(call.size(), 2u);
    call[0] = given[0];
    call[1] = given[1];
    ++reads;
  });
  cpu.onPort(0, [&written](orbel::PortCall &call) {
    if (call.isOut()) written.push_back(call[0]);
  });
  const orbel::RunResult result = cpu.run();
  EXPECT_EQ(result.reason, orbel::EndReason::Exit);
  EXPECT_EQ(result.exitValue, 7u);
  EXPECT_EQ(result.state, orbel::State::Idle);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(written, std::vector<std::uint32_t>{42});
  EXPECT_EQ(cpu.reg(2), 42u);
}

TEST(CppCpu, BudgetStopsWithStateReadable) {
  orbel::Cpu cpu(orbel::compile(countForever));
  std::uint32_t last = 0;
  cpu.onPort(1, [&](orbel::PortCall &call) { last = call[0]; });
  // siop, then three instructions per round: 1 + 3 * 10 instructions.
  const orbel::RunResult result = cpu.run(31);
  // The budget ends right after the tenth jmp, so the register and the last value written agree at
  // 10.
  EXPECT_EQ(result.reason, orbel::EndReason::Budget);
  EXPECT_EQ(result.executed, 31u);
  EXPECT_EQ(last, 10u);
  EXPECT_EQ(cpu.reg(0), 10u);
  EXPECT_EQ(result.pc, cpu.pc());
  EXPECT_TRUE(cpu.callStack().empty());
  // Continuing with a new budget goes on where it stopped.
  EXPECT_EQ(cpu.run(3).reason, orbel::EndReason::Budget);
  // The three added instructions are one round. The siop does not run again, so the port it
  // selected must survive the stop.
  EXPECT_EQ(last, 11u);
}

TEST(CppCpu, MovesKeepHandlersAndFreeTheOldInstance) {
  // The handler takes over the one strong reference, leaving `watch` to tell whether its captures
  // still exist.
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  std::vector<std::uint32_t> seen;
  orbel::Cpu first(orbel::compile(countForever));
  first.onPort(1, [&seen, alive = std::move(alive)](orbel::PortCall &call) { seen.push_back(call[0]); });

  orbel::Cpu second(std::move(first));
  EXPECT_FALSE(first);
  // Seven instructions: siop and two rounds. The next owner resumes in the third round, so its
  // first value is 3 and not 1.
  EXPECT_EQ(second.run(1 + 3 * 2).reason, orbel::EndReason::Budget);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2}));

  orbel::Cpu third;
  third = std::move(second);
  EXPECT_EQ(third.run(3).reason, orbel::EndReason::Budget);
  EXPECT_EQ(seen.back(), 3u);
  EXPECT_FALSE(watch.expired());
  third = orbel::Cpu();  // frees the instance, and with it the handler's captures
  EXPECT_TRUE(watch.expired());
}

// A released handle is the C host's; ORBEL_free on it frees the wrapper's
// handlers through the user-data destructor.
TEST(CppCpu, ReleasedHandleFreesHandlersAtOrbelFree) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  int calls = 0;
  orbel::Cpu cpu(orbel::compile(countForever));
  cpu.onPort(1, [&calls, alive = std::move(alive)](orbel::PortCall &) { ++calls; });
  // After release() the wrapper no longer frees the instance, so the test must call ORBEL_free
  // itself. The budget of 13 instructions covers siop and four rounds, hence four calls.
  ORBEL_cpu *raw = cpu.release();
  EXPECT_FALSE(cpu);
  ASSERT_TRUE(ORBEL_setbudget(raw, 1 + 3 * 4));
  ASSERT_TRUE(ORBEL_start(raw));
  ASSERT_TRUE(ORBEL_wait(raw, -1));
  EXPECT_EQ(calls, 4);
  EXPECT_FALSE(watch.expired());
  ORBEL_free(raw);
  EXPECT_TRUE(watch.expired());
}

// The handler captures nothing and reaches the counter through the call alone. Setting a handler
// after the pointer must leave the pointer as it was, which the last check confirms.
TEST(CppCpu, HostUserDataIsItsOwnSlot) {
  orbel::Cpu cpu(orbel::compile(countForever));
  int counter = 0;
  cpu.setUserData(&counter);
  cpu.onPort(1, [](orbel::PortCall &call) { ++*static_cast<int *>(orbel::Cpu::userDataOf(call)); });
  cpu.run(1 + 3 * 5);
  EXPECT_EQ(counter, 5);
  EXPECT_EQ(cpu.userData(), &counter);
}

TEST(CppCpu, MalformedImageRefusedWithReasonInstanceUnchanged) {
  orbel::Cpu cpu(orbel::compile(addTwo));
  const std::vector<std::uint8_t> junk{0, 255, 1, 0, 0, 0, 9, 9, 9, 9, 9};
  try {
    cpu.load(std::span<const std::uint8_t>(junk));
    ADD_FAILURE() << "loaded";
  } catch (const std::invalid_argument &error) {
    // A text longer than the bare prefix means that a reason follows it.
    EXPECT_GT(std::string(error.what()).size(), std::string("orbel::Cpu::load: ").size());
  }
  // The refused load must leave the program loaded before it in place.
  EXPECT_GT(cpu.state().codeLength, 0u);
  EXPECT_THROW(orbel::Cpu(orbel::compile(addTwo), "no-such-engine"), std::invalid_argument);
}

TEST(CppCpu, EveryEngineGivesTheSameResult) {
  const std::vector<std::string> names = orbel::engines();
  // Without this check an empty engine list would let the loop pass without testing anything.
  ASSERT_FALSE(names.empty());
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    orbel::Cpu cpu(orbel::compile(countForever), name);
    EXPECT_EQ(cpu.engine(), name);
    std::uint32_t sum = 0;
    cpu.onPort(1, [&](orbel::PortCall &call) { sum += call[0]; });
    EXPECT_EQ(cpu.run(1 + 3 * 100).reason, orbel::EndReason::Budget);
    // 100 rounds write 1 to 100, and 100 * 101 / 2 is 5050.
    EXPECT_EQ(sum, 5050u);
  }
}

// Handlers are replaced from another thread while the run calls them: each
// call sees one whole handler, and the old ones' captures live while used.
TEST(CppCpu, HandlerReplacedDuringRun) {
  orbel::Cpu cpu(orbel::compile(countForever));
  std::atomic<int> calls[2] = {0, 0};
  // Each handler shares ownership of its own tag and reads it on every call, so a handler freed
  // while still in use would read freed memory. Relaxed counting is enough, as the counters order
  // no other data.
  auto handlerFor = [&](int which) {
    auto tag = std::make_shared<int>(which);
    return [&calls, tag](orbel::PortCall &) { calls[*tag].fetch_add(1, std::memory_order_relaxed); };
  };
  cpu.onPort(1, handlerFor(0));
  ASSERT_TRUE(cpu.start());
  for (int round = 0; round < 2000; ++round) cpu.onPort(1, handlerFor(round % 2));
  cpu.removePort(1);
  cpu.onPort(1, handlerFor(1));
  // Read after the new handler is in place: a count beyond it shows that a port removed during the
  // run can be served again. If the handler were never called, the loop below would not end.
  const int before = calls[1].load();
  while (calls[1].load() == before) std::this_thread::yield();
  // The run must stop before the test returns, because the handlers refer to `calls`, which is
  // destroyed before `cpu`.
  ASSERT_TRUE(cpu.pause());
  EXPECT_GT(calls[0].load() + calls[1].load(), 0);
  EXPECT_FALSE(cpu.wait(0ms) == std::nullopt);
}

TEST(CppCpu, WaitTimesOutWhileRunning) {
  orbel::Cpu cpu(orbel::compile(countForever));
  ASSERT_TRUE(cpu.start());
  // An empty result means the time ran out with the program still running; run() is refused in
  // that state.
  EXPECT_FALSE(cpu.wait(10ms).has_value());
  EXPECT_THROW(cpu.run(), std::logic_error);
  ASSERT_TRUE(cpu.pause());
  EXPECT_EQ(cpu.info().state, orbel::State::Paused);
  EXPECT_EQ(cpu.info().reason, orbel::EndReason::Paused);
  // run() on a paused instance resumes it.
  cpu.setBudget(0);
  // run() blocks this thread on a program without end, so the pause has to come from another one.
  // The sleep gives run() time to start first.
  std::thread stopper([&] {
    std::this_thread::sleep_for(5ms);
    cpu.pause();
  });
  EXPECT_EQ(cpu.run().reason, orbel::EndReason::Paused);
  stopper.join();
}

TEST(CppCpu, ThrowingHandlerEndsRunWithTrapAndRethrows) {
  for (const std::string &name : orbel::engines()) {
    SCOPED_TRACE(name);
    orbel::Cpu cpu(orbel::compile(countForever), name);
    cpu.onPort(1, [](orbel::PortCall &call) {
      if (call[0] == 3) throw std::runtime_error("three is too many");
    });
    // The exception leaves the handler on the third value, ends the run as a trap and comes out of
    // run() with its type and text intact.
    try {
      cpu.run();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &error) {
      EXPECT_STREQ(error.what(), "three is too many");
    }
    const orbel::RunResult result = cpu.info();
    EXPECT_EQ(result.reason, orbel::EndReason::Trap);
    EXPECT_EQ(result.exitValue, orbel::handlerErrorTrap);
    // The inc before the trapping `out` has already taken effect, so r0 is 3.
    EXPECT_EQ(cpu.reg(0), 3u);
    // The exception was delivered once; the instance runs on.
    cpu.removePort(1);
    EXPECT_EQ(cpu.run(3).reason, orbel::EndReason::Budget);
  }
}

// Closing or resetting an instance from its own handler would wait for the
// handler: refused with std::logic_error, which traps the run.
TEST(CppCpu, CloseAndResetFromOwnHandlerAreRefused) {
  for (const char *what : {"close", "reset"}) {
    SCOPED_TRACE(what);
    orbel::Cpu cpu(orbel::compile(countForever));
    cpu.onPort(1, [&cpu, what](orbel::PortCall &) {
      if (std::string(what) == "close")
        cpu.close();
      else
        cpu.reset();
    });
    // The logic_error thrown by close() or reset() takes the same path as any exception from a
    // handler. The instance survives, stopped at the first `out` with r0 at 1.
    EXPECT_THROW(cpu.run(), std::logic_error);
    EXPECT_TRUE(cpu);
    EXPECT_EQ(cpu.info().reason, orbel::EndReason::Trap);
    EXPECT_EQ(cpu.reg(0), 1u);
  }
}

TEST(CppCpu, HandlerTrapsWithItsCode) {
  orbel::Cpu cpu(orbel::compile(countForever));
  cpu.onPort(1, [](orbel::PortCall &call) {
    if (call[0] == 5) call.trap(99);
  });
  // Unlike a thrown exception, call.trap() lets run() return normally, with the given code as the
  // exit value.
  const orbel::RunResult result = cpu.run();
  EXPECT_EQ(result.reason, orbel::EndReason::Trap);
  EXPECT_EQ(result.exitValue, 99u);
  EXPECT_EQ(cpu.reg(0), 5u);
}

// Pushes values without end: the memory limit stops it.
TEST(CppCpu, MemoryLimitStopsAPushWithItsReason) {
  orbel::Cpu cpu(orbel::compile("var {[a]}\nloop:\ninc u[a]\npush u[a]\njmp l[loop]\n"));
  const std::uint64_t base = cpu.memoryUse();  // the register file
  // Room for ten 4-byte values above the base. The eleventh push would pass the limit and stops
  // the run, leaving ten values and the use exactly at the limit.
  ASSERT_TRUE(cpu.setMemoryLimit(base + 4 * 10));
  EXPECT_EQ(cpu.memoryLimit(), base + 40);
  const orbel::RunResult result = cpu.run();
  EXPECT_EQ(result.reason, orbel::EndReason::MemoryLimit);
  EXPECT_EQ(orbel::name(result.reason), "memory limit");
  EXPECT_EQ(cpu.dataStack().size(), 10u);
  EXPECT_EQ(cpu.memoryUse(), base + 40);
  EXPECT_EQ(result.pc, cpu.pc());
}

// A snapshot taken mid-run and restored into a fresh instance on each engine
// continues exactly as the uninterrupted run; a damaged one is refused.
TEST(CppCpu, SnapshotRestoredOnEveryEngineContinuesTheRun) {
  const orbel::Image image = orbel::compile(countForever);
  orbel::Cpu original(image, "reference");
  std::vector<std::uint32_t> before;
  original.onPort(1, [&](orbel::PortCall &call) { before.push_back(call[0]); });
  // 152 instructions: siop, 50 whole rounds and one inc. The stop falls inside a round, with r0 at
  // 51 and that value not yet written.
  ASSERT_EQ(original.run(1 + 3 * 50 + 1).reason, orbel::EndReason::Budget);  // stopped after an inc
  const std::vector<std::uint8_t> saved = original.snapshot();
  std::vector<std::uint32_t> uninterrupted;
  // Replacing the handler splits the output at the snapshot: the next 60 instructions write 51 to
  // 70 into `uninterrupted`.
  original.onPort(1, [&](orbel::PortCall &call) { uninterrupted.push_back(call[0]); });
  original.run(3 * 20);

  for (const std::string &engine : orbel::engines()) {
    SCOPED_TRACE(engine);
    // The copy gets its own handler after the restore, and must then write the same 20 values and
    // stop at the same pc.
    orbel::Cpu copy(image, engine);
    copy.restore(saved);
    EXPECT_EQ(copy.reg(0), 51u);
    std::vector<std::uint32_t> seen;
    copy.onPort(1, [&](orbel::PortCall &call) { seen.push_back(call[0]); });
    EXPECT_EQ(copy.run(3 * 20).reason, orbel::EndReason::Budget);
    EXPECT_EQ(seen, uninterrupted);
    EXPECT_EQ(copy.pc(), original.pc());
  }

  orbel::Cpu target(image);
  // A marker value: if a refused restore had changed anything before failing, r0 would no longer
  // be 7 or the pc no longer 0.
  target.setReg(0, 7);
  std::vector<std::uint8_t> damaged = saved;
  // One flipped bit in the middle keeps the length right, while the second variant lacks its last
  // four bytes; both must be refused.
  damaged[damaged.size() / 2] ^= 0x10;
  const std::vector<std::uint8_t> truncated(saved.begin(), saved.end() - 4);
  for (const auto &bad : {damaged, truncated}) {
    EXPECT_THROW(target.restore(bad), std::invalid_argument);
    EXPECT_EQ(target.reg(0), 7u);
    EXPECT_EQ(target.pc(), 0u);
  }
  // An intact snapshot is refused too when the instance holds a different program from the one it
  // was taken of.
  orbel::Cpu other(orbel::compile(addTwo));
  EXPECT_THROW(other.restore(saved), std::invalid_argument);
}

}  // namespace
