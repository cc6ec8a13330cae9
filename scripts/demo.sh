#!/usr/bin/env bash
# The README's main job: installs what the build needs, builds the SDK, starts a simulated head
# on a loopback address, and runs the demo host program against it in a scratch directory: it
# captures frames, saves the last left and right images as PNG files, scans the simulated belt
# with its box and cylinder into a point cloud of laser profiles (points.ply beside them) and
# prints the figures.
# Nothing leaves this host: the demo finds the head through DeviceList.ini, which connects by
# address. Arguments go to the demo (e.g. --frames 100); the files land in ${QXLD_DEMO_OUT:-demo-out}.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh qxldsdk qxld-simhead qxld-demo  # what it runs, not the test suites
BUILD_DIR=$(cd "${QXLD_BUILD_DIR:-build}" && pwd)
ADDRESS=${QXLD_DEMO_ADDRESS:-127.0.0.2}
OUT=${QXLD_DEMO_OUT:-demo-out}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
WORK=$(mktemp -d)
"$BUILD_DIR/bin/qxld-simhead" --address "$ADDRESS" --serial DEMO0001 --fps 20 &
SIM=$!
trap 'kill $SIM 2>/dev/null; wait $SIM 2>/dev/null; rm -rf "$WORK"' EXIT
printf '[Global]\nDeviceCount=1\nDevice0=%s\n' "$ADDRESS" > "$WORK/DeviceList.ini"
printf '[Global]\nOnlyRunPgm=0\n' > "$WORK/QxConfigure.ini"
sleep 0.3
cd "$WORK"
"$BUILD_DIR/examples/qxld-demo" --out "$OUT" "$@"
echo "images: $OUT/left.png $OUT/right.png  point cloud: $OUT/points.ply"
# Show them where a desktop is there to show them.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && command -v xdg-open >/dev/null 2>&1; then
  xdg-open "$OUT/left.png" >/dev/null 2>&1 || true
  xdg-open "$OUT/right.png" >/dev/null 2>&1 || true
fi
