#!/bin/sh
# The load benchmark on the synthetic source at 200,000 and 1,000,000 lines:
# load on a fresh state, load again on the state of the first load, and the
# emission stages apart (zlib level 9, which the image format fixes).
#   bench/compiler/run.sh [BUILD_DIR] [ROUNDS]
set -e
here=$(dirname "$0")
build=${1:-build}
rounds=${2:-7}
for lines in 200000 1000000; do
  source=$(mktemp --suffix=.orb)
  python3 "$here/synthetic_source.py" "$lines" > "$source"
  "$build/bench/compiler/compile_bench" --file "$source" "$rounds"
  rm -f "$source"
done
