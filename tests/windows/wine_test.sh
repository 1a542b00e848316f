#!/usr/bin/env bash
# The 32-bit Windows build, tested under Wine.
#
#   wine_test.sh build SOURCE_DIR
#       cross-builds the windows preset (build/windows: demo.exe and the unit tests)
#   wine_test.sh prefix PREFIX
#       makes the 32-bit Wine prefix the other cases run in
#   wine_test.sh unit PREFIX TEST.exe [WORK_DIR]
#       runs a cross-built unit test program; with WORK_DIR, on a 1280 x 720 virtual display
#   wine_test.sh full PREFIX DEMO.exe XM_RENDER SCREEN_CHECK SOUND_COMPARE WORK_DIR
#       runs demo.exe on a 1280 x 720 virtual display with a sound server that records what
#       it plays: the demo ends by itself with 0 once the song time reaches 58,000 ms; its
#       sound equals xm-render's, frame for frame, but for the server's reported gaps; the
#       screenshots follow the time line; the console has the shader programs' logs
#   wine_test.sh escape PREFIX DEMO.exe XM_RENDER SCREEN_CHECK SOUND_COMPARE WORK_DIR
#       Escape ends a run at once with 0
#   wine_test.sh no-sound PREFIX DEMO.exe XM_RENDER SCREEN_CHECK SOUND_COMPARE WORK_DIR
#       with no sound server and Wine's sound drivers off, waveOutOpen fails: the demo says
#       so, plays on in silence by the clock and ends by itself with 0 at 58,000 ms; the
#       screenshots follow the time line
#   wine_test.sh wrong-size PREFIX DEMO.exe XM_RENDER SCREEN_CHECK SOUND_COMPARE WORK_DIR
#       on a 1024 x 768 display the demo shows the caption-only box and, once it is
#       answered, exits with 1
#   wine_test.sh unattended PREFIX DEMO.exe XM_RENDER SCREEN_CHECK SOUND_COMPARE WORK_DIR
#       the same display with DEMO_UNATTENDED set: no box, the message on stderr, exit 1
#   wine_test.sh kit PREFIX DEMO.exe DEMO_KIT SCREEN_CHECK KIT WORK_DIR KIT_CLOCK_CHECK
#                LAYER_CHECK DEMO_CAPTURE
#       a kit's program (scripts/make-demo), in silence on a 1024 x 768 display, which has no
#       1280 x 720 mode: it runs full screen at that size, its window named by the kit's
#       title as UTF-8 text, ends by itself with 0 at the kit's end, and the screenshots
#       follow the kit's time line, each picture where the kit's screen puts it and faded
#       as it says; each beat and the end show as the silent device's clock reaches them
#       (the kit gives them in clock milliseconds); its layers (texts, scopes, progress
#       line) and cross-fade show in the screenshots as the capture draws them at the same
#       song times
#   wine_test.sh register-twice PREFIX PROGRAM.exe WORK_DIR
#       a program that registers the window class twice shows the box captioned "Error"
#       and, once it is answered, exits with 1001
#
# Exits 77 (skipped) with the reason when mingw-w64 or Wine is missing. Nothing waits for a
# time: every wait is for something to be seen (a display's number, a socket, a window, the
# capture growing, a process ending), bounded by a generous hang guard.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

skipped=77
hang_guard_seconds=240
case_name=$1
shift

# shellcheck source=tests/e2e/e2e_lib.sh
. "$here/../e2e/e2e_lib.sh"

skip() {
  echo "SKIPPED: $* (scripts/install-deps installs it)"
  exit "$skipped"
}

need_wine() {
  command -v wine >/dev/null || skip "wine is not installed"
  # Debian's wine runs 32-bit programs only with wine32:i386.
  [ -x /usr/lib/wine/wine ] || skip "wine32:i386 is not installed"
}

# Wine's own messages, and its offers to install Mono and Gecko, stay out of the way; so
# do the desktop menu entries it would write into the home folder.
wine_environment() {
  export WINEPREFIX=$1
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

case $case_name in
build)
  source_dir=$1
  command -v i686-w64-mingw32-g++-win32 >/dev/null || skip "g++-mingw-w64-i686 is not installed"
  cd "$source_dir"
  cmake --preset windows >/dev/null
  cmake --build --preset windows --parallel
  exe=build/windows/app/demo.exe
  echo "$exe: $(stat -c %s "$exe") bytes"
  if command -v i686-w64-mingw32-objdump >/dev/null; then
    # Only system DLLs: the runtimes are linked in.
    imports=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
      tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
    echo "imports: $imports"
    for dll in $imports; do
      case $dll in
      user32.dll | gdi32.dll | kernel32.dll | opengl32.dll | winmm.dll | msvcrt.dll) ;;
      *) fail "demo.exe imports $dll, which is not a system DLL" ;;
      esac
    done
  fi
  exit 0
  ;;
