// orbel.hpp: a header-only C++20 interface over the Orbel C libraries.
//
//   orbel::Image image = orbel::compile(source);          // or throws orbel::CompileError
//   orbel::Cpu cpu(image);
//   cpu.onPort(0, [&](orbel::PortCall &call) { seen.push_back(call[0]); });
//   orbel::RunResult result = cpu.run();                   // start and wait
//
// Owners (Compiler, Image, Cpu) are move-only and release what they own in
// their destructors. Port handlers are any callable taking a PortCall&; the
// wrapper installs one C trampoline of its own and keeps its handler table
// and the host's user data in the instance's user-data slot, so a host
// keeps a slot of its own through Cpu::setUserData. A handler may be
// replaced from any thread while a run uses the old one: handlers are held
// by shared pointers, the table's lock is held only to copy or swap one,
// and a call in progress holds the handler it took.
//
// No exception crosses into the C libraries: a handler that throws ends its
// run with a trap whose code is handlerErrorTrap, and the exception is
// rethrown by the next Cpu::wait or Cpu::run on the host's thread.
// See docs/cpp.md.
#ifndef ORBEL_ORBEL_HPP
#define ORBEL_ORBEL_HPP

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbel/orbelc.h"
#include "orbel/orbelc_context.h"
#include "orbel/orbelc_ext.h"
#include "orbel/orbelrt.h"
#include "orbel/orbelrt_ext.h"

