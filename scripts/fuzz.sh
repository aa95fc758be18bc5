#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 19, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for SECONDS (default 60), two at a time. Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
# Findings are written to $FUZZ_BUILD_DIR/artifacts/ (default build/fuzz) and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

apt_packages=()
command -v clang++-19 >/dev/null || apt_packages+=(clang-19)
dpkg -s libclang-rt-19-dev >/dev/null 2>&1 || apt_packages+=(libclang-rt-19-dev)
dpkg -s zlib1g-dev >/dev/null 2>&1 || apt_packages+=(zlib1g-dev)
dpkg -s libisal-dev >/dev/null 2>&1 || apt_packages+=(libisal-dev)
command -v ninja >/dev/null || apt_packages+=(ninja-build)
if ((${#apt_packages[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_packages[@]}" >/dev/null
fi

tools_python=$(bash scripts/tools_python.sh)

build=${FUZZ_BUILD_DIR:-build/fuzz}
CXX=clang++-19 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUBRA_BUILD_FUZZ=ON \
    -DQUBRA_SANITIZE=address,undefined -DQUBRA_BUILD_TESTS=OFF -DQUBRA_BUILD_BENCH=OFF \
    -DPython3_EXECUTABLE="$tools_python" >/dev/null
cmake --build "$build" >/dev/null
python3 fuzz/make_seeds.py "$build/seeds"

targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(fuzz_qbr fuzz_sponge fuzz_structure fuzz_litematica fuzz_mcedit fuzz_mcstructure fuzz_detecting_stream fuzz_gzip fuzz_nbt_tree fuzz_nbt_events fuzz_block_state fuzz_round_trip)
fi
mkdir -p "$build/artifacts" "$build/logs"
run() {
    local target=$1
    mkdir -p "$build/corpus/$target"
    set +e
    "$build/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=20 -seed=1 \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
        "$build/corpus/$target" "$build/seeds/$target" >"$build/logs/$target.log" 2>&1
    local status=$?
    ((status == 0)) || tail -30 "$build/logs/$target.log"
    echo "$target: $(grep -E '^stat::number_of_executed_units' "$build/logs/$target.log" | awk '{print $2}') executions, exit $status"
    return $status
}
failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
    run "${targets[i]}" & first=$!
    if ((i + 1 < ${#targets[@]})); then run "${targets[i + 1]}" & second=$!; else second=; fi
    wait "$first" || failed=1
    if [[ -n "$second" ]]; then wait "$second" || failed=1; fi
done
exit $failed
