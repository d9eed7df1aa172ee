/*
 * Runs an image once under an instruction budget and reports the executed count together with the
 * program's result. The image is validated before an instance exists; the instance then gets its
 * port handlers, code and budget, in that order, and is started and waited for. The handlers find
 * the parameters, the result and the console input in one CountingPorts, reached through the
 * instance's user data.
 */
#include "instruction_counter.h"

#include "console_input.h"

#include <orbel/orbelrt.h>
#include <orbel/orbelrt_ext.h>

namespace suite {
namespace {

// What the port handlers of the counting run see, through the user data.
struct CountingPorts {
  const std::vector<uint32_t> *parameters = nullptr;
  size_t nextParameter = 0;
  bool delivered = false;
  uint32_t result = 0;
  ConsoleInput input;
};

void ResultPort(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *, uint32_t *) {
  auto *ports = static_cast<CountingPorts *>(ORBEL_getuserdata(cpu));
  if (ports == nullptr || direction != ORBEL_PORT_OUT || r1 == nullptr) return;
  ports->delivered = true;
  ports->result = *r1;
}

void ParameterPort(ORBEL_cpu *cpu, int32_t, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  auto *ports = static_cast<CountingPorts *>(ORBEL_getuserdata(cpu));
  if (ports == nullptr || direction != ORBEL_PORT_IN) return;
  for (uint32_t *cell : {r1, r2, r3}) {
    if (cell == nullptr) continue;
    *cell = ports->nextParameter < ports->parameters->size() ? (*ports->parameters)[ports->nextParameter] : 0;
    // The index moves on even past the end: with the single parameter 7, an `in` on two cells
    // gives 7 and then 0.
    ++ports->nextParameter;
  }
}

void InputPort(ORBEL_cpu *cpu, int32_t port, int32_t direction, uint32_t *r1, uint32_t *r2, uint32_t *r3) {
  auto *ports = static_cast<CountingPorts *>(ORBEL_getuserdata(cpu));
  if (ports != nullptr) ports->input.Perform(port, direction, r1, r2, r3);
}

}  // namespace

CountOutcome CountInstructions(const std::vector<uint8_t> &image, const std::vector<uint32_t> &parameters,
                               uint64_t stepLimit) {
  CountOutcome outcome;
  char reason[256] = "";
  if (!ORBEL_validate(image.data(), static_cast<int32_t>(image.size()), reason, sizeof reason)) {
    outcome.error = std::string("malformed image: ") + reason;
    return outcome;
  }
  ORBEL_cpu *cpu = ORBEL_new();
  if (cpu == nullptr) {
    outcome.error = "no instance";
    return outcome;
  }
  // The instance keeps a pointer to this local, so it must stay alive until ORBEL_free below.
  CountingPorts ports;
  ports.parameters = &parameters;
  ORBEL_setuserdata(cpu, &ports);
  ORBEL_addioporthandler(cpu, 0, ResultPort);
  ORBEL_addioporthandler(cpu, 4, ParameterPort);
  ORBEL_addioporthandler(cpu, kByteInputPort, InputPort);
  ORBEL_addioporthandler(cpu, kEndFlagPort, InputPort);
  ORBEL_runinfo info{};
  // Short-circuiting keeps the calls in this order and skips the rest after a failure, so
  // info.reason is looked at only once ORBEL_getruninfo has filled it.
  if (!ORBEL_trysetcode(cpu, image.data(), static_cast<int32_t>(image.size())) || !ORBEL_setbudget(cpu, stepLimit) ||
      !ORBEL_start(cpu) || !ORBEL_wait(cpu, -1) || !ORBEL_getruninfo(cpu, &info)) {
    outcome.error = "the counting run could not be started";
  } else if (info.reason == ORBEL_END_BUDGET) {
    outcome.error = "step limit of " + std::to_string(stepLimit) + " instructions reached";
  } else if (info.reason != ORBEL_END_PROGRAM && info.reason != ORBEL_END_EXIT) {
    outcome.error = "the run ended abnormally (reason " + std::to_string(info.reason) + ")";
  } else {
    // A run that ended without writing port 0 is ok too, so callers have to check delivered before
    // using result.
    outcome.ok = true;
    outcome.instructions = info.executed;
    outcome.delivered = ports.delivered;
    outcome.result = ports.result;
  }
  ORBEL_free(cpu);
  return outcome;
}

}  // namespace suite
