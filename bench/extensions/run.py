#!/usr/bin/env python3
"""What the runtime's extensions cost: the benchmark suite's programs, run
interleaved, N rounds, medians.

  bench/extensions/run.py --bench BUILD/bench/extensions/rt_extension_bench \
      --host BUILD/bench/suite/orbel_suite_host [--base-host OTHER/orbel_suite_host] \
      [--rounds 9] [--smoke]

Columns: the suite host of another build (--base-host, for example the build
of an earlier commit) and of this one, both using only orbelrt.h; then the
extension bench of this build with no extension in use, with a budget that
never runs out, and with a breakpoint the hot code never reaches. Every run
is checked against the suite's expected result, and all columns must agree. The first two columns answer
"is a host without extensions slower?", the last three "what does a budget
or a breakpoint cost?"."""
import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SUITE = os.path.join(HERE, "..", "suite")
sys.path.insert(0, SUITE)
import run as suite  # noqa: E402


def measure(command):
    done = subprocess.run(command, capture_output=True, text=True, timeout=900)
    if done.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(command), done.stderr.strip()))
    pairs = dict(item.split("=", 1) for item in done.stdout.split())
    return int(pairs["result"]), float(pairs["seconds"])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--base-host")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--programs", default=",".join(suite.PROGRAMS))
    args = parser.parse_args()
    sizes = suite.SIZES["smoke" if args.smoke else "full"]
    programs = args.programs.split(",")

    columns = []
    if args.base_host:
        columns.append(("base host", lambda src, p: [args.base_host, "run", src] + p))
    columns.append(("host", lambda src, p: [args.host, "run", src] + p))
    for mode in ("plain", "budget", "breakpoint"):
        columns.append((mode, lambda src, p, mode=mode: [args.bench, mode, src] + p))

    times = {(c, p): [] for c, _ in columns for p in programs}
    results = {}  # every column computes the same bits
    for round_number in range(args.rounds):
        for program in programs:
            source = suite.src(program, "orb")
            parameters = suite.params(sizes[program])
            expected = suite.EXPECTED[program](*sizes[program])
            # Rotate the order every round, so no column always runs first.
            order = columns[round_number % len(columns):] + columns[:round_number % len(columns)]
            for name, command in order:
                result, seconds = measure(command(source, parameters))
                problem = suite.result_problem(program, "orbel", result, expected)
                if problem or results.setdefault(program, result) != result:
                    raise RuntimeError("%s %s: %s" % (name, program, problem or "result %d, another column %d"
                                                      % (result, results[program])))
                times[(name, program)].append(seconds)
        print("round %d of %d done" % (round_number + 1, args.rounds), file=sys.stderr)

    names = [c for c, _ in columns]
    print("| program | " + " | ".join(names) + " |")
    print("|---" * (len(names) + 1) + "|")
    for program in programs:
        medians = [statistics.median(times[(n, program)]) for n in names]
        plain = medians[names.index("plain")]
        cells = []
        for name, value in zip(names, medians):
            cell = "%.3f s" % value
            if name in ("budget", "breakpoint"):
                cell += " (%+.1f %%)" % (100.0 * (value / plain - 1.0))
            if name == "host" and args.base_host:
                cell += " (%+.1f %%)" % (100.0 * (value / medians[0] - 1.0))
            cells.append(cell)
        print("| %s | %s |" % (program, " | ".join(cells)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
