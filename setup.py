"""Builds strdump._strdump by configuring this CMake project for the running
interpreter and building the module's target alone; the rest is in
pyproject.toml.

CMAKE_ARGS adds options to the configure step (for example
CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++"); a debug build
(`build_ext --debug`, or STRDUMP_DEBUG=1 in the environment) builds with
CMAKE_BUILD_TYPE=Debug; CMAKE_BUILD_PARALLEL_LEVEL sets the jobs (2 by
default)."""

import os
import pathlib
import re
import shlex
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# The project's one version, as the package, the zip and the man page have it.
VERSION = re.search(r"project\(strdump VERSION ([0-9.]+)",
                    (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        out = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        debug = self.debug or os.environ.get("STRDUMP_DEBUG", "") not in ("", "0")
        subprocess.run([
            "cmake", "-S", str(ROOT), "-B", str(build),
            f"-DCMAKE_BUILD_TYPE={'Debug' if debug else 'Release'}",
            # The module alone: no command, tests, install rules, man page or packages.
            "-DSTRDUMP_TOOL=OFF",
            "-DSTRDUMP_TESTS=OFF",
            "-DSTRDUMP_INSTALL=OFF",
            "-DSTRDUMP_PACKAGE=OFF",
            "-DSTRDUMP_STRKIT=OFF",
            "-DBUILD_TESTING=OFF",
            "-DSTRDUMP_PYTHON=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={out.parent}",
            *shlex.split(os.environ.get("CMAKE_ARGS", "")),
        ], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build), "--target", "_strdump", "-j", jobs],
                       check=True)


setup(
    version=VERSION,
    ext_modules=[Extension("strdump._strdump", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
