#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs every package, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh "$@"
bash scripts/run-tests.sh
