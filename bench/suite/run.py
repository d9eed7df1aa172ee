#!/usr/bin/env python3
"""The Orbel benchmark suite: one command, one report.

Runs fifteen programs written in Orbel, Lua and C (the counting loop,
recursive Fibonacci, sieve, float Mandelbrot-style loop, n-body,
fannkuch-redux, spectral norm; and of each kind that real programs are made
of: recursion with arguments on the data stack (Towers of Hanoi, Ackermann,
N-queens), character-at-a-time input over a large standard input (CRC-32,
word count), many small arrays made and freed (binary trees), floats with a
Newton square root (pair distances), integer code with arrays and branches
(the Josephus problem on a linked list in an array)) on every contender that
is installed, alternately and repeatedly in this one invocation, checks that
every run computes the expected result, and prints medians and ratios. Then
times the compiler's stages on generated sources against GNU as, and the
counting loop on 1, 2, 4, ... instances at once. bench/suite/run.sh builds
the host and calls this script; see docs/performance.md.
"""

import argparse
import math
import random
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS_DIR = os.path.join(HERE, "programs")
sys.path.insert(0, HERE)
import generate_sources  # noqa: E402

PROGRAMS = ["loop", "fib", "sieve", "mandel", "nbody", "fannkuch", "matrixnorm",
            "hanoi", "ackermann", "queens", "crc32", "wordcount", "bintrees", "pairdist", "josephus"]
SIZES = {
    "full": {"loop": [100000000], "fib": [34], "sieve": [2000000, 5], "mandel": [64, 40],
             "nbody": [500000], "fannkuch": [10], "matrixnorm": [1000],
             "hanoi": [25], "ackermann": [3, 10, 4], "queens": [12, 2], "crc32": [], "wordcount": [],
             "bintrees": [15], "pairdist": [2000, 8], "josephus": [500000, 100]},
    "smoke": {"loop": [100000], "fib": [15], "sieve": [10000, 1], "mandel": [8, 1],
              "nbody": [1000], "fannkuch": [7], "matrixnorm": [100],
              "hanoi": [8], "ackermann": [2, 3, 2], "queens": [6, 2], "crc32": [], "wordcount": [],
              "bintrees": [6], "pairdist": [100, 2], "josephus": [1000, 7]},
}
# The programs that read standard input (Orbel: port 5, one byte per `in`)
# get the same generated text, of this many bytes.
INPUT_PROGRAMS = ["crc32", "wordcount"]
INPUT_BYTES = {"full": 32 << 20, "smoke": 4096}
COMPILE_LINES = {"full": [100000, 1000000], "smoke": [2000]}
SCALING_LOOP = {"full": 100000000, "smoke": 100000}
WRAP = 1 << 32


# --- expected results, computed independently of every contender ---------

def expected_loop(n):
    return n * (n - 1) // 2 % WRAP


