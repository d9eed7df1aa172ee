/* orbelrt: the Orbel virtual CPU runtime.
 *
 * A host creates VirtualCpu instances, hands each a bytecode image, installs
 * port handlers and starts it. Every instance runs its program on a worker
 * thread of its own, so these calls return at once (ORBEL_pause, ORBEL_reset,
 * ORBEL_setcode and ORBEL_free wait until the worker has stopped).
 * See docs/runtime.md. Plain C; usable from C and C++. */
#ifndef ORBEL_ORBELRT_H
#define ORBEL_ORBELRT_H

#include <stdint.h>

#if defined(_WIN32)
#define ORBELRT_API __declspec(dllexport)
#else
#define ORBELRT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of one VirtualCpu instance. */
typedef struct ORBEL_cpu ORBEL_cpu;

/* Direction argument of a port handler. */
#define ORBEL_PORT_IN 0
#define ORBEL_PORT_OUT 1

/* Called on the instance's worker thread by `in` (direction 0) and `out`
 * (direction 1) on the selected port. r1..r3 are the register cells named by
 * the instruction's operands 1 to 3 (NULL when absent); the handler may read
 * and write them. It must not call ORBEL_pause, ORBEL_reset, ORBEL_setcode or
 * ORBEL_free on its own instance. */
typedef void (*ORBEL_porthandler)(ORBEL_cpu *cpu, int32_t port, int32_t direction,
                                  uint32_t *r1, uint32_t *r2, uint32_t *r3);

/* A new instance whose worker thread is up and idle, or NULL if it cannot be made. */
ORBELRT_API ORBEL_cpu *ORBEL_new(void);
/* Reset the instance and load a copy of the image (raw or compressed). An image
 * that fails validation loads as the empty program. The buffer is not kept. */
ORBELRT_API void ORBEL_setcode(ORBEL_cpu *cpu, const void *image, int32_t length);
/* 1 if a run was started at the current pc, 0 if running, paused or ending. */
ORBELRT_API int32_t ORBEL_start(ORBEL_cpu *cpu);
/* 1 once the run has stopped between two instructions, 0 if nothing to pause:
 * idle, paused, or a pause from another thread already under way (that call
 * returns 0 at once, while the program may still be executing until the first
 * pause has stopped it). */
ORBELRT_API int32_t ORBEL_pause(ORBEL_cpu *cpu);
/* 1 if a paused run was continued, 0 otherwise. */
ORBELRT_API int32_t ORBEL_resume(ORBEL_cpu *cpu);
/* Stop any run; fresh registers, stacks, pc 0; keeps program and port handlers. */
ORBELRT_API void ORBEL_reset(ORBEL_cpu *cpu);
/* Stop, end the worker thread and release everything; the handle is invalid afterwards. */
ORBELRT_API void ORBEL_free(ORBEL_cpu *cpu);
/* 1 while a run is in progress, else 0. */
ORBELRT_API int32_t ORBEL_isrunning(ORBEL_cpu *cpu);
/* Install (or with NULL remove) the handler of port 0..254; other ports are ignored. */
ORBELRT_API void ORBEL_addioporthandler(ORBEL_cpu *cpu, int32_t port, ORBEL_porthandler handler);

#ifdef __cplusplus
}
#endif

#endif
