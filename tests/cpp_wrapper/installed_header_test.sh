#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the example hosts
# against it through find_package(orbel), and runs the C++ one.
#   installed_header_test.sh BUILD_DIR EXAMPLE_HOST_SOURCE_DIR PROGRAM.orb
set -euo pipefail
build=$1
host_source=$2
program=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/orbel-cpp-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
[ -f "$prefix/include/orbel/orbel.hpp" ] || { echo "FAIL: orbel.hpp not installed" >&2; exit 1; }

cmake -S "$host_source" -B "$work/host" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  >"$work/host.log" || { cat "$work/host.log" >&2; exit 1; }
cmake --build "$work/host" >>"$work/host.log" 2>&1 || { cat "$work/host.log" >&2; exit 1; }

expected=${program%.orb}.expected
"$work/host/orbel_cpp_host" "$program" >"$work/out.txt" 2>"$work/err.txt" || {
  echo "FAIL: orbel_cpp_host exited with $?" >&2; cat "$work/err.txt" >&2; exit 1; }
diff -u "$expected" "$work/out.txt" || { echo "FAIL: output differs from $expected" >&2; exit 1; }
echo "ok: C++ host built against the installed header runs $(basename "$program")"

# A handler that throws ends the run with a trap; the host reports it.
printf 'var {[a]}\nsiop 3\nset u[a] 72\nout u[a]\nset u[a] 300\nout u[a]\nexit 0\n' >"$work/bad.orb"
status=0
"$work/host/orbel_cpp_host" "$work/bad.orb" >"$work/bad.out" 2>"$work/bad.err" || status=$?
[ "$status" = 3 ] || { echo "FAIL: throwing handler gave status $status, expected 3" >&2; exit 1; }
[ "$(cat "$work/bad.out")" = "H" ] || { echo "FAIL: output before the trap: '$(cat "$work/bad.out")'" >&2; exit 1; }
grep -q "handler failed at address .*300 is not a character" "$work/bad.err" || { cat "$work/bad.err" >&2; exit 1; }
echo "ok: a throwing handler ends the run and the host reports it"
