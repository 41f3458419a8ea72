#!/usr/bin/env bash
# Whole-process speed of RAR extraction through unrar.so against unar and
# "bsdtar -x" on the largest RAR of the corpus, as medians and ratios. Every
# tool's output is checked against the others first.
#
#   bench/bench_rar.sh [BUILD_DIR] [ARCHIVE]
#   (defaults: build, and the largest corpus RAR that all three decode: the
#   larger self-extractors are read by only one of unar and bsdtar)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${1:-build}"
ARCHIVE="${2:-$PWD/tests/corpus/rar/libarchive-rar_filter.rar}"
RUNS="${KVARN_BENCH_RUNS:-15}"
CLI="$PWD/$BUILD_DIR/bin/kvarn-cli"
[ -x "$CLI" ] || { echo "bench_rar: $CLI not built" >&2; exit 1; }
[ -f "$PWD/$BUILD_DIR/bin/unrar.so" ] || { echo "bench_rar: unrar.so not built" >&2; exit 1; }
for t in unar bsdtar hyperfine; do
  command -v "$t" >/dev/null || { echo "bench_rar: $t missing" >&2; exit 1; }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
OUT="$TMP/out"
for tool in kvarn unar bsdtar; do
  rm -rf "$OUT"; mkdir -p "$OUT"
  case $tool in
    kvarn) "$CLI" extract -q -o -d "$OUT" "$ARCHIVE" ;;
    unar) unar -q -D -o "$OUT" "$ARCHIVE" >/dev/null ;;
    bsdtar) bsdtar -xf "$ARCHIVE" -C "$OUT" ;;
  esac
  (cd "$OUT" && find . -type f -exec md5sum {} + | sort -k2) > "$TMP/$tool.sums"
done
cmp -s "$TMP/kvarn.sums" "$TMP/unar.sums" || { echo "bench_rar: kvarn-cli and unar differ" >&2; exit 1; }
cmp -s "$TMP/kvarn.sums" "$TMP/bsdtar.sums" || { echo "bench_rar: kvarn-cli and bsdtar differ" >&2; exit 1; }
echo "archive: $ARCHIVE ($(stat -c %s "$ARCHIVE") bytes)"

hyperfine --warmup 2 --runs "$RUNS" --style basic --export-json "$TMP/x.json" \
  --prepare "rm -rf $OUT && mkdir -p $OUT" \
  -n kvarn-x "$CLI extract -q -o -d $OUT $ARCHIVE" \
  -n unar-x "unar -q -D -o $OUT $ARCHIVE" \
  -n bsdtar-x "bsdtar -xf $ARCHIVE -C $OUT" >/dev/null
python3 - "$TMP/x.json" <<'PY'
import json, sys
m = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
for n in ("kvarn-x", "unar-x", "bsdtar-x"):
    print(f"{n:10s} {m[n]:10.4f} s")
print(f"kvarn-cli / unar   : {m['kvarn-x'] / m['unar-x']:.2f}")
print(f"kvarn-cli / bsdtar : {m['kvarn-x'] / m['bsdtar-x']:.2f}")
PY
