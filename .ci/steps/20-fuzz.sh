#!/usr/bin/env bash
# Fuzz step: builds the libFuzzer targets (clang, ASan+UBSan) and runs each
# for a bounded time on top of its seeds and the regression corpus in
# fuzz/corpus/<target>/. Any crash, leak, time-out or sanitizer report fails
# the step; the input is kept under build-fuzz/artifacts/.
#   ORBEL_FUZZ_SECONDS  seconds per fuzzer (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${ORBEL_FUZZ_SECONDS:-60}
jobs=$(nproc)
out=build-fuzz
bin=$out/fuzz

cmake --preset fuzz >/dev/null
cmake --build $out -j"$jobs" --target fuzz_compiler fuzz_runtime fuzz_image fuzz_differential \
  fuzz_resume fuzz_extapi fuzz_optimizer fuzz_snapshot fuzz_compiler_ext fuzz_tool_parsers fuzz_seed_images

rm -rf $out/seeds $out/artifacts
mkdir -p $out/seeds/compiler $out/seeds/runtime $out/seeds/image $out/seeds/image-from-fuzzing $out/seeds/snapshot \
  $out/seeds/extapi $out/artifacts
for target in compiler runtime image differential resume extapi optimizer snapshot compiler_ext tool_parsers; do mkdir -p $out/work/$target; done

# A smaller quarantine than the default keeps the long-lived fuzzers under
# their memory limit; use after free is still caught for recent frees.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=64
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Seeds: the test programs and examples as source, and compiled (plain and
# optimized) as images; fuzz_seed_images fails if the validator rejects a
# compiled image.
shopt -s nullglob
sources=(tests/programs/*.orb examples/*.orb)
cp "${sources[@]}" $out/seeds/compiler/ 2>/dev/null || true
if ((${#sources[@]})); then
  $bin/fuzz_seed_images $out/seeds/image $out/seeds/runtime "${sources[@]}"
fi

# run_fuzzer TARGET CORPUS_DIRS... : fuzz for $seconds, print the figures.
run_fuzzer() {
  local target=$1; shift
  local log=$out/artifacts/$target.log
  local extra=()
  local dict=fuzz/$target.dict
  [ "$target" = optimizer ] && dict=fuzz/compiler.dict  # source text, as the compiler fuzzer's
  [ "$target" = compiler_ext ] && dict=fuzz/compiler.dict
  [ -f "$dict" ] && extra+=(-dict="$dict")
  echo "-- fuzz_$target: ${seconds}s"
  if ! $bin/fuzz_$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix=$out/artifacts/$target- "${extra[@]}" \
      $out/work/$target "$@" fuzz/corpus/$target >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target FAILED; reproducer(s):"
    ls -l $out/artifacts/$target-* 2>/dev/null || true
    exit 1
  fi
  # The figures: inputs run, inputs per second over the whole run, coverage.
  local inputs cov
  inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1)
  echo "fuzz_$target: ${inputs:-0} inputs in ${seconds}s, $(( ${inputs:-0} / seconds )) inputs/s, ${cov:-cov: ?}"
  grep -E '^stat::peak_rss_mb' "$log" || true
}

run_fuzzer compiler $out/seeds/compiler
# Every source the compiler fuzzer kept that loads must compile to an image
# the validator accepts; those images then seed the round-trip fuzzer.
find $out/work/compiler -type f -print0 |
  xargs -0 -r -n 500 $bin/fuzz_seed_images $out/seeds/image-from-fuzzing $out/seeds/runtime
run_fuzzer image $out/seeds/image $out/seeds/image-from-fuzzing
run_fuzzer runtime $out/seeds/runtime
# The same inputs as the runtime fuzzer: images, run on every engine, whole
# and in slices resumed on changing engines.
run_fuzzer differential $out/seeds/runtime fuzz/corpus/runtime
run_fuzzer resume $out/seeds/runtime fuzz/corpus/runtime
# The same images behind a command string that uses every extension call
# once (17 commands of 3 bytes: operation, two arguments).
extapi_commands='\x11\x01\x20\x03\x02\x00\x00\x03\x00\x00\x04\x10\x00\x09\x03\x02\x0a\x00\x04\x0b\x00\x00\x0c\x01\x00\x0d\x40\x00\x0e\x04\x02\x06\x00\x00\x0f\x00\x00\x08\x05\x01\x07\x80\x00\x05\x10\x00\x02\x00\x00\x09\x00\x10'
for seed in $out/seeds/runtime/* fuzz/corpus/runtime/*; do
  { printf "$extapi_commands"; cat "$seed"; } >"$out/seeds/extapi/$(basename "$seed")"
done
run_fuzzer extapi $out/seeds/extapi
# Sources again, each run plain and optimized.
run_fuzzer optimizer $out/seeds/compiler fuzz/corpus/compiler
# Snapshots of the target's own programs at a spread of stops, written by the
# target itself so that they always follow the current format.
ORBEL_FUZZ_WRITE_SEEDS=$out/seeds/snapshot $bin/fuzz_snapshot
run_fuzzer snapshot $out/seeds/snapshot
# The compiler's extension tables: the sources again, each behind a byte
# choosing the optimizer level (0 and 2).
mkdir -p $out/seeds/compiler_ext
for source in "${sources[@]}"; do
  name=$(basename "$source")
  { printf '\000'; cat "$source"; } >$out/seeds/compiler_ext/plain-$name
  { printf '\002'; cat "$source"; } >$out/seeds/compiler_ext/optimized-$name
done
run_fuzzer compiler_ext $out/seeds/compiler_ext
# The tool's readers: line maps the tool writes for the sources, the sources
# themselves and the debugger's command scripts.
ORBEL_FUZZ_WRITE_SEEDS=$out/seeds/tool_parsers $bin/fuzz_tool_parsers "${sources[@]}" tests/tool/debug/*.orb tests/tool/debug/*.commands
run_fuzzer tool_parsers $out/seeds/tool_parsers
echo "fuzzing: no crash, leak or time-out"
