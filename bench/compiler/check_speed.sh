#!/bin/sh
# Compile speed as a user meets it: `orbel check` (whole process) on sources
# of the six shapes of shapes.py at the sizes below, and `orbel check -O`
# on brace expressions at 30,000 and 300,000 lines (how the optimizer grows
# with the source). One run each; prints lines, seconds and lines per second.
# compare_speed.sh runs two builds in turn on the same sources.
#   bench/compiler/check_speed.sh [BUILD_DIR]
set -e
here=$(dirname "$0")
build=${1:-build}
orbel="$build/tools/orbel"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
measure() {  # label, lines, orbel arguments...
  label=$1 lines=$2
  shift 2
  start=$(date +%s.%N)
  "$orbel" "$@" >/dev/null 2>&1  # the warnings too: rendering them is timed, showing them is not
  end=$(date +%s.%N)
  echo "$lines $start $end" | awk -v label="$label" \
    '{ s = $3 - $2; printf "%-24s %8d lines %7.3f s %10.0f lines/s\n", label, $1, s, $1 / s }'
}
for entry in arithmetic:1000000 labels:1000000 procedures:200000 procedures-varied:200000 braces:300000 braces:30000 braces-varied:300000; do
  shape=${entry%:*} lines=${entry#*:}
  python3 "$here/shapes.py" "$shape" "$lines" > "$folder/$shape-$lines.orb"
done
for entry in arithmetic:1000000 labels:1000000 procedures:200000 procedures-varied:200000 braces:300000 braces-varied:300000; do
  shape=${entry%:*} lines=${entry#*:}
  measure "check $shape" "$lines" check "$folder/$shape-$lines.orb"
done
for lines in 30000 300000; do
  measure "check -O braces" "$lines" check -O "$folder/braces-$lines.orb"
done
