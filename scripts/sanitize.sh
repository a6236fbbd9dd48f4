#!/usr/bin/env bash
# Builds the core and the Qt side (shell, side windows, window chrome, with the stand-in engine)
# under AddressSanitizer and UndefinedBehaviorSanitizer and runs their tests. The real engine,
# Vantrel and the end-to-end tests stay out: Chromium is not built for ASan.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELMORA_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON \
    -DVELMORA_BENCH=OFF "$@" >/dev/null
targets="velmora_text_tests velmora_http_tests velmora_episodes_tests velmora_history_tests
         velmora_show_tests velmora_fake_transfer
         velmora_app_registry_tests velmora_app_settings_tests velmora_app_gate_tests
         velmora_app_startup_tests velmora_app_window_tests velmora_app_handler_tests
         velmora_app_hidpi_tests
         velmora_windows_history_recording_tests velmora_windows_history_window_tests
         velmora_windows_playlist_window_tests
         velmora_chrome_hit_test_tests velmora_chrome_frameless_tests velmora_chrome_hover_tests
         velmora_chrome_shadow_tests velmora_chrome_framed_window_tests
         $(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')"
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" -j"$(nproc)" --target $targets
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" \
    -R '^(velmora_(text|http|episodes|history|show)\.|fuzz_.*_replay$|velmora_(app|windows|chrome)_.*_tests$)' \
    -E '^velmora_chrome_x11_.*tests$'
