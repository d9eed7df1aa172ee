"""Generated sources for the compile-throughput benchmark.

orbel_source(n) is an Orbel program of exactly n lines written the way a
person writes one: a header of declarations and constants, then routines of
a few dozen lines each (counting loops over arrays, integer and float
arithmetic, brace expressions, named and anonymous labels, calls with
arguments on the data stack), with comments and blank lines between them.
Every routine is reachable (each one calls the next), so the optimizer works
on the whole program. x86_source(n) is GNU assembler source of exactly n
lines with routines of the same shapes, for `as` to assemble.
"""

import random
import re

INTEGER_VARIABLES = ["i", "j", "k", "n", "count", "acc", "total", "tmp", "a", "b", "c", "d",
                     "table", "index", "value", "limit", "flags", "mask", "left", "right"]
FLOAT_VARIABLES = ["x", "y", "z", "scale", "offset", "sum", "ratio", "w"]


def _orbel_header():
    lines = ["# Generated benchmark program: routines over a shared set of registers.",
             "var {" + ", ".join("[%s]" % v for v in INTEGER_VARIABLES[:10]) + "}",
             "var {" + ", ".join("[%s]" % v for v in INTEGER_VARIABLES[10:]) + "}",
             "var {" + ", ".join("[%s]" % v for v in FLOAT_VARIABLES) + "}",
             "def size 1024",
             "def halfpi 1.5707964",
             "",
             "main:",
             "  anew u[table] size",
             "  set u[limit] size",
             "  set f[scale] 0.5",
             "  call l[r0]",
             "  siop 0",
             "  out u[total] u[acc]",
             "  exit 0",
             ""]
    return lines


def _orbel_routine(k, rng):
    name, following = "r%d" % k, "r%d" % (k + 1)
    kind = rng.randrange(5)
    if kind == 0:
        body = ["# %s: fill the table and sum its entries" % name,
                "%s:" % name,
                "  set u[i] 0",
                "  cmp u[limit]",
                "@@:",
                "  aset u[table] u[i] u[i]",
                "  add u[acc] u[i]",
                "  inc u[i]",
                "  jl u[i] l[@b]",
                "  set u[j] 0",
                "%s_scan:" % name,
                "  aget u[table] u[value] u[j]",
                "  band u[value] $%X" % rng.randrange(1, 0xFFFF),
                "  add u[total] u[value]",
                "  add u[j] %d" % rng.randrange(1, 9),
                "  jl u[j] l[%s_scan]" % name]
    elif kind == 1:
        body = ["# %s: integer arithmetic" % name,
                "%s:" % name,
                "  set u[a] %d" % rng.randrange(1000),
                "  set u[b] u[acc]",
                "  {u[c] = u[a] * %d + u[b] / 3}" % rng.randrange(2, 50),
                "  mul u[d] u[c] u[c]",
                "  shr u[d] %d" % rng.randrange(1, 16),
                "  xor u[tmp] u[d] u[a]",
                "  sub i[left] i[tmp] %d" % rng.randrange(100),
                "  cmp 0",
                "  jnl i[left] l[%s_positive]" % name,
                "  mul i[left] \"-1\"",
                "%s_positive:" % name,
                "  add u[total] u[left]",
                "  mod u[right] u[total] %d" % rng.randrange(3, 97),
                "  bor u[flags] u[right]"]
    elif kind == 2:
        body = ["# %s: float arithmetic with conversions" % name,
                "%s:" % name,
                "  itf u[x] u[acc]",
                "  mul f[x] f[scale]",
                "  set f[y] halfpi",
                "  add f[z] f[x] f[y]",
                "  div f[ratio] f[z] %d.25" % rng.randrange(1, 20),
                "  mul f[w] f[ratio] f[ratio]",
                "  sub f[sum] f[w] f[x]",
                "  cmp 100.0",
                "  jng f[sum] l[%s_small]" % name,
                "  set f[sum] 100.0",
                "%s_small:" % name,
                "  fti u[count] u[sum]",
                "  add u[total] u[count]"]
    elif kind == 3:
        body = ["# %s: a helper called with arguments on the data stack" % name,
                "%s:" % name,
                "  push u[acc]",
                "  push %d" % rng.randrange(1, 1000),
                "  call l[%s_helper]" % name,
                "  pop u[value]",
                "  add u[total] u[value]",
                "  jmp l[%s_done]" % name,
                "%s_helper:" % name,
                "  pop u[a]",
                "  pop u[b]",
                "  {u[c] = (u[a] + u[b]) * 2 - 1}",
                "  push u[c]",
                "  ret 0",
                "%s_done:" % name]
    else:
        body = ["# %s: bit manipulation loop" % name,
                "%s:" % name,
                "  set u[mask] $%X" % rng.randrange(1, 0xFFFFFFFF),
                "  set u[k] 0",
                "  cmp 32",
                "@@:",
                "  shl u[tmp] u[mask] 1",
                "  bxor u[mask] u[tmp]",
                "  band u[tmp] u[mask] 255",
                "  add u[acc] u[tmp]",
                "  inc u[k]",
                "  jl u[k] l[@b]",
                "  bnot u[flags] u[mask]"]
    # Each routine works on its own choice of registers, as hand-written code
    # does; the table handle and its length stay where main put them.
    movable = [v for v in INTEGER_VARIABLES if v not in ("table", "limit")]
    renaming = dict(zip(movable, rng.sample(movable, len(movable))))
    renaming.update(zip(FLOAT_VARIABLES, rng.sample(FLOAT_VARIABLES, len(FLOAT_VARIABLES))))
    body = [re.sub(r"\[(\w+)\]", lambda m: "[%s]" % renaming.get(m.group(1), m.group(1)), line) for line in body]
    return body + ["  call l[%s]" % following, "  ret 0", ""]


