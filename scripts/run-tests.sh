#!/usr/bin/env bash
# Runs every test of an existing build (unit, integration, fuzz replays and the end-to-end test).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELMORA_BUILD_DIR:-build}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" "$@"