namespace orbel {

// ---- Values ----------------------------------------------------------------

// Registers are 32-bit cells; the program reads them as u, i or f.
inline std::int32_t asInt(std::uint32_t cell) noexcept { return std::bit_cast<std::int32_t>(cell); }
inline float asFloat(std::uint32_t cell) noexcept { return std::bit_cast<float>(cell); }
inline std::uint32_t cellOf(std::int32_t value) noexcept { return std::bit_cast<std::uint32_t>(value); }
inline std::uint32_t cellOf(float value) noexcept { return std::bit_cast<std::uint32_t>(value); }

// ---- Images ----------------------------------------------------------------

// A bytecode image (raw or compressed), owned. Move-only: copies are explicit.
class Image {
 public:
  Image() = default;
  explicit Image(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit Image(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  Image(Image &&) noexcept = default;
  Image &operator=(Image &&) noexcept = default;
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;

  Image clone() const { return Image(std::span<const std::uint8_t>(bytes_)); }
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  // Takes the bytes out; the image is empty afterwards.
  std::vector<std::uint8_t> release() noexcept { return std::exchange(bytes_, {}); }

  // The reason the runtime would refuse the image, or nothing when it is valid.
  std::optional<std::string> problem() const {
    std::array<char, 256> reason{};
    if (ORBEL_validate(bytes_.data(), static_cast<std::int32_t>(bytes_.size()), reason.data(),
                       static_cast<std::int32_t>(reason.size())))
      return std::nullopt;
    return std::string(reason.data());
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// ---- Compiling -------------------------------------------------------------

// A source that did not load: the library's message, its numbers and place,
// and the source line it names. what() is "LINE:COLUMN: MESSAGE", the line
// and a caret under the column (just the message when no line is named).
class CompileError : public std::runtime_error {
 public:
  CompileError(std::string message, const BCCompilerError &info, std::string sourceLine)
      : std::runtime_error(describe(message, info, sourceLine)),
        message_(std::move(message)),
        sourceLine_(std::move(sourceLine)),
        info_(info) {}

  const std::string &message() const noexcept { return message_; }  // the catalogue's text
  const std::string &sourceLine() const noexcept { return sourceLine_; }
  int code() const noexcept { return info_.code; }        // BCCOMPILER_ERROR_*
  int line() const noexcept { return info_.line; }        // 1-based, 0 when none
  int column() const noexcept { return info_.columnBegin; }  // 1-based, 0 when unknown
  int columnEnd() const noexcept { return info_.columnEnd; }
  int operand() const noexcept { return info_.operand; }  // -1 when none
  int reason() const noexcept { return info_.reason; }    // BCCOMPILER_REASON_*

  static std::string describe(const std::string &message, const BCCompilerError &info,
                              const std::string &sourceLine) {
    if (info.line <= 0) return message;
    std::string text = std::to_string(info.line) + ":" + std::to_string(info.columnBegin) + ": " + message;
    text += '\n';
    text += sourceLine;
    if (info.columnBegin > 0) {
      text += '\n';
      text.append(static_cast<std::size_t>(info.columnBegin - 1), ' ');
      text += '^';
      if (info.columnEnd > info.columnBegin + 1)
        text.append(static_cast<std::size_t>(info.columnEnd - info.columnBegin - 1), '~');
    }
    return text;
  }

 private:
  std::string message_;
  std::string sourceLine_;
  BCCompilerError info_;
};

namespace detail {

// Line `line` (1-based) of a source, with the compiler's line ends: LF, CR LF, CR, LF CR.
inline std::string sourceLine(std::string_view text, int line) {
  std::size_t begin = 0;
  for (int current = 1; begin <= text.size(); ++current) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    if (current == line) return std::string(text.substr(begin, end - begin));
    if (end == text.size()) break;
    std::size_t next = end + 1;
    if (next < text.size() && text[next] != text[end] && (text[next] == '\r' || text[next] == '\n')) ++next;
    begin = next;
  }
  return {};
}

struct FreeContext {
  void operator()(BCCompilerContext *context) const noexcept { BCCompiler_FreeContext(context); }
};

}  // namespace detail

struct Warning {
  int code;  // BCCOMPILER_WARNING_*
  int line;
  int column;
  int columnEnd;
  std::string text;
};

struct LineEntry {
  std::uint32_t address;
  std::uint32_t line;
};

struct Variable {
  std::string name;
  int registerNumber;
};

// What one compile gives besides the image.
struct Compiled {
  Image image;
  std::vector<Warning> warnings;
  std::vector<LineEntry> lineMap;
  std::vector<Variable> variables;
  std::string listing;
};

// One compiler context of its own: Compilers on different threads compile
// at the same time. Move-only; one thread at a time uses one Compiler. Each
// call loads the source afresh, and results are copied out of the context.
class Compiler {
 public:
  Compiler() : context_(BCCompiler_NewContext()) {
    if (!context_) throw std::bad_alloc();
  }
  Compiler(Compiler &&) noexcept = default;
  Compiler &operator=(Compiler &&) noexcept = default;
  Compiler(const Compiler &) = delete;
  Compiler &operator=(const Compiler &) = delete;

  Image compile(std::string_view source, bool optimize = false) { return build(source, optimize, false).image; }
  // The image with warnings, line map, variables and listing.
  Compiled compileAll(std::string_view source, bool optimize = false) { return build(source, optimize, true); }
  std::string listing(std::string_view source, bool optimize = false) {
    return build(source, optimize, true).listing;
  }

 private:
  Compiled build(std::string_view source, bool optimize, bool everything) {
    BCCompilerContext *context = context_.get();
    const std::string text(source);  // the library reads a NUL-ended text
    if (!BCCompilerCtx_LoadSource(context, text.c_str())) failed(text);
    Compiled out;
    if (everything) out.warnings = warnings();
    if (optimize && !BCCompilerCtx_OptimizeCommands(context, 1)) failed({});
    std::int32_t size = 0;
    const std::uint8_t *bytes = BCCompilerCtx_CompileToMem(context, &size);
    if (bytes == nullptr) failed({});
    out.image = Image(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(size)));
    if (!everything) return out;
    const std::uint32_t *pairs = nullptr;
    const std::int32_t entries = BCCompilerCtx_GetLineMap(context, &pairs);
    for (std::int32_t i = 0; i < entries; ++i) out.lineMap.push_back({pairs[2 * i], pairs[2 * i + 1]});
    const BCCompilerVariable *variables = nullptr;
    const std::int32_t count = BCCompilerCtx_GetVariables(context, &variables);
    for (std::int32_t i = 0; i < count; ++i) out.variables.push_back({variables[i].name, variables[i].registerNumber});
    const char *listing = BCCompilerCtx_GetAssembly(context);
    out.listing = listing ? listing : "";
    return out;
  }

  std::vector<Warning> warnings() const {
    std::vector<Warning> list;
    const std::int32_t count = BCCompilerCtx_GetWarningCount(context_.get());
    for (std::int32_t i = 0; i < count; ++i) {
      BCCompilerWarning warning{};
      if (BCCompilerCtx_GetWarning(context_.get(), i, &warning))
        list.push_back({warning.code, warning.line, warning.columnBegin, warning.columnEnd,
                        warning.text ? warning.text : ""});
    }
    return list;
  }

  [[noreturn]] void failed(std::string_view source) const {
    BCCompilerError info{};
    BCCompilerCtx_GetErrorInfo(context_.get(), &info);
    throw CompileError(BCCompilerCtx_GetLastError(context_.get()), info, detail::sourceLine(source, info.line));
  }

  std::unique_ptr<BCCompilerContext, detail::FreeContext> context_;
};

inline Image compile(std::string_view source, bool optimize = false) { return Compiler().compile(source, optimize); }

// ---- Running ---------------------------------------------------------------

enum class State : std::int32_t { Idle = ORBEL_STATE_IDLE, Running = ORBEL_STATE_RUNNING, Paused = ORBEL_STATE_PAUSED };

enum class EndReason : std::int32_t {
  None = ORBEL_END_NONE,
  Program = ORBEL_END_PROGRAM,
  Exit = ORBEL_END_EXIT,
  Paused = ORBEL_END_PAUSED,
  CallStackFull = ORBEL_END_CALL_STACK_FULL,
  DataStackFull = ORBEL_END_DATA_STACK_FULL,
  Budget = ORBEL_END_BUDGET,
  Breakpoint = ORBEL_END_BREAKPOINT,
  Reset = ORBEL_END_RESET,
  Step = ORBEL_END_STEP,
  Trap = ORBEL_END_TRAP,                 // a port handler trapped; exitValue is the code
  MemoryLimit = ORBEL_END_MEMORY_LIMIT,  // a push or call found the memory limit reached
};

// How and where the last run (or step) ended, as ORBEL_getruninfo says.
struct RunResult {
  State state = State::Idle;
  EndReason reason = EndReason::None;
  std::uint32_t pc = 0;
  std::uint32_t exitValue = 0;  // the exit's operand, or the trap's code
  std::uint64_t executed = 0;
};

// The trap code of a run ended by a handler that threw.
inline constexpr std::uint32_t handlerErrorTrap = 0xFFFFFFFFu;

enum class Direction : std::int32_t { In = ORBEL_PORT_IN, Out = ORBEL_PORT_OUT };

// One `in` or `out`, as a handler sees it: the port, the direction and the
// register cells the instruction names (read and write them).
class PortCall {
 public:
  PortCall(ORBEL_cpu *cpu, std::int32_t port, Direction direction, std::uint32_t *r1, std::uint32_t *r2,
           std::uint32_t *r3) noexcept
      : cpu_(cpu), port_(port), direction_(direction), cells_{r1, r2, r3} {
    while (count_ < 3 && cells_[count_] != nullptr) ++count_;
  }

  std::int32_t port() const noexcept { return port_; }
  Direction direction() const noexcept { return direction_; }
  bool isIn() const noexcept { return direction_ == Direction::In; }
  bool isOut() const noexcept { return direction_ == Direction::Out; }
  std::size_t size() const noexcept { return count_; }  // operands named, 0 to 3
  // Cell of operand `index` (0-based); std::out_of_range beyond size().
  std::uint32_t &operator[](std::size_t index) const {
    if (index >= count_) throw std::out_of_range("orbel::PortCall: no operand " + std::to_string(index + 1));
    return *cells_[index];
  }
  ORBEL_cpu *handle() const noexcept { return cpu_; }
  // Ends this run right after the instruction, with EndReason::Trap and `code`.
  bool trap(std::uint32_t code) const noexcept { return ORBEL_trap(cpu_, code) == 1; }

 private:
  ORBEL_cpu *cpu_;
  std::int32_t port_;
  Direction direction_;
  std::array<std::uint32_t *, 3> cells_;
  std::size_t count_ = 0;
};

using PortHandler = std::function<void(PortCall &)>;

namespace detail {

inline constexpr int portCount = 255;

// The instance whose port handler this thread is running, if any: close and
// reset of that instance would wait for the handler itself.
inline thread_local ORBEL_cpu *handlerInstance = nullptr;

inline void refuseFromOwnHandler(ORBEL_cpu *cpu, const char *what) {
  if (cpu != nullptr && handlerInstance == cpu)
    throw std::logic_error(std::string("orbel::Cpu::") + what + ": called from the instance's own port handler");
}

// What the wrapper keeps in an instance's user-data slot.
struct Host {
  std::mutex portsLock;  // held only to copy or swap a slot, never during a call
  std::array<std::shared_ptr<const PortHandler>, portCount> ports{};
  std::atomic<void *> userData{nullptr};
  std::mutex errorLock;
  std::exception_ptr error;  // the first exception a handler threw since the last wait

  static void destroy(void *host) noexcept { delete static_cast<Host *>(host); }

  std::shared_ptr<const PortHandler> handler(std::int32_t port) {
    std::lock_guard<std::mutex> hold(portsLock);
    return ports[static_cast<std::size_t>(port)];
  }
  // Puts `handler` in the slot; returns the old one, to be released outside the lock.
  std::shared_ptr<const PortHandler> swap(int port, std::shared_ptr<const PortHandler> handler) {
    std::lock_guard<std::mutex> hold(portsLock);
    ports[static_cast<std::size_t>(port)].swap(handler);
    return handler;
  }

  static void trampoline(ORBEL_cpu *cpu, std::int32_t port, std::int32_t direction, std::uint32_t *r1,
                         std::uint32_t *r2, std::uint32_t *r3) noexcept {
    auto *host = static_cast<Host *>(ORBEL_getuserdata(cpu));
    if (host == nullptr || port < 0 || port >= portCount) return;
    const std::shared_ptr<const PortHandler> handler = host->handler(port);
    if (!handler || !*handler) return;
    try {
      struct Running {
        ORBEL_cpu *outer;
        explicit Running(ORBEL_cpu *cpu) : outer(std::exchange(handlerInstance, cpu)) {}
        ~Running() { handlerInstance = outer; }
      } running(cpu);
      PortCall call(cpu, port, static_cast<Direction>(direction), r1, r2, r3);
      (*handler)(call);
    } catch (...) {
      {
        std::lock_guard<std::mutex> hold(host->errorLock);
        if (!host->error) host->error = std::current_exception();
      }
      ORBEL_trap(cpu, handlerErrorTrap);
    }
  }
};

}  // namespace detail

// A VirtualCpu instance with its worker thread. Move-only; the destructor
// stops and frees it.
class Cpu {
 public:
  Cpu() : cpu_(ORBEL_new()) {
    if (cpu_ == nullptr) throw std::runtime_error("orbel::Cpu: no instance could be made");
    host_ = new detail::Host;
    ORBEL_setuserdata(cpu_, host_);
    ORBEL_setuserdatadestructor(cpu_, &detail::Host::destroy);
  }
  explicit Cpu(const Image &image, std::string_view engine = {}) : Cpu() {
    if (!engine.empty()) setEngine(engine);
    load(image);
  }
  Cpu(Cpu &&other) noexcept : cpu_(std::exchange(other.cpu_, nullptr)), host_(std::exchange(other.host_, nullptr)) {}
  Cpu &operator=(Cpu &&other) noexcept {
    if (this != &other) {
      close();
      cpu_ = std::exchange(other.cpu_, nullptr);
      host_ = std::exchange(other.host_, nullptr);
    }
    return *this;
  }
  Cpu(const Cpu &) = delete;
  Cpu &operator=(const Cpu &) = delete;
  ~Cpu() { close(); }

  // Stops and frees the instance now; the Cpu is empty afterwards.
  // std::logic_error from the instance's own port handler (which the stop
  // would wait for); for the same reason a Cpu must not be destroyed there.
  void close() {
    if (cpu_ == nullptr) return;
    detail::refuseFromOwnHandler(cpu_, "close");
    ORBEL_free(std::exchange(cpu_, nullptr));  // frees host_ through its destructor
    host_ = nullptr;
  }

  // Gives up ownership: the handle stays valid, and ORBEL_free on it later
  // frees the wrapper's handlers too.
  ORBEL_cpu *release() noexcept {
    host_ = nullptr;
    return std::exchange(cpu_, nullptr);
  }

  explicit operator bool() const noexcept { return cpu_ != nullptr; }
  ORBEL_cpu *handle() const noexcept { return cpu_; }

  // ---- Program ----
  // Loads the image; a malformed one is refused with the validator's reason
  // and the instance is left as it was.
  void load(const Image &image) { load(image.bytes()); }
  void load(std::span<const std::uint8_t> image) {
    std::array<char, 256> reason{};
    if (!ORBEL_trysetcodereason(cpu_, image.data(), static_cast<std::int32_t>(image.size()), reason.data(),
                                static_cast<std::int32_t>(reason.size())))
      throw std::invalid_argument(std::string("orbel::Cpu::load: ") + reason.data());
  }
  // std::logic_error from the instance's own port handler.
  void reset() {
    detail::refuseFromOwnHandler(cpu_, "reset");
    ORBEL_reset(cpu_);
  }

  void setEngine(std::string_view name) {
    const std::string text(name);
    if (!ORBEL_setengine(cpu_, text.c_str()))
      throw std::invalid_argument("orbel::Cpu: engine '" + text + "' is not available or the instance runs");
  }
  std::string engine() const { return ORBEL_getengine(cpu_); }

  // ---- Ports ----
  // Installs `handler` for port 0..254 (an empty one removes it); safe while
  // a run is in progress: the next `in` or `out` uses the new handler.
  void onPort(int port, PortHandler handler) {
    if (port < 0 || port >= detail::portCount) throw std::out_of_range("orbel::Cpu::onPort: port 0 to 254");
    if (!handler) {
      ORBEL_addioporthandler(cpu_, port, nullptr);
      host_->swap(port, nullptr);
      return;
    }
    host_->swap(port, std::make_shared<const PortHandler>(std::move(handler)));
    ORBEL_addioporthandler(cpu_, port, &detail::Host::trampoline);
  }
  void removePort(int port) { onPort(port, nullptr); }

  // The host's own user data (the instance's slot holds the wrapper's).
  void setUserData(void *data) noexcept { host_->userData.store(data); }
  void *userData() const noexcept { return host_->userData.load(); }
  // The host's user data of the instance a handler runs on.
  static void *userDataOf(const PortCall &call) noexcept {
    auto *host = static_cast<detail::Host *>(ORBEL_getuserdata(call.handle()));
    return host ? host->userData.load() : nullptr;
  }

  // ---- Running ----
  bool start() noexcept { return ORBEL_start(cpu_) == 1; }
  bool resume() noexcept { return ORBEL_resume(cpu_) == 1; }
  bool pause() noexcept { return ORBEL_pause(cpu_) == 1; }
  bool isRunning() const noexcept { return ORBEL_isrunning(cpu_) == 1; }

  // Waits for the end of the run (no limit without a timeout); nothing on
  // time-out. Rethrows the exception of a handler that threw.
  std::optional<RunResult> wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    const std::int32_t ms = timeout ? static_cast<std::int32_t>(timeout->count()) : -1;
    if (!ORBEL_wait(cpu_, ms)) return std::nullopt;
    rethrowHandlerError();
    return info();
  }
  // Starts (or, when paused, resumes) and waits for the end.
  RunResult run() {
    if (!start() && !resume()) throw std::logic_error("orbel::Cpu::run: the instance is already running");
    return *wait();
  }
  // The same with a budget: at most `instructions` instructions this run.
  RunResult run(std::uint64_t instructions) {
    if (!setBudget(instructions)) throw std::logic_error("orbel::Cpu::run: the instance is running");
    return run();
  }
  // Throws the first exception a handler threw since the last call, if any.
  void rethrowHandlerError() {
    std::exception_ptr error;
    {
      std::lock_guard<std::mutex> hold(host_->errorLock);
      error = std::exchange(host_->error, nullptr);
    }
    if (error) std::rethrow_exception(error);
  }
  // One instruction on this thread, handlers included; false while running or at the end.
  bool step() {
    const bool stepped = ORBEL_step(cpu_) == 1;
    rethrowHandlerError();
    return stepped;
  }

  RunResult info() const noexcept {
    ORBEL_runinfo raw{};
    ORBEL_getruninfo(cpu_, &raw);
    return {static_cast<State>(raw.state), static_cast<EndReason>(raw.reason), raw.pc, raw.exitValue,
            raw.executed};
  }

  bool setBudget(std::uint64_t instructions) noexcept { return ORBEL_setbudget(cpu_, instructions) == 1; }
  std::uint64_t budget() const noexcept { return ORBEL_getbudget(cpu_); }

  bool setBreakpoint(std::uint32_t address) noexcept { return ORBEL_setbreakpoint(cpu_, address) == 1; }
  bool clearBreakpoint(std::uint32_t address) noexcept { return ORBEL_clearbreakpoint(cpu_, address) == 1; }
  void clearBreakpoints() noexcept { ORBEL_clearbreakpoints(cpu_); }

  // ---- Inspection while stopped (std::logic_error while running) ----
  ORBEL_cpustate state() const {
    ORBEL_cpustate out{};
    if (!ORBEL_getstate(cpu_, &out)) throw std::logic_error("orbel::Cpu: the instance is running");
    return out;
  }
  std::uint32_t pc() const { return state().pc; }
  std::vector<std::uint32_t> registers(std::uint32_t first, std::uint32_t count) const {
    std::vector<std::uint32_t> values(count);
    if (!ORBEL_getregisters(cpu_, first, count, values.data()))
      throw std::out_of_range("orbel::Cpu::registers: running, or outside the register file");
    return values;
  }
  std::uint32_t reg(std::uint32_t number) const { return registers(number, 1)[0]; }
  void setRegisters(std::uint32_t first, std::span<const std::uint32_t> values) {
    if (!ORBEL_setregisters(cpu_, first, static_cast<std::uint32_t>(values.size()), values.data()))
      throw std::out_of_range("orbel::Cpu::setRegisters: running, or outside the register file");
  }
  void setReg(std::uint32_t number, std::uint32_t value) { setRegisters(number, std::span(&value, 1)); }
  // A stack's values, top first.
  std::vector<std::uint32_t> callStack() const { return stack(ORBEL_STACK_CALL, state().callDepth); }
  std::vector<std::uint32_t> dataStack() const { return stack(ORBEL_STACK_DATA, state().dataDepth); }
  // The elements of the live array with that handle; std::out_of_range when none.
  std::vector<std::uint32_t> array(std::uint32_t handle) const {
    const std::int64_t length = ORBEL_getarraylength(cpu_, handle);
    if (length < 0) throw std::out_of_range("orbel::Cpu::array: no array " + std::to_string(handle));
    std::vector<std::uint32_t> values(static_cast<std::size_t>(length));
    if (length > 0 && !ORBEL_getarray(cpu_, handle, 0, static_cast<std::uint32_t>(length), values.data()))
      throw std::logic_error("orbel::Cpu::array: the instance is running");
    return values;
  }

  // ---- Memory limit ----
  // While stopped: the bytes the program's registers, arrays and stacks may
  // hold (0: no limit). False while running.
  bool setMemoryLimit(std::uint64_t bytes) noexcept { return ORBEL_setmemorylimit(cpu_, bytes) == 1; }
  std::uint64_t memoryLimit() const noexcept { return ORBEL_getmemorylimit(cpu_); }
  std::uint64_t memoryUse() const noexcept { return ORBEL_getmemoryuse(cpu_); }

  // ---- Snapshots ----

  // The program state of a stopped instance as a versioned byte string.
  std::vector<std::uint8_t> snapshot() const {
    const std::int64_t needed = ORBEL_snapshot(cpu_, nullptr, 0);
    if (needed < 0) throw std::logic_error("orbel::Cpu::snapshot: the instance is running");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(needed));
    if (ORBEL_snapshot(cpu_, bytes.data(), bytes.size()) != needed)
      throw std::logic_error("orbel::Cpu::snapshot: the instance changed while saved");
    return bytes;
  }
  // Restores a snapshot of the same program; refused with the reason, instance unchanged.
  void restore(std::span<const std::uint8_t> bytes) {
    std::array<char, 256> reason{};
    if (!ORBEL_restore(cpu_, bytes.data(), bytes.size(), reason.data(), static_cast<std::int32_t>(reason.size())))
      throw std::invalid_argument(std::string("orbel::Cpu::restore: ") + reason.data());
  }

 private:
  std::vector<std::uint32_t> stack(std::int32_t which, std::uint32_t depth) const {
    std::vector<std::uint32_t> values(depth);
    const std::int32_t copied = ORBEL_getstack(cpu_, which, depth, values.data());
    if (copied < 0) throw std::logic_error("orbel::Cpu: the instance is running");
    values.resize(static_cast<std::size_t>(copied));
    return values;
  }

  ORBEL_cpu *cpu_ = nullptr;
  detail::Host *host_ = nullptr;
};

// The engines this runtime has, best last.
inline std::vector<std::string> engines() {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < ORBEL_enginecount(); ++i) names.emplace_back(ORBEL_enginename(i));
  return names;
}

// A short name of an end reason ("trap", "memory limit", ...).
inline std::string_view name(EndReason reason) noexcept {
  const char *text = ORBEL_endreasonname(static_cast<std::int32_t>(reason));
  return text ? text : "unknown";
}

// The runtime library's version, "MAJOR.MINOR.PATCH".
inline std::string_view version() noexcept { return ORBEL_version(); }

}  // namespace orbel

#endif
