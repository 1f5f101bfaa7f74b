#!/bin/sh
# pip_check.sh SOURCE PYTHON -- the Python package as a user installs it,
# without a package index (--no-build-isolation: the installed setuptools,
# wheel and pybind11 serve):
#   1. `pip install SOURCE` into a virtual environment made with
#      --system-site-packages (numpy, pytest, scipy from the system);
#      lapqap is imported from there, __version__ is the project's, a LAP
#      and a QAP are solved, and the module's whole test suite runs on the
#      installed module;
#   2. `python -m build --no-isolation`: an sdist and a wheel built from it;
#      the wheel holds the module, its stubs and py.typed, and installs and
#      solves in a second environment.
# tools/check runs it (each build compiles the engines: about a minute).
set -eu
source=$(cd "$1" && pwd) py=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
version=$(sed -n 's/^project(lapqap VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
cd "$tmp"   # never the source tree: `import lapqap` must find the installed module
smoke='
import os, sys, itertools, numpy as np, lapqap
assert lapqap.__version__ == sys.argv[1], lapqap.__version__
assert os.path.realpath(lapqap.__file__).startswith(os.path.realpath(sys.prefix)), lapqap.__file__
r, c = lapqap.linear_sum_assignment([[4, 1, 3], [2, 0, 5]])
assert list(r) == [0, 1] and list(c) == [1, 0]
A = np.array([[0, 5, 2, 4], [5, 0, 3, 0], [2, 3, 0, 0], [4, 0, 0, 0]])
B = np.array([[0, 2, 3, 0], [2, 0, 0, 4], [3, 0, 0, 1], [0, 4, 1, 0]])
best = min(int(np.trace(A.T @ B[list(p)][:, list(p)])) for p in itertools.permutations(range(4)))
res = lapqap.qap_solve(A, B, threads=2)
assert res.status == "optimal" and res.fun == best, res
assert lapqap.quadratic_assignment(A, B, options={"rng": 1}).fun == best
print("lapqap", lapqap.__version__, "from", os.path.dirname(lapqap.__file__), ": LAP and QAP solved")
'

"$py" -m venv --system-site-packages "$tmp/pip-env"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-8} \
  "$tmp/pip-env/bin/python" -m pip install --quiet --no-build-isolation --no-index "$source"
"$tmp/pip-env/bin/python" -c "$smoke" "$version"
"$tmp/pip-env/bin/python" -m pytest -q -p no:cacheprovider "$source/python/tests"

CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-8} \
  "$py" -m build --no-isolation --outdir "$tmp/dist" "$source" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; exit 1; }
wheel=$(ls "$tmp"/dist/lapqap-"$version"-*.whl)
ls "$tmp"/dist/lapqap-"$version".tar.gz >/dev/null
"$py" -c '
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
for want in ("lapqap/__init__.pyi", "lapqap/py.typed"):
    assert want in names, (want, names)
assert any(n.startswith("lapqap/__init__") and n.endswith(".so") for n in names), names
' "$wheel"
"$py" -m venv --system-site-packages "$tmp/wheel-env"
"$tmp/wheel-env/bin/python" -m pip install --quiet --no-index --no-deps "$wheel"
"$tmp/wheel-env/bin/python" -c "$smoke" "$version"
echo "pip_check: pip install and the wheel of python -m build work ($(basename "$wheel"))"
