#!/usr/bin/env bash
# The library exports exactly the functions its public headers declare, and nothing else.
set -euo pipefail
lib=$1
include_dir=$2
declared=$(grep -hoE 'QXLD_API[^(]*\b(QxLd_|QXLD_)[A-Za-z0-9_]+\s*\(' "$include_dir"/qxld/*.h \
  | sed 's/^QXLD_API//' | grep -oE '(QxLd_|QXLD_)[A-Za-z0-9_]+' | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TWDBRV]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$declared" != "$exported" ]; then
  echo "declared but not exported:"; comm -23 <(echo "$declared") <(echo "$exported")
  echo "exported but not declared:"; comm -13 <(echo "$declared") <(echo "$exported")
  exit 1
fi
echo "$(echo "$declared" | wc -l) exports match the headers"
