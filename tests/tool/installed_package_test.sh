#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds a small host
# against the installed libraries twice, through find_package(orbel) and
# through pkg-config, runs both and the installed tool.
#   installed_package_test.sh BUILD_DIR EXTERNAL_HOST_SOURCE_DIR
set -euo pipefail
build=$1
host_source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/orbel-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

expect_output() {  # expect_output WHAT COMMAND...
  local what=$1
  shift
  local got
  got=$("$@")
  if [ "$got" != "port 9: 42" ]; then
    echo "FAIL: $what printed '$got', expected 'port 9: 42'" >&2
    exit 1
  fi
  echo "ok: $what"
}

# Through the CMake package.
cmake -S "$host_source" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  >"$work/cmake-host.log" || { cat "$work/cmake-host.log" >&2; exit 1; }
cmake --build "$work/cmake-host" >>"$work/cmake-host.log" || { cat "$work/cmake-host.log" >&2; exit 1; }
expect_output "host built with find_package(orbel)" "$work/cmake-host/orbel_host"

# Through pkg-config.
pcdir=$(dirname "$(find "$prefix" -name orbelrt.pc | head -n 1)")
[ -f "$pcdir/orbelc.pc" ] || { echo "FAIL: orbelc.pc not installed" >&2; exit 1; }
export PKG_CONFIG_PATH=$pcdir
libdir=$(pkg-config --variable=libdir orbelrt)
# shellcheck disable=SC2046
cc -o "$work/pkg-host" "$host_source/host.c" $(pkg-config --cflags --libs orbelc orbelrt) -Wl,-rpath,"$libdir"
expect_output "host built with pkg-config" "$work/pkg-host"

# The installed tool finds the installed libraries by itself.
"$prefix/bin/orbel" --version >/dev/null
printf 'var {[a]}\nset u[a] 42\nout u[a]\n' >"$work/answer.orb"
[ "$("$prefix/bin/orbel" run "$work/answer.orb")" = "42" ] || { echo "FAIL: installed orbel run" >&2; exit 1; }
echo "ok: installed orbel runs a program"
