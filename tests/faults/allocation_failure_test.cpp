// Every allocation the compiler and the runtime make (malloc and its kin,
// operator new, zlib's and asmjit's), failed one at a time: for each k up to the number a small program's load,
// optimization, compilation, setcode and run make (sampled beyond a few
// thousand), the k-th allocation fails. The call refuses with the library's
// out-of-memory message, or the run stops with a documented end, or goes on
// as documented (an anew without memory stores the handle 0), or the
// failure is absorbed and the result is exactly the fault-free one; the
// context or instance then works as before. Leaks show under the sanitizer
// builds' leak checker.
#include <gtest/gtest.h>
#include <orbel/orbelc_ext.h>
#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "allocation_hook.h"
#include "writable_executable.h"

namespace {

std::string ReadSource(const char *name) {
  std::ifstream in(std::string(ORBEL_FAULTS_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every k for small counts, else an even spread of about 2,000 (the first
// and last included).
std::vector<uint64_t> Ks(uint64_t count) {
  std::vector<uint64_t> ks;
  const uint64_t stride = count <= 3000 ? 1 : count / 2000;
  for (uint64_t k = 1; k <= count; k += stride) ks.push_back(k);
  if (ks.empty() || ks.back() != count) ks.push_back(count);
  return ks;
}

// ---- Compiler ---------------------------------------------------------------

struct Compiled {
  int32_t loaded = 0;
  int32_t optimized = 0;
  std::string message;
  std::vector<uint8_t> image;  // empty when compiling failed
  bool listed = false;
};

// Load, optimize, compile and list; reads the message after `stop` (so that
// the read itself is not the failing allocation).
Compiled CompileIn(BCCompilerContext *context, const std::string &source, void (*stop)()) {
  Compiled result;
  result.loaded = BCCompilerCtx_LoadSource(context, source.c_str());
  if (result.loaded) result.optimized = BCCompilerCtx_OptimizeCommands(context, 1);
  int32_t size = 0;
  const uint8_t *image = result.loaded ? BCCompilerCtx_CompileToMem(context, &size) : nullptr;
  if (image != nullptr) result.image.assign(image, image + size);
  result.listed = BCCompilerCtx_GetAssembly(context) != nullptr;
  stop();
  result.message = BCCompilerCtx_GetLastError(context);
  return result;
}

void StopQuietly() { orbelfaults::Stop(); }

TEST(AllocationFailure, EveryCompilerAllocationFailsCleanly) {
  const struct {
    const char *name;
    std::string source;
  } kSources[] = {
      {"arrays and calls", ReadSource("arrays_and_calls.orb")},
      {"deep stacks", ReadSource("deep_stacks.orb")},
      {"every operator", ReadSource("../programs/expr_operators.orb")},
      {"unknown variable", "var {[a]}\nset u[a] 1\nadd u[a] u[a] u[b]\n"},
      {"expressions", "var {[a], [b]}\n{a = 3}\n{b = (a + 4) * 2 - a / 3}\nout u[b]\n"},
  };
  for (const auto &c : kSources) {
    SCOPED_TRACE(c.name);
    BCCompilerContext *context = BCCompiler_NewContext();
    ASSERT_NE(context, nullptr);
    const Compiled reference = CompileIn(context, c.source, [] {});
    orbelfaults::StartCounting();
    CompileIn(context, c.source, StopQuietly);
    const uint64_t count = orbelfaults::Stop();
    ASSERT_GT(count, 0u);
    BCCompiler_FreeContext(context);

    for (uint64_t k : Ks(count)) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
      context = BCCompiler_NewContext();
      ASSERT_NE(context, nullptr);
      orbelfaults::FailAllocation(k);
      const Compiled faulted = CompileIn(context, c.source, StopQuietly);
      if (faulted.message != "Out of memory") {
        // Nothing refused: the result is the fault-free one.
        EXPECT_EQ(faulted.loaded, reference.loaded);
        EXPECT_EQ(faulted.optimized, reference.optimized);
        EXPECT_EQ(faulted.image, reference.image);
        EXPECT_EQ(faulted.message, reference.message);
        EXPECT_TRUE(faulted.listed);
      } else {
        EXPECT_TRUE(orbelfaults::Failed());
        EXPECT_EQ(faulted.message, "Out of memory");
        BCCompilerError error{};
        ASSERT_EQ(BCCompilerCtx_GetErrorInfo(context, &error), 1);
        EXPECT_EQ(error.code, BCCOMPILER_ERROR_OUT_OF_MEMORY);
      }
      // The context works as before.
      const Compiled again = CompileIn(context, c.source, [] {});
      EXPECT_EQ(again.loaded, reference.loaded);
      EXPECT_EQ(again.image, reference.image);
      EXPECT_EQ(again.message, reference.message);
      BCCompiler_FreeContext(context);
      if (HasFailure()) return;
    }
  }
}

// ---- Runtime ----------------------------------------------------------------

// Port output without allocating (a handler must not throw).
struct Output {
  uint32_t values[8] = {};
  int count = 0;
};

void Record(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *, uint32_t *) {
  auto *output = static_cast<Output *>(ORBEL_getuserdata(cpu));
  if (direction == ORBEL_PORT_OUT && output->count < 8) output->values[output->count++] = *r1;
}

std::vector<uint8_t> CompiledImage(const std::string &source) {
  BCCompilerContext *context = BCCompiler_NewContext();
  std::vector<uint8_t> image;
  if (BCCompilerCtx_LoadSource(context, source.c_str()) == 1) {
    int32_t size = 0;
    const uint8_t *bytes = BCCompilerCtx_CompileToMem(context, &size);
    if (bytes != nullptr) image.assign(bytes, bytes + size);
  }
  BCCompiler_FreeContext(context);
  return image;
}

// A loop the JIT translates: the sum of 0..99,999 modulo 2^32.
constexpr char kHotLoop[] =
    "var {[i], [s]}\nsiop 0\nagain:\n    add u[s] u[s] u[i]\n    inc u[i]\n    cmp 100000\n"
    "    jl u[i] l[again]\nout u[s]\nexit 0\n";
constexpr uint32_t kHotLoopSum = 704982704u;

// setcode, start, wait; returns whether the run ended within the time.
bool LoadAndRun(ORBEL_cpu *cpu, const std::vector<uint8_t> &image) {
  ORBEL_setcode(cpu, image.data(), int32_t(image.size()));
  ORBEL_start(cpu);
  return ORBEL_wait(cpu, 20000) == 1;
}

void ExpectCompleteRun(ORBEL_cpu *cpu, const Output &output, uint32_t sum = 780) {
  ORBEL_runinfo info{};
  ASSERT_EQ(ORBEL_getruninfo(cpu, &info), 1);
  EXPECT_EQ(info.reason, ORBEL_END_EXIT);
  EXPECT_EQ(info.exitValue, 0u);
  ASSERT_EQ(output.count, 1);
  EXPECT_EQ(output.values[0], sum);
}

TEST(AllocationFailure, EveryRuntimeAllocationOfSetcodeAndARunFailsCleanly) {
  // The program with arrays and calls, and a loop hot enough for the JIT to
  // translate (its allocations, asmjit's included, fail in turn too).
  // Stacks deep enough to grow by several chunks and shrink again.
  const std::vector<uint8_t> calls = CompiledImage(ReadSource("arrays_and_calls.orb"));
  const std::vector<uint8_t> loop = CompiledImage(kHotLoop);
  const std::vector<uint8_t> stacks = CompiledImage(ReadSource("deep_stacks.orb"));
  ASSERT_FALSE(calls.empty());
  ASSERT_FALSE(loop.empty());
  ASSERT_FALSE(stacks.empty());
  const struct {
    const char *name;
    const std::vector<uint8_t> &image;
    uint32_t sum;
  } kPrograms[] = {{"calls", calls, 780u}, {"loop", loop, kHotLoopSum}, {"stacks", stacks, 1124250u}};
  for (const auto &program : kPrograms)
  for (int32_t e = 0; e < ORBEL_enginecount(); ++e) {
    SCOPED_TRACE(program.name);
    const std::vector<uint8_t> &image = program.image;
    const char *engine = ORBEL_enginename(e);
    SCOPED_TRACE(engine);
    Output output;
    ORBEL_cpu *cpu = ORBEL_new();
    ASSERT_NE(cpu, nullptr);
    ORBEL_setuserdata(cpu, &output);
    ORBEL_addioporthandler(cpu, 0, Record);
    ASSERT_EQ(ORBEL_setengine(cpu, engine), 1);
    ASSERT_TRUE(LoadAndRun(cpu, image));  // warm: the worker and its first allocations exist
    ExpectCompleteRun(cpu, output, program.sum);
    output = Output{};
    ORBEL_reset(cpu);
    orbelfaults::StartCounting();
    const bool ended = LoadAndRun(cpu, image);
    const uint64_t count = orbelfaults::Stop();
    ASSERT_TRUE(ended);
    ExpectCompleteRun(cpu, output, program.sum);
    ASSERT_GT(count, 0u);
    ORBEL_free(cpu);

    bool stackStopped = false;  // some failure met a stack's growth
    for (uint64_t k : Ks(count)) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
      output = Output{};
      cpu = ORBEL_new();
      ASSERT_NE(cpu, nullptr);
      ORBEL_setuserdata(cpu, &output);
      ORBEL_addioporthandler(cpu, 0, Record);
      ASSERT_EQ(ORBEL_setengine(cpu, engine), 1);
      ASSERT_TRUE(LoadAndRun(cpu, image));
      output = Output{};
      ORBEL_reset(cpu);
      orbelfaults::FailAllocation(k);
      const bool faultedEnded = LoadAndRun(cpu, image);
      orbelfaults::Stop();
      ASSERT_TRUE(faultedEnded) << "the run did not end";
      ORBEL_runinfo info{};
      ASSERT_EQ(ORBEL_getruninfo(cpu, &info), 1);
      EXPECT_NE(ORBEL_endreasonname(info.reason), nullptr) << info.reason;
      if (info.reason == ORBEL_END_EXIT) {
        // An anew whose memory cannot be allocated stores the handle 0 and
        // the run goes on: that array's element reads back as 0, so the sum
        // lacks one of its 40 terms (0..39) at most.
        EXPECT_EQ(info.exitValue, 0u);
        ASSERT_EQ(output.count, 1);
        if (program.sum == 780u) {
          EXPECT_GE(output.values[0], 780u - 39u);
          EXPECT_LE(output.values[0], 780u);
        } else {
          EXPECT_EQ(output.values[0], program.sum);
        }
      } else {
        stackStopped |= info.reason == ORBEL_END_DATA_STACK_FULL || info.reason == ORBEL_END_CALL_STACK_FULL;
        // Stopped early: what it wrote is a prefix of the whole output.
        EXPECT_LE(output.count, 1);
        if (output.count == 1) {
          EXPECT_EQ(output.values[0], program.sum);
        }
      }
      // The instance works as before.
      output = Output{};
      ORBEL_reset(cpu);
      ASSERT_TRUE(LoadAndRun(cpu, image));
      ExpectCompleteRun(cpu, output, program.sum);
      ORBEL_free(cpu);
      if (HasFailure()) return;
    }
    // A stack that cannot grow ends the run as a full one does.
    if (&program.image == &stacks) {
      EXPECT_TRUE(stackStopped);
    }
  }
}

// ORBEL_new with each of its allocations (the worker thread's among them)
// failed in turn: NULL, or an instance that works.
TEST(AllocationFailure, EveryAllocationOfANewInstanceFailsCleanly) {
  const std::vector<uint8_t> image = CompiledImage(ReadSource("arrays_and_calls.orb"));
  ASSERT_FALSE(image.empty());
  orbelfaults::StartCounting();
  ORBEL_cpu *cpu = ORBEL_new();
  const uint64_t count = orbelfaults::Stop();
  ASSERT_NE(cpu, nullptr);
  ORBEL_free(cpu);
  ASSERT_GT(count, 0u);
  int refused = 0;
  for (uint64_t k : Ks(count)) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(count));
    orbelfaults::FailAllocation(k);
    cpu = ORBEL_new();
    orbelfaults::Stop();
    if (cpu == nullptr) {
      ++refused;
      continue;
    }
    Output output;
    ORBEL_setuserdata(cpu, &output);
    ORBEL_addioporthandler(cpu, 0, Record);
    ASSERT_TRUE(LoadAndRun(cpu, image));
    ExpectCompleteRun(cpu, output);
    ORBEL_free(cpu);
    if (HasFailure()) return;
  }
  EXPECT_GT(refused, 0) << "no failure reached ORBEL_new";
}

// Each mprotect the JIT makes for a run, failed in turn: the instance goes on
// without the code it could not protect (on the engine it falls back to),
// ends as the reference engine does, and never leaves a page writable and
// executable; the next run works as before.
TEST(ProtectFailure, EveryMprotectOfAJitRunFailsCleanly) {
  int32_t jit = -1;
  for (int32_t e = 0; e < ORBEL_enginecount(); ++e)
    if (std::string(ORBEL_enginename(e)) == "jit") jit = e;
  if (jit < 0) GTEST_SKIP() << "no JIT here";
  // A loop hot enough to be translated, and the program with calls.
  const std::vector<uint8_t> loop = CompiledImage(kHotLoop);
  const std::vector<uint8_t> calls = CompiledImage(ReadSource("arrays_and_calls.orb"));
  ASSERT_FALSE(loop.empty());
  ASSERT_FALSE(calls.empty());
  const struct {
    const char *name;
    const std::vector<uint8_t> &image;
    uint32_t sum;  // of 0..99,999 modulo 2^32; of the forty elements
  } kPrograms[] = {{"loop", loop, kHotLoopSum}, {"calls", calls, 780u}};
  for (const auto &program : kPrograms) {
  SCOPED_TRACE(program.name);
  const std::vector<uint8_t> &image = program.image;
  ASSERT_FALSE(image.empty());
  Output output;
  auto makeInstance = [&] {
    ORBEL_cpu *cpu = ORBEL_new();
    ORBEL_setuserdata(cpu, &output);
    ORBEL_addioporthandler(cpu, 0, Record);
    EXPECT_EQ(ORBEL_setengine(cpu, "jit"), 1);
    return cpu;
  };
  ORBEL_cpu *cpu = makeInstance();
  ASSERT_NE(cpu, nullptr);
  orbelfaults::CountProtects();
  const bool ended = LoadAndRun(cpu, image);
  const uint64_t count = orbelfaults::StopProtects();
  ASSERT_TRUE(ended);
  ExpectCompleteRun(cpu, output, program.sum);
  ORBEL_free(cpu);
  if (program.sum == kHotLoopSum) {
    ASSERT_GT(count, 0u) << "the JIT protected no code: nothing to fail";
  }

  for (uint64_t k = 1; k <= count; ++k) {
    SCOPED_TRACE("mprotect " + std::to_string(k) + " of " + std::to_string(count));
    output = Output{};
    cpu = makeInstance();
    ASSERT_NE(cpu, nullptr);
    orbelfaults::FailProtect(k);
    const bool faultedEnded = LoadAndRun(cpu, image);
    orbelfaults::StopProtects();
    ASSERT_TRUE(faultedEnded);
    ExpectCompleteRun(cpu, output, program.sum);
    EXPECT_EQ(orbeltest::WritableExecutableMappings(), "");
    output = Output{};
    ORBEL_reset(cpu);
    ASSERT_TRUE(LoadAndRun(cpu, image));
    ExpectCompleteRun(cpu, output, program.sum);
    ORBEL_free(cpu);
    if (HasFailure()) return;
  }
  }
}

}  // namespace
