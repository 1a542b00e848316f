#!/usr/bin/env bash
# The demo's first frame against the bare full-screen window's, on the same display in the
# same run: tests/app/first_frame_compare.sh BUILD_DIR [RUNS]. Starts a private Xvfb, runs
# bare_window and the demo (stopped by SIGTERM once it has drawn for a while) one after the
# other RUNS times, and prints each figure and the medians.
set -euo pipefail
build=${1:?usage: first_frame_compare.sh BUILD_DIR [RUNS]}
runs=${2:-11}
bare=$build/tests/app/bare_window
demo=$build/app/demo
for program in "$bare" "$demo"; do
  [[ -x $program ]] || { echo "first_frame_compare: $program: not built" >&2; exit 1; }
done
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/display.fifo"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$work/display.fifo" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r number <"$work/display.fifo"
export DISPLAY=:$number
unset WAYLAND_DISPLAY
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null

figure() { grep -o 'first frame presented [0-9.]*' "$1" | grep -o '[0-9.]*$'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for ((i = 0; i < runs; ++i)); do
  "$bare" 2>"$work/bare.err"
  figure "$work/bare.err" >>"$work/bare"
  DEMO_FRAME_STATS=1 "$demo" >/dev/null 2>"$work/demo.err" &
  demo_pid=$!
  # Long enough to be past the first frame; SDL turns the signal into a quit request.
  sleep 1.5
  kill -TERM "$demo_pid"
  wait "$demo_pid" || true
  figure "$work/demo.err" >>"$work/demo"
  echo "run $i: bare $(tail -1 "$work/bare") ms, demo $(tail -1 "$work/demo") ms"
done
bare_median=$(median <"$work/bare")
demo_median=$(median <"$work/demo")
echo "median over $runs runs on $(nproc) processors: bare window $bare_median ms," \
  "demo $demo_median ms, difference $(awk "BEGIN { print $demo_median - $bare_median }") ms"
