"""setup.py -- the lapqap extension built by CMake (pyproject.toml has the
metadata).

The module is the package lapqap: the extension is its __init__, beside
the type stubs (__init__.pyi) and the py.typed marker.  CMake builds it
alone (no programs, tests or benchmarks) with the engines it needs, for the
interpreter that runs this build, and it is copied where setuptools puts
the package.  The version is read from CMakeLists.txt's project line, the
one source of every version of the project.

Environment: CMAKE_BUILD_PARALLEL_LEVEL (jobs, default the cores),
LAPQAP_CMAKE_ARGS (more -D arguments for CMake, split on white space)."""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent


def project_version():
    text = (HERE / "CMakeLists.txt").read_text()
    m = re.search(r"project\(\s*lapqap\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text)
    if not m:
        raise RuntimeError("CMakeLists.txt: no project(lapqap VERSION X.Y.Z) line")
    return m.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures and builds the CMake target lapqap_python, then copies the
    module into the package."""

    def build_extension(self, ext):
        if shutil.which("cmake") is None:
            raise RuntimeError("building lapqap needs cmake (apt-get install cmake; tools/ensure-deps python)")
        out = Path(self.get_ext_fullpath(ext.name)).resolve()
        tree = Path(self.build_temp).resolve() / "cmake"
        args = [
            "-DCMAKE_BUILD_TYPE=Release",
            "-DLAPQAP_BUILD_PYTHON=ON",
            "-DLAPQAP_BUILD_PROGRAMS=OFF",
            "-DLAPQAP_BUILD_TESTS=OFF",
            "-DLAPQAP_BUILD_BENCHMARKS=OFF",
            "-DBUILD_SHARED_LIBS=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
        ]
        try:
            import pybind11

            args.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
        except ImportError:
            pass  # pybind11-dev's CMake package, where installed, is found by CMake itself
        args += shlex.split(os.environ.get("LAPQAP_CMAKE_ARGS", ""))
        subprocess.run(["cmake", "-S", str(HERE), "-B", str(tree)] + args, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(tree), "--target", "lapqap_python", "-j", jobs], check=True)
        built = sorted((tree / "python" / "lapqap").glob("__init__*.so"))
        if len(built) != 1:
            raise RuntimeError("CMake built %d modules in %s, expected one" % (len(built), tree / "python" / "lapqap"))
        out.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], out)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("lapqap.__init__")],
    cmdclass={"build_ext": CMakeBuild},
    # The CMake build of the programs is build/: setuptools' own files go apart.
    options={"build": {"build_base": "build-python"}},
    zip_safe=False,
)
