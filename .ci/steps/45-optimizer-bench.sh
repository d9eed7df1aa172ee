#!/usr/bin/env bash
# The optimizer benchmark on small programs, on the plain build: proves that
# it still builds and runs. Its figures are not judged here.
set -euo pipefail
cd "$(dirname "$0")/../.."
bench=${ORBEL_BENCH_BUILD:-build}/bench/optimizer/optimizer_bench
if [ ! -x "$bench" ]; then
  echo "optimizer benchmark not built: skipped"
  exit 0
fi
"$bench" --smoke
