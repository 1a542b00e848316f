#!/usr/bin/env bash
# The kit preview (demo-kit preview) on a private Xvfb display, its sound going to a file
# through SDL's disk driver, edited as it plays: a picture replaced on disk comes on screen
# and the song goes on from where it was; a broken kit.txt is said on stderr and in the title
# while the last kit that read plays on; the keys pause, step a beat, jump to a range and to
# the start; q ends it with 0. How long the replaced picture took to reach the screen is
# measured and said, not judged: it depends on the machine.
#
#   preview_test.sh DEMO_KIT PROBE WORK_DIR
#
# PROBE is tests/kit/preview_probe. Nothing waits for a time: every wait is for something to
# be seen (a window, a frame, a colour, a line), bounded by a generous hang guard.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

demo_kit=$1
probe=$2
work=$3
hang_guard_seconds=240

# The work directory is made afresh; it must be this test's own, so that a mixed-up argument
# cannot delete anything else.
case $work in
*/kit/preview) rm -rf "$work" ;;
*)
  echo "FAIL: $work is not this test's work directory (.../kit/preview)" >&2
  exit 2
  ;;
esac
mkdir -p "$work/kit"
kit=$work/kit
frame_log=$work/frames.log
out=$work/preview.stdout
err=$work/preview.stderr

# shellcheck source=tests/e2e/e2e_lib.sh
. "$here/../e2e/e2e_lib.sh"
report_files=("$out" "$err")
need_tools Xvfb xdotool xwd xprop

# Until the preview opens it there is no frame log: none, not an error.
frames() { { wc -l <"$frame_log"; } 2>/dev/null || echo 0; }
song_time() { logged_song_time_of "$frame_log"; }
title() { LC_ALL=C.UTF-8 xprop -id "$window" -notype _NET_WM_NAME 2>/dev/null || true; }

# wait_for WHAT COMMAND...: until the command succeeds, while the preview runs.
wait_for() {
  local what=$1
  shift
  until "$@"; do
    running || fail "the preview ended while waiting for $what"
    guard_passed && fail "no $what"
    sleep 0.05
  done
}

# The colour in the middle of the window (or at X Y), from a dump of it.
colour() {
  xwd -id "$window" -silent -out "$work/shot.xwd" 2>/dev/null &&
    "$probe" colour "$work/shot.xwd" "$@"
}
# is_colour R G B [X Y]: the middle of the window (or X Y) shows it, within rounding.
is_colour() {
  local r g b
  read -r r g b <<<"$(colour "${@:4}")" || return 1
  ((${r:-999} - $1 <= 3 && $1 - ${r:-999} <= 3 && ${g:-999} - $2 <= 3 && $2 - ${g:-999} <= 3 &&
    ${b:-999} - $3 <= 3 && $3 - ${b:-999} <= 3))
}
song_time_at_least() { (($(song_time) >= $1)); }
song_time_below() { (($(song_time) < $1)); }
frames_at_least() { (($(frames) >= $1)); }
said() { grep -q "$2" "$1"; }
said_times() { (($(grep -c "$2" "$1" || true) >= $3)); }
title_has() { [[ $(title) == *"$1"* ]]; }
# The beat the title shows: the preview's own count, on its time line. A beat of 500 ms on the
# clock is a little shorter in song time (each stretch of sound rendered adds only its whole
# milliseconds to it), so the song time alone does not say where a beat begins.
title_beat() { title | sed -n 's/.*— beat \([0-9]*\),.*/\1/p'; }
title_beat_is() { [[ $(title_beat) == "$1" ]]; }
# The disk driver has written more than silence (it writes its file afresh at every start of
# playback: a seek, a reading).
sounding() { [ -n "$(tr -d '\0' <"$work/sound.raw" 2>/dev/null | head -c 1)" ]; }

# The song time once it has stood still over 30 frames.
still_song_time() {
  local n ms
  while true; do
    n=$(frames)
    ms=$(song_time)
    wait_for "30 more frames" frames_at_least $((n + 30))
    if (($(song_time) == ms)); then
      echo "$ms"
      return 0
    fi
  done
}

key() { xdotool key --window "$window" "$1" 2>>"$work/xdotool.log" || true; }

"$probe" kit "$kit" || fail "cannot write the kit"
start_display 1280x720x24
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/sound.raw DEMO_FRAME_LOG=$frame_log \
  "$demo_kit" preview "$kit" >"$out" 2>"$err" &
demo_pid=$!
window=$(find_window 'Vorschau')
[ -n "$window" ] || fail "the preview opened no window"
wait_for "first frame" frames_at_least 1
wait_for "red picture" is_colour 255 0 0
wait_for "sound" sounding
wait_for "beat and song time in the title" title_has 'Vorschau Ü 夜 — beat '
echo "title: $(title)"

