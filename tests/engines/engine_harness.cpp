/*
 * Runs an image on a chosen engine and gathers what two runs must agree on. RunOn builds a fresh
 * Rig each time, so registers, stacks and the port log start anew. During the run the port handler
 * finds the Rig's log through the cpu's user data and appends to it. State then joins that log and
 * the console's output file to what Capture reads from the cpu, and ExpectSameState compares two
 * such snapshots.
 */
#include "engine_harness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "console.h"
#include "console_ports.h"
#include "memory_file.h"
#include "engine.h"
#include "lifecycle.h"

namespace orbelrt::enginetest {

struct Rig::Impl {
  explicit Impl(const std::string &input) : in(input), out("") {}
  orbeltest::MemoryFile in, out;
  PortLog log;
};

void LoggingPortHandler(ORBEL_cpu *handle, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2,
                        uint32_t *r3) {
  auto *log = static_cast<PortLog *>(CpuOf(handle)->userData.load());
  // One record is four entries: port 3 with direction 1 gives 0x301, then the three cells. A null
  // cell is logged as 64 one bits, which no 32-bit cell value can equal.
  auto record = [&] {
    log->traffic.push_back((uint64_t(port) << 8) | uint64_t(direction));
    for (uint32_t *cell : {r1, r2, r3}) log->traffic.push_back(cell ? *cell : ~uint64_t{0});
  };
  record();
  // Counted before use, so the first call multiplies by 1 and not 0. Console calls count too. The
  // product wraps at 32 bits: call 2 gives 1013904226.
  ++log->calls;
  bool console = false;
  for (const orbeltool::ConsolePort &entry : orbeltool::kConsolePorts)
    if (entry.port == port && log->console != nullptr) console = true;
  if (console) {
    orbeltool::ConsolePortHandler(handle, port, direction, r1, r2, r3);
  } else if (direction == ORBEL_PORT_IN) {
    for (uint32_t *cell : {r1, r2, r3})
      if (cell) *cell = log->calls * 2654435761u;
  }
  record();
}

std::vector<EngineChoice> AvailableEngines() {
  int count = 0;
  const Engine *engines = Engines(&count);
  std::vector<EngineChoice> out;
  // The index is the place in the engine table, not in this list: if entry 1 is unavailable, the
  // list holds 0 and 2.
  for (int i = 0; i < count; ++i)
    if (engines[i].available()) out.push_back({i, engines[i].name});
  return out;
}

Rig::Rig(const std::vector<uint8_t> &image, const std::string &input) : impl_(new Impl(input)) {
  impl_->log.console = new orbeltool::Console(impl_->in.fd(), impl_->out.fd());
  orbeltool::BindConsole(HandleOf(&cpu_), impl_->log.console);
  cpu_.userData.store(&impl_->log);
  for (int port = 0; port < kPortCount; ++port) SetPortHandler(cpu_, port, LoggingPortHandler);
  LoadImage(cpu_, image.data(), image.size());
}

// The console is unbound before it is deleted, and deleted before impl_, whose files own the
// descriptors it was given.
Rig::~Rig() {
  orbeltool::BindConsole(HandleOf(&cpu_), nullptr);
  delete impl_->log.console;
  delete impl_;
}

bool Rig::Use(int engine) { return SelectEngine(cpu_, engine); }

// Nothing here resets pc, registers or the log. Since 0 means no limit, a caller that wants the
// state before the first instruction must not call this.
void Rig::Run(uint64_t budget) {
  cpu_.budgetSet = budget != 0;
  cpu_.budget = budget;
  cpu_.lastEnd = RunEnd{};
  RunProgram(cpu_);
  cpu_.stopRequested.store(false);
}

Snapshot Rig::State() const {
  // Text still buffered in the console would be absent from the file read below.
  impl_->log.console->Flush();
  Snapshot s = Capture(cpu_);
  s.traffic = impl_->log.traffic;
  s.output = impl_->out.ReadAll();
  return s;
}

Snapshot Capture(const VirtualCpu &cpu) {
  Snapshot s;
  s.pc = cpu.pc;
  s.compareValue = cpu.compareValue;
  s.registers = cpu.registers;
  for (uint32_t i = 0; i < cpu.callStack.Count(); ++i) s.callStack.push_back(cpu.callStack.At(i));
  for (uint32_t i = 0; i < cpu.dataStack.Count(); ++i) s.dataStack.push_back(cpu.dataStack.At(i));
  // The live arrays the registers and the data stack name.
  std::vector<uint32_t> handles;
  // Values carry no type, so a plain number equal to a live handle counts as naming that array.
  // Array elements are not searched for further handles.
  for (const std::vector<uint32_t> *values : {&s.registers, &s.dataStack})
    for (uint32_t value : *values)
      if (cpu.arrays.LengthOf(value) >= 0) handles.push_back(value);
  // unique drops only neighbouring duplicates, hence the sort: 3, 1, 3 becomes 1, 3.
  std::sort(handles.begin(), handles.end());
  handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
  for (uint32_t handle : handles) {
    const int64_t length = cpu.arrays.LengthOf(handle);
    std::vector<uint32_t> elements;
    for (uint32_t i = 0; i < length; ++i) elements.push_back(cpu.arrays.Get(handle, i));
    s.arrays.emplace_back(handle, std::move(elements));
  }
  s.end = cpu.lastEnd;
  s.budgetLeft = cpu.budget;
  return s;
}

Snapshot RunOn(int engine, const std::vector<uint8_t> &image, const std::string &input, uint64_t budget) {
  Rig rig(image, input);
  EXPECT_TRUE(rig.Use(engine));
  rig.Run(budget);
  return rig.State();
}

namespace {
// Compares the common length only: {1, 2} and {1, 2, 3} give an empty text, and the sizes in the
// caller's message show the difference.
std::string FirstDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) {
      char text[96];
      std::snprintf(text, sizeof text, ", first at %zu: %08x and %08x", i, a[i], b[i]);
      return text;
    }
  return "";
}
}  // namespace

