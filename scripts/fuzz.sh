#!/usr/bin/env bash
# Builds every fuzz target with clang's libFuzzer (plus ASan and UBSan) and fuzzes each for a while,
# starting from its replay corpus. The corpus in the repository is only read: new inputs land in a
# scratch directory, and a crashing input is kept in build-fuzz/findings/ for the report.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
BUILD_DIR=${VELMORA_FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${VELMORA_FUZZ_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_FUZZ=ON -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF "${@:2}" >/dev/null
targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j"$(nproc)" --target $targets

findings="$BUILD_DIR/findings"
rm -rf "$findings" "$BUILD_DIR/scratch"
mkdir -p "$findings"
# A pattern that backtracks without end stops at the regex's per-attempt step bound, which takes
# about 2 s in a release build and over 10 s under the sanitizers; a real hang still ends the run.
TIMEOUT_EACH=30
run_one() {
    local name=$1 scratch="$BUILD_DIR/scratch/$1"
    mkdir -p "$scratch" "$findings/$name"
    if "$BUILD_DIR/fuzz/$name" "$scratch" "fuzz/corpus/$name" -max_total_time="$SECONDS_EACH" \
        -timeout="$TIMEOUT_EACH" -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name/" \
        >"$BUILD_DIR/$name.log" 2>&1; then
        echo "$name: $(grep -E '^stat::number_of_executed_units' "$BUILD_DIR/$name.log" | awk '{print $2}') inputs, nothing found"
    else
        echo "$name: FAILED, see $BUILD_DIR/$name.log and $findings/$name/"
        tail -n 30 "$BUILD_DIR/$name.log"
        return 1
    fi
}
export -f run_one
export BUILD_DIR SECONDS_EACH TIMEOUT_EACH findings
echo "== fuzzing each target for ${SECONDS_EACH} s, ${JOBS} at a time"
# shellcheck disable=SC2086
printf '%s\n' $targets | xargs -P "$JOBS" -I{} bash -c 'run_one {}'
