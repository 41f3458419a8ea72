#!/usr/bin/env bash
# Sets up and builds, then starts the archiver with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2
if [ -x build/bin/Kvarn ]; then
  exec build/bin/Kvarn "$@"
fi
echo "kvarn: the archiver window is not built yet; running kvarn-cli instead" >&2
exec build/bin/kvarn-cli "$@"
