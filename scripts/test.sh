#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: every test in the normal
# build; then the tests again under AddressSanitizer and UBSan (the windows too; the browser's own
# helper processes stay uninstrumented); then the HTTP client and cookie tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1

./scripts/build.sh build
(cd build && ctest --output-on-failure --timeout 900)

# The layering probes prove a build rule, not a behaviour: once is enough.
./scripts/build.sh build-asan -DTAVREL_SANITIZE=ON -DTAVREL_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure --timeout 1800 --label-exclude layering)

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_TSAN=ON -DTAVREL_GUI_TESTS=OFF \
    -DTAVREL_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target test_web
# The suppressions cover only code the tool cannot see (Debian's Qt, the tests' HTTP server library);
# the file says which.
tsanOptions="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
(cd build-tsan && TSAN_OPTIONS="$tsanOptions" ctest --output-on-failure --timeout 900 -R '^web$')
