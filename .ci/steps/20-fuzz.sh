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
cmake --build $out -j"$jobs" --target fuzz_compiler fuzz_runtime fuzz_image fuzz_differential fuzz_optimizer fuzz_snapshot fuzz_compiler_ext fuzz_tool_parsers fuzz_seed_images

rm -rf $out/seeds $out/artifacts
mkdir -p $out/seeds/compiler $out/seeds/runtime $out/seeds/image $out/seeds/image-from-fuzzing $out/seeds/snapshot $out/artifacts
for target in compiler runtime image differential optimizer snapshot compiler_ext tool_parsers; do mkdir -p $out/work/$target; done

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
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
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$log" || tail -n 5 "$log"
}

run_fuzzer compiler $out/seeds/compiler
# Every source the compiler fuzzer kept that loads must compile to an image
# the validator accepts; those images then seed the round-trip fuzzer.
find $out/work/compiler -type f -print0 |
  xargs -0 -r -n 500 $bin/fuzz_seed_images $out/seeds/image-from-fuzzing $out/seeds/runtime
run_fuzzer image $out/seeds/image $out/seeds/image-from-fuzzing
run_fuzzer runtime $out/seeds/runtime
# The same inputs as the runtime fuzzer: images, run on every engine.
run_fuzzer differential $out/seeds/runtime fuzz/corpus/runtime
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