def orbel_source(line_count, seed=1):
    rng = random.Random(seed)
    return _chain_of_routines(_orbel_header(), lambda k: _orbel_routine(k, rng), "  ret 0", line_count)


def _chain_of_routines(lines, routine_of, ret_line, line_count):
    """Appends routines r0, r1, ... while they fit, ends the chain with a
    routine that only returns, and pads with comments to exactly line_count
    lines."""
    k = 0
    while True:
        routine = routine_of(k)
        if len(lines) + len(routine) + 3 > line_count:
            break
        lines += routine
        k += 1
    lines += ["# the end of the chain", "r%d:" % k, ret_line]
    while len(lines) < line_count:
        lines.append("# padding")
    return "\n".join(lines[:line_count]) + "\n"


def _x86_routine(k, rng):
    name, following = "r%d" % k, "r%d" % (k + 1)
    kind = rng.randrange(5)
    if kind == 0:
        body = ["# %s: fill the table and sum its entries" % name,
                "%s:" % name,
                "\txorl %ecx, %ecx",
                "\tleaq table(%rip), %rdi",
                "1:",
                "\tmovl %ecx, (%rdi,%rcx,4)",
                "\taddl %ecx, %eax",
                "\tincl %ecx",
                "\tcmpl $1024, %ecx",
                "\tjl 1b",
                "\txorl %edx, %edx",
                "%s_scan:" % name,
                "\tmovl (%rdi,%rdx,4), %esi",
                "\tandl $0x%X, %%esi" % rng.randrange(1, 0xFFFF),
                "\taddl %esi, %r8d",
                "\taddl $%d, %%edx" % rng.randrange(1, 9),
                "\tcmpl $1024, %edx",
                "\tjl %s_scan" % name]
    elif kind == 1:
        body = ["# %s: integer arithmetic" % name,
                "%s:" % name,
                "\tmovl $%d, %%r9d" % rng.randrange(1000),
                "\tmovl %eax, %r10d",
                "\timull $%d, %%r9d, %%r11d" % rng.randrange(2, 50),
                "\tmovl %r10d, %eax",
                "\txorl %edx, %edx",
                "\tmovl $3, %ecx",
                "\tdivl %ecx",
                "\taddl %eax, %r11d",
                "\timull %r11d, %r11d",
                "\tshrl $%d, %%r11d" % rng.randrange(1, 16),
                "\txorl %r9d, %r11d",
                "\tsubl $%d, %%r11d" % rng.randrange(100),
                "\tjns %s_positive" % name,
                "\tnegl %r11d",
                "%s_positive:" % name,
                "\taddl %r11d, %r8d",
                "\torl %r11d, %r12d"]
    elif kind == 2:
        body = ["# %s: float arithmetic with conversions" % name,
                "%s:" % name,
                "\tcvtsi2ssl %eax, %xmm0",
                "\tmulss scale(%rip), %xmm0",
                "\tmovss halfpi(%rip), %xmm1",
                "\taddss %xmm0, %xmm1",
                "\tdivss divisor(%rip), %xmm1",
                "\tmulss %xmm1, %xmm1",
                "\tsubss %xmm0, %xmm1",
                "\tcomiss hundred(%rip), %xmm1",
                "\tjbe %s_small" % name,
                "\tmovss hundred(%rip), %xmm1",
                "%s_small:" % name,
                "\tcvttss2si %xmm1, %ecx",
                "\taddl %ecx, %r8d"]
    elif kind == 3:
        body = ["# %s: a helper called with arguments in registers" % name,
                "%s:" % name,
                "\tmovl %eax, %edi",
                "\tmovl $%d, %%esi" % rng.randrange(1, 1000),
                "\tcall %s_helper" % name,
                "\taddl %eax, %r8d",
                "\tjmp %s_done" % name,
                "%s_helper:" % name,
                "\tleal (%rdi,%rsi), %eax",
                "\taddl %eax, %eax",
                "\tdecl %eax",
                "\tret",
                "%s_done:" % name]
    else:
        body = ["# %s: bit manipulation loop" % name,
                "%s:" % name,
                "\tmovl $0x%X, %%r13d" % rng.randrange(1, 0xFFFFFFFF),
                "\txorl %ecx, %ecx",
                "1:",
                "\tmovl %r13d, %edx",
                "\tshll $1, %edx",
                "\txorl %edx, %r13d",
                "\tmovl %r13d, %edx",
                "\tandl $255, %edx",
                "\taddl %edx, %eax",
                "\tincl %ecx",
                "\tcmpl $32, %ecx",
                "\tjl 1b",
                "\tmovl %r13d, %r12d",
                "\tnotl %r12d"]
    return body + ["\tcall %s" % following, "\tret", ""]


def x86_source(line_count, seed=1):
    rng = random.Random(seed)
    lines = ["# Generated benchmark program for the GNU assembler.",
             "\t.data",
             "scale:\t.float 0.5",
             "halfpi:\t.float 1.5707964",
             "divisor:\t.float 7.25",
             "hundred:\t.float 100.0",
             "\t.bss",
             "table:\t.zero 4096",
             "\t.text",
             "\t.globl main",
             "main:",
             "\tcall r0",
             "\tret",
             ""]
    return _chain_of_routines(lines, lambda k: _x86_routine(k, rng), "\tret", line_count)