prefix)
  need_wine
  wine_environment "$1"
  # An existing prefix is brought up to date by Wine itself when a program starts.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i
  fi
  wineserver -w
  echo "Wine prefix $WINEPREFIX ($(wine --version))"
  exit 0
  ;;
unit | register-twice | full | escape | wrong-size | unattended | no-sound | kit) ;;
*)
  fail "unknown case $case_name"
  ;;
esac

need_wine
wine_environment "$1"
if [ "$case_name" = unit ] || [ "$case_name" = register-twice ]; then
  program=$2
  work=${3:-}
elif [ "$case_name" = kit ]; then
  program=$2
  demo_kit=$3
  screen_check=$4
  kit=$5
  work=$6
  clock_check=$7
  layer_check=$8
  demo_capture=$9
else
  program=$2
  xm_render=$3
  screen_check=$4
  sound_compare=$5
  work=$6
fi
[ -f "$program" ] || fail "$program is missing: the windows_build test makes it"
if [ -n "$work" ]; then
  need_tools Xvfb xdotool xwd xwininfo xprop pulseaudio
  # The work folder is made afresh; its contents only ever come from here.
  case $work in
  */full | */escape | */wrong-size | */unattended | */no-sound | */kit | */register-twice | */*_tests) rm -rf "$work" ;;
  *) fail "unexpected work folder $work" ;;
  esac
  mkdir -p "$work"
  report_files=("$work"/demo.stderr "$work"/demo.stdout "$work"/pulse.log)
fi

title='^Afterimage$'
box_caption='Could not initialize fullscreen window.'
bytes_per_second=176400
# A screenshot for every 1.5 s of sound.
shot_step_bytes=264600
end_ms=58000
# The picture follows the device's play position, and the capture trails it by the
# server's latency; this much either way, plus the gaps, still places a shot in the stream.
shot_slack_bytes=$((bytes_per_second * 3 / 10))
# What the server may still hold, not yet recorded, when the demo closes its stream.
end_slack_ms=500

# Whatever Wine still runs for this prefix at exit: the demo's server and its helpers.
cleanup_more() { wineserver -k 2>/dev/null || true; }

# wait_demo, under Wine: Wine's server kills a program that has begun to exit and is not gone a
# moment later, so a machine too busy to let the exit finish in that time ends a run that went
# right with SIGKILL (status 137), after the demo's closing frame stats.
wait_wine_demo() {
  wait_demo
  if ((demo_rc == 137)) && grep -q '^frames:' "$work/demo.stderr"; then
    environment_failed "Wine killed the demo (status 137) as it exited, after the run had ended"
  fi
}

capture=$work/capture.raw
frame_log=$work/frames.log
# With less, Wine's sound thread sometimes wakes too late on a busy machine (the rest of the
# suite runs alongside) and the capture has short gaps. The recorder stamps the sound on the
# clock the demo's frame log uses under Wine, the system time.
sound_server_for_wine() {
  start_sound_server "$capture" "$(dirname "$sound_compare")/sink_recorder" realtime
  export PULSE_LATENCY_MSEC=150
}

capture_bytes() { file_bytes "$capture"; }

start_demo() {
  DEMO_FRAME_STATS=1 wine "$program" >"$work/demo.stdout" 2>"$work/demo.stderr" &
  demo_pid=$!
}

if [ "$case_name" = unit ]; then
  if [ -n "$work" ]; then
    start_display 1280x720x24
  else
    unset DISPLAY WAYLAND_DISPLAY
  fi
  status=0
  wine "$program" || status=$?
  wineserver -w
  exit "$status"
fi

# Waits for a box with the caption, answers it and sets demo_rc.
answer_box() {
  local box
  box=$(find_window "^$1\$")
  [ -n "$box" ] || fail "no box captioned '$1' appeared"
  running || fail "the program ended before its box was answered"
  press_until_ended "$box" Return
  wait_wine_demo
}

if [ "$case_name" = register-twice ]; then
  [ -n "$work" ] || fail "register-twice needs a work folder"
  start_display 1280x720x24
  # The box is what is tested: a run nobody watches (.ci/run sets this) would show none.
  unset DEMO_UNATTENDED
  start_demo
  answer_box Error
  # A POSIX parent sees the low eight bits of the exit code.
  ((demo_rc == 1001 % 256)) || fail "the program exited with $demo_rc, not 1001 % 256"
  echo "PASS: register-twice: the box 'Error' was shown; exit code 1001 (seen as $demo_rc)"
  exit 0
fi

if [ "$case_name" = wrong-size ]; then
  start_display 1024x768x24
  unset DEMO_UNATTENDED
  start_demo
  # The display mode cannot change: the box has the message as its caption and only OK.
  answer_box "$box_caption"
  ((demo_rc == 1)) || fail "the demo exited with $demo_rc once the box was answered, not 1"
  # It ends before any window or GL context is made.
  if grep -q ':shader:' "$work/demo.stdout"; then fail "the demo built its shaders"; fi
  echo "PASS: wrong-size: the box '$box_caption' was shown; exit code 1"
  exit 0
fi

if [ "$case_name" = unattended ]; then
  start_display 1024x768x24
  DEMO_UNATTENDED=1 start_demo
  # Nobody answers anything: the program must end by itself.
  wait_wine_demo
  ((demo_rc == 1)) || fail "the demo exited with $demo_rc, not 1"
  tr -d '\r' <"$work/demo.stderr" | grep -qx "$box_caption" || fail "stderr does not say '$box_caption'"
  echo "PASS: unattended: no box; stderr says '$box_caption'; exit code 1"
  exit 0
fi

song_end_ms() {
  sed -n 's/.*song time at the end \([0-9]*\) ms.*/\1/p' "$work/demo.stderr" | tail -n 1
}

