#!/usr/bin/env bash
# Builds a libFuzzer target with clang (AddressSanitizer, UBSan) and runs it for a fixed time:
#   scripts/fuzz.sh TARGET [SECONDS] [libFuzzer options...]   (default 600 seconds)
#   scripts/fuzz.sh --list    the targets: every fuzz/*.cpp with a fuzzer entry point
#   scripts/fuzz.sh --seeds   rewrites fuzz/corpus/<target>/ of every target but protocol_stream
#                             from the built-in world (protocol_stream's come from make_corpus.py)
# Seeds are read from fuzz/corpus/<target>/ (protocol_stream: the files of fuzz/corpus itself) and
# fuzz/regressions/<target>/, the dictionary from fuzz/<target>.dict when there is one. Inputs a
# run discovers go to a scratch directory removed at the end; crash inputs are written to the
# current directory as crash-* (or leak-*, timeout-*, oom-*). The run ends with libFuzzer's final
# statistics and its last status line (cov: blocks reached, ft: features); the exit status is
# libFuzzer's.
#
# Replay: every build but this one links each target with fuzz/replay.cpp instead of libFuzzer and
# registers the test fuzz_<target> (label fuzz; `ctest -L fuzz`), which feeds the target its seeds
# and fuzz/regressions/<target>/ once, under whatever compiler and sanitizers that build uses. A
# finding is kept by mending the fault and committing its crash input as
# fuzz/regressions/<target>/<short-name> with the mend; a single input replays as
# `build/fuzz/fuzz_<target> FILE` (protocol_stream: fuzz_protocol). A fuzzing run records no
# allocation stacks: replay a finding in scripts/test.sh's sanitizer build, as
# `build-asan/fuzz/fuzz_<target> FILE`, for where its memory was allocated, freed or leaked.
#
# libFuzzer's -timeout and the targets' own deadlines count wall time: a run starved of the CPU
# (beside a build, or stopped for a while) can end on a timeout or a missed deadline that is no
# fault. Replay the input before taking it for a finding.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${FUZZ_BUILD_DIR:-build-fuzz}

targets() {
  # replay.cpp calls the entry point of whichever target it is linked with; it is no target.
  grep -l LLVMFuzzerTestOneInput fuzz/*.cpp | xargs -n1 basename | sed 's/\.cpp$//' | grep -vx replay | sort
}

build() {
  ./scripts/install-deps.sh --fuzz
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVREL_FUZZ=ON -DTAVREL_GUI_TESTS=OFF -DTAVREL_BENCH=OFF >/dev/null
  nice cmake --build "$dir" --target "$1" --parallel 2
}

case "${1:-}" in
"" | -h | --help)
  sed -n '2,/^[^#]/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'
  exit 2
  ;;
--list)
  targets
  exit 0
  ;;
--seeds)
  build fuzz_seeds
  exec "$dir/fuzz/fuzz_seeds" "$root/fuzz/corpus"
  ;;
esac

target=$1
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
if ! targets | grep -qx -- "$target"; then
  echo "unknown target \"$target\"; the targets are:" >&2
  targets >&2
  exit 2
fi
# The zone stream's target keeps its older executable name and its seeds at the top of fuzz/corpus.
executable=fuzz_$target
[ "$target" = protocol_stream ] && executable=fuzz_protocol
build "$executable"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/found"
options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
  -artifact_prefix="$here/")
corpora=("$scratch/found")
if [ "$target" = protocol_stream ]; then
  find fuzz/corpus -maxdepth 1 -type f -exec cp {} "$scratch/found/" \;
  options+=(-max_len=16384)
else
  corpora+=("$root/fuzz/corpus/$target")
fi
[ -d "fuzz/regressions/$target" ] && corpora+=("$root/fuzz/regressions/$target")
[ -f "fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")

# Two AddressSanitizer settings keep an hour's run under -rss_limit_mb when no memory leaks at all
# (settings_files had grown to 1.9 GB after 40 minutes with the defaults):
# - malloc_context_size=0: the fast unwinder walks on through the distribution's Qt (built without
#   frame pointers) into stack garbage, so nearly every allocation's stack is new and the stack
#   depot only grows (settings_files: 2.8 M stacks, 147 MB, in two minutes). A report still shows
#   where the fault happened; the replay above gives the allocation stacks.
# - quarantine_size_mb=64 instead of 256: freed small strings with their redzones held 700 MB after
#   60,000 settings inputs; 64 MB still catches a use after free of the last few hundred inputs.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:malloc_context_size=0:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
status=0
(cd "$here" && nice "$root/$dir/fuzz/$executable" "${options[@]}" "$@" "${corpora[@]}") 2>&1 |
  tee "$scratch/log" || status=$?

echo
echo "== $target, $seconds s: final figures"
grep '^stat::' "$scratch/log" || true
grep -E '^#[0-9]+.*cov: ' "$scratch/log" | tail -n 1 || true
grep -o 'Test unit written to .*' "$scratch/log" || true
exit "$status"
