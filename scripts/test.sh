#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: every test in the normal
# build, then the libraries' own tests again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1

./scripts/build.sh build
(cd build && ctest --output-on-failure --timeout 900)

./scripts/build.sh build-asan -DTAVREL_SANITIZE=ON -DTAVREL_GUI_TESTS=OFF -DTAVREL_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure --timeout 900)
