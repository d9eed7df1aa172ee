// orbel._orbel: the Python binding over the C++ interface (orbel.hpp).
//
// The GIL: every call that waits for an instance's worker (run, wait,
// pause, reset, load, step, close and the finaliser) releases it, and a
// port handler takes it only to call the Python callable, so handlers of
// several instances and the host's own threads run while a program runs.
// A handler that raises ends its run with a trap; the exception comes back
// out of run() or wait() on the caller's thread.
#include <orbel/orbel.hpp>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace {

using namespace std::chrono_literals;

// A waiting call wakes this often to let Python handle signals (Ctrl-C).
constexpr auto signalCheckInterval = 50ms;

// Set once the interpreter has begun to exit: handlers no longer call Python.
std::atomic<bool> interpreterExiting{false};

bool pythonUsable() { return !interpreterExiting.load() && !_Py_IsFinalizing(); }

// A Python object that may be released on any thread: it takes the GIL to
// drop its reference (and leaks it once the interpreter is going away).
struct SharedPyObject {
  explicit SharedPyObject(py::object value) : object(std::move(value)) {}
  SharedPyObject(const SharedPyObject &) = delete;
  SharedPyObject &operator=(const SharedPyObject &) = delete;
  ~SharedPyObject() {
    if (_Py_IsFinalizing()) {
      object.release();
      return;
    }
    py::gil_scoped_acquire gil;
    object = py::object();
  }
  py::object object;
};

// Keeps a Python thread state for a worker thread from its first handler
// call to the thread's end: making one per call would cost more than the
// call itself. Threads Python made have their own state and need none.
class WorkerThreadState {
 public:
  static void ensure() {
    thread_local std::optional<WorkerThreadState> kept;
    if (!kept && PyGILState_GetThisThreadState() == nullptr) kept.emplace();
  }
  WorkerThreadState() {
    py::gil_scoped_acquire gil;
    gil.inc_ref();
  }
  WorkerThreadState(const WorkerThreadState &) = delete;
  WorkerThreadState &operator=(const WorkerThreadState &) = delete;
  ~WorkerThreadState() {
    if (_Py_IsFinalizing()) return;  // the interpreter is going away: leave it be
    py::gil_scoped_acquire gil;
    gil.dec_ref();  // the last reference: the state goes with this scope
  }
};

