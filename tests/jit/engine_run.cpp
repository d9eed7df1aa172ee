/*
 * Runs a program image on a fresh VirtualCpu through an engine function and copies what remains
 * into a FinalState, which Difference compares with another. RunOn puts RecordingHandler on the
 * ports, where it notes each operation and forwards it to the console handler. The handler finds
 * the list to fill through a thread-local pointer set around the run loop, so the engine must call
 * it on the thread that called RunOn.
 */
#include "engine_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <sstream>

#include "console.h"
#include "console_ports.h"
#include "memory_file.h"
#include "jit_engine.h"
#include "jit_layout.h"
#include "engine.h"
#include "lifecycle.h"

namespace orbeljit {
namespace {

using orbelrt::VirtualCpu;

// Port traffic of the run in progress on this thread.
thread_local std::vector<std::string> *currentTraffic = nullptr;

// Turns one operation into one line, with "-" for a null cell: an output on port 1 with r1 = 7 and
// two null cells gives "out 1: 7 - -". The cells are read before the console handler runs, because
// an input may overwrite them.
void RecordingHandler(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  std::ostringstream line;
  line << (direction == ORBEL_PORT_IN ? "in " : "out ") << port << ":";
  for (uint32_t *cell : {r1, r2, r3}) line << ' ' << (cell ? std::to_string(*cell) : "-");
  orbeltool::ConsolePortHandler(cpu, port, direction, r1, r2, r3);
  if (direction == ORBEL_PORT_IN) {
    line << " ->";
    for (uint32_t *cell : {r1, r2, r3}) line << ' ' << (cell ? std::to_string(*cell) : "-");
  }
  if (currentTraffic) currentTraffic->push_back(line.str());
}


std::vector<uint32_t> Drain(orbelrt::IntVector &stack) {
  std::vector<uint32_t> values(stack.Count());
  // Pop gives the top first, so filling from the back leaves the bottom at index 0: after pushes
  // of 5 and 6, 6 goes to values[1], then 5 to values[0]. The stack ends up empty.
  for (size_t i = values.size(); i-- > 0;) values[i] = stack.Pop();
  return values;
}

}  // namespace

void RunJitEngine(VirtualCpu &cpu) {
  cpu.engine = static_cast<uint8_t>(orbelrt::FindEngine(orbelrt::kJitEngineName));
  orbelrt::RunProgram(cpu);
}
void RunReferenceEngine(VirtualCpu &cpu) { orbelrt::RunReference(cpu); }

FinalState RunOn(EngineRun engine, const std::vector<uint8_t> &image, const RunOptions &options) {
  FinalState state;
  auto cpu = std::make_unique<VirtualCpu>();
  orbelrt::LoadImage(*cpu, image.data(), image.size());
  orbeltest::MemoryFile in(options.input), out("");
  {
    orbeltool::Console console(in.fd(), out.fd());
    orbeltool::BindConsole(orbelrt::HandleOf(cpu.get()), &console);
    for (int port = 0; port < orbelrt::kPortCount; ++port) orbelrt::SetPortHandler(*cpu, port, RecordingHandler);
    currentTraffic = &state.traffic;
    if (options.prepare) options.prepare(*cpu);
    // Runs repeated through `again` count towards maxRuns as well. Running out of runs, or getting
    // a null engine, leaves finished false.
    for (uint32_t run = 0; run < options.maxRuns && engine != nullptr; ++run) {
      engine(*cpu);
      if (!cpu->stopRequested.load()) {
        if (options.again && options.again(*cpu)) continue;
        state.finished = true;
        break;
      }
      // Cleared before afterStop is called, so a request that arrives during the callback still
      // counts for the next run.
      cpu->stopRequested.store(false);
      engine = options.afterStop ? options.afterStop(*cpu, static_cast<int>(run)) : nullptr;
    }
    currentTraffic = nullptr;
    // The binding holds the address of a Console that dies with this block, so it is undone first.
    orbeltool::BindConsole(orbelrt::HandleOf(cpu.get()), nullptr);
  }
  state.output = out.ReadAll();
  state.pc = cpu->pc;
  state.endReason = cpu->lastEnd.reason;
  state.endPc = cpu->lastEnd.pc;
  state.executed = cpu->lastEnd.executed;
  state.budgetLeft = cpu->budget;
  state.compareValue = cpu->compareValue;
  state.selectedPort = cpu->ports.selected;
  state.registers = cpu->registers;
  state.callStack = Drain(cpu->callStack);
  state.dataStack = Drain(cpu->dataStack);
  const auto *slots = static_cast<const orbelrt::JitLayout::Slot *>(orbelrt::JitLayout::SlotData(cpu->arrays));
  for (uint32_t i = 0; i < orbelrt::JitLayout::SlotCount(cpu->arrays); ++i) {
    // A free slot still contributes its generation and length, so these must match too. A live
    // array of 9 and 8 in generation 1 becomes {1, 1, 2, 9, 8}.
    std::vector<uint32_t> slot{slots[i].live, slots[i].generation, slots[i].length};
    if (slots[i].live) slot.insert(slot.end(), slots[i].elements, slots[i].elements + slots[i].length);
    state.arrays.push_back(std::move(slot));
  }
  return state;
}

std::string Difference(const FinalState &e, const FinalState &a) {
  std::ostringstream text;
  if (e.finished != a.finished) text << "finished " << e.finished << " vs " << a.finished << "\n";
  if (e.pc != a.pc) text << "pc " << e.pc << " vs " << a.pc << "\n";
  // The int casts make the uint8_t reasons print as numbers, not as characters.
  if (e.endReason != a.endReason || e.endPc != a.endPc)
    text << "end " << int(e.endReason) << " at " << e.endPc << " vs " << int(a.endReason) << " at " << a.endPc << "\n";
  if (e.executed != a.executed) text << "executed " << e.executed << " vs " << a.executed << "\n";
  if (e.budgetLeft != a.budgetLeft) text << "budget left " << e.budgetLeft << " vs " << a.budgetLeft << "\n";
  if (e.compareValue != a.compareValue) text << "compareValue " << e.compareValue << " vs " << a.compareValue << "\n";
  if (e.selectedPort != a.selectedPort) text << "selected port " << e.selectedPort << " vs " << a.selectedPort << "\n";
  if (e.registers.size() != a.registers.size()) text << "register count differs\n";
  for (size_t i = 0; i < e.registers.size() && i < a.registers.size(); ++i)
    if (e.registers[i] != a.registers[i]) text << "r" << i << " " << e.registers[i] << " vs " << a.registers[i] << "\n";
  if (e.callStack != a.callStack) text << "call stack differs (" << e.callStack.size() << " vs " << a.callStack.size() << ")\n";
  if (e.dataStack != a.dataStack) text << "data stack differs (" << e.dataStack.size() << " vs " << a.dataStack.size() << ")\n";
  if (e.arrays != a.arrays) text << "arrays differ\n";
  if (e.traffic != a.traffic) {
    // If one list is a prefix of the other, i stops at the shorter size and the side that ran out
    // prints "(none)".
    size_t i = 0;
    while (i < e.traffic.size() && i < a.traffic.size() && e.traffic[i] == a.traffic[i]) ++i;
    text << "port traffic differs at operation " << i << ": "
         << (i < e.traffic.size() ? e.traffic[i] : "(none)") << " vs " << (i < a.traffic.size() ? a.traffic[i] : "(none)")
         << "\n";
  }
  if (e.output != a.output) text << "console output differs\n";
  return text.str();
}

}  // namespace orbeljit
