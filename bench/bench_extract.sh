#!/usr/bin/env bash
# Whole-process time of "kvarn-cli extract" on a ZIP of 5,000 files made by
# Info-ZIP zip -6, measured in the same run as "unzip" and 7-Zip's "x" on the
# same file, and reported as medians and as ratios to each tool. Every run
# extracts into an emptied folder, so each one creates all files anew, as a
# user's first extraction does; the whole process (start, central
# directory, inflate, file creation, dates and attributes) is what is timed.
#
#   bench/bench_extract.sh [BUILD_DIR] [FILES]     (defaults: build, 5000)
#
# The content is deterministic: text files of varied lines, binary files of
# pseudo-random bytes (little to gain for deflate) and a few runs of zeros,
# spread over a few nested folders, about 2.5 KB to 64 KB each. Uses
# hyperfine when present (scripts/setup.sh installs it), otherwise a plain
# loop of timed runs.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
FILES="${2:-5000}"
RUNS="${KVARN_BENCH_RUNS:-7}"
CLI="$PWD/$BUILD_DIR/bin/kvarn-cli"
[ -x "$CLI" ] || { echo "bench_extract: $CLI not built" >&2; exit 1; }
SEVEN=$(command -v 7zz || command -v 7z || true)
command -v zip >/dev/null || { echo "bench_extract: zip missing" >&2; exit 1; }
command -v unzip >/dev/null || { echo "bench_extract: unzip missing" >&2; exit 1; }
[ -n "$SEVEN" ] || { echo "bench_extract: 7-Zip missing" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
ZIP="$TMP/files.zip"
OUT="$TMP/out"
python3 - "$TMP/src" "$FILES" <<'EOF'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(5000)
words = ("archive entry folder header central local deflate inflate window "
         "table code length distance literal block stored dynamic fixed").split()
for i in range(n):
    d = os.path.join(root, f"group{i % 10}", f"sub{i % 7}") if i % 3 else os.path.join(root, f"group{i % 10}")
    os.makedirs(d, exist_ok=True)
    kind = i % 5
    size = rng.randint(2500, 65536)
    if kind < 3:   # text
        lines, total = [], 0
        while total < size:
            line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + f" {i}:{total}\n"
            lines.append(line)
            total += len(line)
        data = "".join(lines).encode()[:size]
        name = f"text_{i:05d}.txt"
    elif kind == 3:   # binary, barely compressible
        data = rng.randbytes(size)
        name = f"data_{i:05d}.bin"
    else:   # binary with long runs
        data = bytes(size // 2) + rng.randbytes(size - size // 2)
        name = f"image_{i:05d}.raw"
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)
EOF
(cd "$TMP/src" && zip -q -r -6 "$ZIP" .)
echo "archive: $FILES files, $(du -sk "$TMP/src" | cut -f1) KB unpacked, $(stat -c %s "$ZIP") bytes"

# Every tool must reproduce the tree; otherwise the timing means nothing.
"$CLI" extract -q -o -d "$OUT" "$ZIP"
diff -r "$TMP/src" "$OUT" >/dev/null || { echo "bench_extract: kvarn-cli output differs" >&2; exit 1; }
rm -rf "$OUT"

declare -A CMD=(
  [kvarn]="$CLI extract -q -o -d $OUT $ZIP"
  [unzip]="unzip -o -q -d $OUT $ZIP"
  [7zip]="$SEVEN x -y -bd -o$OUT $ZIP"
)
ORDER=(kvarn unzip 7zip)
declare -A MEDIAN

if command -v hyperfine >/dev/null; then
  JSON="$TMP/result.json"
  hyperfine --warmup 1 --runs "$RUNS" --style basic --export-json "$JSON" \
    --prepare "rm -rf $OUT" \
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
    rm -rf "$OUT"; ${CMD[$name]} >/dev/null   # warm-up
    for _ in $(seq "$RUNS"); do
      rm -rf "$OUT"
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
print(f"kvarn-cli extract / unzip : {k / u:.2f}")
print(f"kvarn-cli extract / 7-Zip : {k / s:.2f}")
EOF