// A register cell's value from Python: an int (taken modulo 2^32, so
// negative numbers give their two's complement) or a float (single precision).
std::uint32_t cellFromPython(const py::handle &value) {
  if (py::isinstance<py::float_>(value)) return orbel::cellOf(static_cast<float>(value.cast<double>()));
  if (py::isinstance<py::int_>(value)) {
    const py::int_ masked = py::reinterpret_steal<py::int_>(
        PyNumber_And(value.ptr(), py::int_(0xFFFFFFFFu).ptr()));
    if (!masked) throw py::error_already_set();
    return masked.cast<std::uint32_t>();
  }
  throw py::type_error("a register takes an int or a float, not " +
                       std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

// What a Python handler gets: valid during its call only.
class PortCall {
 public:
  explicit PortCall(orbel::PortCall &call) : call_(&call) {}
  void expire() { call_ = nullptr; }

  int port() const { return live().port(); }
  int direction() const { return static_cast<int>(live().direction()); }
  std::size_t size() const { return live().size(); }
  std::uint32_t get(std::size_t index) const { return live()[checked(index)]; }
  void set(std::size_t index, const py::handle &value) { live()[checked(index)] = cellFromPython(value); }
  std::vector<std::uint32_t> values() const {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < live().size(); ++i) out.push_back(live()[i]);
    return out;
  }
  bool trap(std::uint32_t code) const { return live().trap(code); }

  // A handler's result: None, one value for operand 1, or a sequence of values.
  void store(const py::object &result) {
    if (result.is_none()) return;
    if (py::isinstance<py::int_>(result) || py::isinstance<py::float_>(result)) {
      set(0, result);
      return;
    }
    if (py::isinstance<py::str>(result) || py::isinstance<py::bytes>(result) || !py::isinstance<py::sequence>(result))
      throw py::type_error("a port handler returns None, an int, a float or a sequence of them");
    const py::sequence values = result.cast<py::sequence>();
    if (values.size() > size())
      throw py::value_error("the handler returned " + std::to_string(values.size()) + " values for " +
                            std::to_string(size()) + " operand(s)");
    for (std::size_t i = 0; i < values.size(); ++i) set(i, values[i]);
  }

 private:
  orbel::PortCall &live() const {
    if (call_ == nullptr) throw std::runtime_error("this port call has returned; its registers are gone");
    return *call_;
  }
  std::size_t checked(std::size_t index) const {
    if (index >= live().size())
      throw py::index_error("operand " + std::to_string(index) + " of " + std::to_string(live().size()));
    return index;
  }
  orbel::PortCall *call_;
};

using RunTuple = std::tuple<int, int, std::uint32_t, std::uint32_t, std::uint64_t>;

RunTuple toTuple(const orbel::RunResult &result) {
  return {static_cast<int>(result.state), static_cast<int>(result.reason), result.pc, result.exitValue,
          result.executed};
}

// The bytes of any bytes-like object (copied in order, whatever its strides).
std::vector<std::uint8_t> bytesOf(const py::buffer &buffer) {
  const auto copy = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(buffer.ptr()));
  if (!copy) throw py::error_already_set();
  const std::string_view bytes = copy;
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

class Cpu;

// The live instances, for stopping them at interpreter exit.
std::mutex liveLock;
std::set<Cpu *> liveCpus;

class Cpu {
 public:
  Cpu(const py::buffer &image, std::optional<std::string> engine) {
    const std::vector<std::uint8_t> bytes = bytesOf(image);
    {
      py::gil_scoped_release nogil;
      if (engine) cpu_.setEngine(*engine);
      cpu_.load(std::span<const std::uint8_t>(bytes));
    }
    std::lock_guard<std::mutex> hold(liveLock);
    liveCpus.insert(this);
  }
  Cpu(const Cpu &) = delete;
  Cpu &operator=(const Cpu &) = delete;
  ~Cpu() {
    {
      std::lock_guard<std::mutex> hold(liveLock);
      liveCpus.erase(this);
    }
    if (orbel::detail::handlerInstance != nullptr && orbel::detail::handlerInstance == cpu_.handle()) {
      // Collected by its own handler, which freeing would wait for: another
      // thread frees it once the handler has returned.
      std::thread([raw = cpu_.release()] { ORBEL_free(raw); }).detach();
      return;
    }
    py::gil_scoped_release nogil;
    cpu_.close();
  }

  void close() {
    py::gil_scoped_release nogil;
    cpu_.close();
  }
  bool closed() const { return !cpu_; }

  void onPort(int port, const py::object &handler) {
    usable();
    if (handler.is_none()) {
      cpu_.removePort(port);
      return;
    }
    if (!PyCallable_Check(handler.ptr())) throw py::type_error("a port handler must be callable");
    auto callable = std::make_shared<SharedPyObject>(handler);
    cpu_.onPort(port, [callable](orbel::PortCall &raw) {
      if (!pythonUsable()) {
        raw.trap(orbel::handlerErrorTrap);
        return;
      }
      WorkerThreadState::ensure();
      py::gil_scoped_acquire gil;
      // Python owns the PortCall, which may outlive the call if the handler
      // keeps it; it is expired when the call returns, so it never reaches
      // cells that are gone.
      py::object wrapper = py::cast(PortCall(raw));
      PortCall &call = wrapper.cast<PortCall &>();
      struct Expire {
        PortCall &call;
        ~Expire() { call.expire(); }
      } expire{call};
      call.store(callable->object(wrapper));
    });
  }

  // Starts (or resumes when paused) with the budget, then waits as wait() does;
  // a time-out pauses the run.
  RunTuple run(std::optional<std::uint64_t> budget, std::optional<double> timeout) {
    usable();
    {
      py::gil_scoped_release nogil;
      if (!cpu_.setBudget(budget.value_or(0)) || (!cpu_.start() && !cpu_.resume()))
        throw std::runtime_error("the instance is already running");
    }
    waitFor(timeout, true);
    return info();
  }

  // Starts a run with the budget (None: no limit), as run() does without waiting.
  bool start(std::optional<std::uint64_t> budget) {
    usable();
    if (!cpu_.setBudget(budget.value_or(0))) return false;
    return cpu_.start();
  }

  // True once no run is in progress, False on time-out (seconds; None: no limit).
  bool wait(std::optional<double> timeout) {
    usable();
    return waitFor(timeout, false);
  }

  bool pause() {
    usable();
    py::gil_scoped_release nogil;
    return cpu_.pause();
  }
  bool resume() {
    usable();
    return cpu_.resume();
  }
  void reset() {
    usable();
    py::gil_scoped_release nogil;
    cpu_.reset();
  }
  void load(const py::buffer &image) {
    usable();
    const std::vector<std::uint8_t> bytes = bytesOf(image);
    py::gil_scoped_release nogil;
    cpu_.load(std::span<const std::uint8_t>(bytes));
  }
  bool step() {
    usable();
    bool stepped;
    {
      py::gil_scoped_release nogil;
      stepped = ORBEL_step(cpu_.handle()) == 1;
    }
    cpu_.rethrowHandlerError();
    return stepped;
  }
  bool isRunning() {
    usable();
    return cpu_.isRunning();
  }
  RunTuple info() {
    usable();
    return toTuple(cpu_.info());
  }

  std::uint64_t budget() { return usable().budget(); }
  void setBudget(std::uint64_t instructions) {
    if (!usable().setBudget(instructions)) throw std::runtime_error("the instance is running");
  }
  std::string engine() { return usable().engine(); }
  void setEngine(const std::string &name) { usable().setEngine(name); }

  ORBEL_cpustate state() { return usable().state(); }
  std::vector<std::uint32_t> registers(std::uint32_t first, std::optional<std::uint32_t> count) {
    const std::uint32_t total = state().registerCount;
    if (first > total) throw py::index_error("register " + std::to_string(first) + " of " + std::to_string(total));
    return cpu_.registers(first, count.value_or(total - first));
  }
  void setRegisters(std::uint32_t first, const py::sequence &values) {
    std::vector<std::uint32_t> cells;
    for (const py::handle value : values) cells.push_back(cellFromPython(value));
    usable().setRegisters(first, cells);
  }
  std::vector<std::uint32_t> callStack() { return usable().callStack(); }
  std::vector<std::uint32_t> dataStack() { return usable().dataStack(); }
  std::vector<std::uint32_t> array(std::uint32_t handle) { return usable().array(handle); }

  bool setBreakpoint(std::uint32_t address) { return usable().setBreakpoint(address); }
  bool clearBreakpoint(std::uint32_t address) { return usable().clearBreakpoint(address); }
  void clearBreakpoints() { usable().clearBreakpoints(); }

  std::uint64_t memoryLimit() { return usable().memoryLimit(); }
  void setMemoryLimit(std::uint64_t bytes) {
    if (!usable().setMemoryLimit(bytes)) throw std::runtime_error("the instance is running");
  }
  std::uint64_t memoryUse() { return usable().memoryUse(); }

  py::bytes snapshot() {
    const std::vector<std::uint8_t> bytes = usable().snapshot();
    return py::bytes(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  }
  void restore(const py::buffer &snapshot) {
    const std::vector<std::uint8_t> bytes = bytesOf(snapshot);
    usable().restore(bytes);
  }

  // At interpreter exit: stop the run, waiting for a handler in progress.
  void stopForExit() {
    if (cpu_) cpu_.reset();
  }

 private:
  orbel::Cpu &usable() {
    if (!cpu_) throw std::runtime_error("the instance is closed");
    return cpu_;
  }

  bool waitFor(std::optional<double> timeout, bool pauseOnTimeout) {
    if (timeout && !(*timeout >= 0)) throw py::value_error("timeout must be a number of seconds >= 0");
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout.value_or(0)));
    for (;;) {
      auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(signalCheckInterval);
      if (timeout)
        slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(
                                    std::max(deadline - std::chrono::steady_clock::now(),
                                             std::chrono::steady_clock::duration::zero())));
      bool stopped;
      {
        py::gil_scoped_release nogil;
        stopped = ORBEL_wait(cpu_.handle(), static_cast<std::int32_t>(slice.count())) == 1;
      }
      if (stopped) break;
      if (PyErr_CheckSignals() != 0) {  // Ctrl-C: pause the run, raise KeyboardInterrupt
        {
          py::gil_scoped_release nogil;
          cpu_.pause();
        }
        cpu_.rethrowHandlerError();
        throw py::error_already_set();
      }
      if (timeout && std::chrono::steady_clock::now() >= deadline) {
        if (!pauseOnTimeout) return false;
        py::gil_scoped_release nogil;
        cpu_.pause();
        break;
      }
    }
    cpu_.rethrowHandlerError();
    return true;
  }

  orbel::Cpu cpu_;
};

