#!/usr/bin/env bash
# Runs the real demo on a private Xvfb display, its sound going to a file through SDL's disk
# audio driver (or to a private sound server, or nowhere), and checks what a user would see
# and hear.
#
#   demo_e2e.sh CASE DEMO XM_RENDER TOOLS_DIR WORK_DIR
#
# TOOLS_DIR holds the test's helpers: demo_screen_check, sound_compare, sink_recorder and
# picture_offset.
#
# CASE:
#   full        the demo ends by itself with 0 once the song time reaches 58,000 ms; its sound
#               equals xm-render's for the same stretch; screenshots follow the time line
#   escape      Escape ends a run at once with 0
#   no-sound    with no sound device (SDL_AUDIODRIVER names none there is) the demo says so,
#               plays on in silence by the clock, and ends by itself with 0 at 58,000 ms;
#               screenshots follow the time line
#   pulse       over a PulseAudio server (SDL's pulse driver) whose sink records what it
#               plays: the demo ends by itself with 0; the sound equals xm-render's but for
#               the server's reported gaps; how far the picture runs ahead of the sound is
#               measured and reported
#   pulse-escape  the same server: Escape ends a run at once with 0
#   wrong-size  a display that cannot switch to 1280 x 720 ends the demo with 1 and the text
#   message-box the same on a desktop shows the text in a box; answering it ends the demo
#   old-gl      a context without what the renderer calls stops the demo with 1 and a word why
#   no-display  without a display the demo refuses to run unseen
#   kit         DEMO is a kit's program (E2E_KIT names the kit, E2E_DEMO_KIT the kit tool): on
#               a 1024 x 768 display, which has no 1280 x 720 mode, it runs full screen at
#               that size, its window named by the kit's title as UTF-8 text; its pictures
#               sit in the kit's screen as the kit says, black around them, faded as its
#               time line says; in silence it ends by itself with 0 at the kit's end; each
#               beat and the end show as the silent device's clock reaches them
#               (E2E_KIT_CLOCK_CHECK, whose kit gives them in clock milliseconds); its
#               layers show in the screenshots as the capture draws them at the same song
#               times (E2E_LAYER_CHECK, E2E_DEMO_CAPTURE)
#
# Nothing waits for a time: every wait is for something to be seen (the display's number, a
# window, the sound file growing, the process ending), bounded by a generous hang guard.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

case_name=$1
demo=$2
xm_render=$3
tools=$4
work=$5
screen_check=$tools/demo_screen_check

hang_guard_seconds=240
title='^Afterimage$'
bytes_per_second=176400
# A screenshot for every 1.5 s of song time.
shot_step_ms=1500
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
frame_log=$work/frames.log
# The sound server's latency for its clients: with less, SDL's sound thread sometimes wakes
# too late on a busy machine (the rest of the suite runs alongside) and the capture has
# short gaps.
pulse_latency_ms=60

# shellcheck source=tests/e2e/e2e_lib.sh
. "$here/e2e_lib.sh"
report_files=("$work"/demo.stderr "$work"/demo.stdout)
need_tools Xvfb xdotool xwd xwininfo xprop cmp pulseaudio

# The demo in the background, with its sound written to the sound file.
start_demo() {
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$sound DEMO_FRAME_STATS=1 "$@" "$demo" \
    >"$work/demo.stdout" 2>"$work/demo.stderr" &
  demo_pid=$!
}

sound_bytes() { file_bytes "$sound"; }

# The demo says so when it has no sound.
silent() { grep -q "no sound" "$work/demo.stderr"; }
check_sound() { if silent; then fail "the demo has no sound"; fi; }

logged_song_time() { logged_song_time_of "$frame_log"; }

# The stats line the demo prints at exit: "... song time at the end N ms".
end_song_time() {
  sed -n 's/.*song time at the end \([0-9]*\) ms.*/\1/p' "$work/demo.stderr" | tail -n 1
}

# The run ended by itself, with 0, once the song time reached the end.
check_ended_by_itself() {
  ((demo_rc == 0)) || fail "the demo exited with $demo_rc, not 0"
  end_ms=$(end_song_time)
  [ -n "$end_ms" ] || fail "the demo printed no frame stats"
  ((end_ms >= 58000)) || fail "the run ended at song time $end_ms ms, before 58,000"
  grep -h '^frames:' "$work/demo.stderr"
}

