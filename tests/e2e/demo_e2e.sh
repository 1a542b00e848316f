#!/usr/bin/env bash
# Runs the real demo on a private Xvfb display, its sound going to a file through SDL's disk
# audio driver, and checks what a user would see and hear.
#
#   demo_e2e.sh CASE DEMO XM_RENDER SCREEN_CHECK WORK_DIR
#
# CASE:
#   full        the demo ends by itself with 0 once the song time reaches 58,000 ms; its sound
#               equals xm-render's for the same stretch; screenshots follow the time line
#   escape      Escape ends a run at once with 0
#   wrong-size  a display that cannot switch to 1280 x 720 ends the demo with 1 and the text
#   message-box the same on a desktop shows the text in a box; answering it ends the demo
#   old-gl      a context without what the renderer calls stops the demo with 1 and a word why
#   no-display  without a display the demo refuses to run unseen
#
# Nothing waits for a time: every wait is for something to be seen (the display's number, a
# window, the sound file growing, the process ending), bounded by a generous hang guard.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

case_name=$1
demo=$2
xm_render=$3
screen_check=$4
work=$5

hang_guard_seconds=240
title='^Afterimage$'
bytes_per_second=176400
# A screenshot for every 1.5 s of sound.
shot_step_bytes=264600
# What SDL asks the sound device's callback for at a time: 512 frames.
device_block_bytes=2048
max_preroll_blocks=64

# The work directory is made afresh; it must be this case's own (the build tree's
# tests/e2e/CASE), so that a mixed-up argument cannot delete anything else.
case $work in
*/e2e/"$case_name") rm -rf "$work" ;;
*)
  echo "FAIL: $work is not this test's work directory (.../e2e/$case_name)" >&2
  exit 2
  ;;
esac
mkdir -p "$work"
sound=$work/sound.raw

xvfb_pid=
demo_pid=
cleanup() {
  if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/demo.stderr "$work"/demo.stdout; do
    if [ -s "$f" ]; then
      echo "--- $f" >&2
      tail -n 20 "$f" >&2
    fi
  done
  exit 1
}

for tool in Xvfb xdotool xwd xwininfo cmp; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
done

guard_passed() { ((SECONDS > hang_guard_seconds)); }

# Starts Xvfb on a display number of its own choosing and waits until it says which.
start_display() {
  local screen=$1
  local fifo=$work/display.fifo
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fifo" \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local number=
  read -r -t "$hang_guard_seconds" number <"$fifo" || fail "Xvfb did not start"
  rm -f "$fifo"
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY
}

# Under the sanitizers: what the libraries under the demo do is theirs to answer for.
export LSAN_OPTIONS="suppressions=$here/../lsan_suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$here/../tsan_suppressions.txt:print_suppressions=0"

# The demo in the background, with its sound written to the sound file.
start_demo() {
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$sound DEMO_FRAME_STATS=1 "$@" "$demo" \
    >"$work/demo.stdout" 2>"$work/demo.stderr" &
  demo_pid=$!
}

running() { kill -0 "$demo_pid" 2>/dev/null; }

# Waits for the demo to end and sets demo_rc.
wait_demo() {
  while running; do
    guard_passed && fail "the demo did not end"
    sleep 0.1
  done
  demo_rc=0
  wait "$demo_pid" || demo_rc=$?
  demo_pid=
}

sound_bytes() { stat -c %s "$sound" 2>/dev/null || echo 0; }

# The demo says so when it has no sound; then the song time stays at 0 and nothing is to come.
silent() { grep -q "no sound" "$work/demo.stderr"; }

find_window() {
  timeout "$hang_guard_seconds" xdotool search --sync --name "$title" | head -n 1
}

# The stats line the demo prints at exit: "... song time at the end N ms".
end_song_time() {
  sed -n 's/.*song time at the end \([0-9]*\) ms.*/\1/p' "$work/demo.stderr" | tail -n 1
}

