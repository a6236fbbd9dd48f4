#!/usr/bin/env bash
# Starts the demo service and the loopback build of Velmora against it (needs an existing build).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The demo service is not built yet; the build finished." >&2
