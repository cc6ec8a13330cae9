#!/usr/bin/env bash
# Configures and builds into ${QXLD_BUILD_DIR:-build}. QXLD_SANITIZE=ON adds ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QXLD_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${QXLD_BUILD_TYPE:-RelWithDebInfo} \
  -DQXLD_SANITIZE=${QXLD_SANITIZE:-OFF} >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