# write_reference LENGTH: xm-render's sound for a little more than LENGTH bytes, raw.
write_reference() {
  local seconds=$(($1 / bytes_per_second + 2))
  # The module the demo was built with, which the one in assets/ may no longer be.
  "$screen_check" --write-module "$work/module.xm" || fail "cannot write the module"
  "$xm_render" "$work/module.xm" --seconds "$seconds" -o "$work/reference.wav" >/dev/null
  # The WAV header is 44 bytes; what follows is the same 16-bit stereo stream.
  tail -c +45 "$work/reference.wav" >"$work/reference.raw"
}

# escape_once_sounding SOUND_FILE: once the sound has begun (the frame loop runs by then),
# Escape ends the run with 0 before the end.
escape_once_sounding() {
  while (($(file_bytes "$1") == 0)); do
    running || fail "the demo ended before its sound began"
    guard_passed && fail "the demo wrote no sound"
    check_sound
    sleep 0.05
  done
  press_until_ended "$window" Escape
  wait_demo
  ((demo_rc == 0)) || fail "the demo exited with $demo_rc after Escape, not 0"
  end_ms=$(end_song_time)
  [ -n "$end_ms" ] || fail "the demo printed no frame stats"
  ((end_ms < 58000)) || fail "the run went on to song time $end_ms ms despite Escape"
  echo "Escape ended the run at song time $end_ms ms"
}

case $case_name in
full)
  start_display 1280x720x24
  start_demo env DEMO_UNATTENDED=1 DEMO_FRAME_LOG="$frame_log"
  window=$(find_window "$title")
  [ -n "$window" ] || fail "no demo window appeared"
  list=$work/shots.txt
  wait_first_frame "$frame_log"
  # The shots are placed by the song time the demo logged: SDL hands the disk driver's file
  # its blocks late by a varying amount (on a busy machine the file trailed the device's
  # position by 16 KB, 93 ms, and more), so the file's length cannot place them. That the
  # picture follows the device's position is checked on the frame log itself.
  take_screenshots "$window" "$list" logged_song_time "$shot_step_ms" check_sound
  wait_demo
  check_ended_by_itself

  length=$(sound_bytes)
  # SDL's thread writes the silence of a paused device after the stop too, until the device
  # closes: whole blocks of zeros at the end, as many as the scheduler lets through.
  after_stop=0
  while ((length >= device_block_bytes)) &&
    tail -c +$((length - device_block_bytes + 1)) "$sound" | head -c "$device_block_bytes" |
    cmp -s - <(head -c "$device_block_bytes" /dev/zero); do
    length=$((length - device_block_bytes))
    after_stop=$((after_stop + 1))
  done
  echo "sound: $after_stop silent block(s) after the stop left out"
  ((length > 0)) || fail "the demo wrote no sound"
  write_reference "$length"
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

  "$tools/position_check" "$frame_log" || fail "the picture does not follow the device's position"
  "$screen_check" --song-times "$list" || fail "the screenshots do not follow the time line"
  ;;
no-sound)
  start_display 1280x720x24
  start_demo env DEMO_UNATTENDED=1 SDL_AUDIODRIVER=no-such-driver DEMO_FRAME_LOG="$frame_log"
  window=$(find_window "$title")
  [ -n "$window" ] || fail "no demo window appeared"
  list=$work/shots.txt
  # The picture follows the silent device's clock: the frame log tells the song time shown
  # around each shot.
  take_screenshots "$window" "$list" logged_song_time "$shot_step_ms"
  wait_demo
  grep -q "^no sound: Audio target 'no-such-driver' not available" "$work/demo.stderr" ||
    fail "stderr does not say why there is no sound"
  check_ended_by_itself
  [ ! -s "$sound" ] || fail "the demo wrote sound"
  "$screen_check" --song-times "$list" || fail "the screenshots do not follow the time line"
  ;;