# A run without sound on a 1280 x 720 display: no server to find, and neither of Wine's
# drivers to try (a machine with a sound card would otherwise play through ALSA). The picture
# follows the silent device's clock: the frame log tells the song time shown around each
# shot, one each STEP ms of song time. Sets list and demo_rc.
silent_run() {
  local title=$1 step=$2 on_window=${3:-true}
  start_display "${4:-1280x720}x24"
  PULSE_SERVER=unix:$work/no-server WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winepulse.drv,winealsa.drv=d" \
    DEMO_FRAME_LOG="Z:$frame_log" start_demo
  window=$(find_window "$title")
  [ -n "$window" ] || fail "no window titled '$title' appeared"
  "$on_window"
  # shellcheck disable=SC2317  # called by take_screenshots
  logged_song_time() { logged_song_time_of "$frame_log"; }
  list=$work/shots.txt
  take_screenshots "$window" "$list" logged_song_time "$step"
  wait_wine_demo
}

# The kit's window, as the desktop sees it: its title as UTF-8 text, as large as the screen.
kit_window_names() {
  local got geometry
  got=$(LC_ALL=C.UTF-8 xprop -id "$window" -notype _NET_WM_NAME)
  [ "$got" = "_NET_WM_NAME = \"$kit_title\"" ] || fail "the window's _NET_WM_NAME is not the title: $got"
  geometry=$(xwininfo -id "$window" | sed -n 's/^ *\(Width\|Height\): \([0-9]*\)$/\2/p' | tr '\n' ' ')
  [ "$geometry" = "1024 768 " ] || fail "the window is $geometry, not the screen's 1024 x 768"
  echo "window: _NET_WM_NAME '$kit_title', $geometry"
}

# A kit's program: it runs by the clock to the kit's end, its window named by the kit's title.
if [ "$case_name" = kit ]; then
  kit_title=$("$demo_kit" check "$kit" | sed -n 's/^title: //p')
  kit_end_ms=$("$demo_kit" check "$kit" | sed -n 's/^end: song time \([0-9]*\)\..*/\1/p')
  [ -n "$kit_title" ] && [ -n "$kit_end_ms" ] || fail "demo-kit cannot read $kit"
  silent_run "^$kit_title\$" 400 kit_window_names 1024x768
  ((demo_rc == 0)) || fail "the kit's program exited with $demo_rc, not 0"
  end=$(song_end_ms)
  ((end >= kit_end_ms)) || fail "the run ended at song time $end ms, before the kit's $kit_end_ms"
  "$screen_check" --kit "$kit" --song-times "$list" ||
    fail "the screenshots do not follow the kit's time line"
  "$clock_check" "$kit" --frame-log "$frame_log" ||
    fail "the beats or the end do not show at their clock times"
  check_layers "$layer_check" "$demo_capture" "$kit" "$list" "$frame_log"
  echo "PASS: kit: '$kit_title' ended by itself at song time $end ms (the kit ends at $kit_end_ms)"
  exit 0
fi

