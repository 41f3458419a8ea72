#!/usr/bin/env bash
# Whole-process speed of the LHA codecs against lhasa and jlha on the same
# data, reported as medians and as ratios:
#   decoding: "kvarn-cli extract" of an lh5 archive made by jlha, beside
#             "lhasa x" and "jlha x" on the same archive;
#   encoding: "kvarn-cli add -t lha" with lh6 (the writer's default) and
#             with lh5 ("-l 5") beside "jlha a" with lh6 and with lh5
#             (lhasa only extracts), with the archive sizes compared.
# Every tool's output is checked against the source first. Times are the
# medians of CPU time (user + system), as the machine may be shared; wall
# time medians are printed beside them.
#
#   bench/bench_lha.sh [BUILD_DIR] [MEGABYTES]     (defaults: build, 16)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
MB="${2:-16}"
RUNS="${KVARN_BENCH_RUNS:-7}"
CLI="$PWD/$BUILD_DIR/bin/kvarn-cli"
[ -x "$CLI" ] || { echo "bench_lha: $CLI not built" >&2; exit 1; }
for t in lhasa jlha; do
  command -v "$t" >/dev/null || { echo "bench_lha: $t missing" >&2; exit 1; }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/src"
# Text of varied lines with some binary stretches (about a fifth of the
# bytes): what lh5 is used on.
python3 - "$TMP/src/data.bin" "$MB" <<'PY'
import random, sys
rng = random.Random(7)
words = "archive header method window dictionary position length literal block table".split()
out, total, size = [], 0, int(sys.argv[2]) << 20
while total < size:
    if rng.random() < 0.01:
        chunk = rng.randbytes(rng.randint(200, 4000))
    else:
        chunk = (" ".join(rng.choice(words) for _ in range(rng.randint(4, 16))) + f" {total}\n").encode()
    out.append(chunk)
    total += len(chunk)
open(sys.argv[1], "wb").write(b"".join(out)[:size])
PY
(cd "$TMP/src" && jlha a0o5 "$TMP/lh5.lzh" data.bin >/dev/null 2>&1)
echo "data: $MB MB, lh5 archive by jlha: $(stat -c %s "$TMP/lh5.lzh") bytes"

check() {   # folder with data.bin
  cmp -s "$TMP/src/data.bin" "$1/data.bin" || { echo "bench_lha: $2 output differs" >&2; exit 1; }
}
OUT="$TMP/out"
for tool in kvarn lhasa jlha; do
  rm -rf "$OUT"; mkdir -p "$OUT"
  case $tool in
    kvarn) "$CLI" extract -q -o -d "$OUT" "$TMP/lh5.lzh" ;;
    lhasa) (cd "$OUT" && lhasa xq "$TMP/lh5.lzh") ;;
    jlha) (cd "$OUT" && jlha xq "$TMP/lh5.lzh" >/dev/null 2>&1) ;;
  esac
  check "$OUT" "$tool"
done

timed() {   # NAME PREPARE COMMAND -> "name cpu-median wall-median" (one warm-up run first)
  python3 - "$RUNS" "$@" <<'PY'
import resource, statistics, subprocess, sys, time
runs, name, prepare, cmd = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
cpu, wall = [], []
for i in range(runs + 1):
    subprocess.run(prepare, shell=True, check=True)
    r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run(cmd, shell=True, check=True)
    t1 = time.perf_counter()
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    if i:
        cpu.append(r1.ru_utime - r0.ru_utime + r1.ru_stime - r0.ru_stime)
        wall.append(t1 - t0)
print(name, statistics.median(cpu), statistics.median(wall))
PY
}

declare -A M W
while read -r n v w; do M[$n]=$v; W[$n]=$w; done < <(
  P="rm -rf $OUT && mkdir -p $OUT"
  timed kvarn-x "$P" "$CLI extract -q -o -d $OUT $TMP/lh5.lzh"
  timed lhasa-x "$P" "cd $OUT && lhasa xq $TMP/lh5.lzh"
  timed jlha-x "$P" "cd $OUT && jlha xq $TMP/lh5.lzh >/dev/null 2>&1")

A="$TMP/new.lzh"
declare -A SIZE_K   # our archive's size by level, from the checked archive
for l in 6 5; do
  rm -f "$A"; "$CLI" add -q -t lha -l $l "$A" "$TMP/src/data.bin"
  rm -rf "$OUT"; mkdir -p "$OUT"; (cd "$OUT" && lhasa xq "$A"); check "$OUT" "kvarn-cli add -l $l"
  SIZE_K[$l]=$(stat -c %s "$A")
done
while read -r n v w; do M[$n]=$v; W[$n]=$w; done < <(
  timed kvarn-a6 "rm -f $A" "$CLI add -q -t lha $A $TMP/src/data.bin"
  timed kvarn-a5 "rm -f $A" "$CLI add -q -t lha -l 5 $A $TMP/src/data.bin"
  timed jlha-a6 "rm -f $A" "cd $TMP/src && jlha a0o6 $A data.bin >/dev/null 2>&1"
  timed jlha-a5 "rm -f $A" "cd $TMP/src && jlha a0o5 $A data.bin >/dev/null 2>&1")

# Archive sizes of the three encoders on the same file.
rm -f "$A"
(cd "$TMP/src" && jlha a0o6 "$A" data.bin >/dev/null 2>&1); SIZE_J6=$(stat -c %s "$A"); rm -f "$A"
SIZE_J5=$(stat -c %s "$TMP/lh5.lzh")

printf '%-10s %12s %12s\n' run "cpu median s" "wall median"
for n in kvarn-x lhasa-x jlha-x kvarn-a6 kvarn-a5 jlha-a6 jlha-a5; do
  printf '%-10s %12.4f %12.4f\n' "$n" "${M[$n]}" "${W[$n]}"
done
# Speed ratios: theirs / ours, so that above 1 means faster than they are.
python3 - "${M[kvarn-x]}" "${M[lhasa-x]}" "${M[jlha-x]}" "${M[kvarn-a6]}" "${M[kvarn-a5]}" "${M[jlha-a6]}" \
  "${M[jlha-a5]}" "${SIZE_K[6]}" "${SIZE_K[5]}" "$SIZE_J6" "$SIZE_J5" <<'PY'
import sys
kx, lx, jx, ka, ka5, ja6, ja5 = map(float, sys.argv[1:8])
sk, sk5, sj6, sj5 = map(int, sys.argv[8:])
print(f"lh5 decode speed: kvarn-cli vs lhasa : {lx / kx:.2f}x")
print(f"lh5 decode speed: kvarn-cli vs jlha  : {jx / kx:.2f}x")
print(f"encode speed: kvarn-cli lh6 vs jlha lh6 : {ja6 / ka:.2f}x   size {sk / sj6:.4f}x")
print(f"encode speed: kvarn-cli lh5 vs jlha lh5 : {ja5 / ka5:.2f}x   size {sk5 / sj5:.4f}x")
print(f"encode speed: kvarn-cli lh6 vs jlha lh5 : {ja5 / ka:.2f}x   size {sk / sj5:.4f}x")
PY
