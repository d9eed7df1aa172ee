/*
 * Counts the instructions of a run and reports them as a table or as collapsed call stacks.
 * StartProfile has to come before the run and WriteProfile after it; the latter copies the counts
 * with ReadProfile, takes off a doubly counted ret, switches counting off, and formats and writes
 * the text. Both formats rely on the order of the call paths: path 0 is the top level, and a
 * parent comes before its children.
 */
#include "debug_profile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "file_io.h"
#include "source_text.h"

namespace orbeltool {

namespace {

// Lines the table shows at most.
constexpr size_t kHottestLines = 20;

// One part in 8 gives " 12.5%". A run that executed nothing has a total of 0 and shows 0.0%
// instead of dividing by it.
std::string Share(uint64_t part, uint64_t total) {
  char text[16];
  std::snprintf(text, sizeof text, "%5.1f%%", total == 0 ? 0.0 : 100.0 * double(part) / double(total));
  return text;
}

std::string RightAligned(const std::string &text, size_t width) {
  // Text that is too long is returned whole; without the test the unsigned subtraction would wrap
  // to a huge count of blanks.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string LeftAligned(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// Prefers a procedure at the entry, then another label there, and last a made-up name from the
// address, such as "l_48".
std::string ProcedureName(const DebugInfo &info, uint32_t entry) {
  if (const LabelName *procedure = info.ProcedureAt(entry)) return procedure->name;
  for (const LabelName &label : info.labels)
    if (label.address == entry) return label.name;
  return "l_" + std::to_string(entry);
}

// The name of each path's procedure ("" for the top level).
std::vector<std::string> PathNames(const ProfileData &data, const DebugInfo &info) {
  std::vector<std::string> names(data.paths.size());
  // Starts at 1 so that path 0 keeps the empty name, which the table prints as "(top level)".
  for (size_t k = 1; k < data.paths.size(); ++k) names[k] = ProcedureName(info, data.paths[k].entry);
  return names;
}

}  // namespace

bool StartProfile(ORBEL_cpu *cpu) {
  if (ORBEL_setengine(cpu, "reference") == 1 && ORBEL_setprofiling(cpu, 1) == 1) return true;
  std::fprintf(stderr, "orbel: the runtime cannot count this run's instructions (--profile)\n");
  return false;
}

ProfileData ReadProfile(ORBEL_cpu *cpu) {
  ProfileData data;
  // The first call, with no buffer, only asks for the size; the second fills the buffer. A size of
  // zero or less leaves the list empty. The paths are read the same way.
  const int64_t length = ORBEL_getprofilecounts(cpu, nullptr, 0);
  if (length > 0) {
    data.counts.resize(static_cast<size_t>(length));
    ORBEL_getprofilecounts(cpu, data.counts.data(), static_cast<uint32_t>(length));
  }
  const int64_t paths = ORBEL_getprofilepaths(cpu, nullptr, 0);
  if (paths > 0) {
    data.paths.resize(static_cast<size_t>(paths));
    ORBEL_getprofilepaths(cpu, data.paths.data(), static_cast<uint32_t>(paths));
  }
  return data;
}

std::string FormatProfileTable(const ProfileData &data, const DebugInfo &info, const std::string &sourceText,
                               const std::string &programName) {
  uint64_t total = 0;
  for (uint64_t count : data.counts) total += count;
  std::string text = "profile of " + programName + ": " + std::to_string(total) + " instructions executed\n";
  // Per line (per address without a line map).
  std::map<int64_t, uint64_t> byLine;
  const bool lines = info.HasLines();
  // With a line map the key is the line, 0 if unknown. Without one it is -address - 1, so address
  // 0 becomes -1 and 48 becomes -49; negative keys thus never meet a line number, and the printing
  // loop below turns them back.
  for (size_t address = 0; address < data.counts.size(); ++address)
    if (data.counts[address] > 0)
      byLine[lines ? info.LineOf(static_cast<uint32_t>(address)) : -int64_t(address) - 1] += data.counts[address];
  std::vector<std::pair<int64_t, uint64_t>> hottest(byLine.begin(), byLine.end());
  // Equal counts keep the map's key order: lower lines first or, without a line map, higher
  // addresses first.
  std::stable_sort(hottest.begin(), hottest.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  if (hottest.size() > kHottestLines) hottest.resize(kHottestLines);
  text += lines ? "hottest lines:\n     line  instructions   share  source\n"
                : "hottest instructions:\n  address  instructions   share\n";
  for (const auto &[key, count] : hottest) {
    std::string where = key >= 0 ? std::to_string(key) : std::to_string(-key - 1);
    text += RightAligned(where, 9) + RightAligned(std::to_string(count), 14) + "  " + Share(count, total);
    if (key > 0)
      if (std::optional<std::string> source = SourceLine(sourceText, static_cast<int>(key))) {
        size_t begin = source->find_first_not_of(" \t");
        text += "  " + (begin == std::string::npos ? std::string() : source->substr(begin));
      }
    text += "\n";
  }
  // Per procedure: exclusive is the paths that end in it; inclusive the
  // paths that contain it, each path once however often it recurses.
  const std::vector<std::string> names = PathNames(data, info);
  // Keyed by name, so the paths that reach one procedure through different callers add up in one
  // row.
  std::map<std::string, std::pair<uint64_t, uint64_t>> procedures;  // name -> (exclusive, inclusive)
  for (size_t k = 0; k < data.paths.size(); ++k) {
    const uint64_t executed = data.paths[k].executed;
    procedures[names[k]].first += executed;
    std::set<std::string> seen;
    // Walks from the path up to the top level. If a path top, A, B, A executed 10 instructions, A
    // gets 10 exclusive, and A, B and the top level get 10 inclusive each; the set stops A from
    // being given 20.
    for (size_t at = k;; at = data.paths[at].parent) {
      if (seen.insert(names[at]).second) procedures[names[at]].second += executed;
      if (at == 0) break;
    }
  }
  std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> rows(procedures.begin(), procedures.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto &a, const auto &b) { return a.second.second > b.second.second; });
  // The least width is the length of "(top level)", which is longer than the column's title.
  size_t width = 11;
  for (const auto &row : rows) width = std::max(width, row.first.size());
  text += "procedures:\n  " + LeftAligned("procedure", width) + "     exclusive   share     inclusive   share\n";
  for (const auto &[name, counts] : rows)
    text += "  " + LeftAligned(name.empty() ? "(top level)" : name, width) +
            RightAligned(std::to_string(counts.first), 14) + "  " + Share(counts.first, total) +
            RightAligned(std::to_string(counts.second), 14) + "  " + Share(counts.second, total) + "\n";
  return text;
}

std::string FormatCollapsedStacks(const ProfileData &data, const DebugInfo &info, const std::string &programName) {
  // One line per call path that executed anything: the frames from the top
  // level down, separated by ';', a blank, the instructions.
  const std::vector<std::string> names = PathNames(data, info);
  std::vector<std::string> stacks(data.paths.size());
  std::string text;
  for (size_t k = 0; k < data.paths.size(); ++k) {
    // The parent's string is already built because parents come first. It is built even for a path
    // that executed nothing, as its children extend it. A finished line looks like "prog;main;sub
    // 12".
    stacks[k] = k == 0 ? programName : stacks[data.paths[k].parent] + ";" + names[k];
    if (data.paths[k].executed > 0) text += stacks[k] + " " + std::to_string(data.paths[k].executed) + "\n";
  }
  return text;
}

bool WriteProfile(ORBEL_cpu *cpu, const DebugInfo &info, const std::string &programName,
                  const ProfileOptions &options, std::optional<uint32_t> repeatedRet) {
  ProfileData data = ReadProfile(cpu);
  // The call stack was empty: the stop is counted on the top level's path.
  if (repeatedRet && *repeatedRet < data.counts.size() && data.counts[*repeatedRet] > 0 && !data.paths.empty() &&
      data.paths[0].executed > 0) {
    // Both counters drop together, so the table's total still agrees with the sum over the paths.
    // The tests above keep these unsigned counts from wrapping below zero.
    --data.counts[*repeatedRet];
    --data.paths[0].executed;
  }
  ORBEL_setprofiling(cpu, 0);
  std::string sourceText;
  // An unknown or unreadable source leaves the text empty, and the table then shows its lines
  // without their source.
  if (!info.sourcePath.empty()) {
    std::ifstream source(info.sourcePath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    sourceText = std::string(SourceTextOf(bytes));
  }
  // Without a slash the search gives npos, and adding 1 wraps it to 0, which keeps the whole name.
  std::string name = programName.substr(programName.find_last_of('/') + 1);
  for (char &c : name)
    if (c == ' ' || c == ';') c = '_';  // a frame name of the collapsed format holds neither
  // Only the collapsed format gets the shortened, cleaned name; the table shows the program name
  // as it was passed in.
  const std::string text = options.format == "collapsed" ? FormatCollapsedStacks(data, info, name)
                                                         : FormatProfileTable(data, info, sourceText, programName);
  if (options.path.empty()) {
    std::fputs(text.c_str(), stderr);
    return true;
  }
  std::string error;
  if (!WriteWholeFile(options.path, reinterpret_cast<const uint8_t *>(text.data()), text.size(), &error)) {
    std::fprintf(stderr, "orbel: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace orbeltool
