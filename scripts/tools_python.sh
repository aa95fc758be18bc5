#!/usr/bin/env bash
# Prints the path of a Python that has what the C++ build needs (minecraft-data, pinned in
# pyproject.toml, for the numeric block id table): a virtual environment of its own, made when
# missing, so that nothing is installed into the system interpreter.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=build/venv-tools
[[ -x "$venv/bin/python" ]] || python3 -m venv "$venv" >&2
"$venv/bin/python" -m pip install --quiet minecraft-data==3.20.0 >&2
echo "$PWD/$venv/bin/python"
