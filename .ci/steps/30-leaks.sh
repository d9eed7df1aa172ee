#!/usr/bin/env bash
# Leak step: valgrind memcheck over the C host test and over the runs that
# the tool's tests make (every test program and example: run, run -O, build,
# run and disassemble the image, list), plus `run` and `dis` of the malformed
# images of the fuzzing corpus. Any definite or indirect leak, or any memory
# error, fails the step. Reuses build/ from the plain step.
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=$(nproc)
build=${ORBEL_BUILD_DIR:-build}
if [ ! -d $build ]; then
  cmake -S . -B $build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build $build -j"$jobs"
fi
tool=$build/tools/orbel
if [ -f tools/CMakeLists.txt ] && [ ! -x $tool ]; then
  echo "the orbel tool was not built ($tool)"
  exit 1
fi
logs=$build/memcheck
rm -rf $logs && mkdir -p $logs

# The executables of the C host test (any test binary whose name says it is a C host).
mapfile -t c_hosts < <(find $build/tests -type f -executable \( -iname '*c_host*' -o -iname '*chost*' \) | sort)
if ((${#c_hosts[@]} == 0)); then
  echo "no C host test executable under $build/tests"
  exit 1
fi

# The jobs: one line per command, "name<TAB>stdin file<TAB>command...".
joblist=$logs/jobs.txt
: >"$joblist"
for host in "${c_hosts[@]}"; do
  printf '%s\t/dev/null\t%s\n' "$(basename "$host")" "$host" >>"$joblist"
done
shopt -s nullglob
sources=()
[ -x $tool ] && sources=(tests/programs/*.orb examples/*.orb)
for source in "${sources[@]}"; do
  name=$(basename "$source" .orb)
  input=$logs/$name.input
  # Standard input as the tests give it: "# input:" lines, or NAME.input beside the source.
  if [ -f "${source%.orb}.input" ]; then
    cp "${source%.orb}.input" "$input"
  else
    sed -n 's/^# input: \{0,1\}//p' "$source" >"$input"
  fi
  image=$logs/$name.obx
  {
    printf '%s\t%s\t%s\n' "$name.run" "$input" "$tool run $source"
    printf '%s\t%s\t%s\n' "$name.run-O" "$input" "$tool run -O $source"
    printf '%s\t/dev/null\t%s\n' "$name.list" "$tool list -O $source"
    printf '%s\t/dev/null\t%s\n' "$name.build" "$tool build -O $source -o $image"
  } >>"$joblist"
done

memcheck() {  # name stdin command...
  local name=$1 input=$2; shift 2
  timeout 600 valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --track-fds=no --log-file="$logs/$name.valgrind" \
    "$@" <"$input" >"$logs/$name.out" 2>&1 || true
  if ! grep -q 'ERROR SUMMARY: 0 errors' "$logs/$name.valgrind"; then
    echo "LEAK OR MEMORY ERROR: $name ($*)"
    cat "$logs/$name.valgrind"
    return 1
  fi
}
export -f memcheck
export logs
# valgrind's realloc always copies, so filling a stack to its 16 Mi values
# chunk by chunk would take many minutes; the C hosts skip that part here.
export ORBEL_SKIP_FULL_STACKS=1

run_jobs() {  # job list file
  tr '\t' '\n' <"$1" | xargs -r -d '\n' -n 3 -P "$jobs" bash -c 'memcheck "$1" "$2" $3' _
}

status=0
run_jobs "$joblist" || status=1
# The images built above, run and disassembled.
: >$logs/images.txt
for image in $logs/*.obx; do
  name=$(basename "$image" .obx)
  printf '%s\t%s\t%s\n' "$name.run-image" "$logs/$name.input" "$tool run $image" >>$logs/images.txt
  printf '%s\t/dev/null\t%s\n' "$name.dis" "$tool dis $image" >>$logs/images.txt
done
# Malformed and edge-case images: the tool must reject or run them cleanly.
mkdir -p $logs/hostile
[ -x $tool ] && for image in fuzz/corpus/image/*.image; do
  name=hostile-$(basename "$image" .image)
  cp "$image" $logs/hostile/$name.obx
  printf '%s\t/dev/null\t%s\n' "$name.run-image" "$tool run --timeout 5 $logs/hostile/$name.obx" >>$logs/images.txt
  printf '%s\t/dev/null\t%s\n' "$name.dis" "$tool dis $logs/hostile/$name.obx" >>$logs/images.txt
done
run_jobs $logs/images.txt || status=1

count=$(ls $logs/*.valgrind | wc -l)
if ((status)); then
  echo "memcheck: leaks or memory errors found (logs in $logs)"
  exit 1
fi
echo "memcheck: $count runs, no leak and no memory error"
