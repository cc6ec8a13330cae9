#!/usr/bin/env bash
# Configures and builds into ${QXLD_BUILD_DIR:-build}. QXLD_SANITIZE=ON adds ASan and UBSan.
# Arguments name the targets to build (default: everything), e.g. `build.sh qxldsdk`.
# QXLD_DEBUG_LINES_ONLY=ON keeps only line tables as debug information (faster; used by CI).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${QXLD_BUILD_DIR:-build}
# Paths under the checkout's parent are hashed relative to it, so clones share ccache entries.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$(pwd)")}
# Debug information would otherwise put the build directory into every hash.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# Test programs use a precompiled header, which the cache takes only with these.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${QXLD_BUILD_TYPE:-RelWithDebInfo} \
  -DQXLD_SANITIZE=${QXLD_SANITIZE:-OFF} -DQXLD_DEBUG_LINES_ONLY=${QXLD_DEBUG_LINES_ONLY:-OFF} >/dev/null
TARGETS=()
for t in "$@"; do
  TARGETS+=(--target "$t")
done
cmake --build "$BUILD_DIR" -j "${QXLD_JOBS:-$(nproc)}" "${TARGETS[@]}"
