// The instruction handlers, one template per Shape. A handler gets the
// instance, its register file and the instruction's first byte, and returns
// the address of the next instruction to execute, so the dispatch loop keeps
// pc in a machine register.
//
// Handlers that look at the form switch on the form byte once; each case is
// an instantiation for that form's type and operand kinds, so the case does
// only that form's work. Which operands a case uses as registers or targets
// comes from RolesOf, the same rule the validator checked at load time.
#pragma once

#include <array>
#include <type_traits>

#include "byte_order.h"
#include "instruction_table.h"
#include "ops_arrays_ports.h"
#include "virtual_cpu.h"

namespace orbelrt {

using InstructionHandler = const uint8_t *(*)(VirtualCpu &cpu, uint32_t *regs, const uint8_t *p);

template <uint8_t form>
using FormConstant = std::integral_constant<uint8_t, form>;

// Calls fn(FormConstant<form>) for the form byte, if it is one of the
// operand count's forms: a switch on its place among them, which are
// consecutive codes (orbel/instruction_codec.h).
#define ORBEL_FORM_CASE(i)                                                   \
  case i:                                                                    \
    if constexpr (i < orbelisa::FormsWith(count)) return fn(FormConstant<first + i>{}); \
    break;
template <int count, class Fn, class Result>
inline Result SwitchOnForm(uint8_t form, Fn &&fn, Result otherwise) {
  constexpr uint8_t first = orbelisa::FirstFormCode(count);
  static_assert(orbelisa::kMaxFormsPerCount <= 9, "a case per form below");
  switch (static_cast<uint8_t>(form - first)) {
    ORBEL_FORM_CASE(0) ORBEL_FORM_CASE(1) ORBEL_FORM_CASE(2) ORBEL_FORM_CASE(3) ORBEL_FORM_CASE(4)
    ORBEL_FORM_CASE(5) ORBEL_FORM_CASE(6) ORBEL_FORM_CASE(7) ORBEL_FORM_CASE(8)
    default: break;
  }
  return otherwise;
}
#undef ORBEL_FORM_CASE

// Value of operand i in its role: a register's bits or the immediate.
template <Role role>
inline uint32_t Fetch(const uint32_t *regs, const uint8_t *p, int i) {
  static_assert(role == Role::Register || role == Role::Immediate);
  if constexpr (role == Role::Register) return regs[OperandAt(p, i)];
  else return OperandAt(p, i);
}

template <Shape shape, Opcode op, uint8_t form>
struct FormRules {
  static constexpr FormInfo info = DecodeForm(form);
  static constexpr OperandRoles roles = RolesOf(shape, kInstructionInfo[static_cast<int>(op)].types, form);
  static constexpr Role role(int i) { return roles.roles[i]; }
  using T = ValueOf<info.type>;
};

// The operand roles of an instruction in every form, for handlers that
// read the form at run time.
template <Shape shape, Opcode op>
inline constexpr auto kRolesByForm = [] {
  std::array<OperandRoles, 256> roles{};
  for (int form = 0; form < 256; ++form)
    roles[form] = RolesOf(shape, kInstructionInfo[static_cast<int>(op)].types, static_cast<uint8_t>(form));
  return roles;
}();

template <Shape shape, Opcode op, int count>
const uint8_t *Handler(VirtualCpu &cpu, uint32_t *regs, const uint8_t *p) {
  const uint8_t *next = p + 4 + 4 * count;
  using S = Semantics<op>;
  if constexpr (shape == Shape::NoOperand) {
    return S::Run(cpu, p, next);
  } else if constexpr (shape == Shape::RegisterList) {
    uint32_t *cells[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < count; ++i) cells[i] = regs + OperandAt(p, i);
    return S::template Run<count>(cpu, cells, p, next);
  } else if constexpr (shape == Shape::Target) {
    return S::Transfer(cpu, p, next, OperandAt(p, 0));
  } else if constexpr (shape == Shape::ArrayNew) {
    // Only the forms whose second operand has a role give a count.
    const Role countRole = kRolesByForm<shape, op>[p[0]].roles[1];
    uint32_t length = 0;
    if (countRole == Role::Register) length = regs[OperandAt(p, 1)];
    else if (countRole == Role::Immediate) length = OperandAt(p, 1);
    S::Make(cpu, regs + OperandAt(p, 0), length);
    return next;
  } else {
    return SwitchOnForm<count>(
        p[0],
        [&](auto formConstant) -> const uint8_t * {
          using R = FormRules<shape, op, decltype(formConstant)::value>;
          using T = typename R::T;
          if constexpr (shape == Shape::InPlace) {
            if constexpr (R::role(0) == Role::Register) {
              uint32_t &cell = regs[OperandAt(p, 0)];
              cell = S::template Apply<T>(cell);
            }
          } else if constexpr (shape == Shape::Source) {
            if constexpr (R::role(0) != Role::Unused) return S::Take(cpu, p, next, Fetch<R::role(0)>(regs, p, 0));
          } else if constexpr (shape == Shape::Binary) {
            if constexpr (R::role(0) == Role::Register) {
              // Both sources are read before the destination is written.
              const uint32_t a = count == 2 ? regs[OperandAt(p, 0)] : regs[OperandAt(p, 1)];
              const uint32_t b = Fetch<R::role(count - 1)>(regs, p, count - 1);
              regs[OperandAt(p, 0)] = ToBits(S::template Apply<T>(FromBits<T>(a), FromBits<T>(b)));
            }
          } else if constexpr (shape == Shape::Convert) {
            if constexpr (R::role(0) == Role::Register)
              regs[OperandAt(p, 0)] = S::template Apply<T>(regs[OperandAt(p, 1)]);
          } else if constexpr (shape == Shape::Branch) {
            if constexpr (R::role(1) == Role::Target) {
              if (S::template Holds<T>(FromBits<T>(regs[OperandAt(p, 0)]), FromBits<T>(cpu.compareValue)))
                return CodeAt(cpu, OperandAt(p, 1));
            }
          } else if constexpr (shape == Shape::ArrayAccess) {
            if constexpr (R::role(0) == Role::Register)
              S::Access(cpu, regs[OperandAt(p, 0)], regs + OperandAt(p, 1), Fetch<R::role(2)>(regs, p, 2));
          }
          return next;
        },
        next);
  }
}

template <Shape shape, Opcode op, int count>
constexpr InstructionHandler HandlerOf() {
  if constexpr (shape == Shape::None) return nullptr;
  else return &Handler<shape, op, count>;
}

}  // namespace orbelrt
