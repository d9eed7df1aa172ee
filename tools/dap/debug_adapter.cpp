/*
 * Serves the Debug Adapter Protocol on standard input and output for one debugged program.
 * ReadRequests parses messages on its own thread and queues them; Serve takes them one by one on
 * the main thread, where Handle finds the handler, checks what it needs, sends the response and
 * then runs what the handler left for afterwards. Requests that move the program do so in that
 * last step and finish in ReportStop, which tells the client why it stopped or that it exited.
 * Another thread forwards the program's output from a pipe as output events. A client launches
 * first, sets its breakpoints after the initialized event, and starts the program with
 * configurationDone.
 */
#include "debug_adapter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "debug_program.h"
#include "debugger_session.h"
#include "exit_status.h"
#include "jsonrpc/message_stream.h"
#include "value_text.h"

namespace orbeltool {

namespace {

using nlohmann::json;

// The one thread a VirtualCpu program has.
constexpr int kThreadId = 1;
// Variable references: the scopes, then one per register holding an array.
enum Reference : int64_t {
  // Starts at 1 because a reference of 0 tells the client there is nothing to open. The order of
  // the first four matters: Variables and SetVariable index "uif" with the distance from
  // kUnsignedScope and test the range up to kTemporaryScope.
  kUnsignedScope = 1,
  kSignedScope,
  kFloatScope,
  kTemporaryScope,
  kStackScope,
  kCallStack,
  kDataStack,
  // Must stay above the fixed references, since Variables takes everything from here up as a
  // register: 1007 is the array whose handle is in register 7.
  kArrayBase = 1000,  // + register number
};
// Elements and stack values a variables response lists at most.
constexpr uint32_t kMaxChildren = 1000;

// The longest text, "0xffffffff", takes 11 bytes with its terminator.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// Base 0 lets the prefix choose the notation, so "0x1f" and "31" both give 31. Trailing
// characters, as in "12z", and values above 32 bits give nullopt, as does text that makes stoul
// throw, the empty string included.
std::optional<uint32_t> ParseAddress(const std::string &text) {
  try {
    size_t used = 0;
    unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(value);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// The requests that reach the main thread, in order; a pause is also acted
// on by the reading thread at once.
class RequestQueue {
 public:
  void Push(json message) {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(std::move(message));
    ready_.notify_one();
  }
  // nullopt once the input has ended and everything is taken.
  std::optional<json> Pop() {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate is tested under the lock, so a Push or End that came before the wait is not
    // missed and a spurious wakeup goes back to waiting.
    ready_.wait(hold, [&] { return !queue_.empty() || ended_; });
    // Tested instead of ended_, so requests queued before the input ended are still handed out.
    if (queue_.empty()) return std::nullopt;
    json message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  void End() {
    std::lock_guard<std::mutex> hold(lock_);
    ended_ = true;
    ready_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<json> queue_;
  bool ended_ = false;
};

// Three threads work on one Adapter. The main thread alone touches program_, session_, the
// breakpoint lists and the ended_ and finished_ flags, which is why these have no lock. The
// reading thread reaches the queue, the static interrupt request and Send; the output thread uses
// outputLock_ and Send. Code added to either of those two must not use the session directly.
class Adapter {
 public:
  Adapter() : writer_(STDOUT_FILENO) {}
  int Serve();

 private:
  // Called from all three threads, hence the atomic counter: each message gets a number of its
  // own, whichever thread sends it.
  void Send(json message) {
    message["seq"] = nextSeq_++;
    writer_.Write(message.dump());
  }
  // A null body is left out of the message altogether, which differs from sending "body": null.
  // Respond does the same.
  void Event(const std::string &name, json body = nullptr) {
    json message = {{"type", "event"}, {"event", name}};
    if (!body.is_null()) message["body"] = std::move(body);
    Send(std::move(message));
  }
  // Carries the request's own seq and command back, by which the client matches the response to
  // its request. That lets the reading thread answer "threads" ahead of requests still in the
  // queue.
  void Respond(const json &request, json body = nullptr) {
    json message = {{"type", "response"},
                    {"request_seq", request.value("seq", 0)},
                    {"success", true},
                    {"command", request.value("command", "")}};
    if (!body.is_null()) message["body"] = std::move(body);
    Send(std::move(message));
  }
  void Fail(const json &request, const std::string &why) {
    Send({{"type", "response"},
          {"request_seq", request.value("seq", 0)},
          {"success", false},
          {"command", request.value("command", "")},
          {"message", why}});
  }
  void Output(const std::string &category, const std::string &text) {
    if (!text.empty()) Event("output", {{"category", category}, {"output", text}});
  }
  void ReadRequests();
  void ForwardProgramOutput(int fd);
  // Waits until the program's output so far has gone out as output events.
  void DrainProgramOutput();

  // What a request handler answers: the response's body (null: none) or its
  // failure, and what happens once the response is out (a run and its
  // events).
  struct Reply {
    // Sent only when failure is unset; Handle drops both the body and `then` of a failed reply.
    json body = nullptr;
    std::optional<std::string> failure;
    // Runs on the main thread and may take as long as the program runs, during which no further
    // request is taken from the queue.
    std::function<void()> then;
  };
  static Reply Answer(json body = nullptr, std::function<void()> then = nullptr) {
    Reply reply;
    reply.body = std::move(body);
    reply.then = std::move(then);
    return reply;
  }
  static Reply Failure(std::string why) {
    Reply reply;
    reply.failure = std::move(why);
    return reply;
  }
  // What a request needs before its handler runs; the failure's message
  // when that is missing.
  enum class Needs { Nothing, Program, StoppedProgram };
  std::optional<std::string> Missing(Needs needs) const;
  using Handler = Reply (Adapter::*)(const json &arguments);
  // Pairs a handler with its precondition, so that handlers marked Program or StoppedProgram can
  // use session_ without testing it; those marked Nothing have to test it themselves.
  struct RequestHandler {
    Needs needs;
    Handler handle;
  };
  static const std::map<std::string, RequestHandler> kRequestHandlers;
  void Handle(const json &request);

  Reply Initialize(const json &arguments);
  Reply Launch(const json &arguments);
  Reply SetBreakpoints(const json &arguments);
  Reply SetFunctionBreakpoints(const json &arguments);
  Reply SetInstructionBreakpoints(const json &arguments);
  Reply SetExceptionBreakpoints(const json &arguments);
  Reply ConfigurationDone(const json &arguments);
  Reply StackTrace(const json &arguments);
  Reply Scopes(const json &arguments);
  Reply Variables(const json &arguments);
  Reply Evaluate(const json &arguments);
  Reply SetVariable(const json &arguments);
  Reply Continue(const json &arguments);
  Reply Next(const json &arguments);
  Reply StepIn(const json &arguments);
  Reply StepOut(const json &arguments);
  Reply Pause(const json &arguments);
  Reply Disassemble(const json &arguments);
  Reply Terminate(const json &arguments);
  Reply Disconnect(const json &arguments);
  // Moves the stopped program with `command`; `body` is the response's.
  Reply Move(void (DebugSession::*command)(const std::string &), json body = nullptr);
  // After a command that moved the program: the stopped or exited events.
  void ReportStop();
  json SourceOf() const;
  json VariableEntry(const std::string &name, uint32_t registerNumber, char letter);
  // Replaces the breakpoints `owned` lists with new ones at the resolved
  // places; the response's breakpoints.
  json Replace(std::vector<int> *owned, const std::vector<std::pair<std::optional<uint32_t>, std::string>> &places,
               const std::vector<std::string> &conditions);

  jsonrpc::MessageWriter writer_;
  std::atomic<int64_t> nextSeq_{1};
  RequestQueue queue_;
  std::atomic<bool> running_{false};
  // Declared before session_, which is built from *program_: members are destroyed in reverse
  // order, so the session goes before the program.
  std::unique_ptr<DebugProgram> program_;
  std::unique_ptr<DebugSession> session_;
  bool stopOnEntry_ = false;
  bool ended_ = false;     // the exited event has been sent
  bool finished_ = false;  // disconnect: the loop ends
  // Each breakpoint request replaces just the breakpoints of its own kind, and for source
  // breakpoints just those of one path. The numbers are therefore kept in separate lists, from
  // which Replace knows what to remove.
  std::map<std::string, std::vector<int>> sourceBreakpoints_;  // by source path
  std::vector<int> functionBreakpoints_, instructionBreakpoints_;
  // The session gets [1] to write the program's output to; the output thread reads [0]. Both are
  // made by the first launch that gets that far and serve later launches as well.
  int outputPipe_[2] = {-1, -1};
  // Held by the output thread from its read until the event is sent, which is what makes an empty
  // pipe, seen under this lock, mean that everything has gone out.
  std::mutex outputLock_;
  std::thread outputThread_;
};

void Adapter::ReadRequests() {
  jsonrpc::MessageReader reader(STDIN_FILENO);
  std::string error;
  while (std::optional<std::string> body = reader.Read(&error)) {
    // With exceptions turned off, text that does not parse comes back as a discarded value, so one
    // bad message is reported and skipped and the thread goes on.
    json message = json::parse(*body, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
      std::fprintf(stderr, "orbel dap: a message that is not a JSON object\n");
      continue;
    }
    const std::string command = message.value("command", "");
    // While the program runs the main thread waits for it: a pause reaches
    // it from here, and the thread list needs no waiting.
    if (command == "pause" || command == "disconnect" || command == "terminate") DebugSession::RequestInterrupt();
    if (command == "threads") {
      // Answered right here from constants, without touching the session, so the client gets its
      // thread list even while the main thread is waiting for a running program.
      Respond(message, {{"threads", json::array({{{"id", kThreadId}, {"name", "program"}}})}});
      continue;
    }
    queue_.Push(std::move(message));
  }
  if (!error.empty()) std::fprintf(stderr, "orbel dap: %s\n", error.c_str());
  // The input has ended, perhaps in the middle of a run. The interrupt brings the main thread back
  // from the program, and End then lets Pop return nullopt once the remaining requests are
  // handled, which ends Serve.
  DebugSession::RequestInterrupt();
  queue_.End();
}

void Adapter::ForwardProgramOutput(int fd) {
  char buffer[4096];
  for (;;) {
    // The wait happens without the lock. Holding it here would block DrainProgramOutput for as
    // long as the program prints nothing.
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Read and sent under the lock, so that DrainProgramOutput sees either
    // bytes in the pipe or bytes already sent.
    std::lock_guard<std::mutex> hold(outputLock_);
    ssize_t got = read(fd, buffer, sizeof buffer);
    // The descriptor is nonblocking, so a read that finds nothing returns EAGAIN instead of
    // sleeping with the lock held. Continuing leaves the scope of the guard and so releases the
    // lock before the next poll.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means that the write end is closed and the pipe is empty; this is how Serve makes the
    // thread finish.
    if (got <= 0) break;
    Output("stdout", std::string(buffer, static_cast<size_t>(got)));
  }
  close(fd);
}

// Called before a stop is reported, so that the client sees what the program printed before it
// sees the stop. It polls the pipe's fill level and leaves the reading to the output thread.
void Adapter::DrainProgramOutput() {
  // No pipe exists until a launch has made one.
  if (outputPipe_[0] < 0) return;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(outputLock_);
      int pending = 0;
      // Zero bytes pending under the lock means the output thread has sent all it read. A failing
      // ioctl also ends the wait, since it could otherwise go on forever.
      if (ioctl(outputPipe_[0], FIONREAD, &pending) != 0 || pending == 0) return;
    }
    // Sleeps outside the block that holds the lock, because the output thread needs the lock to
    // empty the pipe.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Tests the session first, as Stopped() can only be asked of an existing one. session_ is set
// after a launch that succeeded and is null otherwise.
std::optional<std::string> Adapter::Missing(Needs needs) const {
  if (needs == Needs::Nothing) return std::nullopt;
  if (!session_) return "no program: launch one first";
  if (needs == Needs::StoppedProgram && !session_->Stopped()) return "the program is not stopped";
  return std::nullopt;
}

// Null when the program has no source path; callers then leave the source out of their entry. The
// name is the part after the last slash, and a path without one is used whole, because npos + 1
// wraps to 0.
json Adapter::SourceOf() const {
  const std::string &path = program_->info.sourcePath;
  if (path.empty()) return nullptr;
  return {{"name", path.substr(path.find_last_of('/') + 1)}, {"path", path}};
}

Adapter::Reply Adapter::Launch(const json &arguments) {
  if (session_) return Failure("a program is already launched");
  if (!arguments.contains("program") || !arguments["program"].is_string())
    return Failure("launch needs \"program\": the source or image to debug");
  // Every argument is read before anything starts, so that one of the
  // wrong type leaves nothing half launched.
  const std::string path = arguments["program"];
  CompileOptions compile;
  compile.optimize = arguments.value("optimize", false);
  SessionOptions options;
  options.inputPath = arguments.value("input", "");
  options.engine = arguments.value("engine", "");
  options.memoryLimit = arguments.value("memoryLimit", uint64_t(0));
  const bool stopOnEntry = arguments.value("stopOnEntry", false);
  // Loaded into a local first, so a load that fails leaves the members as they were.
  auto program = std::make_unique<DebugProgram>();
  if (LoadDebugProgram(path, compile, program.get()) != kExitOk)
    return Failure("cannot load " + path + " (the adapter's standard error says why)");
  // The program's output goes through one pipe for the adapter's life: a
  // launch that failed after making it leaves it for the next.
  if (!outputThread_.joinable()) {
    if (pipe2(outputPipe_, O_CLOEXEC) != 0 || fcntl(outputPipe_[0], F_SETFL, O_NONBLOCK) != 0)
      return Failure("cannot make a pipe for the program's output");
    outputThread_ = std::thread(&Adapter::ForwardProgramOutput, this, outputPipe_[0]);
  }
  program_ = std::move(program);
  options.outputFd = outputPipe_[1];
  options.print = [this](const std::string &text) { Output("console", text); };
  session_ = std::make_unique<DebugSession>(*program_, options);
  if (!session_->Failure().empty()) {
    // Nothing is launched: another launch may follow.
    const std::string why = session_->Failure();
    // Resetting is what makes Missing refuse requests again and lets the next launch pass its
    // first check. program_ keeps the loaded program, but the next launch replaces it.
    session_.reset();
    return Failure(why);
  }
  // Kept for ConfigurationDone, which decides between stopping at the entry and running.
  stopOnEntry_ = stopOnEntry;
  // Breakpoints can be checked against the program from now on.
  return Answer(nullptr, [this] { Event("initialized"); });
}

// The result has one entry per place, in the order asked, so the client can match them by
// position; a place that could not be used stays in the list as unverified with a message.
// `conditions` must be as long as `places`, since both are read with the same index.
json Adapter::Replace(std::vector<int> *owned,
                      const std::vector<std::pair<std::optional<uint32_t>, std::string>> &places,
                      const std::vector<std::string> &conditions) {
  // A request carries the whole new set, so the old breakpoints go first; one that the client no
  // longer lists would otherwise stay active.
  for (int number : *owned) session_->RemoveBreakpoint(number);
  owned->clear();
  json breakpoints = json::array();
  for (size_t k = 0; k < places.size(); ++k) {
    const auto &[address, why] = places[k];
    json entry = {{"verified", false}};
    // Starts with the caller's reason, which is what the client sees when there was no address to
    // try. AddBreakpoint is given the same string for its own error.
    std::string error = why;
    std::optional<int> number = address ? session_->AddBreakpoint(*address, conditions[k], &error) : std::nullopt;
    if (number) {
      owned->push_back(*number);
      entry = {{"id", *number}, {"verified", true}, {"instructionReference", Hex(*address)}};
      // The line reported is that of the address the breakpoint got, which need not be the line
      // asked for, so the client can move its marker.
      if (int line = program_->info.LineOf(*address); line > 0) {
        entry["line"] = line;
        if (json source = SourceOf(); !source.is_null()) entry["source"] = source;
      }
    } else {
      entry["message"] = error;
    }
    breakpoints.push_back(entry);
  }
  return {{"breakpoints", breakpoints}};
}

Adapter::Reply Adapter::SetBreakpoints(const json &arguments) {
  const std::string path = arguments.value("source", json::object()).value("path", "");
  std::vector<std::pair<std::optional<uint32_t>, std::string>> places;
  std::vector<std::string> conditions;
  for (const json &wanted : arguments.value("breakpoints", json::array())) {
    std::string note, error;
    const int line = wanted.value("line", 0);
    // The line number is passed as text, the form ResolveLocation takes. A line it cannot resolve
    // is not dropped: the missing address and the error go to Replace and come back as an
    // unverified entry.
    std::optional<uint32_t> address = session_->ResolveLocation(std::to_string(line), &note, &error);
    places.emplace_back(address, error);
    conditions.push_back(wanted.value("condition", ""));
  }
  // The first request for a path creates its empty list here. An empty set of breakpoints removes
  // those of this path and leaves other paths alone.
  return Answer(Replace(&sourceBreakpoints_[path], places, conditions));
}

Adapter::Reply Adapter::SetFunctionBreakpoints(const json &arguments) {
  std::vector<std::pair<std::optional<uint32_t>, std::string>> places;
  std::vector<std::string> conditions;
  for (const json &wanted : arguments.value("breakpoints", json::array())) {
    const std::string name = wanted.value("name", "");
    const LabelName *label = program_->info.LabelNamed(name);
    // The message is filled in for names that were found as well; Replace reads it when no
    // breakpoint comes out.
    places.emplace_back(label ? std::optional<uint32_t>(label->address) : std::nullopt,
                        "no label or procedure '" + name + "'");
    conditions.push_back(wanted.value("condition", ""));
  }
  return Answer(Replace(&functionBreakpoints_, places, conditions));
}

Adapter::Reply Adapter::SetInstructionBreakpoints(const json &arguments) {
  std::vector<std::pair<std::optional<uint32_t>, std::string>> places;
  std::vector<std::string> conditions;
  for (const json &wanted : arguments.value("breakpoints", json::array())) {
    const std::string reference = wanted.value("instructionReference", "");
    std::optional<uint32_t> address = ParseAddress(reference);
    const int64_t offset = wanted.value("offset", 0);
    // The sum is formed in 64 bits, so an offset that leaves the address range is refused instead
    // of wrapping: 0xffffffff with offset 1 would otherwise become address 0.
    if (address && (int64_t(*address) + offset < 0 || int64_t(*address) + offset > UINT32_MAX)) address.reset();
    if (address) *address = static_cast<uint32_t>(int64_t(*address) + offset);
    // The address must be the start of an instruction; one in the middle of an instruction is
    // answered as unverified.
    if (address && program_->At(*address) == nullptr) address.reset();
    places.emplace_back(address, "no instruction starts at " + reference);
    conditions.push_back(wanted.value("condition", ""));
  }
  return Answer(Replace(&instructionBreakpoints_, places, conditions));
}

// Initialize announces no exception filters, so there is nothing to set. The empty list still
// gives a client that sends this request a success.
Adapter::Reply Adapter::SetExceptionBreakpoints(const json &) { return Answer({{"breakpoints", json::array()}}); }

// Sends exactly one of two things: a stopped event with its reason, or, for a program that is
// over, exited followed by terminated. Must run after each command that moved the program, as the
// client otherwise believes it is still running.
void Adapter::ReportStop() {
  DrainProgramOutput();
  const StopRecord &stop = session_->LastStop();
  using Reason = StopRecord::Reason;
  json body = {{"threadId", kThreadId}, {"allThreadsStopped", true}};
  switch (stop.reason) {
    case Reason::Entry: body["reason"] = "entry"; break;
    case Reason::Breakpoint:
      body["reason"] = "breakpoint";
      body["hitBreakpointIds"] = stop.breakpoints;
      break;
    case Reason::Step: body["reason"] = "step"; break;
    case Reason::Pause: body["reason"] = "pause"; break;
    case Reason::Watch:
      body["reason"] = "data breakpoint";
      body["description"] = stop.description;
      break;
    case Reason::RuntimeStop:
      // A full stack, a trap or the memory limit: the program cannot go on;
      // it is shown where it stopped, and ends at the next request to move
      // it.
      body["reason"] = "exception";
      body["description"] = stop.description;
      body["text"] = stop.description;
      break;
    case Reason::Exited:
    case Reason::End:
    case Reason::None:
      // ended_ makes exited and terminated go out once, whether this function, Move or Terminate
      // is the first to report the end.
      if (ended_) return;
      ended_ = true;
      // An exit value exists for Reason::Exited only; the other two report 0.
      Event("exited", {{"exitCode", stop.reason == Reason::Exited ? int64_t(stop.exitValue) : 0}});
      Event("terminated");
      return;
  }
  Event("stopped", body);
}

Adapter::Reply Adapter::ConfigurationDone(const json &) {
  return Answer(nullptr, [this] {
            // The request is listed as needing nothing, so without a launched program it is
            // answered with success and nothing is started.
            if (!session_) return;
            if (stopOnEntry_) {
              session_->StopAtEntry();
            } else {
              session_->Run("");
            }
            ReportStop();
          });
}

// Shared by continue and the step requests. The command itself runs after the response, so the
// client learns that the request was accepted before the events of the move arrive.
Adapter::Reply Adapter::Move(void (DebugSession::*command)(const std::string &), json body) {
  // After a runtime stop the client was shown a stopped program that cannot go on. The first
  // request to move it gets a success and then the exited event with the runtime's status; no
  // command is run. This is tested before Missing, so the case is caught whatever Stopped() says.
  if (session_ && session_->Ended() && session_->LastStop().reason == StopRecord::Reason::RuntimeStop) {
    return Answer({{"allThreadsContinued", true}}, [this] {
              if (ended_) return;
              ended_ = true;
              Event("exited", {{"exitCode", session_->LastStop().runtimeStatus}});
              Event("terminated");
            });
  }
  if (std::optional<std::string> missing = Missing(Needs::StoppedProgram)) return Failure(*missing);
  return Answer(std::move(body), [this, command] {
            (session_.get()->*command)("");
            ReportStop();
          });
}

// True only for a client that asks for single instructions, as from a disassembly view. Any other
// granularity, or none, selects the session's Next and Step.
bool InstructionGranularity(const json &arguments) { return arguments.value("granularity", "") == "instruction"; }

Adapter::Reply Adapter::Continue(const json &) { return Move(&DebugSession::Continue, {{"allThreadsContinued", true}}); }

Adapter::Reply Adapter::Next(const json &arguments) {
  return Move(InstructionGranularity(arguments) ? &DebugSession::NextInstruction : &DebugSession::Next);
}

Adapter::Reply Adapter::StepIn(const json &arguments) {
  return Move(InstructionGranularity(arguments) ? &DebugSession::StepInstruction : &DebugSession::Step);
}

Adapter::Reply Adapter::StepOut(const json &) { return Move(&DebugSession::Finish); }

Adapter::Reply Adapter::StackTrace(const json &arguments) {
  const size_t start = arguments.value("startFrame", 0);
  // Zero or a missing value asks for all frames; that and larger requests are limited to 1000.
  const size_t levels = std::min<size_t>(arguments.value("levels", 0) == 0 ? 1000 : arguments.value("levels", 0), 1000);
  // Frames counts from the innermost one, so the frames before `start` must be fetched as well:
  // start 20 with 10 levels fetches 30 and lists the last 10. The cap keeps the sum within 32
  // bits.
  const std::vector<StackFrame> frames = session_->Frames(static_cast<uint32_t>(std::min<size_t>(start + levels, 1u << 30)));
  ORBEL_cpustate state{};
  ORBEL_getstate(session_->Cpu(), &state);
  json list = json::array();
  for (size_t k = start; k < frames.size() && (levels == 0 || k < start + levels); ++k) {
    const StackFrame &frame = frames[k];
    // The id comes from the position in the whole stack, not in this response, so frame ids stay
    // distinct when the client fetches the stack in portions.
    json entry = {{"id", k + 1},
                  {"name", frame.procedure.empty() ? "(top level)" : frame.procedure},
                  {"line", program_->info.LineOf(frame.address)},
                  {"column", program_->info.LineOf(frame.address) > 0 ? 1 : 0},
                  {"instructionPointerReference", Hex(frame.address)}};
    if (json source = SourceOf(); !source.is_null()) entry["source"] = source;
    list.push_back(entry);
  }
  // One more than the call depth, for the code running now: two return addresses make three
  // frames. The client can see from it that more frames remain to be fetched.
  return Answer({{"stackFrames", list}, {"totalFrames", uint64_t(state.callDepth) + 1}});
}

Adapter::Reply Adapter::Scopes(const json &) {
  // Variables are untyped: each scope holds those the source reads with
  // its letter, so a variable used with several letters is in several.
  return Answer({{"scopes",
                     json::array({{{"name", "u (unsigned)"}, {"variablesReference", kUnsignedScope}, {"expensive", false}},
                                  {{"name", "i (signed)"}, {"variablesReference", kSignedScope}, {"expensive", false}},
                                  {{"name", "f (float)"}, {"variablesReference", kFloatScope}, {"expensive", false}},
                                  {{"name", "compiler temporaries"},
                                   {"variablesReference", kTemporaryScope},
                                   {"expensive", false}},
                                  {{"name", "stacks"}, {"variablesReference", kStackScope}, {"expensive", false}}})}});
}

// `letter` selects how the 32 bits are shown and becomes part of evaluateName: x read as signed
// gives "i[x]", the same form SetVariable builds.
json Adapter::VariableEntry(const std::string &name, uint32_t registerNumber, char letter) {
  uint32_t bits = 0;
  ORBEL_getregisters(session_->Cpu(), registerNumber, 1, &bits);
  json entry = {{"name", name},
                {"value", ValueText(letter, bits)},
                {"type", std::string(1, letter)},
                {"evaluateName", std::string(1, letter) + "[" + name + "]"},
                {"variablesReference", 0}};
  ORBEL_cpustate state{};
  ORBEL_getstate(session_->Cpu(), &state);
  // A register without a variable entry skips the test. A variable in a gap at the current pc
  // returns early, so the register's bits are neither shown as its value nor tried as an array
  // handle.
  if (!program_->info.VariableOf(registerNumber) ? false : program_->info.InGap(registerNumber, state.pc)) {
    entry["value"] = "<optimized out>";
    return entry;
  }
  // A register that holds the handle of a live array opens to its elements.
  const int64_t length = bits != 0 ? ORBEL_getarraylength(session_->Cpu(), bits) : -1;
  // Length 0 counts as an array too, an empty one. Zero bits and registers without a live array
  // have -1 and keep the reference 0 set above.
  if (length >= 0) {
    entry["variablesReference"] = kArrayBase + registerNumber;
    entry["indexedVariables"] = length;
    entry["value"] = ValueText(letter, bits) + " (array of " + std::to_string(length) + ")";
  }
  return entry;
}

Adapter::Reply Adapter::Variables(const json &arguments) {
  const int64_t reference = arguments.value("variablesReference", int64_t(0));
  json list = json::array();
  ORBEL_cpu *cpu = session_->Cpu();
  if (reference >= kUnsignedScope && reference <= kTemporaryScope) {
    // References 1, 2 and 3 give u, i and f. The limit of 2 keeps the temporaries' reference 4
    // inside the string; its letter is not used, as temporaries are shown as u.
    const char letter = "uif"[std::min<int64_t>(reference - kUnsignedScope, 2)];
    for (const VariableName &variable : program_->info.variables) {
      // Skips temporaries in the three letter scopes and everything else in the temporaries'
      // scope.
      if ((reference == kTemporaryScope) != variable.temporary) continue;
      if (reference == kTemporaryScope) {
        // Named by register, and SetVariable relies on that: it uses the name of a temporary as
        // the expression to assign to.
        list.push_back(VariableEntry("r" + std::to_string(variable.registerNumber), variable.registerNumber, 'u'));
        continue;
      }
      // Unknown letters (no source): every variable shows as u.
      const bool uses = variable.letters.empty() ? letter == 'u' : variable.letters.find(letter) != std::string::npos;
      if (uses) list.push_back(VariableEntry(variable.name, variable.registerNumber, letter));
    }
  } else if (reference == kStackScope) {
    ORBEL_cpustate state{};
    ORBEL_getstate(cpu, &state);
    list.push_back({{"name", "call stack"},
                    {"value", std::to_string(state.callDepth) + " return addresses"},
                    {"variablesReference", kCallStack},
                    {"indexedVariables", state.callDepth}});
    list.push_back({{"name", "data stack"},
                    {"value", std::to_string(state.dataDepth) + " values"},
                    {"variablesReference", kDataStack},
                    {"indexedVariables", state.dataDepth}});
  } else if (reference == kCallStack || reference == kDataStack) {
    const int32_t which = reference == kCallStack ? ORBEL_STACK_CALL : ORBEL_STACK_DATA;
    std::vector<uint32_t> values(kMaxChildren);
    // Returns how many values were stored, at most kMaxChildren; the loop goes by this count, not
    // by the size of the vector.
    const int32_t got = ORBEL_getstack(cpu, which, kMaxChildren, values.data());
    for (int32_t k = 0; k < got; ++k)
      list.push_back({{"name", "#" + std::to_string(k)},
                      {"value", which == ORBEL_STACK_CALL ? program_->Location(values[k]) : ValueColumns(values[k])},
                      {"variablesReference", 0}});
  } else if (reference >= kArrayBase) {
    const uint32_t registerNumber = static_cast<uint32_t>(reference - kArrayBase);
    uint32_t handle = 0;
    // The handle is read anew on each request, so the elements are those of the array the register
    // holds now, not of the one it held when the reference was given out.
    ORBEL_getregisters(cpu, registerNumber, 1, &handle);
    const std::string letters = session_->LettersOf(registerNumber);
    const char letter = letters.empty() ? 'u' : letters[0];
    const int64_t length = ORBEL_getarraylength(cpu, handle);
    const int64_t first = arguments.value("start", int64_t(0));
    const int64_t count = std::min<int64_t>(arguments.value("count", int64_t(kMaxChildren)), kMaxChildren);
    // A negative start lists nothing. Neither does a register that no longer holds a live array,
    // because the length is then negative. With 250 elements, start 200 and count 100, indices 200
    // to 249 are listed.
    for (int64_t index = first; index >= 0 && index < length && index < first + count; ++index) {
      uint32_t value = 0;
      ORBEL_getarray(cpu, handle, static_cast<uint32_t>(index), 1, &value);
      list.push_back({{"name", "[" + std::to_string(index) + "]"},
                      {"value", ValueText(letter, value)},
                      {"variablesReference", 0}});
    }
  }
  return Answer({{"variables", list}});
}

Adapter::Reply Adapter::Evaluate(const json &arguments) {
  const std::string expression = arguments.value("expression", "");
  ExpressionResult result = session_->Evaluate(expression);
  if (!result.value) {
    // In the console a line that is no expression is a debugger command
    // (its output comes as console output).
    if (arguments.value("context", "") == "repl") {
      return Answer({{"result", ""}, {"variablesReference", 0}}, [this, expression] {
                // The command may or may not move the program. Comparing the move count before and
                // after tells the two apart, so that a command that only prints does not report a
                // stop a second time.
                const uint64_t moves = session_->MoveCount();
                session_->Execute(expression);
                if (session_->MoveCount() != moves) ReportStop();
              });
    }
    return Failure(result.error);
  }
  json body = {{"result", session_->ValueString(*result.value)}, {"variablesReference", 0}};
  // Only a value that is a whole register can be opened, since the reference names the array by
  // its register number.
  if (result.value->wholeRegister) {
    const int64_t length = result.value->bits ? ORBEL_getarraylength(session_->Cpu(), result.value->bits) : -1;
    if (length >= 0) {
      body["variablesReference"] = kArrayBase + *result.value->wholeRegister;
      body["indexedVariables"] = length;
    }
  }
  return Answer(body);
}

Adapter::Reply Adapter::SetVariable(const json &arguments) {
  const int64_t reference = arguments.value("variablesReference", int64_t(0));
  const std::string name = arguments.value("name", ""), value = arguments.value("value", "");
  if (reference < kUnsignedScope || reference > kTemporaryScope) return Failure("only registers and variables can be set");
  const char letter = reference == kTemporaryScope ? 'u' : "uif"[reference - kUnsignedScope];
  // Variable x in the signed scope becomes "i[x]", which also fixes how the new value is read. A
  // temporary such as r7 is already an expression.
  const std::string target = reference == kTemporaryScope ? name : std::string(1, letter) + "[" + name + "]";
  const std::string error = session_->Assign(target + " = " + value);
  if (!error.empty()) return Failure(error);
  // Evaluated again so that the client shows what was stored, not the text that was typed.
  ExpressionResult now = session_->Evaluate(target);
  if (!now.value) return Failure(now.error);
  return Answer({{"value", session_->ValueString(*now.value)}, {"type", std::string(1, letter)}, {"variablesReference", 0}});
}

Adapter::Reply Adapter::Disassemble(const json &arguments) {
  std::optional<uint32_t> base = ParseAddress(arguments.value("memoryReference", ""));
  if (!base) return Failure("memoryReference is not an address");
  // Kept signed and in 64 bits, so a negative offset that goes below 0 starts at the first
  // instruction instead of wrapping to a high address.
  const int64_t address = int64_t(*base) + arguments.value("offset", int64_t(0));
  const int64_t wanted = std::min<int64_t>(arguments.value("instructionCount", int64_t(0)), 100000);
  const auto &instructions = program_->instructions;
  // Index of the instruction at (or after) the address, then moved by the
  // instruction offset; places before the first or past the last
  // instruction are filled in as invalid, as many as were asked for.
  int64_t index = 0;
  while (index < int64_t(instructions.size()) && int64_t(instructions[index].address) < address) ++index;
  // May leave the list on either side. At index 1 an offset of -3 gives index -2, so the first two
  // rows are filled in as invalid and the third is instruction 0.
  index += arguments.value("instructionOffset", int64_t(0));
  json list = json::array();
  int lastLine = -1;
  for (int64_t k = 0; k < wanted; ++k, ++index) {
    if (index < 0 || index >= int64_t(instructions.size())) {
      // Filler rows still count towards `wanted`, so the response has the number of rows asked
      // for. They carry address 0 before the code and the code length after it.
      list.push_back({{"address", Hex(index < 0 ? 0 : program_->codeLength)},
                      {"instruction", "(no instruction)"},
                      {"presentationHint", "invalid"}});
      continue;
    }
    const orbelrt::DecodedInstruction &instruction = instructions[index];
    json entry = {{"address", Hex(instruction.address)}, {"instruction", InstructionText(instruction)}};
    const int line = program_->info.LineOf(instruction.address);
    if (line > 0) {
      entry["line"] = line;
      if (line != lastLine)
        if (json source = SourceOf(); !source.is_null()) entry["location"] = source;
    }
    // A label or procedure that starts here names the instruction.
    for (const LabelName &label : program_->info.labels)
      if (label.address == instruction.address) entry["symbol"] = label.name;
    // Also set for instructions without a line, so the source is given again when the line resumes
    // after them.
    lastLine = line;
    list.push_back(entry);
  }
  return Answer({{"instructions", list}});
}

// Tells the client which requests it may send. A flag set to true for an optional request needs
// its handler in kRequestHandlers, or the client gets a failure for something it was offered.
Adapter::Reply Adapter::Initialize(const json &) {
  return Answer({{"supportsConfigurationDoneRequest", true},
           {"supportsFunctionBreakpoints", true},
           {"supportsInstructionBreakpoints", true},
           {"supportsConditionalBreakpoints", true},
           {"supportsSetVariable", true},
           {"supportsEvaluateForHovers", true},
           {"supportsStepBack", false},
           {"supportsDisassembleRequest", true},
           {"supportsSteppingGranularity", true},
           {"supportsTerminateRequest", true},
           {"supportsRestartRequest", false}});
}

// The reading thread has paused a run; a program already stopped stays.
Adapter::Reply Adapter::Pause(const json &) { return Answer(); }

// Marks the end without touching the session: the adapter keeps serving until disconnect or the
// end of input. A run in progress was already interrupted by the reading thread, or this request
// would not have reached the main thread.
Adapter::Reply Adapter::Terminate(const json &) {
  return Answer(nullptr, [this] {
            if (ended_) return;
            ended_ = true;
            Event("terminated");
          });
}

Adapter::Reply Adapter::Disconnect(const json &) {
  // Set after the response is sent. Serve tests it before taking the next request, so anything
  // queued behind a disconnect is not handled.
  return Answer(nullptr, [this] { finished_ = true; });
}

// "threads" is absent because ReadRequests answers it and never queues it. A new request needs an
// entry here and must state what its handler relies on.
const std::map<std::string, Adapter::RequestHandler> Adapter::kRequestHandlers = {
    {"initialize", {Needs::Nothing, &Adapter::Initialize}},
    {"launch", {Needs::Nothing, &Adapter::Launch}},
    {"setBreakpoints", {Needs::Program, &Adapter::SetBreakpoints}},
    {"setFunctionBreakpoints", {Needs::Program, &Adapter::SetFunctionBreakpoints}},
    {"setInstructionBreakpoints", {Needs::Program, &Adapter::SetInstructionBreakpoints}},
    {"setExceptionBreakpoints", {Needs::Nothing, &Adapter::SetExceptionBreakpoints}},
    {"configurationDone", {Needs::Nothing, &Adapter::ConfigurationDone}},
    {"stackTrace", {Needs::StoppedProgram, &Adapter::StackTrace}},
    {"scopes", {Needs::StoppedProgram, &Adapter::Scopes}},
    {"variables", {Needs::StoppedProgram, &Adapter::Variables}},
    {"evaluate", {Needs::StoppedProgram, &Adapter::Evaluate}},
    {"setVariable", {Needs::StoppedProgram, &Adapter::SetVariable}},
    // A program ended by a runtime stop answers these too (it is then
    // reported as exited): Move checks what it needs itself.
    {"continue", {Needs::Nothing, &Adapter::Continue}},
    {"next", {Needs::Nothing, &Adapter::Next}},
    {"stepIn", {Needs::Nothing, &Adapter::StepIn}},
    {"stepOut", {Needs::Nothing, &Adapter::StepOut}},
    {"pause", {Needs::Nothing, &Adapter::Pause}},
    {"disassemble", {Needs::Program, &Adapter::Disassemble}},
    {"terminate", {Needs::Nothing, &Adapter::Terminate}},
    {"disconnect", {Needs::Nothing, &Adapter::Disconnect}},
};

// Each request that gets past the type check is answered with one response, a success or a
// failure. Messages of other types are ignored.
void Adapter::Handle(const json &request) {
  if (request.value("type", "") != "request") return;
  const std::string command = request.value("command", "");
  const auto found = kRequestHandlers.find(command);
  if (found == kRequestHandlers.end()) {
    Fail(request, "'" + command + "' is not supported");
    return;
  }
  const RequestHandler &handler = found->second;
  if (std::optional<std::string> missing = Missing(handler.needs)) {
    Fail(request, *missing);
    return;
  }
  Reply reply;
  try {
    reply = (this->*handler.handle)(request.value("arguments", json::object()));
  } catch (const json::exception &) {
    // An argument of the wrong type (a string for a number, say).
    reply = Failure("the arguments of '" + command + "' are not of the types it takes");
  }
  if (reply.failure) {
    Fail(request, *reply.failure);
    return;
  }
  // The response goes out before `then`, so the client has it before events such as stopped or
  // initialized that result from the request.
  Respond(request, std::move(reply.body));
  if (reply.then) reply.then();
}

int Adapter::Serve() {
  std::thread reader(&Adapter::ReadRequests, this);
  while (!finished_) {
    std::optional<json> request = queue_.Pop();
    if (!request) break;
    Handle(*request);
  }
  // The session goes first: its program's output ends with it.
  session_.reset();
  // Closing the write end is what lets the output thread see the end of the pipe. It first
  // forwards what is still in there, so the join also waits for the program's last output.
  if (outputPipe_[1] >= 0) close(outputPipe_[1]);
  if (outputThread_.joinable()) outputThread_.join();
  // The reader may still wait for input that never comes: the process ends
  // without it.
  reader.detach();
  return kExitOk;
}

}  // namespace

// The adapter is static because the detached reading thread may still use it after Serve has
// returned; a local object would be destroyed at that point.
int RunDebugAdapter() {
  // Standard output carries the protocol; nothing else may write there.
  static Adapter adapter;
  return adapter.Serve();
}

}  // namespace orbeltool
