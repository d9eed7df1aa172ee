// The JIT's code arena: address space reserved a chunk at a time, offsets
// that find every translation again wherever its chunk lies, the capacity
// kept, and a program whose translations fill several chunks running as on
// the reference engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "code_arena.h"
#include "engine.h"
#include "jit_engine.h"
#include "jit_state.h"
#include "lifecycle.h"
#include "program_build.h"
#include "writable_executable.h"

namespace orbelrt::enginetest {
namespace {

constexpr size_t kChunk = CodeArena::kChunkBytes;
std::vector<uint32_t> *recording = nullptr;  // where port 7's values go

// Places and appends `size` bytes of `fill`; the offset it went to, or
// SIZE_MAX when it was refused.
size_t Add(CodeArena &arena, size_t size, uint8_t fill) {
  const std::vector<uint8_t> bytes(size, fill);
  uint8_t *at = arena.Place(size);
  if (at == nullptr) return SIZE_MAX;
  const size_t offset = arena.TailOffset();
  EXPECT_EQ(arena.At(offset), at);
  EXPECT_TRUE(arena.Append(bytes.data(), size));
  return offset;
}

TEST(CodeArena, ReservesChunksOnlyAsTranslationsNeedThem) {
  CodeArena arena;
  arena.Limit(64 * kChunk);
  EXPECT_EQ(arena.ChunkTable()[0], nullptr) << "nothing is reserved before the first translation";
  const size_t first = Add(arena, 1000, 0x11);
  EXPECT_EQ(first, 0u);
  EXPECT_NE(arena.ChunkTable()[0], nullptr);
  EXPECT_EQ(arena.ChunkTable()[1], nullptr);
  // One that does not fit the rest of the chunk starts the next one.
  const size_t second = Add(arena, kChunk - 500, 0x22);
  EXPECT_EQ(second, kChunk);
  EXPECT_NE(arena.ChunkTable()[1], nullptr);
  // One larger than a chunk gets whole chunks side by side.
  const size_t third = Add(arena, 2 * kChunk + 10, 0x33);
  EXPECT_EQ(third, 2 * kChunk);
  EXPECT_EQ(arena.At(third + kChunk + 7), arena.At(third) + kChunk + 7);
  EXPECT_EQ(arena.Used(), 1000 + (kChunk - 500) + (2 * kChunk + 10));
  // Every byte reads back where its offset says, on pages that are not
  // writable.
  EXPECT_EQ(arena.At(first)[999], 0x11);
  EXPECT_EQ(arena.At(second)[kChunk - 501], 0x22);
  EXPECT_EQ(arena.At(third)[2 * kChunk + 9], 0x33);
  EXPECT_EQ(orbeltest::WritableExecutableMappings(), "");
}

TEST(CodeArena, KeepsItsCapacity) {
  const struct {
    const char *name;
    size_t capacity;
    std::vector<size_t> sizes;  // placed in turn
    size_t accepted;            // how many of them fit
  } kCases[] = {
      {"one page", 4096, {4000, 96, 1}, 2},
      {"less than a chunk", 24u << 10, {20000, 4576, 1}, 2},
      {"no room for a second chunk", kChunk + kChunk / 2, {kChunk - 10, kChunk / 2, kChunk / 2 + 1}, 2},
      {"larger than the capacity", 2 * kChunk, {2 * kChunk + 1, 10}, 0},
      {"a capacity of nothing", 0, {1}, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    CodeArena arena;
    arena.Limit(c.capacity);
    size_t accepted = 0;
    for (size_t size : c.sizes) {
      if (Add(arena, size, 0x90) == SIZE_MAX) break;
      ++accepted;
    }
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_LE(arena.Used(), c.capacity);
  }
}

// A program whose translations take more than a chunk runs on the JIT as it
// does on the reference engine, every place translated on its first visit.
TEST(CodeArena, TranslationsAcrossSeveralChunksRunAsTheReference) {
  int count = 0;
  const Engine *engines = Engines(&count);
  int jit = -1, reference = -1;
  for (int i = 0; i < count; ++i) {
    if (std::string(engines[i].name) == "jit" && engines[i].available()) jit = i;
    if (std::string(engines[i].name) == "reference") reference = i;
  }
  if (jit < 0) GTEST_SKIP() << "no JIT here";
  std::string source = "var {[i], [s], [t]}\nsiop 7\nagain:\n";
  for (int k = 0; k < 100000; ++k) source += k % 3 == 0 ? "add u[s] u[s] u[i]\n" : k % 3 == 1 ? "xor u[t] u[t] u[s]\n" : "inc u[t]\n";
  source += "inc u[i]\ncmp 3\njl u[i] l[again]\nout u[s]\nout u[t]\nexit 0\n";
  const auto compiled = orbeltest::Compile(source, false);
  ASSERT_TRUE(compiled.ok) << compiled.error;

  std::vector<uint32_t> outputs[2];
  const JitLimits saved = Limits();
  Limits().hotVisits = 1;
  for (int pass = 0; pass < 2; ++pass) {
    VirtualCpu *cpu = CreateCpu();
    ASSERT_NE(cpu, nullptr);
    cpu->engine = static_cast<uint8_t>(pass == 0 ? reference : jit);
    LoadImage(*cpu, compiled.image.data(), compiled.image.size());
    recording = &outputs[pass];
    SetPortHandler(*cpu, 7, [](ORBEL_cpu *, int32_t, int32_t, uint32_t *r1, uint32_t *, uint32_t *) {
      recording->push_back(*r1);
    });
    ASSERT_TRUE(StartRun(*cpu));
    while (cpu->running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (pass == 1) {
      ASSERT_NE(JitStateOf(*cpu), nullptr);
      EXPECT_GT(JitStateOf(*cpu)->arena.Used(), kChunk) << "the translations fill more than one chunk";
      EXPECT_FALSE(JitStateOf(*cpu)->exhausted);
    }
    EXPECT_EQ(cpu->lastEnd.reason, ORBEL_END_EXIT);
    DestroyCpu(cpu);
  }
  Limits() = saved;
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[0].size(), 2u);
}

}  // namespace
}  // namespace orbelrt::enginetest
