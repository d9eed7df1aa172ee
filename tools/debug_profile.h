// `orbel run --profile[=FILE]`: exact instruction counts of a run, per
// source line and per procedure (exclusive, and inclusive: everything
// executed between a call to the procedure and its matching ret), written as
// a table of the hottest lines, or as call stacks in the collapsed format
// that flame-graph tools read (--profile-format=collapsed).
#pragma once

#include <orbel/orbelrt_ext.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debug_info.h"

namespace orbeltool {

struct ProfileOptions {
  bool enabled = false;
  std::string path;              // "": standard error
  std::string format = "table";  // "table" or "collapsed"
};

// Before the run: the reference engine, counting. false (with a message)
// when the runtime cannot count.
bool StartProfile(ORBEL_cpu *cpu);

// The counts of a stopped instance.
struct ProfileData {
  std::vector<uint64_t> counts;           // per byte address
  std::vector<ORBEL_profilepath> paths;   // call paths, parents first
};
ProfileData ReadProfile(ORBEL_cpu *cpu);

// The report's text. `programName` names the top level in call stacks.
std::string FormatProfileTable(const ProfileData &data, const DebugInfo &info, const std::string &sourceText,
                               const std::string &programName);
std::string FormatCollapsedStacks(const ProfileData &data, const DebugInfo &info, const std::string &programName);

// After the run: writes the report where the options say, and stops
// counting. `repeatedRet`: the address of a ret on an empty call stack that
// stopped the run, which then went on: the stop counted it once more than it
// ran. Returns false (message printed) when the file cannot be written.
bool WriteProfile(ORBEL_cpu *cpu, const DebugInfo &info, const std::string &programName,
                  const ProfileOptions &options, std::optional<uint32_t> repeatedRet);

}  // namespace orbeltool