case $case_name in
full)
  start_display 1280x720x24
  start_demo env DEMO_UNATTENDED=1
  window=$(find_window)
  [ -n "$window" ] || fail "no demo window appeared"
  list=$work/shots.txt
  : >"$list"
  next=$shot_step_bytes
  count=0
  while running; do
    guard_passed && fail "the demo ran past the hang guard"
    silent && fail "the demo has no sound"
    before=$(sound_bytes)
    if ((before < next)); then
      sleep 0.05
      continue
    fi
    shot=$work/shot_$(printf %03d "$count").xwd
    xwd -root -silent -display "$DISPLAY" -out "$shot" || break
    after=$(sound_bytes)
    # A shot taken while the window was going away shows the bare screen: kept only when the
    # window was still there afterwards.
    if xwininfo -id "$window" >/dev/null 2>&1; then
      echo "$shot $before $after" >>"$list"
    fi
    count=$((count + 1))
    next=$((before + shot_step_bytes))
  done
  wait_demo
  ((demo_rc == 0)) || fail "the demo exited with $demo_rc, not 0"
  end_ms=$(end_song_time)
  [ -n "$end_ms" ] || fail "the demo printed no frame stats"
  ((end_ms >= 58000)) || fail "the run ended at song time $end_ms ms, before 58,000"
  grep -h '^frames:' "$work/demo.stderr"

  length=$(sound_bytes)
  ((length > 0)) || fail "the demo wrote no sound"
  seconds=$((length / bytes_per_second + 2))
  # The module the demo was built with, which the one in assets/ may no longer be.
  "$screen_check" --write-module "$work/module.xm" || fail "cannot write the module"
  "$xm_render" "$work/module.xm" --seconds "$seconds" -o "$work/reference.wav" >/dev/null
  # The WAV header is 44 bytes; what follows is the same 16-bit stereo stream.
  tail -c +45 "$work/reference.wav" >"$work/reference.raw"
  # SDL's audio thread runs from the moment the device opens, and the disk driver writes the
  # silence of a paused device too: between the open and the start of playback (while the
  # buffer is rendered in advance) whole device blocks of zeros may come first.
  preroll=
  for ((blocks = 0; blocks <= max_preroll_blocks; blocks++)); do
    skip=$((blocks * device_block_bytes))
    ((skip < length)) || break
    if ((skip > 0)) && ! cmp -s -n "$skip" "$sound" /dev/zero; then
      break
    fi
    if cmp -s -n "$((length - skip))" -i "$skip:0" "$sound" "$work/reference.raw"; then
      preroll=$blocks
      break
    fi
  done
  [ -n "$preroll" ] || {
    cmp -n "$length" "$sound" "$work/reference.raw" || true
    fail "the demo's sound differs from xm-render's ($length bytes compared)"
  }
  compared=$((length - preroll * device_block_bytes))
  echo "sound: $preroll blocks of silence before playback, then $compared bytes equal xm-render's"

  "$screen_check" "$list" || fail "the screenshots do not follow the time line"
  ;;
escape)
  start_display 1280x720x24
  start_demo env DEMO_UNATTENDED=1
  window=$(find_window)
  [ -n "$window" ] || fail "no demo window appeared"
  # The frame loop runs once the sound does.
  while (($(sound_bytes) == 0)); do
    running || fail "the demo ended before its sound began"
    guard_passed && fail "the demo wrote no sound"
    silent && fail "the demo has no sound"
    sleep 0.05
  done
  xdotool key --window "$window" Escape 2>>"$work/xdotool.log"
  wait_demo
  ((demo_rc == 0)) || fail "the demo exited with $demo_rc after Escape, not 0"
  end_ms=$(end_song_time)
  [ -n "$end_ms" ] || fail "the demo printed no frame stats"
  ((end_ms < 58000)) || fail "the run went on to song time $end_ms ms despite Escape"
  echo "Escape ended the run at song time $end_ms ms"
  ;;
wrong-size)
  start_display 1024x768x24
  start_demo env DEMO_UNATTENDED=1
  wait_demo
  ((demo_rc == 1)) || fail "the demo exited with $demo_rc on a 1024 x 768 display, not 1"
  grep -qx 'Could not initialize fullscreen window.' "$work/demo.stderr" ||
    fail "stderr does not say 'Could not initialize fullscreen window.'"
  ;;
message-box)
  start_display 1024x768x24
  start_demo env -u DEMO_UNATTENDED -u CI
  # SDL's box names itself in a way xdotool's search does not read; the window tree does.
  box=
  while [ -z "$box" ]; do
    running || fail "the demo ended without showing a box"
    guard_passed && fail "no message box appeared"
    box=$(xwininfo -root -tree |
      sed -n 's/^ *\(0x[0-9a-f]*\) "Could not initialize fullscreen window.".*/\1/p' | head -n 1)
    [ -n "$box" ] || sleep 0.05
  done
  xdotool key --window "$box" Return 2>>"$work/xdotool.log"
  wait_demo
  ((demo_rc == 1)) || fail "the demo exited with $demo_rc once the box was answered, not 1"
  ;;
old-gl)
  # Mesa made to offer OpenGL 1.5 only: the shader calls would go through empty slots.
  start_display 1280x720x24
  start_demo env DEMO_UNATTENDED=1 MESA_GL_VERSION_OVERRIDE=1.5
  wait_demo
  ((demo_rc == 1)) || fail "the demo exited with $demo_rc on OpenGL 1.5, not 1"
  grep -q '^Afterimage cannot draw: OpenGL 2.0 or later is needed' "$work/demo.stderr" ||
    fail "stderr does not say that OpenGL 2.0 is needed"
  ;;
no-display)
  demo_rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DEMO_UNATTENDED=1 "$demo" \
    >"$work/demo.stdout" 2>"$work/demo.stderr" || demo_rc=$?
  # 1001, as a POSIX parent sees it: its low eight bits.
  ((demo_rc == 1001 % 256)) || fail "the demo exited with $demo_rc without a display"
  grep -q 'RegisterClassEx Failed!' "$work/demo.stderr" || fail "stderr does not say why"
  grep -q 'no display' "$work/demo.stderr" || fail "stderr does not say there is no display"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"