bool EndedByItself(const RunEnd &end) {
  return end.reason == ORBEL_END_PROGRAM || end.reason == ORBEL_END_EXIT ||
         end.reason == ORBEL_END_CALL_STACK_FULL || end.reason == ORBEL_END_DATA_STACK_FULL;
}

// Uses EXPECT throughout, so one failure reports every field that differs.
void ExpectSameState(const Snapshot &want, const Snapshot &got, const std::string &what) {
  EXPECT_EQ(want.end.reason, got.end.reason) << what;
  EXPECT_EQ(want.end.pc, got.end.pc) << what;
  EXPECT_EQ(want.end.exitValue, got.end.exitValue) << what;
  EXPECT_EQ(want.end.executed, got.end.executed) << what;
  EXPECT_EQ(want.budgetLeft, got.budgetLeft) << what;
  EXPECT_EQ(want.pc, got.pc) << what;
  EXPECT_EQ(want.compareValue, got.compareValue) << what;
  EXPECT_TRUE(want.registers == got.registers) << what << ": registers differ";
  EXPECT_TRUE(want.callStack == got.callStack) << what << ": call stacks differ (" << want.callStack.size()
                                               << " and " << got.callStack.size() << " values)";
  EXPECT_TRUE(want.dataStack == got.dataStack) << what << ": data stacks differ (" << want.dataStack.size()
                                               << " and " << got.dataStack.size() << " values)" << FirstDifference(want.dataStack, got.dataStack);
  EXPECT_TRUE(want.arrays == got.arrays) << what << ": arrays differ";
  // Each handler call logs two records of four entries, before and after, so 24 entries are 3
  // calls.
  EXPECT_TRUE(want.traffic == got.traffic) << what << ": port traffic differs (" << want.traffic.size() / 8
                                           << " and " << got.traffic.size() / 8 << " calls)";
  EXPECT_EQ(want.output, got.output) << what;
}

}  // namespace orbelrt::enginetest
