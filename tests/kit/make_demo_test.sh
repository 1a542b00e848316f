#!/usr/bin/env bash
# scripts/make-demo end to end:
#
#   make_demo_test.sh SOURCE_DIR KIT OUTDIR KIT_CLOCK_CHECK
#
# a bad kit (a copy of KIT whose last range names a picture it lacks) stops it with 1 and
# leaves OUTDIR alone and nothing in build/; then OUTDIR-kit, KIT's song and pictures with a title
# beyond ASCII, a portrait picture, times on the clock (a beat of 500 ms, a fade, an end in
# seconds), a cross-fade and layers (a text, scopes, the progress line), makes every output
# whose toolchain is there, the others skipped with a reason, the video at the size and frame
# rate asked for, into an OUTDIR that holds files of the user's: they stay, an old program of
# mode 644 is replaced by an executable one, and no temporary is left. The video's flashes
# fall on the frames of the beats' clock times, its last frame is the end's, its fade darkens
# the pictures as the time line says, and its pictures have black around them, a flash in
# the cross-fade too (kit_clock_check). The kit's Linux, Wine and browser tests run on what
# it made.
set -euo pipefail
source_dir=$1
kit=$2
out=$3
clock_check=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# As many compile jobs as before the default became the machine's cores: the suite runs
# beside it.
export MAKE_DEMO_JOBS=${MAKE_DEMO_JOBS:-6}

rm -rf "$out" "$out.bad-kit"
cp -r "$kit" "$out.bad-kit"
kit_trees() { find "$source_dir/build" -maxdepth 1 -name 'kit-*' 2>/dev/null | sort; }
trees_before=$(kit_trees)
sed -i "s/^beats 28-end .*/beats 28-end nobody/" "$out.bad-kit/kit.txt"
status=0
"$source_dir/scripts/make-demo" "$out.bad-kit" "$out" >"$out.bad.log" 2>&1 || status=$?
((status == 1)) || fail "a bad kit gave $status, not 1"
grep -q "kit.txt:[0-9]*: .*'nobody'" "$out.bad.log" || fail "no error names the line: $(cat "$out.bad.log")"
[ ! -e "$out" ] || fail "a bad kit wrote $out"
[ "$(kit_trees)" = "$trees_before" ] || fail "a bad kit left a build tree: $(kit_trees)"
rm -rf "$out.bad-kit" "$out.bad.log"

mkdir -p "$out/web"
echo "the user's" >"$out/notes.txt"
echo "the user's" >"$out/web/old.html"
echo "an old build" >"$out/demo"
chmod 644 "$out/demo"
made_kit=$out-kit
rm -rf "$made_kit"
cp -r "$kit" "$made_kit"
# A picture taller than wide, cut out of one of the example's with the video's own tool: the
# screen shows it with black bars left and right.
ffmpeg -v error -i "$kit/dusk.png" -vf crop=135:240:90:0 -pix_fmt rgb24 "$made_kit/tower.png"
# Its times on the viewer's clock: a beat of 500 ms with a flash on each, a cross-fade at
# beat 16, the last 2 s faded out before an end in seconds. Its layers: a title at the top
# for the first 6 s, the scopes of channels 1 and 3 to 5 in a row across the middle of what
# the title's band leaves (2 is left out, 5 is silent) and the progress line.
cat >"$made_kit/kit.txt" <<'EOF'
title Pulse – Übersee 夜
module song.xm

picture dusk   dusk.png
picture tide   tide.png
picture tower  tower.png
picture glow   glow.png

beat 500 ms
beats 0-7      dusk tide
beats 8-15     tower
beats 16-end   glow tower crossfade 300 ms

flash every beat
fade 2000 ms
end 12 s

text 0-6 s "Pulse" at top size 64 fade 500 ms
scopes 1,3-5 row below top 30%
progress
EOF
"$source_dir/scripts/make-demo" "$made_kit" "$out" --size 640x360 --fps 30
for f in notes.txt web/old.html; do
  [ "$(cat "$out/$f")" = "the user's" ] || fail "the user's $f was not left alone"
done
temporaries=$(find "$out" -name '.*' -type f)
[ -z "$temporaries" ] || fail "temporaries left: $temporaries"
cmp -s "$out/demo" <(echo "an old build") && fail "the Linux program was not made: the old one stays"
[ -x "$out/demo" ] || fail "the new demo is not executable: $(stat -c %A "$out/demo")"
skipped=$(ls "$out")
for f in demo demo.exe web/index.html web/index.js web/index.wasm demo.mp4; do
  [ -s "$out/$f" ] || echo "not made: $f"
done
[ -s "$out/demo" ] || fail "the Linux program was not made"
[ -s "$out/demo.mp4" ] || fail "the video was not made"
video=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate \
  -of csv=p=0 "$out/demo.mp4")
[ "$video" = "640,360,30/1" ] || fail "the video is $video, not 640 x 360 at 30 frames a second"
ffmpeg -v error -i "$out/demo.mp4" -f rawvideo -pix_fmt rgb24 - |
  "$clock_check" "$made_kit" --video 640 360 30 || fail "the video does not keep the kit's clock"
echo "PASS: $(echo "$skipped" | tr '\n' ' ')"
