#!/usr/bin/env bash
# The whole benchmark: builds the C++ benchmarks, generates inputs of SIDE^3 positions
# (default 256, 16.8 million), installs qubra and the tools people use today into a separate
# virtual environment, and prints every table; the Markdown tables go to bench/RESULTS.md.
# Usage: bash bench/run.sh [SIDE] [RUNS] [arrays|detection|litematica|mcstructure|contents|peers-route|writing]
# With "arrays", "detection", "litematica", "mcstructure", "contents", "peers-route" or
# "writing" it runs only those tables and replaces their section of bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
side=${1:-256}
runs=${2:-3}
part=${3:-all}

inputs=build/bench-inputs
if [[ $part != contents && $part != peers-route ]]; then  # these read the corpus only
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUBRA_BUILD_TESTS=OFF \
        -DPython3_EXECUTABLE="$(bash scripts/tools_python.sh)" >/dev/null
    cmake --build build/bench -j2 >/dev/null
    mkdir -p "$inputs"
    ./build/bench/bench/generate_inputs "$inputs" "$side"
fi

venv=build/bench-venv
[[ -x "$venv/bin/python" ]] || python3 -m venv "$venv"
CMAKE_BUILD_PARALLEL_LEVEL=2 "$venv/bin/pip" install --quiet -r bench/peers/requirements.txt .

# metadata(), block_entities() and qubra.nbt against their peers, on the corpus.
contents_section() {
    echo "## Contents and NBT documents"
    echo
    "$venv/bin/python" bench/contents_bench.py ../shared/corpus "$runs"
    "$venv/bin/python" bench/nbt_bench.py ../shared/corpus "$runs"
}

# read_dense against the fastest compiled NBT parser plus NumPy, per format, on the corpus.
peers_route_section() {
    echo "## Against the fastest peer route"
    echo
    "$venv/bin/python" bench/peers/route_bench.py ../shared/corpus "$runs"
}

case $part in
    peers-route)
        peers_route_section | tee /dev/stderr | python3 bench/replace_section.py "Against the fastest peer route"
        exit ;;
    contents)
        contents_section | tee /dev/stderr | python3 bench/replace_section.py "Contents and NBT documents"
        exit ;;
    arrays)
        "$venv/bin/python" bench/arrays_bench.py "$inputs" "$runs" | tee /dev/stderr |
            python3 bench/replace_section.py Arrays
        exit ;;
    detection)
        "$venv/bin/python" bench/python_bench.py "$inputs" "$runs" | tee /dev/stderr |
            python3 bench/replace_section.py "Detection from Python"
        exit ;;
    litematica)
        "$venv/bin/python" bench/litematica_bench.py "$inputs" "$runs" | tee /dev/stderr |
            python3 bench/replace_section.py Litematica
        exit ;;
    writing)
        "$venv/bin/python" bench/write_bench.py "$inputs" "$runs" | tee /dev/stderr |
            python3 bench/replace_section.py Writing
        exit ;;
    mcstructure)
        { echo "## Bedrock structures"; echo; "$venv/bin/python" bench/mcstructure_bench.py "$inputs" "$runs"; } |
            tee /dev/stderr | python3 bench/replace_section.py "Bedrock structures"
        exit ;;
esac

{
    echo "# Benchmark results"
    echo
    echo "Commit $(git rev-parse --short HEAD), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(nproc) cores."
    echo "Inputs of ${side}^3 positions; median of ${runs} runs (one run for a tool slower than a minute)."
    echo
    echo "## C++ core"
    echo
    echo "Each reader over the decompressed input in memory, and over the gzip file in memory"
    echo "through the pipeline the Python module builds (named type, and AUTO), read as the module"
    echo "reads (coded batches of 4096, one batch reused). 'inflate s' is zlib"
    echo "inflating the same file alone, 'ISA-L inflate s' ISA-L doing the same; 'inflate share' is"
    echo "zlib's time over the whole read through gzip, '/ inflate' the whole read over it. Best of"
    echo "three; the input is generated in the measuring process and counts toward its peak RSS."
    echo "'dense through gzip s' is the path of read_dense over the same gzip file (the arrays, then"
    echo "a grid of the smallest index type in XYZ order), 'dense / ISA-L' that time over ISA-L's."
    echo
    ./build/bench/bench/readers_bench
    echo
    echo '```'
    ./build/bench/bench/qbr_bench
    echo '```'
    echo
    echo "## From the file on disk to every block in Python"
    echo
    "$venv/bin/python" bench/peers/compare.py "$inputs" "$runs"
    "$venv/bin/python" bench/python_bench.py "$inputs" "$runs"
    "$venv/bin/python" bench/litematica_bench.py "$inputs" "$runs"
    echo "## MCEdit"
    echo
    "$venv/bin/python" bench/mcedit_bench.py "$inputs" "$runs" "$side"
    "$venv/bin/python" bench/mcedit_coverage.py
    echo
    echo "## Bedrock structures"
    echo
    "$venv/bin/python" bench/mcstructure_bench.py "$inputs" "$runs"
    "$venv/bin/python" bench/arrays_bench.py "$inputs" "$runs"
    echo
    contents_section
    echo
    peers_route_section
    echo
    "$venv/bin/python" bench/write_bench.py "$inputs" "$runs"
} | tee bench/RESULTS.md