# A picture replaced on disk, once the song time is well past the start.
wait_for "song time 1500 ms" song_time_at_least 1500
before_ms=$(song_time)
"$probe" picture "$kit/new.png" 0 255 0 || fail "cannot write the picture"
replaced_ns=$("$probe" now)
mv "$kit/new.png" "$kit/first.png"
wait_for "reload" said "$out" 'on screen from frame'
frame=$(sed -n 's/.*on screen from frame \([0-9]*\).*/\1/p' "$out" | head -n 1)
read -r shown_ns shown_ms _ <<<"$(sed -n "${frame}p" "$frame_log")"
wait_for "green picture" is_colour 0 255 0
((shown_ms >= before_ms)) ||
  fail "after the reload the song time went back from $before_ms ms to $shown_ms ms"
read_ms=$(sed -n 's/.*read the kit again in \([0-9]*\) ms.*/\1/p' "$out" | head -n 1)
echo "the replaced picture was on screen $(((shown_ns - replaced_ns) / 1000000)) ms after the" \
  "replacement (the preview read the kit in $read_ms ms); song time $before_ms ms before," \
  "$shown_ms ms in its first frame"

# A window of another shape shows the 16:9 screen in its middle, black above and below.
xdotool windowsize "$window" 400 400 2>>"$work/xdotool.log" || fail "cannot resize the window"
wait_for "letterbox" is_colour 0 0 0 200 20
is_colour 0 255 0 || fail "the letterboxed picture is not in the middle: $(colour)"
is_colour 0 255 0 200 120 || fail "the letterboxed picture is not 16:9: $(colour 200 120)"

# A broken kit.txt: said with its line, in the title too, and the last kit plays on.
cp "$kit/kit.txt" "$work/kit.good"
sed 's/^beat 500 ms$/beat 500 mz/' "$work/kit.good" >"$kit/kit.new"
mv "$kit/kit.new" "$kit/kit.txt"
wait_for "error" said "$err" 'plays on'
said "$err" 'kit.txt:4: ' || fail "the error does not name kit.txt's line 4: $(cat "$err")"
wait_for "error in the title" title_has 'error: '
echo "title: $(title)"
n=$(frames)
ms=$(song_time)
wait_for "frames after the error" frames_at_least $((n + 30))
(($(song_time) > ms)) || fail "the show stopped at the bad edit"
is_colour 0 255 0 || fail "the last kit that read is not on screen: $(colour)"

# Mended, it reads again.
cp "$work/kit.good" "$kit/kit.new"
mv "$kit/kit.new" "$kit/kit.txt"
wait_for "second reload" said_times "$out" 'on screen from frame' 2
wait_for "beat in the title again" title_has '— beat '

# Keys, while paused, where the song time stands still: a beat on, two back, the start. Each
# key is judged by the beat the title shows once the song time stands still again.
key space
wait_for "paused in the title" title_has ', paused'
paused_ms=$(still_song_time)
beat=$(title_beat)
((beat >= 1)) ||
  fail "paused at song time $paused_ms ms, the title shows no beat past the first: $(title)"
key Right
wait_for "a beat on (beat $((beat + 1)) in the title)" title_beat_is $((beat + 1))
on_ms=$(still_song_time)
title_beat_is $((beat + 1)) || fail "Right went from beat $beat to $(title)"
key Left
key Left
wait_for "two beats back (beat $((beat - 1)) in the title)" title_beat_is $((beat - 1))
back_ms=$(still_song_time)
title_beat_is $((beat - 1)) || fail "Left twice went from beat $((beat + 1)) to $(title)"
# Two beat starts apart: the beat's length in song time is half the way between, and Right
# went no further than one beat past the pause.
beat_ms=$(((on_ms - back_ms) / 2))
((beat_ms >= 400 && beat_ms <= 600)) ||
  fail "beats $((beat - 1)) and $((beat + 1)) begin at $back_ms and $on_ms ms:" \
    "not two beats of 500 ms apart"
((on_ms > paused_ms && on_ms - paused_ms <= beat_ms + 20)) ||
  fail "Right went from $paused_ms ms to $on_ms ms, not to the next beat's start"
key Home
wait_for "the start (beat 0 in the title)" title_beat_is 0
home_ms=$(still_song_time)
((home_ms < beat_ms)) || fail "Home went to $home_ms ms"
echo "paused at beat $beat ($paused_ms ms); Right: $on_ms ms; Left twice: $back_ms ms;" \
  "Home: $home_ms ms (beats of $beat_ms ms of song time)"
key space
wait_for "playing on" song_time_at_least $((home_ms + 500))

# Range 1 begins at beat 0: 1 goes back there.
now_ms=$(song_time)
key 1
wait_for "range 1" song_time_below "$now_ms"

key q
while running; do
  guard_passed && fail "q did not end the preview"
  sleep 0.05
done
rc=0
wait "$demo_pid" || rc=$?
demo_pid=
((rc == 0)) || fail "the preview exited with $rc after q"
echo "PASS"
