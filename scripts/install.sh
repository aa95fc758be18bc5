#!/usr/bin/env bash
# Installs qubra from this checkout (with the compiler, and the zlib and ISA-L headers it
# builds against, when missing) and reads the sample schematic.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=()
command -v g++ >/dev/null || apt_packages+=(g++)
dpkg -s zlib1g-dev >/dev/null 2>&1 || apt_packages+=(zlib1g-dev)
dpkg -s libisal-dev >/dev/null 2>&1 || apt_packages+=(libisal-dev)
if ((${#apt_packages[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_packages[@]}" >/dev/null
fi

python3 -m pip install --quiet --root-user-action=ignore .
cd examples && python3 read_sample.py
