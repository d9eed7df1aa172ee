#!/usr/bin/env bash
# The Orbel benchmark suite in one command: builds the suite's host (in
# build-bench, a Release build, unless ORBEL_BENCH_BUILD names another build
# folder) and runs every part, printing one report.
#   bench/suite/run.sh            full run (about a quarter of an hour)
#   bench/suite/run.sh --smoke    tiny inputs, one round (seconds)
# Other options go to run.py (--rounds N, --parts runtime,compile,scaling,
# --markdown FILE).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ORBEL_BENCH_BUILD:-$root/build-bench}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
build_host() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORBEL_BUILD_TESTS=OFF || return 1
  fi
  cmake --build "$build" -j"${ORBEL_BENCH_JOBS:-8}" --target orbel_suite_host
}
if ! build_host >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "bench/suite/run.sh: building orbel_suite_host failed" >&2
  exit 1
fi
python3 "$root/bench/suite/run.py" --host "$build/bench/suite/orbel_suite_host" \
  --work "$build/bench-suite" "$@"
