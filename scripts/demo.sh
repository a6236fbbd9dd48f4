#!/usr/bin/env bash
# On a fresh Debian 12 machine: installs, builds, starts the bundled demo service and runs the
# program against it (on your desktop; under Xvfb with a saved screenshot when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec bash scripts/run-demo.sh
