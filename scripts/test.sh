#!/usr/bin/env bash
# The README's test command: install dependencies, configure, build, run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
BUILD_DIR=${QXLD_BUILD_DIR:-build}
cd "$BUILD_DIR"
ctest -j "$(nproc)" --output-on-failure --timeout 300
