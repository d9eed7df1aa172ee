/*
 * Asks the runtime for the regions its JIT translated and writes them as text lines of start, size
 * and name. WritePerfMap gathers the regions first, and FormatPerfMap then builds the text from
 * that copy and the debug info, without the instance. The instance must still exist when the
 * regions are read, so RunProgram calls this before it frees the instance.
 */
#include "perf_map.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "file_io.h"

namespace orbeltool {
namespace {

std::vector<RegionCode> ReadRegions(ORBEL_cpu *cpu) {
  const int32_t count = ORBEL_getjitregions(cpu, nullptr, 0);
  if (count <= 0) return {};
  std::vector<ORBEL_jitregion> list(static_cast<size_t>(count));
  // The first call gives the count, this one fills the list. The result is clamped, so a smaller
  // second count shortens the list, a negative one empties it and a larger one cannot add unfilled
  // entries.
  list.resize(size_t(std::max(0, std::min(count, ORBEL_getjitregions(cpu, list.data(), count)))));
  std::vector<RegionCode> regions;
  for (size_t k = 0; k < list.size(); ++k) {
    RegionCode code{list[k], {}, 0};
    const int32_t blocks = ORBEL_getjitblocks(cpu, int32_t(k), nullptr, 0, nullptr);
    if (blocks > 0) {
      code.blocks.resize(size_t(blocks));
      ORBEL_getjitblocks(cpu, int32_t(k), code.blocks.data(), blocks, &code.bodyEnd);
    }
    regions.push_back(std::move(code));
  }
  return regions;
}

// The label (a procedure's or a plain one) that is the last at or before
// `pc`, as native profilers name code by the nearest symbol before it;
// "(top level)" before the first. Anonymous labels do not name code.
std::string LabelAround(const DebugInfo &info, uint32_t pc) {
  std::string name = "(top level)";
  for (const LabelName &label : info.labels) {  // ascending address
    if (label.address > pc) break;
    // With labels main at 0, @@ at 8 and loop at 12, a pc of 10 gives "main".
    if (!label.name.empty() && label.name[0] != '@') name = label.name;
  }
  return name;
}

}  // namespace

std::string FormatPerfMap(const std::vector<RegionCode> &regions, const DebugInfo &info,
                          const std::string &programName) {
  const std::string file = info.sourcePath.empty() ? programName : info.sourcePath;
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  const std::string base = file.substr(file.find_last_of('/') + 1);
  std::string text;
  auto line = [&](uint64_t start, uint64_t size, const std::string &name) {
    if (size == 0) return;
    char head[64];
    std::snprintf(head, sizeof head, "%" PRIx64 " %" PRIx64 " ", start, size);
    text += head + name + "\n";
  };
  auto nameOf = [&](uint32_t pc) {
    std::string place = base;
    if (const int number = info.LineOf(pc); number > 0) place += ":" + std::to_string(number);
    return "orbel " + LabelAround(info, pc) + " (" + place + ")";
  };
  for (const RegionCode &code : regions) {
    // A region of size 100 with body end 80 and differently named blocks at 16 and 40 gives four
    // entries: 0 to 16 and 80 to 100 under the region's name, 16 to 40 and 40 to 80 under the
    // blocks'.
    const uint64_t start = code.region.codeAddress;
    // Limited to the region's size, so that the subtraction for the last entry cannot wrap.
    uint64_t bodyEnd = std::min<uint64_t>(code.bodyEnd, code.region.codeSize);
    // The rest of the region: the entry before the first block, the exits
    // after the last.
    char range[64];
    std::snprintf(range, sizeof range, "orbel region [0x%x,0x%x)", code.region.firstPc, code.region.endPc);
    // With no blocks the last entry below covers the whole region.
    if (code.blocks.empty()) bodyEnd = 0;
    line(start, code.blocks.empty() ? 0 : std::min<uint64_t>(code.blocks.front().codeOffset, bodyEnd), range);
    // Consecutive blocks with one name make one entry.
    for (size_t k = 0; k < code.blocks.size();) {
      const std::string name = nameOf(code.blocks[k].pc);
      size_t next = k + 1;
      while (next < code.blocks.size() && nameOf(code.blocks[next].pc) == name) ++next;
      const uint64_t from = std::min<uint64_t>(code.blocks[k].codeOffset, bodyEnd);
      const uint64_t to = next < code.blocks.size() ? std::min<uint64_t>(code.blocks[next].codeOffset, bodyEnd) : bodyEnd;
      if (to > from) line(start + from, to - from, name);
      k = next;
    }
    line(start + bodyEnd, code.region.codeSize - bodyEnd, range);
  }
  return text;
}

bool WritePerfMap(ORBEL_cpu *cpu, const DebugInfo &info, const std::string &programName,
                  const PerfMapOptions &options) {
  const std::vector<RegionCode> regions = ReadRegions(cpu);
  // Only a warning: the file is still written, empty, and the result is success.
  if (regions.empty())
    std::fprintf(stderr, "orbel: --perf-map: no code was translated (the run was not on the JIT engine)\n");
  const std::string path =
      options.path.empty() ? "/tmp/perf-" + std::to_string(static_cast<long>(getpid())) + ".map" : options.path;
  const std::string text = FormatPerfMap(regions, info, programName);
  std::string error;
  if (!WriteWholeFile(path, reinterpret_cast<const uint8_t *>(text.data()), text.size(), &error)) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace orbeltool
