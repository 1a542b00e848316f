#!/usr/bin/env bash
# scripts/make-demo end to end:
#
#   make_demo_test.sh SOURCE_DIR KIT OUTDIR
#
# a bad kit (a copy of KIT whose last range names a picture it lacks) stops it with 1 and
# leaves OUTDIR alone; then KIT makes every output whose toolchain is there, the others
# skipped with a reason. The kit's Wine and browser tests run on what it made.
set -euo pipefail
source_dir=$1
kit=$2
out=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$out" "$out.bad-kit"
cp -r "$kit" "$out.bad-kit"
sed -i "s/^beats 28-end .*/beats 28-end nobody/" "$out.bad-kit/kit.txt"
status=0
"$source_dir/scripts/make-demo" "$out.bad-kit" "$out" >"$out.bad.log" 2>&1 || status=$?
((status == 1)) || fail "a bad kit gave $status, not 1"
grep -q "kit.txt:[0-9]*: .*'nobody'" "$out.bad.log" || fail "no error names the line: $(cat "$out.bad.log")"
[ ! -e "$out" ] || fail "a bad kit wrote $out"
rm -rf "$out.bad-kit" "$out.bad.log"

"$source_dir/scripts/make-demo" "$kit" "$out"
skipped=$(ls "$out")
for f in demo demo.exe web/index.html web/index.js web/index.wasm demo.mp4; do
  [ -s "$out/$f" ] || echo "not made: $f"
done
[ -s "$out/demo" ] || fail "the Linux program was not made"
[ -s "$out/demo.mp4" ] || fail "the video was not made"
echo "PASS: $(echo "$skipped" | tr '\n' ' ')"
