// The JIT's record of its translated regions (ORBEL_getjitregions, and the
// tool's perf map made from it): every region of machine code in the arena
// has exactly one record, the records tile the arena's used bytes in order,
// and each names the stream range it was translated from.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "engine.h"
#include "jit_engine.h"
#include "jit_state.h"
#include "lifecycle.h"
#include "process.h"
#include "program_build.h"

namespace orbelrt::enginetest {
namespace {

// A loop at the top level calling two procedures, one of them recursive:
// several regions once everything is hot.
constexpr char kProgram[] =
    "jmp l[main]\n"
    "proc twice {[p]}\n"
    "push {u[p] + u[p]}\n"
    "ret 0\n"
    "proc down {[n]}\n"
    "cmp 0\n"
    "je u[n] l[bottom]\n"
    "push {down(u[n] - 1) + 1}\n"
    "ret 0\n"
    "bottom:\n"
    "push 0\n"
    "ret 0\n"
    "main:\n"
    "var {[i], [s]}\n"
    "siop 0\n"
    "again:\n"
    "{u[s] = u[s] + twice(u[i]) + down(5)}\n"
    "inc u[i]\n"
    "cmp 300\n"
    "jl u[i] l[again]\n"
    "out u[s]\n";

// Gives the JIT's index in the engine table, the number a VirtualCpu's engine field holds, or -1
// when the table has no such engine or it is not available here. Callers must test for -1 before
// they narrow it to uint8_t, where it would turn into 255.
int JitIndex() {
  int count = 0;
  const Engine *engines = Engines(&count);
  for (int i = 0; i < count; ++i)
    if (std::string(engines[i].name) == "jit" && engines[i].available()) return i;
  return -1;
}

// Runs the program to its stop first and only then reads the region records, so the arena and the
// records no longer change while they are compared.
TEST(JitRegions, RecordsTileTheArenaAndNameTheirStreamRanges) {
  const int jit = JitIndex();
  if (jit < 0) GTEST_SKIP() << "no JIT here";
  const auto compiled = orbeltest::Compile(kProgram, false);
  ASSERT_TRUE(compiled.ok) << compiled.error;
  VirtualCpu *cpu = CreateCpu();
  ASSERT_NE(cpu, nullptr);
  cpu->engine = static_cast<uint8_t>(jit);
  LoadImage(*cpu, compiled.image.data(), compiled.image.size());
  ASSERT_TRUE(StartRun(*cpu));
  WaitForStop(*cpu, -1);

  const JitState *state = JitStateOf(*cpu);
  ASSERT_NE(state, nullptr);
  // With no buffer and a capacity of 0 the call only reports how many records there are, which
  // sizes the buffer for the second call.
  const int32_t count = CopyJitRegions(*cpu, nullptr, 0);
  ASSERT_GE(count, 1) << "the loop and the procedures are translated";
  // One element more than the capacity passed below, preset to ones: if the copy ran past its
  // capacity, the last element's firstPc would no longer be 1.
  std::vector<ORBEL_jitregion> regions(static_cast<size_t>(count) + 1, ORBEL_jitregion{1, 1, 1, 1});
  ASSERT_EQ(CopyJitRegions(*cpu, regions.data(), count), count);
  EXPECT_EQ(regions[size_t(count)].firstPc, 1u) << "nothing is written past the capacity";
  // Drops the guard element, so that the loop below sees real records only.
  regions.resize(size_t(count));

  // A program this small has all its code in the arena's first chunk.
  ASSERT_LT(state->arena.Used(), CodeArena::kChunkBytes);
  const uintptr_t arenaBase = reinterpret_cast<uintptr_t>(state->arena.At(0));
  // Where the next region has to start. Beginning at the arena's base and ending at base plus
  // Used(), it rules out a gap or an overlap at the front, between records and at the end.
  uintptr_t next = arenaBase;
  std::set<uint32_t> starts;
  for (const ORBEL_jitregion &region : regions) {
    EXPECT_EQ(region.codeAddress, next) << "regions follow each other in the arena";
    EXPECT_GT(region.codeSize, 0u);
    next = region.codeAddress + region.codeSize;
    EXPECT_LT(region.firstPc, region.endPc);
    EXPECT_LE(region.endPc, cpu->code.size());
    // The entry table has one slot for every 4 bytes of stream, so a region starting at address 28
    // is looked up in slot 7.
    EXPECT_NE(state->entries[region.firstPc / 4], 0u) << "a region is entered at its first instruction";
    EXPECT_TRUE(starts.insert(region.firstPc).second) << "one region per first instruction";
    // Its blocks: in stream order and code order, inside the region and its body.
    const int32_t index = int32_t(&region - regions.data());
    uint32_t bodyEnd = 0;
    // The first call fetches the block count and the body's end, the second fills the buffer; the
    // count must be above 0 before front() is used.
    const int32_t blockCount = CopyJitBlocks(*cpu, index, nullptr, 0, &bodyEnd);
    ASSERT_GT(blockCount, 0);
    std::vector<ORBEL_jitblock> blocks(static_cast<size_t>(blockCount));
    ASSERT_EQ(CopyJitBlocks(*cpu, index, blocks.data(), blockCount, nullptr), blockCount);
    EXPECT_EQ(blocks.front().pc, region.firstPc);
    EXPECT_LE(bodyEnd, region.codeSize);
    for (size_t k = 0; k < blocks.size(); ++k) {
      EXPECT_GE(blocks[k].pc, region.firstPc);
      EXPECT_LT(blocks[k].pc, region.endPc);
      EXPECT_LE(blocks[k].codeOffset, bodyEnd);
      // Both orders are strict, so no two blocks of a region share a stream address or a code
      // offset.
      if (k > 0) {
        EXPECT_GT(blocks[k].pc, blocks[k - 1].pc);
        EXPECT_GT(blocks[k].codeOffset, blocks[k - 1].codeOffset);
      }
    }
  }
  EXPECT_EQ(CopyJitBlocks(*cpu, count, nullptr, 0, nullptr), -1) << "no region past the last";
  EXPECT_EQ(next, arenaBase + state->arena.Used()) << "every byte of translated code has its region";
  DestroyCpu(cpu);
}

TEST(JitRegions, ToolWritesTheRegionsBlocksNamedByProcedureAndLine) {
  const int jit = JitIndex();
  if (jit < 0) GTEST_SKIP() << "no JIT here";
  const std::string folder = ::testing::TempDir();
  const std::string source = folder + "/perf_map_program.orb", map = folder + "/perf_map_program.map";
  // The temporary stream closes at the end of this statement, so the source is completely written
  // before the tool starts.
  std::ofstream(source) << kProgram;
  // A map left by an earlier run must not pass for this one's output.
  std::remove(map.c_str());
  orbeltest::ChildProcess child({ORBEL_TOOL, "run", "--engine", "jit", "--perf-map=" + map, source});
  const orbeltest::ProcessResult result = child.Wait(60);
  ASSERT_EQ(result.status, 0) << result.err;
  // For i from 0 to 299 the loop adds twice(i) = 2i and down(5) = 5: 2 * 44850 + 300 * 5 = 91200.
  EXPECT_EQ(result.out, "91200\n");
  std::ifstream lines(map);
  const std::regex block(R"(([0-9a-f]+) ([0-9a-f]+) orbel (.+) \(perf_map_program\.orb:([0-9]+)\))");
  const std::regex rest(R"(([0-9a-f]+) ([0-9a-f]+) orbel region \[0x[0-9a-f]+,0x[0-9a-f]+\))");
  std::set<std::string> procedures;
  uint64_t previousEnd = 0, bytes = 0;
  int count = 0;
  for (std::string text; std::getline(lines, text); ++count) {
    std::smatch match;
    if (std::regex_match(text, match, block)) {
      procedures.insert(match[3]);
      EXPECT_GE(std::stoi(match[4]), 1) << text;
    } else {
      // This match refills the groups; both patterns keep start and size in groups 1 and 2, so the
      // code below serves either kind of line.
      ASSERT_TRUE(std::regex_match(text, match, rest)) << text;
    }
    const uint64_t start = std::stoull(match[1], nullptr, 16), size = std::stoull(match[2], nullptr, 16);
    EXPECT_GT(size, 0u) << text;
    if (count > 0) {
      EXPECT_EQ(start, previousEnd) << "entries follow each other without gaps: " << text;
    }
    previousEnd = start + size;
    bytes += size;
  }
  // A map that is missing or empty leaves the count at 0 and fails here, since the loop's own
  // checks would never have run.
  EXPECT_GT(count, 2);
  EXPECT_TRUE(procedures.count("down")) << "the recursive procedure is hot";
  EXPECT_TRUE(procedures.count("twice"));
  EXPECT_TRUE(procedures.count("main")) << "the loop is named by its label";
  EXPECT_TRUE(procedures.count("bottom")) << "a label inside a procedure names the code after it";
  EXPECT_GT(bytes, 0u);
}

}  // namespace
}  // namespace orbelrt::enginetest
