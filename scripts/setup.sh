#!/usr/bin/env bash
# Installs the Debian packages this project needs and that are missing, and
# does nothing when everything is there. Safe to run any number of times.
#   scripts/setup.sh          what building the libraries and the tool needs
#   scripts/setup.sh --tests  that, plus what the test suite needs
#   scripts/setup.sh --ci     everything: also benchmarks, fuzzers, leak check
#   scripts/setup.sh --list   print the packages of the chosen groups, install nothing
# Installs with apt-get as root, through sudo otherwise.
set -euo pipefail

# The groups. "main": compilers, CMake, zlib for the image format, CLI11 for
# the tool's command line, asmjit for the runtime's x86-64 JIT, libedit for the
# debugger's line editing, nlohmann-json for the debug adapter's messages.
main=(g++ cmake make pkg-config zlib1g-dev libcli11-dev libasmjit-dev libedit-dev nlohmann-json3-dev)
# The Python package is built for Debian's python3 with pybind11 and tested
# there, its dask example on a LocalCluster (python3-distributed).
tests=(libgtest-dev libgmock-dev python3 python3-dev python3-pybind11 python3-setuptools python3-distributed)
# Benchmarks (Google Benchmark; Lua, LuaJIT and python3 for the suite),
# fuzzers (clang with its libFuzzer runtime), the leak check (valgrind),
# the Python package installed by pip into a virtual environment.
ci=(libbenchmark-dev clang libclang-rt-14-dev valgrind python3 lua5.4 luajit python3-venv python3-wheel)

wanted=("${main[@]}")
list_only=0
for arg in "$@"; do
  case $arg in
    --tests) wanted+=("${tests[@]}") ;;
    --ci) wanted+=("${tests[@]}" "${ci[@]}") ;;
    --list) list_only=1 ;;
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "setup.sh: unknown option '$arg' (try --help)" >&2; exit 2 ;;
  esac
done
# One entry per package, in the order first named.
mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++')

if ((list_only)); then
  printf '%s\n' "${wanted[@]}"
  exit 0
fi

# Installed means dpkg's status "install ok installed": a removed package
# whose configuration files are still there is not.
missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  echo "setup: all ${#wanted[@]} packages present"
  exit 0
fi

if ((EUID == 0)); then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: not root and no sudo; install them with: apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: installed ${missing[*]}"
