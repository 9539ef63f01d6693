#!/usr/bin/env bash
# Builds the protocol fuzz target with clang (AddressSanitizer, UBSan) and runs it for a fixed
# time: scripts/fuzz.sh [SECONDS] [libFuzzer options...]   (default 600 seconds)
# Inputs it discovers go to a scratch directory; fuzz/corpus keeps only the hand-made seeds.
# Crash inputs are written to the current directory as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
dir=${FUZZ_BUILD_DIR:-build-fuzz}
./scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVREL_FUZZ=ON -DTAVREL_GUI_TESTS=OFF -DTAVREL_BENCH=OFF >/dev/null
cmake --build "$dir" --target fuzz_protocol --parallel 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
nice "$dir/fuzz/fuzz_protocol" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" "$scratch" fuzz/corpus
