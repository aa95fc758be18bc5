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
need libgtest-dev
if ((${#apt_packages[@]})); then
    echo "Installing ${apt_packages[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_packages[@]}" >/dev/null
fi

build_dir=build/test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUBRA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"

# The Python suite runs against the installed module, from outside the source tree.
python3 -m pip install --quiet --root-user-action=ignore . pytest numpy
cd tests && python3 -m pytest -q -p no:cacheprovider .
