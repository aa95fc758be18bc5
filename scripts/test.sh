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
if ((${#apt_packages[@]})); then
    echo "Installing ${apt_packages[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_packages[@]}" >/dev/null
fi

# Both inflaters are tested: ISA-L here (the gzip tests run zlib beside it), zlib alone under
# the sanitizers.
echo "== C++ tests (inflating with ISA-L)"
build_dir=build/test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUBRA_BUILD_BENCH=OFF \
    -DQUBRA_INFLATE=isal >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"

echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (inflating with zlib)"
sanitized=build/test-sanitized
cmake -S . -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUBRA_SANITIZE=address,undefined \
    -DQUBRA_BUILD_BENCH=OFF -DQUBRA_INFLATE=zlib >/dev/null
cmake --build "$sanitized"
ctest --test-dir "$sanitized" --output-on-failure --parallel "$(nproc)"

echo "== Fuzz smoke run of every target"
FUZZ_BUILD_DIR=build/fuzz-smoke bash scripts/fuzz.sh 30

echo "== Python tests"
# The Python suite runs against the installed module, from outside the source tree.
python3 -m pip install --quiet --root-user-action=ignore . pytest numpy
cd tests && python3 -m pytest -q -p no:cacheprovider .
python3 -c 'import qubra; assert qubra.inflate_library().startswith("ISA-L "), qubra.inflate_library()'
