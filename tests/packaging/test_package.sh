#!/usr/bin/env bash
# The desktop files validate, and the Debian package builds, holds what it
# should and runs from a fresh root (dpkg -x) without the build tree.
# Usage: test_package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

desktop-file-validate "$src/packaging/sorvanezip.desktop"
xmllint --noout "$src/packaging/sorvanezip.xml"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/sorvanezip_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/files"
for f in ./usr/bin/Kvarn ./usr/bin/kvarn-cli ./usr/lib/sorvanezip/Kvarn \
         ./usr/lib/sorvanezip/kvarn-cli ./usr/lib/sorvanezip/KvarnZip.SFX \
         ./usr/lib/sorvanezip/Languages/ \
         ./usr/share/applications/sorvanezip.desktop ./usr/share/mime/packages/sorvanezip.xml \
         ./usr/share/icons/hicolor/scalable/apps/sorvanezip.svg \
         ./usr/bin/kvarn-shell ./usr/lib/sorvanezip/kvarn-shell ./usr/lib/sorvanezip/KvarnExt.so \
         ./usr/share/kio/servicemenus/sorvanezip-servicemenu.desktop \
         ./usr/share/doc/SorvaneZIP/guide.md ./usr/share/doc/SorvaneZIP/img/main-window.png; do
  grep -qxF "$f" "$work/files" || { echo "missing from the package: $f"; exit 1; }
done
dpkg-deb -f "$deb" Depends | grep -q "libqt6widgets6" || { echo "no Qt dependency recorded"; exit 1; }

root="$work/root"
dpkg -x "$deb" "$root"
"$root/usr/bin/kvarn-cli" --help | grep -q "Usage: kvarn-cli"
cp "$src/tests/corpus/zip/patool-t.zip" "$work/t.zip"
"$root/usr/bin/kvarn-cli" list "$work/t.zip" | grep -q "t.txt"
# The self-extractor stub is found beside the installed program.
"$root/usr/bin/kvarn-cli" sfx "$work/t.zip" "$work/t.sfx" >/dev/null
test -x "$work/t.sfx"
# The context menu's host finds the extension beside itself through the link in bin.
"$root/usr/bin/kvarn-shell" --menu "$work/t.zip" | grep -q "^1	extract	Extract to"
if ldd "$root/usr/lib/sorvanezip/Kvarn" | grep -q "not found"; then
  echo "Kvarn has unresolved libraries"; exit 1
fi
echo "package ok: $(basename "$deb")"
