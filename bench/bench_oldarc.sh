#!/usr/bin/env bash
# Whole-process decoding speed of ARJ and ARC against their own tools on the
# same data, reported as medians and as ratios:
#   ARJ method 1 and method 4: "kvarn-cli extract" beside "arj x";
#   ARC crunch (method 8, arc's default for text) and squash (method 9):
#   "kvarn-cli extract" beside "nomarch".
# Every tool's output is checked against the source first.
#
#   bench/bench_oldarc.sh [BUILD_DIR] [MEGABYTES]     (defaults: build, 16)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
MB="${2:-16}"
RUNS="${KVARN_BENCH_RUNS:-7}"
CLI="$PWD/$BUILD_DIR/bin/kvarn-cli"
[ -x "$CLI" ] || { echo "bench_oldarc: $CLI not built" >&2; exit 1; }
for t in arj arc nomarch hyperfine; do
  command -v "$t" >/dev/null || { echo "bench_oldarc: $t missing" >&2; exit 1; }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/src"
# Text of varied lines (arc crunches text; with binary stretches in it, it
# squeezes instead), and for ARJ the same with some binary stretches.
python3 - "$TMP/src" "$MB" <<'PY'
import random, sys
for name, binary in (("DATA.BIN", 0.1), ("TEXT.TXT", 0.0)):
    rng = random.Random(7)
    words = "archive header method window dictionary position length literal block table".split()
    out, total, size = [], 0, int(sys.argv[2]) << 20
    while total < size:
        if rng.random() < binary:
            chunk = rng.randbytes(rng.randint(200, 4000))
        else:
            chunk = (" ".join(rng.choice(words) for _ in range(rng.randint(4, 16))) + f" {total}\n").encode()
        out.append(chunk)
        total += len(chunk)
    open(sys.argv[1] + "/" + name, "wb").write(b"".join(out)[:size])
PY
(cd "$TMP/src" && arj a -y -m1 "$TMP/m1.arj" DATA.BIN >/dev/null 2>&1)
(cd "$TMP/src" && arj a -y -m4 "$TMP/m4.arj" DATA.BIN >/dev/null 2>&1)
(cd "$TMP/src" && arc aw "$TMP/CRUNCH.ARC" TEXT.TXT >/dev/null 2>&1)
(cd "$TMP/src" && arc aqw "$TMP/SQUASH.ARC" TEXT.TXT >/dev/null 2>&1)
arc v "$TMP/CRUNCH.ARC" | grep -q Crunched || { echo "bench_oldarc: arc did not crunch" >&2; exit 1; }
arc v "$TMP/SQUASH.ARC" | grep -q Squashed || { echo "bench_oldarc: arc did not squash" >&2; exit 1; }
echo "data: $MB MB; arj -m1 $(stat -c %s "$TMP/m1.arj"), -m4 $(stat -c %s "$TMP/m4.arj"), arc crunch $(stat -c %s "$TMP/CRUNCH.ARC"), squash $(stat -c %s "$TMP/SQUASH.ARC") bytes"

OUT="$TMP/out"
check() {   # tool label, folder, file (nomarch writes names in lower case)
  local got="$2/$3"
  [ -f "$got" ] || got="$2/${3,,}"
  cmp -s "$TMP/src/$3" "$got" || { echo "bench_oldarc: $1 output differs" >&2; exit 1; }
}
for a in m1.arj m4.arj; do
  rm -rf "$OUT"; mkdir -p "$OUT"; "$CLI" extract -q -o -d "$OUT" "$TMP/$a"; check "kvarn $a" "$OUT" DATA.BIN
  rm -rf "$OUT"; mkdir -p "$OUT"; (cd "$OUT" && arj x -y "$TMP/$a" >/dev/null 2>&1); check "arj $a" "$OUT" DATA.BIN
done
for a in CRUNCH.ARC SQUASH.ARC; do
  rm -rf "$OUT"; mkdir -p "$OUT"; "$CLI" extract -q -o -d "$OUT" "$TMP/$a"; check "kvarn $a" "$OUT" TEXT.TXT
  rm -rf "$OUT"; mkdir -p "$OUT"; (cd "$OUT" && nomarch "$TMP/$a" >/dev/null 2>&1); check "nomarch $a" "$OUT" TEXT.TXT
done

medians() {
  python3 - "$1" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["command"], r["median"])
PY
}
declare -A M
hyperfine --warmup 1 --runs "$RUNS" --style basic --export-json "$TMP/r.json" \
  --prepare "rm -rf $OUT && mkdir -p $OUT" \
  -n kvarn-m1 "$CLI extract -q -o -d $OUT $TMP/m1.arj" \
  -n arj-m1 "cd $OUT && arj x -y $TMP/m1.arj >/dev/null 2>&1" \
  -n kvarn-m4 "$CLI extract -q -o -d $OUT $TMP/m4.arj" \
  -n arj-m4 "cd $OUT && arj x -y $TMP/m4.arj >/dev/null 2>&1" \
  -n kvarn-crunch "$CLI extract -q -o -d $OUT $TMP/CRUNCH.ARC" \
  -n nomarch-crunch "cd $OUT && nomarch $TMP/CRUNCH.ARC >/dev/null 2>&1" \
  -n kvarn-squash "$CLI extract -q -o -d $OUT $TMP/SQUASH.ARC" \
  -n nomarch-squash "cd $OUT && nomarch $TMP/SQUASH.ARC >/dev/null 2>&1" >/dev/null
while read -r n v; do M[$n]=$v; done < <(medians "$TMP/r.json")

printf '%-16s %10s\n' run "median s"
for n in kvarn-m1 arj-m1 kvarn-m4 arj-m4 kvarn-crunch nomarch-crunch kvarn-squash nomarch-squash; do
  printf '%-16s %10.4f\n' "$n" "${M[$n]}"
done
python3 - "${M[kvarn-m1]}" "${M[arj-m1]}" "${M[kvarn-m4]}" "${M[arj-m4]}" \
  "${M[kvarn-crunch]}" "${M[nomarch-crunch]}" "${M[kvarn-squash]}" "${M[nomarch-squash]}" <<'PY'
import sys
k1, a1, k4, a4, kc, nc, ks, ns = map(float, sys.argv[1:])
print(f"ARJ method 1: kvarn-cli / arj x   : {k1 / a1:.2f}")
print(f"ARJ method 4: kvarn-cli / arj x   : {k4 / a4:.2f}")
print(f"ARC crunch  : kvarn-cli / nomarch : {kc / nc:.2f}")
print(f"ARC squash  : kvarn-cli / nomarch : {ks / ns:.2f}")
PY
