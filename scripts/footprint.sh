#!/usr/bin/env bash
# Resident memory of all of Tavrel's processes after signing in: footprint.sh [BUILD_DIR]
# (default: build). Starts the world in a process of its own, lets the program sign in by itself
# as the demo account 10001 (development variable, not the command line), waits until the pet list
# is shown and the sign-in process has gone, then sums VmRSS and PSS over the program's whole
# process tree (the world not counted). Exit status 1 above LIMIT_MB (default 150) resident.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
limit_mb=${LIMIT_MB:-150}
settle_s=${SETTLE_SECONDS:-3}

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target tavrel tavrel-signin tavrel-world >/dev/null

tmp=$(mktemp -d)
world=
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$world" ] && kill "$world" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$dir/sandbox/tavrel-world" --config-out "$tmp/world.conf" >/dev/null &
world=$!
for _ in $(seq 100); do
  [ -s "$tmp/world.conf" ] && break
  sleep 0.1
done

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
TAVREL_DEV_SIGN_IN=10001/demo "$dir/src/app/tavrel" --config "$tmp/world.conf" --work-dir "$tmp/work" \
  2>"$tmp/stderr" &
program=$!

# Every process below `$1`, itself first.
tree() {
  echo "$1"
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    tree "$child"
  done
}

shown=
for _ in $(seq 600); do
  if grep -q "the pet list is shown" "$tmp/stderr"; then
    shown=yes
    break
  fi
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$shown" ]; then
  echo "footprint: the pet list was not shown; the program said:" >&2
  cat "$tmp/stderr" >&2
  exit 2
fi
# The sign-in process ends right after MainWindow opens; then the figures settle.
for _ in $(seq 100); do
  [ "$(tree "$program" | wc -l)" -eq 1 ] && break
  sleep 0.1
done
sleep "$settle_s"

total_rss=0
total_pss=0
printf "%8s %10s %10s  %s\n" pid "rss kB" "pss kB" command
for pid in $(tree "$program"); do
  rss=$(awk '/^VmRSS:/ {print $2}' /proc/"$pid"/status)
  pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup)
  printf "%8d %10d %10d  %s\n" "$pid" "$rss" "$pss" "$(tr '\0' ' ' </proc/"$pid"/cmdline | cut -c1-60)"
  total_rss=$((total_rss + rss))
  total_pss=$((total_pss + pss))
done
if grep -q WebEngine /proc/"$program"/maps; then
  echo "the web engine is loaded in the main process"
else
  echo "the web engine is not loaded in the main process"
fi
echo "total: $((total_rss / 1024)) MB resident (VmRSS), $((total_pss / 1024)) MB proportional (PSS); limit ${limit_mb} MB"
[ "$total_rss" -le $((limit_mb * 1024)) ]
