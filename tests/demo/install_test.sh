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
LD_LIBRARY_PATH=$(pkg-config --variable=libdir qxldsdk) "$PREFIX/probe"
