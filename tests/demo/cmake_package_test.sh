#!/usr/bin/env bash
# `cmake --install` gives a CMake host project all it needs: find_package(qxldsdk CONFIG)
# and the imported target qxld::qxldsdk, also after the prefix has moved.
#   cmake_package_test.sh <build dir> <host project dir>
set -euo pipefail
BUILD=$1
HOST=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
if grep -rq "$(cd "$BUILD" && pwd)\|$WORK/prefix" "$WORK"/prefix/lib*/cmake/qxldsdk/; then
  echo "package files name an absolute path" >&2
  exit 1
fi
# Moved as a whole: nothing in the package may point back at the first place.
mv "$WORK/prefix" "$WORK/moved"
cmake -S "$HOST" -B "$WORK/host-build" -DCMAKE_PREFIX_PATH="$WORK/moved" >/dev/null
cmake --build "$WORK/host-build" >/dev/null
LIBDIR=$(dirname "$(find "$WORK/moved" -name 'libqxldsdk.so' | head -1)")
# A sanitizer build of the library needs its runtimes loaded first in a plain host program.
PRELOAD=$(ldd "$LIBDIR"/libqxldsdk.so* 2>/dev/null | awk '/lib(asan|ubsan|tsan)\.so/ {print $3}' | sort -u | tr '\n' ':')
# The SDK keeps its log and lock in the working directory and the runtime directory.
mkdir -p "$WORK/run"
cd "$WORK/run"
printf '[Global]\nOnlyRunPgm=0\n' > QxConfigure.ini
LD_PRELOAD=${PRELOAD%:} ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 XDG_RUNTIME_DIR="$WORK/run" "$WORK/host-build/host"
