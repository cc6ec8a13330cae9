#!/usr/bin/env bash
# Builds the libFuzzer configuration (clang, -DQXLD_FUZZ=ON) into ${QXLD_FUZZ_DIR:-build-fuzz}
# and runs every qxld_fuzz_* target found there for a while from its seeds (qxld-fuzz-seeds).
#   fuzz.sh [seconds] [name ...]   seconds per target (or QXLD_FUZZ_SECONDS, default 30);
#                                  names (e.g. command_stream) pick targets, default all
# QXLD_FUZZ_PARALLEL targets run at a time (default 2); QXLD_JOBS compile jobs.
# Exits 1 when any target found a crash, leak or time-out; its reproducer is named in the table
# and kept under <build dir>/fuzz-runs/<name>/. New inputs a run finds stay in
# <build dir>/fuzz-runs/<name>/corpus and are taken again by the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${QXLD_FUZZ_DIR:-build-fuzz}
SECONDS_PER_TARGET=${1:-${QXLD_FUZZ_SECONDS:-30}}
shift || true
PARALLEL=${QXLD_FUZZ_PARALLEL:-2}
if ! [[ "$SECONDS_PER_TARGET" =~ ^[0-9]+$ ]] || [ "$SECONDS_PER_TARGET" -lt 1 ]; then
  echo "fuzz.sh: seconds must be a positive number, got '$SECONDS_PER_TARGET'" >&2
  exit 2
fi

# Same cache settings as build.sh, so the fuzz build shares the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$ROOT")}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQXLD_FUZZ=ON -DQXLD_BUILD_TESTS=OFF -DQXLD_BUILD_BENCH=OFF -DQXLD_DEBUG_LINES_ONLY=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${QXLD_JOBS:-$(nproc)}" --target qxld_fuzz_all

FUZZ_BIN="$ROOT/$BUILD_DIR/fuzz"
RUNS="$ROOT/$BUILD_DIR/fuzz-runs"
SEEDS="$ROOT/$BUILD_DIR/fuzz-seeds"
rm -rf "$SEEDS"
"$FUZZ_BIN/qxld-fuzz-seeds" "$SEEDS"

# Every target built, or the ones named.
TARGETS=()
for bin in "$FUZZ_BIN"/qxld_fuzz_*; do
  [ -x "$bin" ] || continue
  name=${bin##*/qxld_fuzz_}
  if [ $# -gt 0 ]; then
    case " $* " in *" $name "*) ;; *) continue ;; esac
  fi
  TARGETS+=("$name")
done
if [ ${#TARGETS[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets found in $FUZZ_BIN" >&2
  exit 2
fi

# One run: corpus, seeds, reproducers and the log in fuzz-runs/<name>; the target runs in
# that folder, so the library's own log files land there too.
run_one() {
  local name=$1 dir="$RUNS/$1"
  rm -rf "$dir/work" "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*
  mkdir -p "$dir/corpus" "$dir/work" "$SEEDS/$name"
  local rc=0
  (cd "$dir/work" && ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$FUZZ_BIN/qxld_fuzz_$name" "$dir/corpus" "$SEEDS/$name" -max_total_time="$SECONDS_PER_TARGET" \
    -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" >"$dir/log" 2>&1) || rc=$?
  echo "$rc" >"$dir/rc"
}

for name in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do
    wait -n || true
  done
  echo "fuzzing $name for ${SECONDS_PER_TARGET}s"
  run_one "$name" &
done
wait

FAILED=0
printf '%-28s %14s  %s\n' target executions result
for name in "${TARGETS[@]}"; do
  dir="$RUNS/$name"
  rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  if [ -z "$execs" ]; then
    # A run that stopped early prints no final statistics: its last status line counts.
    execs=$(grep -o '^#[0-9]*' "$dir/log" | tail -1 | tr -d '#')
  fi
  artifact=$(ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null | head -1 || true)
  if [ "$rc" = 0 ] && [ -z "$artifact" ]; then
    result="ok"
  else
    result="FOUND (exit $rc) ${artifact:-see $dir/log}"
    FAILED=1
  fi
  printf '%-28s %14s  %s\n' "$name" "${execs:-0}" "$result"
done
exit "$FAILED"
