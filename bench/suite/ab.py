#!/usr/bin/env python3
"""Two builds of the runtime against each other on the suite's programs.

    bench/suite/ab.py --a BUILD_A --b BUILD_B [--rounds 5] [--engine jit]
                      [--programs loop,fib] [--smoke]

Each BUILD is a build folder with bench/suite/orbel_suite_host built in it
(bench/suite/run.sh builds one). Every round runs every program on both
builds, with and without a budget that is never used up, in an order that
changes from round to round, so that the two builds share whatever else the
machine is doing. Every result is checked as run.py checks it. Prints the
median whole-process time of each, the ratio B/A, and each build's cost of
the budget (with / without); on a shared machine these ratios are what to
compare, not the times.
"""

import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--a", required=True, help="build folder A (before)")
    parser.add_argument("--b", required=True, help="build folder B (after)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--engine", default="jit")
    parser.add_argument("--programs", default=",".join(run.PROGRAMS))
    parser.add_argument("--smoke", action="store_true", help="tiny inputs")
    parser.add_argument("--work", default=None, help="folder for the generated input")
    args = parser.parse_args()
    mode = "smoke" if args.smoke else "full"
    sizes = run.SIZES[mode]
    programs = args.programs.split(",")
    work = args.work or os.path.join(args.b, "bench-suite")
    os.makedirs(work, exist_ok=True)
    stdin_path = run.input_file(work, mode)
    with open(stdin_path, "rb") as f:
        data = f.read()
    expected = {p: run.EXPECTED[p](data) if p in run.INPUT_PROGRAMS else run.EXPECTED[p](*sizes[p]) for p in programs}

    variants = []  # (name, build label, extra arguments)
    for label, folder in (("A", args.a), ("B", args.b)):
        host = os.path.join(folder, "bench", "suite", "orbel_suite_host")
        if not os.path.exists(host):
            sys.exit("ab.py: no orbel_suite_host in %s" % folder)
        variants.append((label, host, []))
        variants.append((label + "+budget", host, ["--budget", str(run.BUDGET)]))

    times, failures = {}, []
    for round_index in range(args.rounds):
        for program in programs:
            shift = round_index % len(variants)
            for name, host, extra in variants[shift:] + variants[:shift]:
                command = [host, "run"] + extra + [run.src(program, "orb"), "--engine", args.engine] + run.params(sizes[program])
                wall, result, _, error = run.run_once(command, True, stdin_path if program in run.INPUT_PROGRAMS else None)
                problem = error or run.result_problem(program, "orbel " + name, result, expected[program])
                if problem:
                    failures.append("%s %s: %s" % (name, program, problem))
                    continue
                times.setdefault((name, program), []).append(wall)

    median = lambda k: statistics.median(times[k]) if k in times else float("nan")
    header = ["program", "A s", "B s", "B/A", "A+budget/A", "B+budget/B"]
    rows = []
    for p in programs:
        a, b = median(("A", p)), median(("B", p))
        rows.append([p, "%.3f" % a, "%.3f" % b, "%.3f" % (b / a),
                     "%.3f" % (median(("A+budget", p)) / a), "%.3f" % (median(("B+budget", p)) / b)])
    print("engine %s, median of %d interleaved rounds, whole process" % (args.engine, args.rounds))
    print(run.table(header, rows))
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
