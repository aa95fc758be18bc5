#!/usr/bin/env bash
# Installs what the tests need (when missing) and runs every test suite of the project.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=()
need() { dpkg -s "$1" >/dev/null 2>&1 || apt_packages+=("$1"); }
command -v g++ >/dev/null || need g++
command -v cmake >/dev/null || need cmake  # a pip-installed cmake or ninja serves as well
command -v ninja >/dev/null || need ninja-build
need zlib1g-dev
need libisal-dev
need libgtest-dev
# The Python suites run in virtual environments, under CPython and under PyPy.
need python3-venv
need python3-dev
need pypy3
need pypy3-dev
need pypy3-venv
if ((${#apt_packages[@]})); then
    if ((EUID == 0)); then
        as_root=()
    elif command -v sudo >/dev/null; then
        as_root=(sudo)
    else
        echo "The tests need these Debian packages: ${apt_packages[*]}" >&2
        echo "Install them as root (apt-get install ${apt_packages[*]}), then run this again." >&2
        exit 1
    fi
    echo "Installing ${apt_packages[*]}"
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_packages[@]}" >/dev/null
fi

tools_python=$(bash scripts/tools_python.sh)

# Both inflaters are tested: ISA-L here (the gzip tests run zlib beside it), zlib alone under
# the sanitizers.
echo "== Include directions of the core and the binding"
python3 scripts/check_includes.py

echo "== C++ tests (inflating with ISA-L)"
build_dir=build/test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUBRA_BUILD_BENCH=OFF \
    -DQUBRA_INFLATE=isal -DPython3_EXECUTABLE="$tools_python" >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"

echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (inflating with zlib)"
sanitized=build/test-sanitized
cmake -S . -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUBRA_SANITIZE=address,undefined \
    -DQUBRA_BUILD_BENCH=OFF -DQUBRA_INFLATE=zlib -DPython3_EXECUTABLE="$tools_python" >/dev/null
cmake --build "$sanitized"
ctest --test-dir "$sanitized" --output-on-failure --parallel "$(nproc)"

echo "== Fuzz smoke run of every target"
FUZZ_BUILD_DIR=build/fuzz-smoke bash scripts/fuzz.sh 30

# Installs qubra and what the tests need into a virtual environment of the interpreter (made
# when missing) and runs the Python suite with it, from outside the source tree so that the
# installed package is what is tested. The CPython suite adds the dask extra, for the command
# line's tests that start a local cluster (they are skipped where Dask is missing).
python_suite() {
    local interpreter=$1 venv=$2 package=${3:-.} extra=${4:-}
    [[ -x "$venv/bin/python" ]] || "$interpreter" -m venv "$venv"
    "$venv/bin/python" -m pip install --quiet "$package" pytest numpy $extra
    (cd tests && "../$venv/bin/python" -m pytest -q -p no:cacheprovider .)
}

# Independent readers check what qubra reads and writes: nbtlib parses every NBT document,
# litemapy loads every written Litematica file.
peers="nbtlib litemapy"

echo "== Python tests (CPython)"
python_suite python3 build/venv-cpython ".[dask]" "$peers"
echo "== Type stub and typed example (stubtest, mypy --strict)"
build/venv-cpython/bin/python -m pip install --quiet mypy
build/venv-cpython/bin/python -m mypy.stubtest qubra --allowlist python/stubtest-allowlist.txt
build/venv-cpython/bin/python -m mypy --strict --cache-dir build/mypy-cache examples/typed_usage.py
build/venv-cpython/bin/python examples/typed_usage.py >/dev/null
# Where ISA-L is installed, as here, the module is built with it.
build/venv-cpython/bin/python -c 'import qubra; assert qubra.inflate_library().startswith("ISA-L "), qubra.inflate_library()'

echo "== Python tests (PyPy)"
python_suite pypy3 build/venv-pypy . "$peers"
