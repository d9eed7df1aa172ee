#!/bin/sh
# Compile speed of two builds side by side: `orbel check` (whole process,
# warnings to /dev/null) on the sources of check_speed.sh, the two builds
# run in turn within each round so that both meet the same load on a
# shared machine. Prints the median of the rounds for each, in seconds and
# lines per second, and the ratio.
#   bench/compiler/compare_speed.sh BUILD_BEFORE BUILD_AFTER [ROUNDS]
set -e
here=$(dirname "$0")
before="$1/tools/orbel" after="$2/tools/orbel"
rounds=${3:-5}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
for entry in arithmetic:1000000 labels:1000000 procedures:200000 procedures-varied:200000 braces:300000 braces:30000 braces-varied:300000; do
  shape=${entry%:*} lines=${entry#*:}
  python3 "$here/shapes.py" "$shape" "$lines" > "$folder/$shape-$lines.orb"
done
seconds() {  # orbel, arguments...
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-24s %9s %8s %10s %8s %10s %7s\n' source lines before lines/s after lines/s ratio
for entry in "arithmetic 1000000" "labels 1000000" "procedures 200000" "procedures-varied 200000" "braces 300000" "braces-varied 300000" "braces 30000 -O" "braces 300000 -O"; do
  set -- $entry
  shape=$1 lines=$2 flag=${3:-}
  : > "$folder/before.txt"
  : > "$folder/after.txt"
  round=0
  while [ "$round" -lt "$rounds" ]; do
    seconds "$before" check $flag "$folder/$shape-$lines.orb" >> "$folder/before.txt"
    seconds "$after" check $flag "$folder/$shape-$lines.orb" >> "$folder/after.txt"
    round=$((round + 1))
  done
  b=$(median < "$folder/before.txt") a=$(median < "$folder/after.txt")
  echo "$shape $flag $lines $b $a" | awk '{ label = $1; if (NF == 5) { label = label " " $2; $2 = "" ; $0 = $0 } }
    { n = split($0, f, " "); lines = f[n - 2]; b = f[n - 1]; a = f[n];
      printf "%-24s %9d %7.3fs %10.0f %7.3fs %10.0f %6.2fx\n", label, lines, b, lines / b, a, lines / a, b / a }'
done