pulse)
  start_display 1280x720x24
  capture=$work/capture.raw
  start_sound_server "$capture" "$tools/sink_recorder"
  start_demo env DEMO_UNATTENDED=1 SDL_AUDIODRIVER=pulse PULSE_LATENCY_MSEC=$pulse_latency_ms \
    DEMO_FRAME_LOG="$frame_log"
  window=$(find_window "$title")
  [ -n "$window" ] || fail "no demo window appeared"
  while running; do
    check_sound
    guard_passed && fail "the demo ran past the hang guard"
    sleep 0.1
  done
  wait_demo
  check_ended_by_itself
  stop_sound_server "$capture" "$pulse_latency_ms"

  length=$(file_bytes "$capture")
  write_reference "$length"
  compare_status=0
  "$tools/sound_compare" "$capture" "$work/reference.raw" 58000 500 >"$work/sound.txt" ||
    compare_status=$?
  cat "$work/sound.txt"
  judge_sound "$compare_status"
  "$tools/position_check" "$frame_log" "$capture.times" "$work/sound.txt" ||
    fail "the demo's sound differs from xm-render's where the device's position does not explain it"
  offset=$(sed -n 's/^stream offset: \([0-9-]*\) bytes.*/\1/p' "$work/sound.txt")
  "$tools/picture_offset" "$frame_log" "$capture.times" "$offset" "$work/sound.txt" ||
    fail "cannot tell how the picture lines up with the sound"
  ;;
pulse-escape)
  start_display 1280x720x24
  capture=$work/capture.raw
  start_sound_server "$capture"
  start_demo env DEMO_UNATTENDED=1 SDL_AUDIODRIVER=pulse PULSE_LATENCY_MSEC=$pulse_latency_ms
  window=$(find_window "$title")
  [ -n "$window" ] || fail "no demo window appeared"
  escape_once_sounding "$capture"
  ;;
escape)
  start_display 1280x720x24
  start_demo env DEMO_UNATTENDED=1
  window=$(find_window "$title")
  [ -n "$window" ] || fail "no demo window appeared"
  escape_once_sounding "$sound"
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
  start_demo env -u DEMO_UNATTENDED
  # SDL's box names itself in a way xdotool's search does not read; the window tree does. A
  # walk of the tree that a window left under it (BadWindow) is made again.
  box=
  while [ -z "$box" ]; do
    running || fail "the demo ended without showing a box"
    guard_passed && fail "no message box appeared"
    box=$(xwininfo -root -tree 2>/dev/null |
      sed -n 's/^ *\(0x[0-9a-f]*\) "Could not initialize fullscreen window.".*/\1/p' |
      head -n 1) || true
    [ -n "$box" ] || sleep 0.05
  done
  press_until_ended "$box" Return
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
kit)
  kit_title=$("$E2E_DEMO_KIT" check "$E2E_KIT" | sed -n 's/^title: //p')
  [ -n "$kit_title" ] || fail "demo-kit cannot read $E2E_KIT"
  start_display 1024x768x24
  start_demo env DEMO_UNATTENDED=1 SDL_AUDIODRIVER=no-such-driver DEMO_FRAME_LOG="$frame_log"
  window=$(LC_ALL=C.UTF-8 find_window "^$kit_title\$")
  [ -n "$window" ] || fail "no window titled '$kit_title' appeared"
  for name in _NET_WM_NAME WM_NAME; do
    got=$(LC_ALL=C.UTF-8 xprop -id "$window" -notype "$name")
    [ "$got" = "$name = \"$kit_title\"" ] || fail "the window's $name is not the title: $got"
  done
  geometry=$(xwininfo -id "$window" | sed -n 's/^ *\(Width\|Height\): \([0-9]*\)$/\2/p' | tr '\n' ' ')
  [ "$geometry" = "1024 768 " ] || fail "the window is $geometry, not the screen's 1024 x 768"
  list=$work/shots.txt
  take_screenshots "$window" "$list" logged_song_time 400
  wait_demo
  ((demo_rc == 0)) || fail "the kit's program exited with $demo_rc, not 0"
  "$screen_check" --kit "$E2E_KIT" --song-times "$list" ||
    fail "the screenshots do not show the kit's pictures where its screen puts them"
  "$E2E_KIT_CLOCK_CHECK" "$E2E_KIT" --frame-log "$frame_log" ||
    fail "the beats or the end do not show at their clock times"
  check_layers "$E2E_LAYER_CHECK" "$E2E_DEMO_CAPTURE" "$E2E_KIT" "$list" "$frame_log"
  echo "window: _NET_WM_NAME and WM_NAME '$kit_title', $geometry"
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
