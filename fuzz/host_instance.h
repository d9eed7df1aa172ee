// What the targets that drive instances through the exports share: port
// handlers whose traffic two instances can compare, the whole machine
// state of a stopped instance (read from the internals), and the report
// of a difference.
#pragma once

#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

#include <cstdint>
#include <string>

#include "image_bytes.h"
#include "machine_state.h"

namespace orbelfuzz {

// Every port call of a run: `in` gives values that depend only on the
// number of calls before, so that two instances running the same program
// see the same; every call and its cells go into the hash. A handler of a
// port in trapPorts calls ORBEL_trap with the call count as the code.
struct PortLog {
  uint64_t hash = 0;
  uint32_t calls = 0;
  uint8_t trapPort = 0xFF;  // none: 255 is no port
  bool operator==(const PortLog &other) const { return hash == other.hash && calls == other.calls; }
};

// Installs the logging handler on every port and `log` as the user data.
void LogPorts(ORBEL_cpu *cpu, PortLog *log);

// The state of a stopped instance made by ORBEL_new.
orbelrt::enginetest::MachineState StateOf(ORBEL_cpu *cpu);

// Prints "target: what" and the differences, then aborts.
[[noreturn]] void Fail(const char *target, const std::string &what, const std::string &differences = "");

}  // namespace orbelfuzz
