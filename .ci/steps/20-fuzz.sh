#!/usr/bin/env bash
# Fuzz step: builds the libFuzzer targets (clang, ASan+UBSan) and runs each
# for a bounded time on top of its seeds and the regression corpus in
# fuzz/corpus/<target>/. Any crash, leak, time-out or sanitizer report fails
# the step; the input is kept under build-fuzz/artifacts/.
#   ORBEL_FUZZ_SECONDS  seconds per fuzzer (default 60)
#   ORBEL_FUZZ_JOBS     fuzzers run at a time (default: the cores, at most 4;
#                       each fuzzer keeps one core busy)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${ORBEL_FUZZ_SECONDS:-60}
jobs=$(nproc)
parallel=${ORBEL_FUZZ_JOBS:-$(( jobs < 4 ? jobs : 4 ))}
out=build-fuzz
bin=$out/fuzz
targets=(compiler runtime image differential resume extapi optimizer snapshot compiler_ext tool_parsers)

cmake --preset fuzz >/dev/null
cmake --build $out -j"$jobs" --target "${targets[@]/#/fuzz_}" fuzz_seed_images

rm -rf $out/seeds $out/artifacts $out/results
mkdir -p $out/seeds/compiler $out/seeds/runtime $out/seeds/image $out/seeds/image-from-fuzzing $out/seeds/snapshot \
  $out/seeds/extapi $out/seeds/compiler_ext $out/artifacts $out/results
for target in "${targets[@]}"; do mkdir -p $out/work/$target; done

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
# Snapshots of the target's own programs at a spread of stops, written by the
# target itself so that they always follow the current format.
ORBEL_FUZZ_WRITE_SEEDS=$out/seeds/snapshot $bin/fuzz_snapshot
# The compiler's extension tables: the sources again, each behind a byte
# choosing the optimizer level (0 and 2).
for source in "${sources[@]}"; do
  name=$(basename "$source")
  { printf '\000'; cat "$source"; } >$out/seeds/compiler_ext/plain-$name
  { printf '\002'; cat "$source"; } >$out/seeds/compiler_ext/optimized-$name
done
# The tool's readers: line maps the tool writes for the sources, the sources
# themselves and the debugger's command scripts.
ORBEL_FUZZ_WRITE_SEEDS=$out/seeds/tool_parsers $bin/fuzz_tool_parsers "${sources[@]}" tests/tool/debug/*.orb tests/tool/debug/*.commands

# run_fuzzer TARGET CORPUS_DIRS... : fuzz for $seconds; writes the figures
# (or the failure) to $out/results/TARGET and fails if the fuzzer did.
run_fuzzer() {
  local target=$1; shift
  local log=$out/artifacts/$target.log result=$out/results/$target
  local extra=()
  local dict=fuzz/$target.dict
  [ "$target" = optimizer ] && dict=fuzz/compiler.dict  # source text, as the compiler fuzzer's
  [ "$target" = compiler_ext ] && dict=fuzz/compiler.dict
  [ -f "$dict" ] && extra+=(-dict="$dict")
  if ! $bin/fuzz_$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix=$out/artifacts/$target- "${extra[@]}" \
      $out/work/$target "$@" fuzz/corpus/$target >"$log" 2>&1; then
    {
      tail -n 60 "$log"
      echo "fuzz_$target FAILED; reproducer(s):"
      ls -l $out/artifacts/$target-* 2>/dev/null || true
    } >"$result"
    return 1
  fi
  # The figures: inputs run, inputs per second over the whole run and after
  # the corpus was replayed (libFuzzer's "INITED" line: while fuzzing),
  # coverage and features, peak memory.
  awk -v target="$target" -v seconds="$seconds" '
    /^#[0-9]+/ { n = substr($1, 2) + 0; for (i = 1; i < NF; ++i) if ($i == "exec/s:") rate = $(i + 1) + 0
                 for (i = 1; i < NF; ++i) { if ($i == "cov:") cov = $(i + 1); if ($i == "ft:") ft = $(i + 1) }
                 if ($2 == "INITED" && rate > 0) { n0 = n; t0 = n / rate } }
    /^stat::number_of_executed_units:/ { total = $2 }
    /^stat::peak_rss_mb:/ { rss = $2 }
    END {
      t1 = (rate > 0) ? n / rate : seconds
      fuzzing = (t1 > t0) ? int((n - n0) / (t1 - t0)) : 0
      printf "fuzz_%s: %d inputs in %ds, %d inputs/s, %d inputs/s while fuzzing, cov: %s ft: %s, peak RSS %s MB\n",
             target, total, seconds, total / seconds, fuzzing, cov, ft, rss
    }' "$log" >"$result"
}

# The pool: at most $parallel fuzzers at a time; a failure is reported
# when its fuzzer ends, and fails the step once all have ended.
declare -A running=()
failed=0
show() { cat "$out/results/$1" 2>/dev/null || echo "fuzz_$1: ended without figures (log: $out/artifacts/$1.log)"; }
reap_one() {
  local pid
  wait -n -p pid "${!running[@]}" || failed=1
  show "${running[$pid]}"
  unset "running[$pid]"
}
start() {  # TARGET CORPUS_DIRS...
  while ((${#running[@]} >= parallel)); do reap_one; done
  echo "-- fuzz_$1: ${seconds}s"
  run_fuzzer "$@" &
  running[$!]=$1
}
wait_for() {  # TARGET: until its fuzzer has ended
  local pid
  for pid in "${!running[@]}"; do
    [ "${running[$pid]}" = "$1" ] || continue
    wait "$pid" || failed=1
    show "$1"
    unset "running[$pid]"
  done
}

start compiler $out/seeds/compiler
# Sources again, each run plain and optimized.
start optimizer $out/seeds/compiler fuzz/corpus/compiler
start snapshot $out/seeds/snapshot
start compiler_ext $out/seeds/compiler_ext
start tool_parsers $out/seeds/tool_parsers

# Every source the compiler fuzzer kept that loads must compile to an image
# the validator accepts; those images then seed the round-trip fuzzer and
# the fuzzers that run images.
wait_for compiler
if ((failed == 0)); then
  find $out/work/compiler -type f -print0 |
    xargs -0 -r -n 500 $bin/fuzz_seed_images $out/seeds/image-from-fuzzing $out/seeds/runtime
fi
start image $out/seeds/image $out/seeds/image-from-fuzzing
start runtime $out/seeds/runtime
# The same inputs as the runtime fuzzer: images, run on every engine, whole
# and in slices resumed on changing engines.
start differential $out/seeds/runtime fuzz/corpus/runtime
start resume $out/seeds/runtime fuzz/corpus/runtime
# The same images behind a command string that uses every extension call
# once (17 commands of 3 bytes: operation, two arguments).
extapi_commands='\x11\x01\x20\x03\x02\x00\x00\x03\x00\x00\x04\x10\x00\x09\x03\x02\x0a\x00\x04\x0b\x00\x00\x0c\x01\x00\x0d\x40\x00\x0e\x04\x02\x06\x00\x00\x0f\x00\x00\x08\x05\x01\x07\x80\x00\x05\x10\x00\x02\x00\x00\x09\x00\x10'
for seed in $out/seeds/runtime/* fuzz/corpus/runtime/*; do
  { printf "$extapi_commands"; cat "$seed"; } >"$out/seeds/extapi/$(basename "$seed")"
done
start extapi $out/seeds/extapi
while ((${#running[@]})); do reap_one; done

if ((failed)); then
  echo "fuzzing: a fuzzer failed (above)"
  exit 1
fi
echo "fuzzing: no crash, leak or time-out"
