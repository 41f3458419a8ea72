#!/usr/bin/env bash
# Installs what the build, the tests and the programs need (only what is
# missing), then configures and builds into build/ (programs in build/bin/).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config tzdata
  # platform/shell: the trash and file type names through GIO
  libglib2.0-dev shared-mime-info
  # app: the archiver window (Qt 6 Widgets); xvfb for looking at it
  qt6-base-dev qt6-base-dev-tools adwaita-icon-theme xvfb xauth xdg-utils
  libfltk1.3-dev libxcursor-dev libxinerama-dev libxft-dev libxfixes-dev libxrender-dev libxext-dev libfontconfig-dev
  # tests, benchmarks, fuzzing
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev zlib1g-dev libdeflate-dev clang libclang-rt-14-dev
  # unrar.so decodes RAR through libarchive
  libarchive-dev
  # unrar.so checks RAR 5 BLAKE2sp digests (libarchive does not)
  libb2-dev
  # peer tools the interoperability tests run
  # unar: the RAR tests' second reference
  unar
  zip unzip 7zip gzip tar libarchive-tools arj jlha-utils lhasa gcab sharutils ncompress
  # the package and its desktop files (cpack, dpkg-shlibdeps, validators)
  dpkg-dev desktop-file-utils libxml2-utils
  # old archivers the ARJ/ARC/ZOO tests and benchmarks compare with
  arc nomarch
  # uuenview and uudeview: the UUE, XXE and Base64 interoperability tests
  uudeview
  # cabinet.so: reading over libmspack, writing over libgcab
  libmspack-dev
  libgcab-dev
  # cabinets: the interoperability tests read what we write with cabextract
  cabextract
  # the generator of hostile archives the tests feed to kvarn-cli (tests/data/make_hostile.py)
  python3
  # whole-process benchmarks (bench/*.sh)
  hyperfine
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

BUILD_DIR="${KVARN_BUILD_DIR:-build}"
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KVARN_CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" -j "$(nproc)"
