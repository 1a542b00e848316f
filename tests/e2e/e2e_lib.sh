# shellcheck shell=bash
# shellcheck disable=SC2154  # work and hang_guard_seconds come from the script that sources this
# What the end-to-end scripts share: a private display, a private sound server that records
# what it plays, screenshots taken as the run goes on and a kit's layers in them, the wait for
# the demo's end, a failure's report and the clean-up at exit. Sourced; the script defines
# `work` (its work folder) and `hang_guard_seconds`, sets `demo_pid` when it starts the demo
# and `report_files` to the files whose last lines a failure shows. Nothing waits for a time:
# every wait is for something to be seen, bounded by the hang guard.
here_e2e=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

xvfb_pid=
pulse_pid=
capture_pid=
recorder_status=0
demo_pid=
report_files=()

fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "${report_files[@]+"${report_files[@]}"}"; do
    if [ -s "$f" ]; then
      echo "--- $f" >&2
      tail -n 20 "$f" >&2
    fi
  done
  exit 1
}

# At exit: the program under test, whatever the script has to end besides (cleanup_more,
# which it may define), the sound server and the display.
cleanup_more() { :; }
cleanup() {
  if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; fi
  cleanup_more
  stop_display_and_server
}
trap cleanup EXIT

# need_tools TOOL...: each of them on the PATH, or the run fails saying which is missing.
need_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps installs it)"
  done
}

# Under the sanitizers: what the libraries under the program do is theirs to answer for.
export LSAN_OPTIONS="suppressions=$here_e2e/../lsan_suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$here_e2e/../tsan_suppressions.txt:print_suppressions=0"
# The program draws as fast as it can and the test looks at few of its frames: with one raster
# thread llvmpipe keeps a run to about a core, which the tests beside it need (a run on 2 cores
# took 1.5 of them at 145 frames a second with a raster thread a core, 1.05 at 110 with one),
# and leaves the others to the program's sound thread.
export LP_NUM_THREADS=1

# Whether the hang guard's time, counted from the script's start, has run out.
guard_passed() { ((SECONDS > hang_guard_seconds)); }

# Whether the program under test still runs.
running() { kill -0 "$demo_pid" 2>/dev/null; }

# Waits for the demo to end and sets demo_rc, which the sourcing script reads.
# shellcheck disable=SC2034
wait_demo() {
  while running; do
    guard_passed && fail "the demo did not end"
    sleep 0.1
  done
  demo_rc=0
  wait "$demo_pid" || demo_rc=$?
  demo_pid=
  # LeakSanitizer's own crash at exit is not the program's fault, but it is not the machine's
  # either: its known cause is switched off in the asan preset, so a new one is worth a look.
  if ((demo_rc != 0)) && grep -q 'LeakSanitizer has encountered a fatal error' "$work/demo.stderr" 2>/dev/null; then
    fail "LeakSanitizer's leak check crashed at the program's exit (not a leak)"
  fi
}

# The run cannot be judged: what it needs from the machine did not work. Exits with 75,
# which once_more.sh answers with a second run.
environment_failed() {
  echo "ENVIRONMENT FAILED: $*" >&2
  exit 75
}

# Starts Xvfb with the screen "WxHxD" on a display number of its own choosing and waits
# until it says which.
start_display() {
  local fifo=$work/display.fifo
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$fifo" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local number=
  read -r -t "$hang_guard_seconds" number <"$fifo" || environment_failed "Xvfb did not start"
  rm -f "$fifo"
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY
}

# start_sound_server CAPTURE [RECORDER [CLOCK]]
# A private sound server whose one output writes what it plays to a pipe, at the pace of
# the system clock; reading the pipe into CAPTURE records exactly what was played. With
# RECORDER (sink_recorder), CAPTURE.times also says when each stretch was played, on CLOCK
# (steady unless given). Sets PULSE_SERVER for the clients.
start_sound_server() {
  local capture=$1
  local recorder=${2:-}
  local clock=${3:-steady}
  local runtime=$work/pulse-runtime
  mkdir -p "$runtime" "$work/pulse-home"
  chmod 700 "$runtime"
  local pipe=$work/sink.fifo
  mkfifo "$pipe"
  if [ -n "$recorder" ]; then
    "$recorder" "$pipe" "$capture" "$capture.times" "$clock" &
  else
    cat "$pipe" >"$capture" &
  fi
  capture_pid=$!
  local socket=$runtime/native
  HOME=$work/pulse-home XDG_RUNTIME_DIR=$runtime pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --system=false --disallow-exit --log-target=stderr \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
    --load="module-pipe-sink sink_name=capture file=$pipe format=s16le rate=44100 channels=2 use_system_clock_for_timing=yes" \
    >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  while [ ! -S "$socket" ]; do
    kill -0 "$pulse_pid" 2>/dev/null || environment_failed "the sound server did not start"
    guard_passed && environment_failed "the sound server did not start"
    sleep 0.05
  done
  export PULSE_SERVER=unix:$socket
  # The client library would otherwise make a cookie in the home folder.
  export PULSE_COOKIE=$work/pulse-home/cookie
}

# stop_sound_server CAPTURE LATENCY_MS
# Once the program has closed its stream: what the server still holds reaches the pipe at
# the pace of the clock, so the capture is complete once it has grown by the server's
# latency and more; then the server and the recording end.
stop_sound_server() {
  local capture=$1
  local bytes_per_second=176400
  local stop_at=$(($(file_bytes "$capture") + bytes_per_second * ($2 * 3 + 100) / 1000))
  while (($(file_bytes "$capture") < stop_at)); do
    guard_passed && environment_failed "the sound server's capture stopped growing"
    sleep 0.05
  done
  kill "$pulse_pid"
  wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=
  recorder_status=0
  wait "$capture_pid" || recorder_status=$?
  capture_pid=
}

