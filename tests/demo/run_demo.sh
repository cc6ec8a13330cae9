#!/usr/bin/env bash
# Runs the README's main job as CI sees it: the demo against a simulated head on its own
# loopback address, a few frames, two PNG files of the head's image size and a PLY point cloud
# of a scan of the simulated belt.
#   run_demo.sh <qxld-simhead> <qxld-demo> <address> <pseudo-colour checker>
set -euo pipefail
SIMHEAD=$1
DEMO=$2
ADDRESS=$3
CHECKER=$4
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
(cd "$WORK" && "$DEMO" --frames 5 --profiles 300 --out "$WORK/out") 2>&1 | tee "$WORK/demo.log"
# A healthy run logs no error or warning line ("<date> <time> [<pid>] E|W ..."), but for the
# count of frames a stop found still queued and dropped: a slow machine may leave some behind
# the frames the demo asked for; and for uneven time steps: the simulated head stamps its frames
# with its own clock, and on a slow machine its stream falls behind for a while.
if grep -E '^[0-9-]+ [0-9:.]+ \[[0-9]+\] [EW] ' "$WORK/demo.log" | grep -v 'queued frames dropped at the stop' |
  grep -v 'TimeStamp Check .* TimeStamp Delta'; then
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
# The point cloud beside them: a binary PLY with the points the demo counted, a scan of the
# simulated belt (at z 1000 from the head, moving 1 mm per profile at the demo's scan rate) with
# a box 100 high across y -300..-100 and a cylinder of radius 75 lying along the travel at y 150,
# both within the first 300 mm of travel.
PLY="$WORK/out/points.ply"
PROFILES=$(sed -n 's/.*profiles received \([0-9]*\).*/\1/p' "$WORK/demo.log")
[ "${PROFILES:-0}" -eq 300 ]
POINTS=$(sed -n 's/.*wrote .*points\.ply (\([0-9]*\) points).*/\1/p' "$WORK/demo.log")
[ "${POINTS:-0}" -gt 0 ]
HEADER=$(printf 'ply\nformat binary_little_endian 1.0\nelement vertex %s\nproperty float x\nproperty float y\nproperty float z\nend_header\n' "$POINTS")
HEADER_LENGTH=$(printf '%s\n' "$HEADER" | wc -c)
[ "$(head -c "$HEADER_LENGTH" "$PLY")" = "$HEADER" ]
[ "$(stat -c %s "$PLY")" -eq $((HEADER_LENGTH + 12 * POINTS)) ]
# Profiles lie along the travel (x) one after the other, each across the whole window (y); the
# box and the cylinder rise from the belt by their heights.
od -An -v -tf4 -j "$HEADER_LENGTH" "$PLY" | tr -s ' ' '\n' | grep -v '^$' |
  awk -v n="$POINTS" -v profiles="$PROFILES" '
    { v[NR % 3] = $1 }
    NR % 3 == 0 {
      x = v[1]; y = v[2]; z = v[0]
      if (NR == 3) { x0 = x1 = x; y0 = y1 = y; belt = z }
      if (x < x0) x0 = x; if (x > x1) x1 = x
      if (y < y0) y0 = y; if (y > y1) y1 = y
      if (z > belt) belt = z
      if (y > -280 && y < -120) { if (!box || z < box) box = z }
      if (y > 130 && y < 170) { if (!cyl || z < cyl) cyl = z }
    }
    END {
      printf "cloud: travel %.1f, across %.1f, belt z %.1f, box %.1f high, cylinder %.1f high\n",
             x1 - x0, y1 - y0, belt, belt - box, belt - cyl
      if (NR != 3 * n) exit 1
      if (x1 - x0 < profiles - 2 || x1 - x0 > profiles) exit 2
      if (y1 - y0 < 1000) exit 3
      if (belt < 999.5 || belt > 1000.5) exit 4
      if (belt - box < 99.5 || belt - box > 100.5) exit 5
      if (belt - cyl < 149.5 || belt - cyl > 150.5) exit 6
    }'
# The pseudo-colour picture beside the PLY: a PNG of the cloud's shape, 1024 pixels on its longer
# side and mostly covered by the scan, in which the belt, the box and the cylinder show the
# colours of their heights.
VIEW=$(sed -n 's/.*wrote .*points\.png (pseudo-colour \([0-9]*\) x \([0-9]*\), pixel \([0-9.]*\), x from \([-0-9.]*\), y from \([-0-9.]*\), margin \([0-9]*\), gradient \([0-9]*\)).*/\1 \2 \3 \4 \5 \6 \7/p' "$WORK/demo.log")
[ -n "$VIEW" ]
[ "$(head -c 8 "$WORK/out/points.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
# shellcheck disable=SC2086
(cd "$WORK" && "$CHECKER" "$WORK/out/points.png" $VIEW)
echo "demo ok"