if [ "$case_name" = no-sound ]; then
  silent_run "$title" 1500
  ((demo_rc == 0)) || fail "the demo exited with $demo_rc, not 0"
  tr -d '\r' <"$work/demo.stderr" | grep -q '^no sound: waveOutOpen: ' ||
    fail "stderr does not say why there is no sound"
  end=$(song_end_ms)
  ((end >= end_ms)) || fail "the run ended at song time $end ms, before $end_ms"
  "$screen_check" --song-times "$list" || fail "the screenshots do not follow the time line"
  echo "PASS: no-sound: $(tr -d '\r' <"$work/demo.stderr" | grep '^no sound')"
  exit 0
fi

start_display 1280x720x24
sound_server_for_wine
DEMO_FRAME_LOG="Z:$frame_log" start_demo
window=$(find_window "$title")
[ -n "$window" ] || fail "no demo window appeared"


if [ "$case_name" = escape ]; then
  # The frame loop runs once the program is linked, which its log says.
  while ! grep -q ':program:' "$work/demo.stdout"; do
    running || fail "the demo ended before it built its shaders"
    guard_passed && fail "the demo built no shaders"
    sleep 0.05
  done
  press_until_ended "$window" Escape
  wait_wine_demo
  ((demo_rc == 0)) || fail "the demo exited with $demo_rc after Escape, not 0"
  end=$(song_end_ms)
  [ -n "$end" ] || fail "the demo printed no frame stats"
  ((end < end_ms)) || fail "the run went on to song time $end ms despite Escape"
  echo "PASS: escape: Escape ended the run at song time $end ms"
  exit 0
fi

list=$work/shots.txt
wait_first_frame "$frame_log"
take_screenshots "$window" "$list" capture_bytes "$shot_step_bytes"
wait_wine_demo
stop_sound_server "$capture" "$PULSE_LATENCY_MSEC"

((demo_rc == 0)) || fail "the demo exited with $demo_rc, not 0"
stats=$(grep -h '^frames:' "$work/demo.stderr" | tr -d '\r' || true)
[ -n "$stats" ] || fail "the demo printed no frame stats"
echo "$stats"
end=$(song_end_ms)
((end >= end_ms)) || fail "the run ended at song time $end ms, before $end_ms"

# The console: one log block per shader compile and one for the link.
console=$(tr -d '\r' <"$work/demo.stdout")
shaders=$(grep -c -E '^[0-9]+:shader:$' <<<"$console" || true)
programs=$(grep -c -E '^[0-9]+:program:$' <<<"$console" || true)
((shaders == 2 && programs == 1)) ||
  fail "the console has $shaders shader and $programs program log headers, not 2 and 1"
echo "console: $(grep -E '^[0-9]+:(shader|program):$' <<<"$console" | tr '\n' ' ')"

length=$(capture_bytes)
seconds=$((length / bytes_per_second + 2))
# The module the demo was built with, which the one in assets/ may no longer be.
"$screen_check" --write-module "$work/module.xm" || fail "cannot write the module"
"$xm_render" "$work/module.xm" --seconds "$seconds" -o "$work/reference.wav" >/dev/null
# The WAV header is 44 bytes; what follows is the same 16-bit stereo stream.
tail -c +45 "$work/reference.wav" >"$work/reference.raw"
compare_status=0
"$sound_compare" "$capture" "$work/reference.raw" "$end_ms" "$end_slack_ms" \
  >"$work/sound.txt" || compare_status=$?
cat "$work/sound.txt"
judge_sound "$compare_status"
# What Wine's reported position did; and whether it explains any chunk heard from another lap.
tools=$(dirname "$sound_compare")
position_status=0
"$tools/position_check" "$frame_log" "$capture.times" "$work/sound.txt" || position_status=$?
((position_status == 0)) || fail "the demo's sound differs from xm-render's where the device's position does not explain it"
"$tools/picture_offset" "$frame_log" "$capture.times" \
  "$(sed -n 's/^stream offset: \([0-9-]*\) bytes.*/\1/p' "$work/sound.txt")" "$work/sound.txt" ||
  fail "cannot tell how the picture lines up with the sound"

# The shots, placed in the stream rather than in the capture.
read -r offset gaps < <(sed -n 's/^stream offset: \([0-9-]*\) bytes, gaps: \([0-9]*\) bytes$/\1 \2/p' \
  "$work/sound.txt")
placed=$work/shots-in-stream.txt
while read -r shot before after; do
  first=$((before - offset - gaps - shot_slack_bytes))
  last=$((after - offset + shot_slack_bytes))
  ((last > 0)) || continue
  echo "$shot $((first < 0 ? 0 : first)) $last"
done <"$list" >"$placed"
[ -s "$placed" ] || fail "no screenshot was taken while the demo played"
"$screen_check" "$placed" || fail "the screenshots do not follow the time line"
echo "PASS: full"
