#!/usr/bin/env bash
# Whole-process time of "kvarn-cli list" on a ZIP of 100,000 entries, measured
# in the same run as "unzip -l" and 7-Zip's "l" on the same file, and reported
# as medians and as ratios to each tool. Listing a large central directory is
# what opening a big archive in the archiver costs, so the whole process
# (start, walk, output) is timed rather than the walk alone.
#
#   bench/bench_list.sh [BUILD_DIR] [ENTRIES]     (defaults: build, 100000)
#
# Uses hyperfine when present (scripts/setup.sh installs it), otherwise a
# plain loop of timed runs. The archive is made once in a temporary folder
# with Python's zipfile and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
ENTRIES="${2:-100000}"
RUNS="${KVARN_BENCH_RUNS:-7}"
CLI="$PWD/$BUILD_DIR/bin/kvarn-cli"
[ -x "$CLI" ] || { echo "bench_list: $CLI not built" >&2; exit 1; }
SEVEN=$(command -v 7zz || command -v 7z || true)
command -v unzip >/dev/null || { echo "bench_list: unzip missing" >&2; exit 1; }
[ -n "$SEVEN" ] || { echo "bench_list: 7-Zip missing" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
ZIP="$TMP/many.zip"
python3 - "$ZIP" "$ENTRIES" <<'EOF'
import sys, zipfile
path, n = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(n):
        z.writestr(f"dir{i % 100:02d}/file_{i:06d}.txt", f"entry {i}\n" * 4)
EOF
echo "archive: $ENTRIES entries, $(stat -c %s "$ZIP") bytes"

declare -A CMD=(
  [kvarn]="$CLI list $ZIP"
  [unzip]="unzip -l $ZIP"
  [7zip]="$SEVEN l $ZIP"
)
ORDER=(kvarn unzip 7zip)
declare -A MEDIAN

if command -v hyperfine >/dev/null; then
  JSON="$TMP/result.json"
  hyperfine --warmup 1 --runs "$RUNS" --style basic --export-json "$JSON" \
    -n kvarn "${CMD[kvarn]} >/dev/null" -n unzip "${CMD[unzip]} >/dev/null" \
    -n 7zip "${CMD[7zip]} >/dev/null" >/dev/null
  while read -r name median; do MEDIAN[$name]=$median; done < <(python3 - "$JSON" <<'EOF'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["command"], r["median"])
EOF
)
else
  for name in "${ORDER[@]}"; do
    times=()
    ${CMD[$name]} >/dev/null   # warm-up
    for _ in $(seq "$RUNS"); do
      start=$(date +%s.%N)
      ${CMD[$name]} >/dev/null
      end=$(date +%s.%N)
      times+=("$(echo "$end - $start" | bc)")
    done
    MEDIAN[$name]=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  done
fi

printf '%-8s %10s\n' tool "median s"
for name in "${ORDER[@]}"; do printf '%-8s %10.4f\n' "$name" "${MEDIAN[$name]}"; done
python3 - "${MEDIAN[kvarn]}" "${MEDIAN[unzip]}" "${MEDIAN[7zip]}" <<'EOF'
import sys
k, u, s = map(float, sys.argv[1:])
print(f"kvarn-cli list / unzip -l : {k / u:.2f}")
print(f"kvarn-cli list / 7-Zip l  : {k / s:.2f}")
EOF
