#!/usr/bin/env bash
# Pictures of both windows and of every page of MainWindow, as PNG files in the build tree:
# screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target test_ui
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
"$dir/tests/test_ui" --gtest_filter='Screenshots.*' >/dev/null
ls -1 "$dir/tests/screenshots/"*.png
