#!/usr/bin/env bash
# ThreadSanitizer build of the library and the suites (build-tsan) and a run of every test
# with no network but loopback. Extra arguments go to ctest, e.g. `-R Kestrin`.
# Run it before resolving work that touches threads; it is not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${QXLD_TSAN_BUILD_DIR:-build-tsan}
JOBS=${QXLD_JOBS:-4}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$ROOT")}
FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQXLD_SANITIZE=OFF -DQXLD_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DQXLD_TEST_TIMEOUT=600 >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
# A report makes the test fail (exit code 66) but lets the run go on to show every report.
export TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1 history_size=4 ${TSAN_OPTIONS:-}"
cd "$BUILD_DIR"
RUN=(ctest -j "$JOBS" --output-on-failure --timeout 600 "$@")
if unshare -n true 2>/dev/null; then
  unshare -n sh -c 'ip link set lo up && exec "$@"' sh "${RUN[@]}"
else
  echo "tsan: unshare -n is not allowed here; tests reach loopback only by design" >&2
  "${RUN[@]}"
fi
