#!/usr/bin/env bash
# The Python package as a user installs it: `pip install --no-build-isolation .`
# from bindings/python into a fresh virtual environment made by Debian's
# python3 with --system-site-packages (pybind11, setuptools and dask come
# from Debian), then its tests run from outside the source tree against the
# installed package, the dask example's test included.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
python=/usr/bin/python3
if ! "$python" -c "import pybind11" 2>/dev/null; then
  echo "pybind11 for $python missing (scripts/setup.sh --tests): skipped"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/orbel-python-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$python" -m venv --system-site-packages "$work/venv"
# pip builds in place: setuptools' build folder and egg-info land in
# bindings/python (ignored by git), the CMake build in a folder of its own.
(cd bindings/python && ORBEL_PYTHON_BUILD_DIR=$work/cmake \
  "$work/venv/bin/pip" install --no-build-isolation --no-index --quiet .)

cd "$work"
installed=$("$work/venv/bin/python" -c "import orbel, os; print(os.path.dirname(orbel.__file__))")
case $installed in
  "$work/venv/"*) echo "installed at $installed" ;;
  *) echo "FAIL: orbel imported from $installed, not from the virtual environment" >&2; exit 1 ;;
esac
ORBEL_EXAMPLES_DIR=$root/examples PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m unittest discover -s "$root/bindings/python/tests" -t "$root/bindings/python/tests"
