#!/usr/bin/env python3
"""Write a generated Orbel source of one shape and exactly N lines to standard output, for
measuring compile speed shape by shape:

  arithmetic  three-operand u arithmetic over 32 variables (add, sub, mul, and, or, xor,
              band, bor, shl, shr in turn), every tenth line an immediate second operand
  labels      a label every fourth line, the lines between comparing and jumping: cmp, a
              conditional jump back to a label 1..8 labels behind, an unconditional jump
              forward to the next label
  procedures  blocks of eight lines: a proc with two parameters, two lines of arithmetic, a
              push, a ret, then a call of the procedure before it (push, push, call)
  procedures-varied  procedures as in procedures, but drawn from a seeded random generator:
              1 to 4 parameters out of 16 variables, bodies of 1 to 6 arithmetic lines (one in
              four followed by a compare and a conditional jump to a label before the ret), one in three
              procedures jumped over from above, each followed by the call of a procedure
              drawn from those before it with as many pushes as it has parameters
  braces      brace expressions of 3 to 6 operators over 16 variables, with parentheses and
              constants: {u[a] = (u[b] + 3) * u[c] - u[d] / 2}, a few hundred statements
              over and over
  braces-varied  brace expressions as in braces, but drawn from a seeded random generator
              (the same source every run) so that hardly any statement repeats: 3 to 6
              operators, each operand one of 16 variables or (one in four) a constant
              0..499, the text so far put in parentheses after one operator in three

usage: shapes.py SHAPE N > prog.orb
"""
import random
import sys

OPS = ["add", "sub", "mul", "and", "or", "xor", "band", "bor", "shl", "shr"]
BRACE_OPS = ["+", "-", "*", "/", "&", "|", "^"]


def declarations(count):
    return ["var {%s}" % ", ".join("[v%d]" % i for i in range(count))]


def arithmetic(n):
    lines = declarations(32)
    k = 0
    while len(lines) < n:
        a, b, c = k % 32, (k * 7 + 3) % 32, (k * 13 + 5) % 32
        op = OPS[k % len(OPS)]
        second = str(k % 1000) if k % 10 == 9 else "u[v%d]" % c
        lines.append("%s u[v%d] u[v%d] %s" % (op, a, b, second))
        k += 1
    return lines[:n]


def labels(n):
    lines = declarations(8)
    k = 0
    while len(lines) < n:
        lines.append("l%d:" % k)
        lines.append("cmp %d" % (k % 100))
        back = max(0, k - 1 - k % 8)
        lines.append("jl u[v%d] l[l%d]" % (k % 8, back))
        lines.append("jmp l[l%d]" % (k + 1))
        k += 1
    lines = lines[:n - 1]
    lines.append("l%d:" % k)
    return lines


def procedures(n):
    lines = declarations(16)
    k = 0
    while len(lines) + 8 <= n:
        a, b = k % 16, (k + 5) % 16
        lines += ["proc p%d {[v%d], [v%d]}" % (k, a, b),
                  "add u[v%d] u[v%d] u[v%d]" % (a, a, b),
                  "mul u[v%d] u[v%d] 3" % (b, a),
                  "push u[v%d]" % b,
                  "ret 0"]
        if k == 0:
            lines += ["push 1", "push 2", "push 3"]
        else:
            lines += ["push u[v%d]" % a, "push u[v%d]" % b, "call l[p%d]" % (k - 1)]
        k += 1
    while len(lines) < n:
        lines.append("pop u[v0]")
    return lines


def procedures_varied(n):
    lines = declarations(16)
    draw = random.Random(1)
    arities = []
    while len(lines) + 20 <= n:
        k = len(arities)
        parameters = draw.sample(range(16), draw.randint(1, 4))
        skip = draw.randrange(3) == 0
        if skip:
            lines.append("jmp l[after%d]" % k)
        lines.append("proc p%d {%s}" % (k, ", ".join("[v%d]" % v for v in parameters)))
        jumps = False
        for _ in range(draw.randint(1, 6)):
            a, b = draw.choice(parameters), draw.randrange(16)
            second = str(draw.randrange(100)) if draw.randrange(4) == 0 else "u[v%d]" % draw.randrange(16)
            lines.append("%s u[v%d] u[v%d] %s" % (draw.choice(OPS), a, b, second))
            if draw.randrange(4) == 0:
                lines += ["cmp %d" % draw.randrange(50), "jl u[v%d] l[done%d]" % (a, k)]
                jumps = True
        if jumps:
            lines.append("done%d:" % k)
        lines += ["push u[v%d]" % draw.choice(parameters), "ret 0"]
        if skip:
            lines.append("after%d:" % k)
        arities.append(len(parameters))
        callee = draw.randrange(k + 1)
        lines += ["push u[v%d]" % draw.randrange(16) for _ in range(arities[callee])]
        lines += ["call l[p%d]" % callee, "pop u[v%d]" % draw.randrange(16)]
    while len(lines) < n:
        lines.append("pop u[v0]")
    return lines


def braces(n):
    lines = declarations(16)
    k = 0
    while len(lines) < n:
        operators = 3 + k % 4
        terms = []
        for i in range(operators + 1):
            v = (k * 5 + i * 3) % 16
            terms.append(str(2 + (k + i) % 9) if (k + i) % 5 == 4 else "u[v%d]" % v)
        text = terms[0]
        for i in range(operators):
            op = BRACE_OPS[(k + i) % len(BRACE_OPS)]
            if op == "/" and not terms[i + 1].startswith("u"):
                op = "+"
            text += " %s %s" % (op, terms[i + 1])
            if i == 1 and k % 3 == 0:
                text = "(%s)" % text
        lines.append("{u[v%d] = %s}" % (k % 16, text))
        k += 1
    return lines


def braces_varied(n):
    lines = declarations(16)
    draw = random.Random(1)
    while len(lines) < n:
        operators = draw.randint(3, 6)
        terms = [str(draw.randrange(500)) if draw.randrange(4) == 0 else "u[v%d]" % draw.randrange(16)
                 for _ in range(operators + 1)]
        text = terms[0]
        for i in range(operators):
            op = draw.choice(BRACE_OPS)
            if op == "/" and not terms[i + 1].startswith("u"):
                op = "+"
            text += " %s %s" % (op, terms[i + 1])
            if draw.randrange(3) == 0:
                text = "(%s)" % text
        lines.append("{u[v%d] = %s}" % (draw.randrange(16), text))
    return lines


SHAPES = {"arithmetic": arithmetic, "labels": labels, "procedures": procedures,
          "procedures-varied": procedures_varied, "braces": braces, "braces-varied": braces_varied}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in SHAPES:
        sys.exit(__doc__)
    sys.stdout.write("\n".join(SHAPES[sys.argv[1]](int(sys.argv[2]))) + "\n")
