#!/usr/bin/env bash
# `cmake --install` gives a host program all it needs: it compiles and links against the
# installed headers and library through pkg-config alone, and runs.
#   install_test.sh <build dir> <probe source>
set -euo pipefail
BUILD=$1
PROBE=$2
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
PC_DIR=$(dirname "$(find "$PREFIX" -name qxldsdk.pc | head -1)")
export PKG_CONFIG_PATH=$PC_DIR
cc -std=c11 -Wall -Wextra -Werror "$PROBE" $(pkg-config --cflags --libs qxldsdk) -o "$PREFIX/probe"
LIBDIR=$(pkg-config --variable=libdir qxldsdk)
# A sanitizer build of the library needs its runtimes loaded first in a plain host program.
PRELOAD=$(ldd "$LIBDIR"/libqxldsdk.so* 2>/dev/null | awk '/lib(asan|ubsan|tsan)\.so/ {print $3}' | sort -u | tr '\n' ':')
LD_PRELOAD=${PRELOAD%:} ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 LD_LIBRARY_PATH=$LIBDIR "$PREFIX/probe"
