// A debugger's view of an optimized program agrees with the plain one. For
// every test program, the plain and the optimized build are each stopped
// (with the runtime's breakpoints) at the first instruction of every source
// line both keep, and at the same line and hit count, every variable both
// builds keep in a register (by the compiler's variable map as compiled),
// and that the optimized build does not show as optimized out there (its
// value gaps), holds the same value (read with the runtime's register
// inspection).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "console_ports.h"
#include "memory_file.h"
#include "orbel/orbelc_ext.h"
#include "orbel/orbelrt_ext.h"
#include "program_corpus.h"

namespace {

// Stops recorded per line; a loop's later rounds add nothing new.
constexpr int kHitsPerLine = 40;
constexpr int kStopsPerRun = 4000;
constexpr int32_t kWaitMilliseconds = 20000;

struct Build {
  std::vector<uint8_t> image;
  std::map<uint32_t, int> lineOfAddress;     // first instruction of each line -> the line
  std::map<int, uint32_t> firstAddress;      // line -> its lowest address
  std::map<std::string, uint32_t> registers; // the program's own variables the image keeps
  // Per register, the pc ranges where it lags its variable.
  std::multimap<uint32_t, std::pair<uint32_t, uint32_t>> gaps;

  bool Holds(uint32_t registerNumber, uint32_t pc) const {
    const auto [first, last] = gaps.equal_range(registerNumber);
    for (auto gap = first; gap != last; ++gap)
      if (pc >= gap->second.first && pc < gap->second.second) return false;
    return true;
  }
};

Build Compile(BCCompilerContext *context, const std::string &source, bool optimize) {
  Build build;
  if (!BCCompilerCtx_LoadSource(context, source.c_str())) return build;
  if (optimize) BCCompilerCtx_OptimizeCommands(context, 1);
  const uint32_t *pairs = nullptr;
  const int32_t count = BCCompilerCtx_GetLineMap(context, &pairs);
  for (int32_t k = 0; k < count; ++k) {
    const int line = int(pairs[2 * k + 1]);
    auto [entry, added] = build.firstAddress.try_emplace(line, pairs[2 * k]);
    if (!added && pairs[2 * k] < entry->second) entry->second = pairs[2 * k];
  }
  for (const auto &[line, address] : build.firstAddress) build.lineOfAddress[address] = line;
  const BCCompilerVariableInfo *variables = nullptr;
  const int32_t variableCount = BCCompilerCtx_GetVariableInfo(context, &variables);
  for (int32_t k = 0; k < variableCount; ++k)
    if (variables[k].flags == 0) build.registers[variables[k].name] = uint32_t(variables[k].registerNumber);
  const BCCompilerValueGap *gaps = nullptr;
  const int32_t gapCount = BCCompilerCtx_GetValueGaps(context, &gaps);
  for (int32_t k = 0; k < gapCount; ++k)
    build.gaps.emplace(uint32_t(gaps[k].registerNumber), std::make_pair(gaps[k].begin, gaps[k].end));
  int32_t size = 0;
  const uint8_t *image = BCCompilerCtx_CompileRawToMem(context, &size);
  if (image) build.image.assign(image, image + size);
  return build;
}

using StopKey = std::pair<int, int>;  // source line, its hit count
using Values = std::map<std::string, uint32_t>;

// Runs the build on the console ports with `input`, breaking at the first
// instruction of each of `lines`, and records the variables at each stop.
std::map<StopKey, Values> RecordStops(const Build &build, const std::vector<int> &lines, const std::string &input) {
  std::map<StopKey, Values> stops;
  orbeltest::MemoryFile in(input), out("");
  ORBEL_cpu *cpu = ORBEL_new();
  if (!cpu) return stops;
  {
    orbeltool::Console console(in.fd(), out.fd());
    orbeltool::BindConsole(cpu, &console);
    orbeltool::AddConsolePorts(cpu);
    ORBEL_setcode(cpu, build.image.data(), int32_t(build.image.size()));
    for (const int line : lines) EXPECT_EQ(ORBEL_setbreakpoint(cpu, build.firstAddress.at(line)), 1) << line;
    std::map<int, int> hits;
    for (int stop = 0; stop < kStopsPerRun; ++stop) {
      if (ORBEL_start(cpu) != 1 || ORBEL_wait(cpu, kWaitMilliseconds) != 1) break;
      ORBEL_runinfo info{};
      ORBEL_getruninfo(cpu, &info);
      if (info.reason != ORBEL_END_BREAKPOINT) break;
      const int line = build.lineOfAddress.at(info.pc);
      const int hit = ++hits[line];
      if (hit > kHitsPerLine) continue;
      Values &values = stops[{line, hit}];
      for (const auto &[name, registerNumber] : build.registers) {
        if (!build.Holds(registerNumber, info.pc)) continue;  // shown as optimized out
        uint32_t value = 0;
        EXPECT_EQ(ORBEL_getregisters(cpu, registerNumber, 1, &value), 1) << name;
        values[name] = value;
      }
    }
    if (ORBEL_isrunning(cpu)) ORBEL_pause(cpu);
    ORBEL_free(cpu);
  }
  return stops;
}

class OptimizedValues : public ::testing::TestWithParam<std::string> {};

TEST_P(OptimizedValues, VariablesBothBuildsKeepAgreeAtEveryStop) {
  const std::string source = orbeltest::ReadFile(GetParam());
  const orbeltest::Expectations expectations = orbeltest::ReadExpectations(source);
  BCCompilerContext *context = BCCompiler_NewContext();
  ASSERT_NE(context, nullptr);
  const Build plain = Compile(context, source, false);
  const Build optimized = Compile(context, source, true);
  BCCompiler_FreeContext(context);
  ASSERT_FALSE(plain.image.empty());
  ASSERT_FALSE(optimized.image.empty());

  std::vector<int> lines;
  for (const auto &entry : optimized.firstAddress)
    if (plain.firstAddress.count(entry.first)) lines.push_back(entry.first);
  const std::map<StopKey, Values> plainStops = RecordStops(plain, lines, expectations.input);
  const std::map<StopKey, Values> optimizedStops = RecordStops(optimized, lines, expectations.input);

  int compared = 0;
  for (const auto &[key, values] : optimizedStops) {
    const auto other = plainStops.find(key);
    if (other == plainStops.end()) continue;
    for (const auto &[name, value] : values) {
      const auto plainValue = other->second.find(name);
      if (plainValue == other->second.end()) continue;
      EXPECT_EQ(value, plainValue->second) << name << " at line " << key.first << ", hit " << key.second;
      ++compared;
    }
  }
  // Every test program stops in both builds with variables to compare.
  EXPECT_GT(compared, 0);
  RecordProperty("compared", compared);
}

INSTANTIATE_TEST_SUITE_P(Programs, OptimizedValues, ::testing::ValuesIn(orbeltest::TestPrograms()),
                         orbeltest::ProgramParamName());

}  // namespace
