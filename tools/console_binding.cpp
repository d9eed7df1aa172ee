// The console of an instance: the tool is the host, so the instance's one
// user-data slot holds it, and a port call finds it without a lock.
#include <orbel/orbelrt_ext.h>

#include "console_ports.h"

namespace orbeltool {

void BindConsole(ORBEL_cpu *cpu, Console *console) { ORBEL_setuserdata(cpu, console); }

void ConsolePortHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                        uint32_t *r3) {
  if (auto *console = static_cast<Console *>(ORBEL_getuserdata(cpu))) ConsolePortCall(*console, port, direction, r1, r2, r3);
}

void AddConsolePorts(ORBEL_cpu *cpu) {
  for (const ConsolePort &entry : kConsolePorts) ORBEL_addioporthandler(cpu, entry.port, ConsolePortHandler);
}

}  // namespace orbeltool
