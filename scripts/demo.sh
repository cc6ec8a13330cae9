#!/usr/bin/env bash
# The README's main job: builds the SDK and runs the demo against a simulated head.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR=${QXLD_BUILD_DIR:-build}
exec "$BUILD_DIR/examples/qxld-demo" "$@"