void stopAllForExit() {
  interpreterExiting.store(true);
  // Strong references first, under the GIL, so that no instance is freed by
  // another thread while its run is stopped without the GIL.
  std::vector<py::object> held;
  {
    std::lock_guard<std::mutex> hold(liveLock);
    for (Cpu *cpu : liveCpus) held.push_back(py::cast(cpu, py::return_value_policy::reference));
  }
  std::vector<Cpu *> cpus;
  for (const py::object &object : held) cpus.push_back(object.cast<Cpu *>());
  py::gil_scoped_release nogil;
  for (Cpu *cpu : cpus) cpu->stopForExit();
}

// Raises orbel.CompileError (defined in Python, orbel/_errors.py).
[[noreturn]] void raiseCompileError(const orbel::CompileError &error) {
  py::object type = py::module_::import("orbel._errors").attr("CompileError");
  PyErr_SetObject(type.ptr(), py::make_tuple(error.message(), error.line(), error.column(), error.columnEnd(),
                                             error.code(), error.reason(), error.sourceLine())
                                  .ptr());
  throw py::error_already_set();
}

// Runs `work` on a compiler of its own without the GIL (compiles on several
// threads run at once); a compile error is raised with the GIL held again.
template <class Work>
auto withCompiler(Work work) {
  try {
    py::gil_scoped_release nogil;
    orbel::Compiler compiler;
    return work(compiler);
  } catch (const orbel::CompileError &error) {
    raiseCompileError(error);
  }
}