def expected_fib(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a % WRAP


def expected_sieve(n, reps):
    if n <= 2:
        return 0
    crossed = bytearray(n)
    i = 2
    while i * i < n:
        if not crossed[i]:
            crossed[i * i::i] = b"\x01" * len(range(i * i, n, i))
        i += 1
    return reps * (n - 2 - sum(crossed[2:])) % WRAP


def expected_mandel(res, reps):
    # The grid points are exact in single and double precision, and with at
    # most 50 iterations the escape counts of this grid agree in both.
    step, total = 1.0 / res, 0
    for y in range(2 * res):
        ci = y * step - 1.0
        for x in range(3 * res):
            cr = x * step - 2.0
            zr = zi = 0.0
            k = 0
            while k < 50:
                zr2, zi2 = zr * zr, zi * zi
                if zr2 + zi2 > 4.0:
                    break
                zi = zr * zi
                zi = zi + zi + ci
                zr = zr2 - zi2 + cr
                k += 1
            total += k
    return reps * total % WRAP


# The three classic programs of the benchmarks game, with its published
# outputs. nbody and matrixnorm compute in floats: the Lua versions in
# double precision, the Orbel and C versions in single precision with the
# same operations in the same order (so their results are equal, bit for
# bit), with the square root as a first guess and three Newton steps, since
# Orbel has no square-root instruction. The references here are computed in
# double precision, and the single-precision results must lie within
# SINGLE_PRECISION_TOLERANCE of them. Results are integers: trunc(-energy *
# 1e9) for nbody, trunc(norm * 1e9) for matrixnorm, checksum * 100 + the
# largest flip count for fannkuch.
NBODY_BODIES = [  # position, velocity per day, mass in solar masses: the sun and the Jovian planets
    (0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0),
    (4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
     1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04),
    (8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
     -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04),
    (1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
     2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05),
    (1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
     2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05),
]


def expected_nbody(steps):
    solar_mass = 4 * math.pi * math.pi
    days_per_year = 365.24
    x, y, z = ([b[k] for b in NBODY_BODIES] for k in range(3))
    vx, vy, vz = ([b[k] * days_per_year for b in NBODY_BODIES] for k in range(3, 6))
    m = [b[6] * solar_mass for b in NBODY_BODIES]
    count = len(m)
    px = py = pz = 0.0
    for i in range(count):
        px, py, pz = px + vx[i] * m[i], py + vy[i] * m[i], pz + vz[i] * m[i]
    vx[0], vy[0], vz[0] = -px / solar_mass, -py / solar_mass, -pz / solar_mass
    pairs = [(i, j) for i in range(count) for j in range(i + 1, count)]
    dt = 0.01
    for _ in range(steps):
        for i, j in pairs:
            dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
            d2 = dx * dx + dy * dy + dz * dz
            mag = dt / (d2 * math.sqrt(d2))
            mm = m[j] * mag
            vx[i], vy[i], vz[i] = vx[i] - dx * mm, vy[i] - dy * mm, vz[i] - dz * mm
            mm = m[i] * mag
            vx[j], vy[j], vz[j] = vx[j] + dx * mm, vy[j] + dy * mm, vz[j] + dz * mm
        for i in range(count):
            x[i], y[i], z[i] = x[i] + dt * vx[i], y[i] + dt * vy[i], z[i] + dt * vz[i]
    e = 0.0
    for i in range(count):
        e = e + 0.5 * m[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
        for j in range(i + 1, count):
            dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
            e = e - m[i] * m[j] / math.sqrt(dx * dx + dy * dy + dz * dz)
    return math.floor(-e * 1e9) % WRAP


def expected_fannkuch(n):
    perm1, count = list(range(n)), [0] * n
    max_flips = checksum = index = 0
    r = n
    while True:
        while r > 1:
            count[r - 1] = r
            r -= 1
        perm, flips = perm1[:], 0
        while perm[0]:
            k = perm[0]
            perm[:k + 1] = perm[k::-1]
            flips += 1
        max_flips = max(max_flips, flips)
        checksum += -flips if index & 1 else flips
        while True:
            if r >= n:
                return (checksum * 100 + max_flips) % WRAP
            perm1.insert(r, perm1.pop(0))
            count[r] -= 1
            if count[r] > 0:
                break
            r += 1
        index += 1


def expected_matrixnorm(n):
    def multiply(v, transposed):
        out = []
        for i in range(n):
            total = 0.0
            for j in range(n):
                a, b = (j, i) if transposed else (i, j)
                total = total + 1.0 / ((a + b) * (a + b + 1) // 2 + a + 1) * v[j]
            out.append(total)
        return out
    u = [1.0] * n
    for _ in range(10):
        v = multiply(multiply(u, False), True)
        u = multiply(multiply(v, False), True)
    vbv = vv = 0.0
    for i in range(n):
        vbv, vv = vbv + u[i] * v[i], vv + v[i] * v[i]
    return math.floor(math.sqrt(vbv / vv) * 1e9) % WRAP


# The programs of every kind. Their references are computed another way
# than the programs compute them, wherever one is cheap: a formula, a
# recurrence, a library.

def expected_hanoi(n):
    # Each move sequence maps the hash h to h * 33^moves + c: the sequences
    # of n disks compose from those of n - 1, so only n * 6 are computed.
    memo = {}

    def moves(disks, source, target, spare):
        """(33^moves, c) of moving `disks` disks from source to target."""
        if disks == 0:
            return 1, 0
        key = (disks, source, target)
        if key not in memo:
            first_mul, first_add = moves(disks - 1, source, spare, target)
            second_mul, second_add = moves(disks - 1, spare, target, source)
            mul = first_mul * 33 * second_mul % WRAP
            add = ((first_add * 33 + source * 3 + target) * second_mul + second_add) % WRAP
            memo[key] = (mul, add)
        return memo[key]
    return moves(n, 0, 2, 1)[1]


def expected_ackermann(m, n, reps):
    closed = {0: lambda k: k + 1, 1: lambda k: k + 2, 2: lambda k: 2 * k + 3, 3: lambda k: 2 ** (k + 3) - 3}
    return reps * closed[m](n) % WRAP


def expected_queens(n, reps):
    full = (1 << n) - 1

    def count(columns, left, right):
        if columns == full:
            return 1
        total, free = 0, ~(columns | left | right) & full
        while free:
            bit = free & -free
            free -= bit
            total += count(columns | bit, (left | bit) << 1 & full, (right | bit) >> 1)
        return total
    return reps * count(0, 0, 0) % WRAP


def expected_crc32(data):
    return zlib.crc32(data)


def expected_wordcount(data):
    words = len(data.split())  # the input has no blanks but space, tab, CR and LF
    return ((data.count(b"\n") * 65599 + words) * 65599 + len(data)) % WRAP


def expected_bintrees(max_depth):
    nodes = lambda depth: 2 ** (depth + 1) - 1
    total = nodes(max_depth + 1) + nodes(max_depth)
    for depth in range(4, max_depth + 1, 2):
        total += 2 ** (max_depth - depth + 4) * nodes(depth)
    return total % WRAP


def expected_pairdist(n, reps):
    seed, points = 2024, []
    for _ in range(n):
        seed = (seed * 1103515245 + 12345) % WRAP
        x = (seed >> 16) / 65536
        seed = (seed * 1103515245 + 12345) % WRAP
        points.append((x, (seed >> 16) / 65536))
    total = 0.0
    for i, (xi, yi) in enumerate(points):
        row = 0.0
        for xj, yj in points[i + 1:]:
            dx, dy = xi - xj, yi - yj
            row = row + math.sqrt(dx * dx + dy * dy)
        total = total + row
    return reps * math.floor(total * 100) % WRAP


def expected_josephus(n, k):
    if n == 0 or k == 0:
        return 0
    survivor = 0  # the recurrence J(i) = (J(i - 1) + k) mod i, from J(1) = 0
    for i in range(2, n + 1):
        survivor = (survivor + k) % i
    return survivor + 1


def generate_input(size):
    """Text of words and line ends, the same for every run of one size."""
    rng = random.Random(20240601)
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:'-()"
    vocabulary = ["".join(rng.choice(letters) for _ in range(rng.randint(1, 12))).encode() for _ in range(4096)]
    separators = [b" "] * 12 + [b"\n"] * 2 + [b"  ", b"\t", b" \r\n", b"\n\n"]
    chunks, length = [], 0
    while length < size:
        words = rng.choices(vocabulary, k=4096)
        gaps = rng.choices(separators, k=4096)
        chunk = b"".join(word + gap for word, gap in zip(words, gaps))
        chunks.append(chunk)
        length += len(chunk)
    return b"".join(chunks)[:size]


def input_file(work, mode):
    """The generated standard input of this mode, written once to `work`."""
    size = INPUT_BYTES[mode]
    path = os.path.join(work, "input_%d.txt" % size)
    if not os.path.exists(path) or os.path.getsize(path) != size:
        with open(path + ".part", "wb") as f:
            f.write(generate_input(size))
        os.replace(path + ".part", path)
    return path


EXPECTED = {"loop": expected_loop, "fib": expected_fib, "sieve": expected_sieve, "mandel": expected_mandel,
            "nbody": expected_nbody, "fannkuch": expected_fannkuch, "matrixnorm": expected_matrixnorm,
            "hanoi": expected_hanoi, "ackermann": expected_ackermann, "queens": expected_queens,
            "crc32": expected_crc32, "wordcount": expected_wordcount, "bintrees": expected_bintrees,
            "pairdist": expected_pairdist, "josephus": expected_josephus}

# The benchmarks game's published outputs, for the sizes that have one: the
# references above must reproduce them. nbody 1000: -0.169087605;
# matrixnorm 100: 1.274219991; fannkuch-redux 7: 228, 16; 10: 73196, 38.
PUBLISHED = {("nbody", (1000,)): 169087605, ("matrixnorm", (100,)): 1274219991,
             ("fannkuch", (7,)): 22816, ("fannkuch", (10,)): 7319638}

# Programs computed in floats: how far a single-precision result may lie
# from the double-precision reference (relative), and a double-precision
# one (in units of the last digit, 1e-9).
SINGLE_PRECISION_TOLERANCE = {"nbody": 1e-4, "matrixnorm": 1e-5, "pairdist": 1e-5}
DOUBLE_PRECISION_UNITS = 2


def single_precision(contender_name):
    """Orbel's floats are single precision, and so are the C versions."""
    return contender_name.startswith("orbel") or contender_name == "C -O2"


def result_problem(program, contender_name, result, reference):
    """None if the result is right for this contender, else what is wrong."""
    if result is None:
        return "no result"
    tolerance = SINGLE_PRECISION_TOLERANCE.get(program)
    if tolerance is None:
        return None if result == reference else "result %s, expected %s" % (result, reference)
    if single_precision(contender_name):
        if abs(result - reference) <= tolerance * reference:
            return None
        return "result %s, more than %g away from the double-precision %s" % (result, tolerance, reference)
    if abs(result - reference) <= DOUBLE_PRECISION_UNITS:
        return None
    return "result %s, expected %s (double precision)" % (result, reference)


# --- contenders ------------------------------------------------------------

class Contender:
    def __init__(self, name, command, orbel=False):
        self.name, self.command, self.orbel = name, command, orbel


ENGINES = ["reference", "threaded", "jit"]
BUDGET = 1 << 40  # the budget of the "+budget" rows: never used up


def orbel_engines(host, wanted):
    """The engines of `wanted` the host's runtime has, and those it has not."""
    have, missing = [], []
    for engine in wanted:
        done = subprocess.run([host, "run", src("loop", "orb"), "-p", "10", "--engine", engine],
                              capture_output=True, text=True)
        (have if done.returncode == 0 else missing).append(engine)
    return have, missing


def find_contenders(host, work, args):
    """Every contender whose tool is installed; the names of the missing ones."""
    contenders, missing = [], []
    if host and os.path.exists(host):
        engines, absent = orbel_engines(host, args.engines.split(","))
        missing += ["orbel %s (not in this runtime)" % e for e in absent]
        for engine in engines:
            run = lambda e, extra: lambda p, a: [host, "run"] + extra + [src(p, "orb"), "--engine", e] + params(a)
            contenders.append(Contender("orbel %s" % engine, run(engine, []), True))
            contenders.append(Contender("orbel %s -O" % engine, run(engine, ["-O"]), True))
            if args.budget_rows:
                contenders.append(Contender("orbel %s +budget" % engine,
                                            run(engine, ["--budget", str(BUDGET)]), True))
    else:
        missing.append("orbel (host not built)")
    if shutil.which("lua5.4"):
        contenders.append(Contender("lua5.4", lambda p, a: ["lua5.4", src(p, "lua")] + [str(x) for x in a]))
    else:
        missing.append("lua5.4")
    if shutil.which("luajit"):
        contenders.append(Contender("luajit -joff", lambda p, a: ["luajit", "-joff", src(p, "lua")] + [str(x) for x in a]))
        contenders.append(Contender("luajit", lambda p, a: ["luajit", src(p, "lua")] + [str(x) for x in a]))
    else:
        missing += ["luajit -joff", "luajit"]
    if shutil.which("gcc") and build_c_programs(work):
        contenders.append(Contender("C -O2", lambda p, a: [os.path.join(work, p)] + [str(x) for x in a]))
    else:
        missing.append("C -O2")
    return contenders, missing


def src(program, extension):
    return os.path.join(PROGRAMS_DIR, "%s.%s" % (program, extension))


def params(args):
    out = []
    for value in args:
        out += ["-p", str(value)]
    return out


def build_c_programs(work):
    for program in PROGRAMS:
        # No contraction into fused multiply-adds: the float programs must
        # round every operation as Orbel does.
        done = subprocess.run(["gcc", "-O2", "-ffp-contract=off", "-o", os.path.join(work, program), src(program, "c")],
                              capture_output=True, text=True)
        if done.returncode != 0:
            print("gcc failed on %s: %s" % (program, done.stderr.strip()), file=sys.stderr)
            return False
    return True


def parse_pairs(text):
    pairs = {}
    for field in text.split():
        if "=" in field:
            key, value = field.split("=", 1)
            pairs[key] = value
    return pairs


def run_once(command, orbel, stdin_path=None, timeout=600):
    """Runs one process; returns (wall seconds, result, in-run seconds or None, error)."""
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    try:
        done = subprocess.run(command, stdin=stdin, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, None, None, "timed out"
    finally:
        if stdin_path:
            stdin.close()
    wall = time.perf_counter() - start
    if done.returncode != 0:
        return wall, None, None, (done.stderr.strip() or "exit status %d" % done.returncode)[:200]
    try:
        if orbel:
            pairs = parse_pairs(done.stdout)
            return wall, int(pairs["result"]), float(pairs["seconds"]), None
        return wall, int(done.stdout.split()[-1]), None, None
    except (KeyError, ValueError, IndexError):
        return wall, None, None, "unreadable output: %r" % done.stdout[:100]


# --- formatting ------------------------------------------------------------

def table(headers, rows):
    widths = [max(len(str(x)) for x in column) for column in zip(headers, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).rjust(w) if i else str(c).ljust(w)
                                           for i, (c, w) in enumerate(zip(cells, widths))) + " |"
    out = [line(headers), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    return "\n".join(out + [line(r) for r in rows])


def seconds(value):
    if value is None:
        return "-"
    return "%.3f s" % value if value >= 0.01 else "%.2f ms" % (value * 1000)


def ratio(a, b):
    return "%.2f" % (a / b) if a and b else "-"


def rate(value, unit=""):
    if not value:
        return "-"
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if value >= scale:
            return "%.2f %s%s" % (value / scale, prefix, unit)
    return "%.0f %s" % (value, unit)


# --- the three parts -------------------------------------------------------

def runtime_part(args, host, work, report, failures):
    contenders, missing = find_contenders(host, work, args)
    sizes = SIZES[args.mode]
    stdin_path = input_file(work, args.mode)
    stdin_of = lambda p: stdin_path if p in INPUT_PROGRAMS else None
    with open(stdin_path, "rb") as f:
        data = f.read()
    expected = {p: EXPECTED[p](data) if p in INPUT_PROGRAMS else EXPECTED[p](*sizes[p]) for p in PROGRAMS}
    for p in PROGRAMS:
        published = PUBLISHED.get((p, tuple(sizes[p])))
        if published is not None and published != expected[p]:
            failures.append("%s: the reference computes %s, the published output is %s" % (p, expected[p], published))
    if missing:
        report.append("Contenders not installed, skipped: %s." % ", ".join(missing))

    counts = {}
    for contender in (c for c in contenders if c.orbel):
        flag = ["-O"] if contender.name.endswith("-O") else []
        for program in PROGRAMS:
            with open(stdin_of(program) or os.devnull, "rb") as stdin:
                done = subprocess.run([host, "count"] + flag + [src(program, "orb")] + params(sizes[program]),
                                      stdin=stdin, capture_output=True, text=True)
            pairs = parse_pairs(done.stdout)
            if done.returncode != 0 or result_problem(program, contender.name, int(pairs.get("result", -1)),
                                                      expected[program]):
                failures.append("%s %s: instruction count failed: %s" % (contender.name, program,
                                                                         (done.stderr or done.stdout).strip()[:200]))
                continue
            counts[contender.name, program] = int(pairs["instructions"])

    walls, inrun, results = {}, {}, {}
    for round_index in range(args.rounds):
        for program in PROGRAMS:
            shift = round_index % max(1, len(contenders))
            for contender in contenders[shift:] + contenders[:shift]:
                wall, result, run_seconds, error = run_once(contender.command(program, sizes[program]), contender.orbel,
                                                            stdin_of(program))
                key = (contender.name, program)
                problem = error or result_problem(program, contender.name, result, expected[program])
                if problem:
                    failures.append("%s %s: %s" % (contender.name, program, problem))
                    continue
                results[key] = result
                walls.setdefault(key, []).append(wall)
                if run_seconds is not None:
                    inrun.setdefault(key, []).append(run_seconds)

    median = lambda d, k: statistics.median(d[k]) if k in d else None
    names = [c.name for c in contenders]
    orbels = [n for n in names if n.startswith("orbel")]
    # Orbel's single-precision results are the C versions', bit for bit.
    for p in SINGLE_PRECISION_TOLERANCE:
        for name in orbels:
            if (name, p) in results and ("C -O2", p) in results and results[name, p] != results["C -O2", p]:
                failures.append("%s %s: result %s differs from the C version's single-precision %s"
                                % (name, p, results[name, p], results["C -O2", p]))

    def speed(name, program):
        count, run_time = counts.get((name, program)), median(inrun, (name, program))
        return "%.0f M" % (count / run_time / 1e6) if count and run_time else "-"

    size = INPUT_BYTES[args.mode]
    size_text = "%d MiB" % (size >> 20) if size >= 1 << 20 else "%d KiB" % (size >> 10)
    describe = lambda p: "%s %s" % (p, " ".join(map(str, sizes[p])) if sizes[p] else "(%s input)" % size_text)
    rows = []
    for p in PROGRAMS:
        rows.append([describe(p)] + [seconds(median(walls, (n, p))) for n in names])
    report.append("### Run time (median of %d runs, whole process)\n" % args.rounds)
    report.append(table(["program (input)"] + names, rows))
    report.append("")
    others = [o for o in ("lua5.4", "luajit -joff", "luajit", "C -O2") if o in names]
    rows = []
    for p in PROGRAMS:
        for name in orbels:
            rows.append([p, name[len("orbel "):]] + [ratio(median(walls, (name, p)), median(walls, (o, p)))
                                                     for o in others] + [speed(name, p)])
    report.append("### Orbel's time over the others' (below 1: Orbel is faster)\n")
    report.append(table(["program", "engine"] + ["/ " + o for o in others] + ["instructions/s"], rows))
    report.append("")
    if args.budget_rows:
        report.append("The +budget rows run with an instruction budget of %d set (counted, never used up)." % BUDGET)
    report.append("Instructions executed: " + ", ".join(
        "%s %s" % (p, rate(counts[(orbels[0], p)])) for p in PROGRAMS if orbels and (orbels[0], p) in counts)
        + (" (the same with -O)" if all(counts.get((o, p)) == counts.get((orbels[0], p)) for o in orbels for p in PROGRAMS)
           else "") + ".")
    float_lines = []
    for p in PROGRAMS:
        if p not in SINGLE_PRECISION_TOLERANCE or not orbels or (orbels[0], p) not in results:
            continue
        value = results[orbels[0], p]
        float_lines.append("%s %s (double-precision reference %s: %.1e relative%s)" % (
            p, value, expected[p], abs(value - expected[p]) / expected[p],
            ", the same as C's single-precision result" if results.get(("C -O2", p)) == value else ""))
    if float_lines:
        report.append("Single-precision results (Orbel; tolerance %s relative): %s." % (
            ", ".join("%s %g" % item for item in SINGLE_PRECISION_TOLERANCE.items()), "; ".join(float_lines)))
    report.append("")


def compile_part(args, host, work, report, failures):
    have_as = shutil.which("as") is not None
    rows = []
    for lines in COMPILE_LINES[args.mode]:
        orbel_file = os.path.join(work, "generated_%d.orb" % lines)
        x86_file = os.path.join(work, "generated_%d.s" % lines)
        with open(orbel_file, "w") as f:
            f.write(generate_sources.orbel_source(lines))
        with open(x86_file, "w") as f:
            f.write(generate_sources.x86_source(lines))
        stages = {k: [] for k in ("load", "emit", "zlib9", "optimize", "emit_optimized")}
        as_times = []
        for _ in range(args.compile_rounds):
            done = subprocess.run([host, "compile", orbel_file], capture_output=True, text=True)
            if done.returncode != 0:
                failures.append("compile %d lines: %s" % (lines, done.stderr.strip()[:200]))
                break
            pairs = parse_pairs(done.stdout)
            for key in stages:
                stages[key].append(float(pairs[key]))
            if have_as:
                start = time.perf_counter()
                assembled = subprocess.run(["as", "-o", os.path.join(work, "generated.o"), x86_file],
                                           capture_output=True, text=True)
                if assembled.returncode == 0:
                    as_times.append(time.perf_counter() - start)
                else:
                    failures.append("as %d lines: %s" % (lines, assembled.stderr.strip()[:200]))
        if not stages["load"]:
            continue
        m = {k: statistics.median(v) for k, v in stages.items()}
        as_median = statistics.median(as_times) if as_times else None
        load_emit = m["load"] + m["emit"]
        without_zlib = max(load_emit - m["zlib9"], 1e-9)
        rows.append(["%d" % lines, rate(lines / m["load"]), rate(lines / m["emit"]),
                     "%.0f%%" % (100 * min(m["zlib9"], m["emit"]) / m["emit"]),
                     rate(lines / load_emit), rate(lines / without_zlib),
                     rate(lines / m["optimize"]) + " (%s)" % seconds(m["optimize"]), rate(lines / m["emit_optimized"]),
                     rate(lines / as_median) if as_median else "-",
                     ratio(as_median, load_emit) if as_median else "-"])
    report.append("### Compiler throughput (lines per second, median of %d runs)\n" % args.compile_rounds)
    report.append(table(["lines", "load", "emit", "zlib -9 in emit", "load+emit", "load+emit without zlib",
                         "optimize (time)", "emit after -O", "GNU as", "load+emit speed / as"], rows))
    report.append("")


def instance_counts(limit):
    counts, k = [], 1
    while k < limit:
        counts.append(k)
        k *= 2
    return counts + [limit]


def scaling_part(args, host, work, report, failures, cores):
    n = SCALING_LOOP[args.mode]
    limit = 2 if args.mode == "smoke" else cores
    expected = expected_loop(n)
    walls, cpus = {}, {}
    ks = instance_counts(limit)
    for _ in range(args.scale_rounds):
        for k in ks:
            done = subprocess.run([host, "scale", "-n", str(k), src("loop", "orb"), "-p", str(n)],
                                  capture_output=True, text=True)
            pairs = parse_pairs(done.stdout)
            if done.returncode != 0 or int(pairs.get("result", -1)) != expected:
                failures.append("scale %d: %s" % (k, (done.stderr or done.stdout).strip()[:200]))
                continue
            walls.setdefault(k, []).append(float(pairs["wall"]))
            cpus.setdefault(k, []).append(float(pairs["cpu"]))
    if 1 not in walls:
        return
    one, one_cpu = statistics.median(walls[1]), statistics.median(cpus[1])
    rows = []
    for k in ks:
        if k not in walls:
            continue
        wall, cpu = statistics.median(walls[k]), statistics.median(cpus[k])
        speedup = k * one / wall
        rows.append([str(k), seconds(wall), rate(k * n / wall, "iterations/s"), "%.2f" % speedup, "%.2f" % (speedup / k),
                     "%.1f" % (cpu / wall), "%.2f" % (k * one_cpu / cpu if cpu else 0)])
    report.append("### Instance scaling: the counting loop (n = %d) on k instances at once (median of %d)\n"
                  % (n, args.scale_rounds))
    report.append(table(["instances", "time", "aggregate", "throughput / one instance", "per instance",
                         "cores obtained", "work per CPU second / one instance's"], rows))
    report.append("")
    report.append("Cores obtained is the processor time the instances got divided by the wall time: below k, other "
                  "work on the machine held cores back. Work per CPU second compares what each instance did with "
                  "the processor time it got, so it shows whether instances slow each other down.")
    report.append("")


def machine_summary():
    info = {}
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            key, _, value = line.partition(":")
            info[key.strip()] = value.strip()
    except OSError:
        pass
    sockets = int(info.get("Socket(s)", "1") or 1)
    cores = int(info.get("Core(s) per socket", "0") or 0) * sockets or os.cpu_count() or 1
    threads = int(info.get("CPU(s)", "0") or 0) or os.cpu_count() or 1

    def version(command):
        try:
            done = subprocess.run(command, capture_output=True, text=True)
            return (done.stdout or done.stderr).strip().splitlines()[0]
        except (OSError, IndexError):
            return "not installed"
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else 0.0
    text = ["Machine: %s, %d physical cores, %d hardware threads (%s per core), Linux %s; "
            "load average %.1f when the suite started (other work on the machine skews the scaling part)." %
            (info.get("Model name", platform.processor()), cores, threads, info.get("Thread(s) per core", "?"),
             platform.release(), load),
            "Tools: %s; %s; %s; %s." % (version(["lua5.4", "-v"]), version(["luajit", "-v"]),
                                        version(["gcc", "--version"]), version(["as", "--version"]))]
    return cores, text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="path of orbel_suite_host")
    parser.add_argument("--work", required=True, help="folder for generated files and C binaries")
    parser.add_argument("--smoke", action="store_true", help="tiny inputs, one round: proves the suite works")
    parser.add_argument("--rounds", type=int, help="runs per contender and program (default 5)")
    parser.add_argument("--parts", default="runtime,compile,scaling", help="comma list of runtime, compile, scaling")
    parser.add_argument("--markdown", help="also write the report to this file")
    parser.add_argument("--engines", default=",".join(ENGINES),
                        help="comma list of the runtime's engines to time (those it lacks are skipped)")
    parser.add_argument("--budget-rows", action="store_true",
                        help="also time each engine with an instruction budget set")
    args = parser.parse_args()
    args.mode = "smoke" if args.smoke else "full"
    args.rounds = args.rounds or (1 if args.smoke else 5)
    args.compile_rounds = 1 if args.smoke else 3
    args.scale_rounds = 1 if args.smoke else 5
    os.makedirs(args.work, exist_ok=True)
    host = os.path.abspath(args.host)
    if not os.path.exists(host):
        print("orbel_suite_host not found at %s" % host, file=sys.stderr)
        return 2

    cores, report = machine_summary()
    report = ["## Orbel benchmark suite (%s)\n" % ("smoke mode" if args.smoke else "full"), *report, ""]
    failures = []
    parts = args.parts.split(",")
    if "runtime" in parts:
        runtime_part(args, host, args.work, report, failures)
    if "compile" in parts:
        compile_part(args, host, args.work, report, failures)
    if "scaling" in parts:
        scaling_part(args, host, args.work, report, failures, cores)
    if failures:
        report.append("### Failures\n")
        report += ["- " + f for f in failures]
    text = "\n".join(report)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
