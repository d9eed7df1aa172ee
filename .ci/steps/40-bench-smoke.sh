#!/usr/bin/env bash
# The benchmark suite in smoke mode, on the plain build: proves that the suite
# still builds, runs and gets the right results. Its figures are not judged;
# contenders that are not installed (lua5.4, luajit, gcc, as) are skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v python3 >/dev/null; then
  echo "python3 not installed: benchmark smoke run skipped"
  exit 0
fi
ORBEL_BENCH_BUILD=${ORBEL_BENCH_BUILD:-build} bench/suite/run.sh --smoke