py::bytes compile(const std::string &source, bool optimize) {
  const std::vector<std::uint8_t> image =
      withCompiler([&](orbel::Compiler &compiler) { return compiler.compile(source, optimize).release(); });
  return py::bytes(reinterpret_cast<const char *>(image.data()), image.size());
}

std::string listing(const std::string &source, bool optimize) {
  return withCompiler([&](orbel::Compiler &compiler) { return compiler.listing(source, optimize); });
}

std::optional<std::string> validate(const py::buffer &image) {
  return orbel::Image(bytesOf(image)).problem();
}

}  // namespace

PYBIND11_MODULE(_orbel, m) {
  m.doc() = "Orbel's compiler and runtime (the C++ layer under the orbel package)";
  m.attr("HANDLER_ERROR_TRAP") = orbel::handlerErrorTrap;
  m.def("compile", &compile, py::arg("source"), py::arg("optimize") = false);
  m.def("listing", &listing, py::arg("source"), py::arg("optimize") = false);
  m.def("validate", &validate, py::arg("image"));
  m.def("engines", &orbel::engines);
  m.def("version", [] { return std::string(orbel::version()); });
  m.def("end_reason_name", [](int reason) { return std::string(orbel::name(static_cast<orbel::EndReason>(reason))); });
  m.def("_stop_all_for_exit", &stopAllForExit);

  py::class_<PortCall>(m, "PortCall", "One `in` or `out`: valid while its handler runs.")
      .def_property_readonly("port", &PortCall::port)
      .def_property_readonly("direction", &PortCall::direction)
      .def_property_readonly("values", &PortCall::values)
      .def("__len__", &PortCall::size)
      .def("__getitem__", &PortCall::get)
      .def("__setitem__", &PortCall::set)
      .def("trap", &PortCall::trap, py::arg("code"));

  py::class_<ORBEL_cpustate>(m, "CpuState")
      .def_readonly("pc", &ORBEL_cpustate::pc)
      .def_readonly("compare_value", &ORBEL_cpustate::compareValue)
      .def_readonly("register_count", &ORBEL_cpustate::registerCount)
      .def_readonly("call_depth", &ORBEL_cpustate::callDepth)
      .def_readonly("data_depth", &ORBEL_cpustate::dataDepth)
      .def_readonly("code_length", &ORBEL_cpustate::codeLength);

  py::class_<Cpu> cpu(m, "_Cpu");
  cpu.def(py::init<const py::buffer &, std::optional<std::string>>(), py::arg("image"), py::arg("engine") = py::none())
      .def("close", &Cpu::close)
      .def_property_readonly("closed", &Cpu::closed)
      .def("_on_port", &Cpu::onPort)
      .def("_run", &Cpu::run, py::arg("budget") = py::none(), py::arg("timeout") = py::none())
      .def("start", &Cpu::start, py::arg("budget") = py::none())
      .def("wait", &Cpu::wait, py::arg("timeout") = py::none())
      .def("pause", &Cpu::pause)
      .def("resume", &Cpu::resume)
      .def("reset", &Cpu::reset)
      .def("load", &Cpu::load, py::arg("image"))
      .def("step", &Cpu::step)
      .def_property_readonly("running", &Cpu::isRunning)
      .def("_info", &Cpu::info)
      .def_property("budget", &Cpu::budget, &Cpu::setBudget)
      .def_property("engine", &Cpu::engine, &Cpu::setEngine)
      .def_property_readonly("state", &Cpu::state)
      .def("registers", &Cpu::registers, py::arg("first") = 0, py::arg("count") = py::none())
      .def("set_registers", &Cpu::setRegisters, py::arg("first"), py::arg("values"))
      .def("call_stack", &Cpu::callStack)
      .def("data_stack", &Cpu::dataStack)
      .def("array", &Cpu::array, py::arg("handle"))
      .def("set_breakpoint", &Cpu::setBreakpoint, py::arg("address"))
      .def("clear_breakpoint", &Cpu::clearBreakpoint, py::arg("address"))
      .def("clear_breakpoints", &Cpu::clearBreakpoints);
  cpu.def_property("memory_limit", &Cpu::memoryLimit, &Cpu::setMemoryLimit)
      .def_property_readonly("memory_use", &Cpu::memoryUse)
      .def("_snapshot", &Cpu::snapshot)
      .def("_restore", &Cpu::restore);
}
