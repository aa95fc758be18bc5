#!/usr/bin/env bash
# Installs qubra from this checkout into a virtual environment, .venv in the checkout (made
# when missing), and reads the sample schematic with it. The Debian packages the build needs
# (compiler, CMake, Ninja, zlib and ISA-L headers, the interpreter's venv and headers) are
# installed when missing.
# PYTHON names another interpreter to install for (default python3).
set -euo pipefail
cd "$(dirname "$0")/.."
python=${PYTHON:-python3}

if ! command -v "$python" >/dev/null; then
    echo "No $python found: install Python 3.9 or newer (Debian: apt-get install python3)." >&2
    exit 1
fi

apt_packages=()
command -v g++ >/dev/null || apt_packages+=(g++)
# A pip-installed cmake or ninja serves as well; the build asks for CMake 3.24 or newer.
command -v cmake >/dev/null || apt_packages+=(cmake)
command -v ninja >/dev/null || apt_packages+=(ninja-build)
dpkg -s zlib1g-dev >/dev/null 2>&1 || apt_packages+=(zlib1g-dev)
dpkg -s libisal-dev >/dev/null 2>&1 || apt_packages+=(libisal-dev)
# Debian's own interpreter needs its venv and header packages; others bring their own.
if [[ ! -x .venv/bin/python ]] && ! "$python" -c "import ensurepip, venv" 2>/dev/null; then
    apt_packages+=(python3-venv)
fi
if ! "$python" -c "import os, sysconfig; os.stat(os.path.join(sysconfig.get_paths()['include'], 'Python.h'))" \
    2>/dev/null; then
    apt_packages+=(python3-dev)
fi
if ((${#apt_packages[@]})); then
    if ((EUID == 0)); then
        as_root=()
    elif command -v sudo >/dev/null; then
        as_root=(sudo)
    else
        echo "qubra's build needs these Debian packages: ${apt_packages[*]}" >&2
        echo "Install them as root (apt-get install ${apt_packages[*]}), then run this again." >&2
        exit 1
    fi
    echo "== Installing the system packages ${apt_packages[*]}"
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_packages[@]}"
fi

if [[ ! -x .venv/bin/python ]]; then
    echo "== Creating the virtual environment .venv with $("$python" --version 2>&1)"
    "$python" -m venv .venv
fi

# Verbose, so that the C++ build shows its progress; it takes a minute or two.
echo "== Building qubra and installing it into .venv"
.venv/bin/python -m pip install --verbose .

echo "== Reading the sample schematic"
(cd examples && ../.venv/bin/python read_sample.py)

echo
echo "qubra is installed in .venv. To use it from a shell:"
echo "    . .venv/bin/activate"
echo "    python -c 'import qubra; print(qubra.__version__)'"