# judge_sound STATUS: sound_compare's exit status, 0 and 3 (lap stretches left to explain) go
# on. A difference after the sink recorder read nothing for longer than its pipe holds (it
# said so, exit status 3) is the machine's: the sink dropped what the pipe did not take.
judge_sound() {
  (($1 == 0 || $1 == 3)) && return 0
  ((recorder_status == 3)) &&
    environment_failed "the sink recorder read nothing for longer than its pipe holds"
  fail "the demo's sound is not xm-render's"
}

stop_display_and_server() {
  if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; fi
  if [ -n "$capture_pid" ]; then kill "$capture_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}

file_bytes() { stat -c %s "$1" 2>/dev/null || echo 0; }

# find_window NAME
# Prints the first window whose name matches NAME once there is one; nothing when the program
# ended first or the hang guard ran out. xdotool gives up on a search when a window goes away
# under it (BadWindow), as a program's short-lived windows do while it starts (seen under
# ThreadSanitizer), so a search that fails is made again.
find_window() {
  local id
  while running; do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    guard_passed && return 0
    sleep 0.05
  done
}

# take_screenshots WINDOW LIST PROGRESS STEP [CHECK]
# While the program runs, takes a screenshot of the whole screen each time PROGRESS (a
# command that prints a number growing with the run: bytes of sound, song time) has grown
# by STEP since the last one, and lists "SHOT BEFORE AFTER" in LIST: PROGRESS just before
# and just after the shot. A shot taken while the window was going away shows the bare
# screen, so only shots after which the window was still there are listed. CHECK, a
# command, runs on every pass (to fail early).
take_screenshots() {
  local window=$1
  local list=$2
  local progress=$3
  local step=$4
  local check=${5:-true}
  : >"$list"
  local next=$(($($progress) + step))
  local count=0
  local before after shot
  while running; do
    guard_passed && fail "the program ran past the hang guard"
    $check
    before=$($progress)
    if ((before < next)); then
      sleep 0.05
      continue
    fi
    shot=$work/shot_$(printf %03d "$count").xwd
    xwd -root -silent -display "$DISPLAY" -out "$shot" || break
    after=$($progress)
    if xwininfo -id "$window" >/dev/null 2>&1; then
      echo "$shot $before $after" >>"$list"
    fi
    count=$((count + 1))
    next=$((before + step))
  done
}

# press_until_ended WINDOW KEY
# Sends KEY to WINDOW until the program under test has ended. A window can be listed before
# it takes keys (a message box being laid out, on a busy machine), so a key that is lost is
# sent again once the program has had a second to react.
press_until_ended() {
  local polls
  while running; do
    guard_passed && fail "the program did not end on $2"
    xdotool key --window "$1" "$2" 2>>"$work/xdotool.log" || true
    for ((polls = 0; polls < 20; polls++)); do
      running || break
      sleep 0.05
    done
  done
}

# wait_first_frame FRAME_LOG
# The sound starts before the first frame is presented, by as long as the machine takes to
# get there: a screenshot before it shows no picture yet. Waits for the frame log's first line.
wait_first_frame() {
  while running && [ ! -s "$1" ]; do
    guard_passed && fail "the program presented no frame"
    sleep 0.05
  done
}

# logged_song_time_of FRAME_LOG: the song time of the last frame the demo logged
# (DEMO_FRAME_LOG), 0 before the first. Only a whole line counts: the demo may be writing
# the next one.
logged_song_time_of() {
  local text
  text=$(
    tail -c 256 "$1" 2>/dev/null || true
    echo x
  )
  text=${text%x}
  # Whatever follows the last newline is a line still being written.
  text=${text%$'\n'*}
  local line=${text##*$'\n'}
  # "NS MS BYTES": the second field.
  local fields
  read -r -a fields <<<"$line"
  local time=${fields[1]:-}
  [[ $time =~ ^[0-9]+$ ]] || time=0
  echo "$time"
}

# check_layers LAYER_CHECK DEMO_CAPTURE KIT LIST [FRAME_LOG]
# The kit's layers in the shots LIST names ("SHOT MS_BEFORE MS_AFTER", as take_screenshots
# lists them by song time) against the frames the capture draws at the shots' song times:
# LAYER_CHECK (demo_layer_check) says which frames, DEMO_CAPTURE draws them into the work
# folder, and LAYER_CHECK compares; the frames go once the layers agree. FRAME_LOG, the run's,
# tells how far the sound had gone by each shot.
check_layers() {
  local wanted size times status=0 reference=$work/reference
  wanted=$("$1" "$3" --times "$4" ${5:+"$5"}) ||
    fail "cannot tell which frames the layers are compared with"
  read -r size times <<<"$wanted"
  rm -rf "$reference"
  "$2" --kit "$3" --raw "$reference" --size "$size" --at-song-time "$times" \
    >"$work/reference.log" 2>&1 ||
    fail "demo-capture cannot draw the frames the layers are compared with: $(tail -n 1 "$work/reference.log")"
  "$1" "$3" --compare "$4" "$reference" ${5:+"$5"} || status=$?
  ((status != 3)) || environment_failed "every screenshot took the machine too long to place"
  ((status == 0)) || fail "the layers do not show as the capture draws them"
  rm -rf "$reference"
}
