#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the built-in local world.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec ./build/src/app/tavrel "$@"
