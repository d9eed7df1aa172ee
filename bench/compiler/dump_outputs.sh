#!/bin/sh
# Writes everything the compiler shows a user for a set of sources into a
# folder, so that two builds can be compared file by file (diff -r): for each
# source the image, the listing (plain and -O), the optimized image, and the
# messages and exit status of `orbel check` (errors with their columns and
# hints, and warnings). Sources: every .orb of the repository, the compiler
# fuzz corpora and generated sources of the six shapes of shapes.py.
#   bench/compiler/dump_outputs.sh BUILD_DIR OUT_DIR [SHAPE_LINES]
#   diff -r OUT_BEFORE OUT_AFTER
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
orbel=$(cd "$1" && pwd)/tools/orbel
out=$2
lines=${3:-20000}
list=$(mktemp)
trap 'rm -f "$list"' EXIT
mkdir -p "$out/shapes"
for shape in arithmetic labels procedures procedures-varied braces braces-varied; do
  python3 "$here/shapes.py" "$shape" "$lines" > "$out/shapes/$shape.orb"
done
cd "$root"
{
  find tests examples bench fuzz/corpus -name '*.orb' -not -path '*/build*' | sort
  find fuzz/corpus -path 'fuzz/corpus/compiler*' -type f | sort
} | sort -u > "$list"
ls "$out"/shapes/*.orb >> "$list"
dump() {  # source, name
  source=$1 name=$2
  for mode in plain O; do
    flag=
    [ "$mode" = O ] && flag=-O
    set +e
    "$orbel" check $flag "$source" > "$out/$name.check$flag.out" 2>&1
    echo "status $?" >> "$out/$name.check$flag.out"
    "$orbel" list $flag "$source" > "$out/$name.list$flag" 2>&1
    echo "status $?" >> "$out/$name.list$flag"
    "$orbel" build $flag -o "$out/$name.image$flag" "$source" > /dev/null 2>&1
    set -e
  done
}
while read -r source; do
  name=$(echo "$source" | sed "s|^$out/||; s|/|_|g")
  # The source's own name appears in messages: copy it to a fixed place.
  cp "$source" "$out/current.orb"
  (cd "$out" && dump current.orb "$name")
done < "$list"
rm -f "$out/current.orb"
