// What the array and I/O-port instructions do.
#pragma once

#include "ops_control.h"

namespace orbelrt {

// anew: a zeroed array of `count` elements; forms other than 64 and 70 give
// no count and make an array without elements. Beyond the memory limit, as
// beyond the table's count limits, it stores the handle 0.
template <>
struct Semantics<Opcode::Anew> {
  static void Make(VirtualCpu &cpu, uint32_t *handleCell, uint32_t count) {
    const bool fits = cpu.memoryLimit == 0 || MemoryFits(cpu, uint64_t{count} * 4);
    *handleCell = fits ? cpu.arrays.Create(count) : 0;
  }
};
template <>
struct Semantics<Opcode::Aset> {
  static void Access(VirtualCpu &cpu, uint32_t handle, uint32_t *valueCell, uint32_t index) {
    cpu.arrays.Set(handle, index, *valueCell);
  }
};
template <>
struct Semantics<Opcode::Aget> {
  static void Access(VirtualCpu &cpu, uint32_t handle, uint32_t *destinationCell, uint32_t index) {
    *destinationCell = cpu.arrays.Get(handle, index);
  }
};
template <>
struct Semantics<Opcode::Afree> {
  template <int count>
  static const uint8_t *Run(VirtualCpu &cpu, uint32_t *cells[3], const uint8_t *, const uint8_t *next) {
    cpu.arrays.Release(*cells[0]);
    return next;
  }
};

// siop: a port outside 0..254 leaves the selection unchanged.
template <>
struct Semantics<Opcode::Siop> {
  static const uint8_t *Take(VirtualCpu &cpu, const uint8_t *, const uint8_t *next, uint32_t port) {
    if (port < static_cast<uint32_t>(kPortCount)) cpu.ports.selected = port;
    return next;
  }
};

// A handler that trapped (ORBEL_trap) has recorded its code and asked the
// run to stop; the place is this instruction's, p, which the handler does
// not know.
[[gnu::noinline, gnu::cold]] inline void RecordTrapPlace(VirtualCpu &cpu, const uint8_t *p) {
  cpu.trapPending = false;
  cpu.lastEnd.pc = static_cast<uint32_t>(p - cpu.code.data());
}

// in and out call the selected port's handler, if any, with the cells of
// the named registers (null for missing operands). Every engine tests the
// stop flag right after them, so a trap stops the run after this instruction.
template <int direction>
struct PortCall {
  template <int count>
  static const uint8_t *Run(VirtualCpu &cpu, uint32_t *cells[3], const uint8_t *p, const uint8_t *next) {
    const uint32_t port = cpu.ports.selected;
    if (ORBEL_porthandler handler = cpu.ports.handlers[port].load(std::memory_order_acquire)) {
      handler(HandleOf(&cpu), static_cast<int32_t>(port), direction, cells[0], cells[1], cells[2]);
      if (cpu.trapPending) [[unlikely]]
        RecordTrapPlace(cpu, p);
    }
    return next;
  }
};
template <>
struct Semantics<Opcode::In> : PortCall<ORBEL_PORT_IN> {};
template <>
struct Semantics<Opcode::Out> : PortCall<ORBEL_PORT_OUT> {};

}  // namespace orbelrt
