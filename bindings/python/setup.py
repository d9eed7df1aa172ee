"""Builds and installs the orbel package with the project's own CMake build:

    pip install --no-build-isolation .        (from bindings/python)

The extension module and the two libraries it links are built by CMake from
the source tree above, for the interpreter that runs pip, and installed
side by side in the package (the module finds the libraries next to itself).
Needs cmake, a C++20 compiler, zlib and pybind11 for that interpreter: what
scripts/setup.sh --tests installs.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE_TREE = HERE.parent.parent


class CMakeBuild(build_ext):
    """Configures and builds the module target with CMake, then copies the
    files the build lists (the module and the libraries under their sonames)."""

    def build_extension(self, extension):
        build = Path(os.environ.get("ORBEL_PYTHON_BUILD_DIR") or Path(self.build_temp) / "cmake").resolve()
        configure = [
            "cmake", "-S", str(SOURCE_TREE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release", "-DORBEL_BUILD_TESTS=OFF", "-DORBEL_BUILD_BENCH=OFF",
            "-DORBEL_BUILD_PYTHON=ON", "-DORBEL_PYTHON_RPATH_ORIGIN=ON", f"-DORBEL_PYTHON={sys.executable}",
        ]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "orbel_python", "-j", jobs], check=True)

        module = Path(self.get_ext_fullpath(extension.name))
        module.parent.mkdir(parents=True, exist_ok=True)
        built, *libraries = (build / "bindings" / "python" / "package_files.txt").read_text().split()
        shutil.copyfile(built, module)
        shutil.copymode(built, module)
        for library in libraries:
            shutil.copy(library, module.parent / Path(library).name)  # follows the soname link


def version():
    """MAJOR.MINOR.PATCH, as the runtime's extension header gives it."""
    header = (SOURCE_TREE / "include" / "orbel" / "orbelrt_ext.h").read_text()
    parts = dict(re.findall(r"^#define ORBEL_VERSION_(MAJOR|MINOR|PATCH) ([0-9]+)$", header, re.M))
    return f"{parts['MAJOR']}.{parts['MINOR']}.{parts['PATCH']}"


setup(
    name="orbel",
    version=version(),
    description="Compile and run programs for the Orbel virtual CPU",
    packages=["orbel"],
    package_data={"orbel": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("orbel._orbel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
