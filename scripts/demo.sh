#!/usr/bin/env bash
# The README's main job: builds the SDK, starts a simulated head on a loopback address,
# and runs the demo host program against it in a scratch directory. Nothing leaves this host:
# the demo finds the head through DeviceList.ini, which connects by address.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh qxldsdk qxld-simhead qxld-demo  # what it runs, not the test suites
BUILD_DIR=$(cd "${QXLD_BUILD_DIR:-build}" && pwd)
ADDRESS=${QXLD_DEMO_ADDRESS:-127.0.0.2}
WORK=$(mktemp -d)
"$BUILD_DIR/bin/qxld-simhead" --address "$ADDRESS" --serial DEMO0001 &
SIM=$!
trap 'kill $SIM 2>/dev/null; wait $SIM 2>/dev/null; rm -rf "$WORK"' EXIT
printf '[Global]\nDeviceCount=1\nDevice0=%s\n' "$ADDRESS" > "$WORK/DeviceList.ini"
printf '[Global]\nOnlyRunPgm=0\n' > "$WORK/QxConfigure.ini"
sleep 0.3
cd "$WORK"
"$BUILD_DIR/examples/qxld-demo" "$@"
