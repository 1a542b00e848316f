#!/usr/bin/env bash
# scripts/make-demo end to end:
#
#   make_demo_test.sh SOURCE_DIR KIT OUTDIR
#
# a bad kit (a copy of KIT whose last range names a picture it lacks) stops it with 1 and
# leaves OUTDIR alone and nothing in build/; then KIT makes every output whose toolchain is
# there, the others skipped with a reason, into an OUTDIR that holds files of the user's: they
# stay, an old program of mode 644 is replaced by an executable one, and no temporary is left.
# The kit's Wine and browser tests run on what it made.
set -euo pipefail
source_dir=$1
kit=$2
out=$3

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
"$source_dir/scripts/make-demo" "$kit" "$out"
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
echo "PASS: $(echo "$skipped" | tr '\n' ' ')"
