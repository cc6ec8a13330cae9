#!/usr/bin/env bash
# Runs the README's main job as CI sees it: the demo against a simulated head on its own
# loopback address, a few frames, two PNG files of the head's image size and a PLY point cloud.
#   run_demo.sh <qxld-simhead> <qxld-demo> <address>
set -euo pipefail
SIMHEAD=$1
DEMO=$2
ADDRESS=$3
WORK=$(mktemp -d)
"$SIMHEAD" --address "$ADDRESS" --serial CIDEMO01 --fps 20 > "$WORK/simhead.log" &
SIM=$!
trap 'kill $SIM 2>/dev/null; wait $SIM 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 100); do
  grep -q "qxld-simhead: head" "$WORK/simhead.log" && break
  sleep 0.05
done
printf '[Global]\nDeviceCount=1\nDevice0=%s\n' "$ADDRESS" > "$WORK/DeviceList.ini"
printf '[Global]\nOnlyRunPgm=0\n' > "$WORK/QxConfigure.ini"
mkdir "$WORK/out"
(cd "$WORK" && "$DEMO" --frames 5 --out "$WORK/out") 2>&1 | tee "$WORK/demo.log"
# A healthy run logs no error or warning line ("<date> <time> [<pid>] E|W ...").
if grep -E '^[0-9-]+ [0-9:.]+ \[[0-9]+\] [EW] ' "$WORK/demo.log"; then
  echo "the demo logged errors or warnings" >&2
  exit 1
fi
# At least the frames asked for; more may arrive before the stop takes effect.
FRAMES=$(sed -n 's/.*frames received \([0-9]*\).*/\1/p' "$WORK/demo.log")
[ "${FRAMES:-0}" -ge 5 ]
for side in left right; do
  png="$WORK/out/$side.png"
  # Signature, then the IHDR size: 1280 x 1024 (the simulated head's image size).
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
  [ "$(dd if="$png" bs=1 skip=16 count=8 status=none | od -An -tx1 | tr -d ' \n')" = "0000050000000400" ]
done
# The point cloud beside them: a binary PLY with the points the demo counted, from the
# simulated scene (a laser line over a plane at z 1000 with a step down to z 800).
PLY="$WORK/out/points.ply"
POINTS=$(sed -n 's/.*wrote .*points\.ply (\([0-9]*\) points).*/\1/p' "$WORK/demo.log")
[ "${POINTS:-0}" -gt 0 ]
HEADER=$(printf 'ply\nformat binary_little_endian 1.0\nelement vertex %s\nproperty float x\nproperty float y\nproperty float z\nend_header\n' "$POINTS")
HEADER_LENGTH=$(printf '%s\n' "$HEADER" | wc -c)
[ "$(head -c "$HEADER_LENGTH" "$PLY")" = "$HEADER" ]
[ "$(stat -c %s "$PLY")" -eq $((HEADER_LENGTH + 12 * POINTS)) ]
od -An -v -tf4 -j "$HEADER_LENGTH" "$PLY" | tr -s ' ' '\n' | grep -v '^$' |
  awk -v n="$POINTS" '{ v[NR % 3] = $1 }
    NR % 3 == 0 { if (v[1] < -101 || v[1] > 101 || v[0] < 799 || v[0] > 1001) bad++ }
    END { exit (NR != 3 * n || bad > 0) }'
echo "demo ok"
