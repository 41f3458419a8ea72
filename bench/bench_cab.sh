#!/usr/bin/env bash
# Whole-process speed of cabinet extraction against cabextract on the same
# data, reported as medians and as a ratio: "kvarn-cli extract" (TUnCab over
# cabinet.so) beside "cabextract" on one 30 MB MSZIP cabinet made by gcab.
# Both outputs are checked against the source first.
#
#   bench/bench_cab.sh [BUILD_DIR] [MEGABYTES]     (defaults: build, 30)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
MB="${2:-30}"
RUNS="${KVARN_BENCH_RUNS:-7}"
CLI="$PWD/$BUILD_DIR/bin/kvarn-cli"
[ -x "$CLI" ] || { echo "bench_cab: $CLI not built" >&2; exit 1; }
[ -f "$PWD/$BUILD_DIR/bin/cabinet.so" ] || { echo "bench_cab: cabinet.so not built" >&2; exit 1; }
for t in cabextract gcab hyperfine; do
  command -v "$t" >/dev/null || { echo "bench_cab: $t missing" >&2; exit 1; }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/src"
# Text of varied lines with some binary stretches.
python3 - "$TMP/src/data.bin" "$MB" <<'PY'
import random, sys
rng = random.Random(7)
words = "cabinet folder block window literal length distance table header checksum".split()
out, total, size = [], 0, int(sys.argv[2]) << 20
while total < size:
    if rng.random() < 0.1:
        chunk = rng.randbytes(rng.randint(200, 4000))
    else:
        chunk = (" ".join(rng.choice(words) for _ in range(rng.randint(4, 16))) + f" {total}\n").encode()
    out.append(chunk)
    total += len(chunk)
open(sys.argv[1], "wb").write(b"".join(out)[:size])
PY
(cd "$TMP/src" && gcab -c -z "$TMP/data.cab" data.bin)
echo "data: $MB MB, MSZIP cabinet by gcab: $(stat -c %s "$TMP/data.cab") bytes"

OUT="$TMP/out"
for tool in kvarn cabextract; do
  rm -rf "$OUT"; mkdir -p "$OUT"
  case $tool in
    kvarn) "$CLI" extract -q -o -d "$OUT" "$TMP/data.cab" ;;
    cabextract) cabextract -q -d "$OUT" "$TMP/data.cab" ;;
  esac
  cmp -s "$TMP/src/data.bin" "$OUT/data.bin" || { echo "bench_cab: $tool output differs" >&2; exit 1; }
done

hyperfine --warmup 1 --runs "$RUNS" --style basic --export-json "$TMP/x.json" \
  --prepare "rm -rf $OUT && mkdir -p $OUT" \
  -n kvarn-x "$CLI extract -q -o -d $OUT $TMP/data.cab" \
  -n cabextract-x "cabextract -q -d $OUT $TMP/data.cab" >/dev/null
python3 - "$TMP/x.json" <<'PY'
import json, sys
m = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"{'run':<14}{'median s':>10}")
for n in ("kvarn-x", "cabextract-x"):
    print(f"{n:<14}{m[n]:>10.4f}")
print(f"MSZIP extract: kvarn-cli / cabextract : {m['kvarn-x'] / m['cabextract-x']:.2f}")
PY
