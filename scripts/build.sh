#!/usr/bin/env bash
# Configures and builds Velmora into build/ (run directories build/run and build/run-loopback).
# Extra CMake options may follow, e.g. scripts/build.sh -DVELMORA_WERROR=ON
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${VELMORA_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${VELMORA_BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$BUILD_DIR" -j"$(nproc)"
