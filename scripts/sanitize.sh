#!/usr/bin/env bash
# Builds the core and the Qt side (shell, side windows, window chrome, with the stand-in engine)
# under AddressSanitizer and UndefinedBehaviorSanitizer and runs their tests. The real engine,
# Vantrel and the end-to-end tests stay out: Chromium is not built for ASan.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELMORA_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
    -DVELMORA_BENCH=OFF "$@" >/dev/null
targets="velmora_text_tests velmora_http_tests velmora_episodes_tests
         velmora_app_tests velmora_windows_tests velmora_chrome_tests velmora_fake_transfer
         $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')"
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j"$(nproc)" --target $targets
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" \
    -R '^(velmora_(text|http|episodes)\.|fuzz_.*_replay$|velmora_(app|windows|chrome)_tests$)'
