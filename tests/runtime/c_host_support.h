/* What the C hosts of the runtime's tests share: the checks (c_checks.h),
 * a tiny assembler for raw images, and (after orbelrt_ext.h) the
 * run info and a run to its end. Header-only (static functions), one copy
 * per test program. */
#ifndef ORBEL_TESTS_RUNTIME_C_HOST_SUPPORT_H
#define ORBEL_TESTS_RUNTIME_C_HOST_SUPPORT_H

#include <orbel/orbelrt.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "c_checks.h"

/* ---- A tiny assembler ---------------------------------------------------- */

enum { F_U = 32, F_L = 35, F_UM = 36, F_UR = 64, F_UL = 67, F_UM2 = 70, F_URM = 131 };
enum {
  OP_EXIT = 0, OP_SET = 1, OP_ADD = 2, OP_PUSH = 17, OP_POP = 18, OP_INC = 19, OP_DEC = 20, OP_JMP = 23,
  OP_JG = 26, OP_JNG = 28, OP_CALL = 30, OP_RET = 31, OP_CMP = 32, OP_OUT = 35, OP_ANEW = 36, OP_ASET = 37,
  OP_AFREE = 39
};

typedef struct {
  uint8_t bytes[9 + 4096];  /* image header, then the stream */
  uint32_t length;          /* bytes of stream */
  uint32_t starts[512];     /* instruction starts */
  int count;
} program;

static inline uint32_t put(program *p, uint8_t form, uint8_t opcode, int operands, uint32_t a, uint32_t b, uint32_t c) {
  uint32_t values[3] = {a, b, c};
  uint8_t *at = p->bytes + 9 + p->length;
  at[0] = form;
  at[1] = opcode;
  at[2] = (uint8_t)(4 + 4 * operands);
  at[3] = 0;
  for (int i = 0; i < operands; ++i)
    for (int k = 0; k < 4; ++k) at[4 + 4 * i + k] = (uint8_t)(values[i] >> (8 * k));
  p->starts[p->count++] = p->length;
  p->length += (uint32_t)(4 + 4 * operands);
  return p->starts[p->count - 1];
}

/* Patches operand `operand` of the instruction at `address`. */
static inline void patch(program *p, uint32_t address, int operand, uint32_t value) {
  for (int k = 0; k < 4; ++k) p->bytes[9 + address + 4 + 4 * operand + k] = (uint8_t)(value >> (8 * k));
}

/* Writes an image header: the register count, and the unpacked length of a
 * compressed stream (0: the stream is raw). */
static inline void put_header(uint8_t *image, uint32_t registers, uint32_t unpacked) {
  image[0] = 0;
  for (int k = 0; k < 4; ++k) {
    image[1 + k] = (uint8_t)(registers >> (8 * k));
    image[5 + k] = (uint8_t)(unpacked >> (8 * k));
  }
}

/* Loads the program with `registers` registers (0: the minimum), raw. */
static inline void load_with_registers(ORBEL_cpu *cpu, program *p, uint32_t registers) {
  put_header(p->bytes, registers, 0);
  ORBEL_setcode(cpu, p->bytes, (int32_t)(9 + p->length));
}

static inline void load(ORBEL_cpu *cpu, program *p) { load_with_registers(cpu, p, 0); }

/* ---- Run info and runs, for hosts that include the extension header ---- */
#ifdef ORBEL_ORBELRT_EXT_H
static inline ORBEL_runinfo info_of(ORBEL_cpu *cpu) {
  ORBEL_runinfo info;
  memset(&info, 0xAB, sizeof info);
  CHECK(ORBEL_getruninfo(cpu, &info) == 1);
  return info;
}

/* Starts a run and waits for its end. */
static inline void run_to_end(ORBEL_cpu *cpu) {
  CHECK(ORBEL_start(cpu) == 1);
  CHECK(ORBEL_wait(cpu, -1) == 1);
}
#endif

#endif
