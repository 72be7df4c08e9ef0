"""Builds the autocolor package with the project's own CMake build.

The package carries two native files: the Auto Color module
(libautocolor.so), built exactly as the command-line tool's, and the
extension autocolor._core, which links the reference host in and loads the
module from beside itself.  Both come from one CMake build of the whole
repository (this folder's parent), configured for the Python running this
script; the build tree is kept between runs, so a second install rebuilds
only what changed.

Settings, from the environment:
  AUTOCOLOR_CMAKE_BUILD_DIR   the CMake build tree (default: under build/)
  AUTOCOLOR_CMAKE_ARGS        more arguments for the configure step
  CMAKE_BUILD_PARALLEL_LEVEL  parallel build jobs (default: every core)
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    """The version of the CMake project, which the extension reports too."""
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*AutoColor\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError(f"no project version in {ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeBuild(build_ext):
    """Builds the extension and the module with CMake, then copies both."""

    def build_extension(self, ext):
        import pybind11

        build_dir = pathlib.Path(
            os.environ.get("AUTOCOLOR_CMAKE_BUILD_DIR") or pathlib.Path(self.build_temp) / "cmake"
        ).resolve()
        configure = [
            "cmake",
            "-S",
            str(ROOT),
            "-B",
            str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DAUTOCOLOR_BUILD_PYTHON=ON",
            "-DAUTOCOLOR_BUILD_TOOLS=OFF",
            "-DAUTOCOLOR_BUILD_TESTS=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
        ] + shlex.split(os.environ.get("AUTOCOLOR_CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        build = ["cmake", "--build", str(build_dir), "--target", "autocolor_python",
                 "--parallel", jobs]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)

        extension = pathlib.Path(self.get_ext_fullpath(ext.name))
        extension.parent.mkdir(parents=True, exist_ok=True)
        built = sorted((build_dir / "lib").glob("_core.*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one _core extension in {build_dir / 'lib'}, found {built}")
        shutil.copyfile(built[0], extension)
        shutil.copyfile(build_dir / "lib" / "libautocolor.so", extension.parent / "libautocolor.so")


if not (ROOT / "src" / "CMakeLists.txt").is_file():
    sys.exit("autocolor builds from a clone of the whole repository: "
             f"{ROOT} holds no sources of the module")

setup(
    version=project_version(),
    ext_modules=[Extension("autocolor._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
