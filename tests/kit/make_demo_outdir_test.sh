#!/usr/bin/env bash
# scripts/make-demo's arguments, KIT and OUTDIR, checked before anything is built:
#
#   make_demo_outdir_test.sh SOURCE_DIR KIT WORK
#
# each fault is one sentence on standard error with its exit code, nothing built and nothing
# written; --help names MAKE_DEMO_JOBS. WORK is a scratch folder of the test's own.
set -euo pipefail
source_dir=$1
kit=$2
work=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/out/web" "$work/out/demo.exe" "$work/web-file"
echo "the user's" >"$work/a-file"
echo "the user's" >"$work/web-file/web"

# CODE MESSAGE [ENV...] -- ARGUMENTS: make-demo exits with CODE, says MESSAGE as its only
# line on standard error and nothing on standard output, and builds nothing.
expect() {
  local code=$1 message=$2 status=0
  shift 2
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  env "${env[@]+"${env[@]}"}" "$source_dir/scripts/make-demo" "$@" >"$work/out.log" \
    2>"$work/err.log" || status=$?
  ((status == code)) || fail "make-demo $* gave $status, not $code: $(cat "$work/err.log")"
  [ "$(cat "$work/err.log")" = "$message" ] ||
    fail "make-demo $* said '$(cat "$work/err.log")', not '$message'"
  [ ! -s "$work/out.log" ] || fail "make-demo $* printed: $(cat "$work/out.log")"
}

expect 1 "make-demo: $work/a-file: a file, not a folder: a kit is a folder holding kit.txt" \
  -- "$work/a-file" "$work/new"
expect 1 "make-demo: $work/none: no such folder" -- "$work/none" "$work/new"
expect 1 "make-demo: $work/a-file: a file, not a folder: OUTDIR is the folder the outputs go in" \
  -- "$kit" "$work/a-file"
expect 1 "make-demo: $work/a-file/sub/out: $work/a-file is a file, not a folder" \
  -- "$kit" "$work/a-file/sub/out"
expect 1 "make-demo: $work/web-file: $work/web-file/web is a file, where the web page's folder goes" \
  -- "$kit" "$work/web-file"
expect 1 "make-demo: $work/out: $work/out/demo.exe is a folder, where the output demo.exe goes" \
  -- "$kit" "$work/out"
expect 2 "make-demo: MAKE_DEMO_JOBS is a number of jobs from 1 to 9999, not '0'" \
  MAKE_DEMO_JOBS=0 -- "$kit" "$work/new"
expect 2 "make-demo: MAKE_DEMO_JOBS is a number of jobs from 1 to 9999, not 'all'" \
  MAKE_DEMO_JOBS=all -- "$kit" "$work/new"
[ "$(cat "$work/a-file")" = "the user's" ] || fail "a file given as OUTDIR was changed"
[ "$(cat "$work/web-file/web")" = "the user's" ] || fail "a file named web was changed"
[ ! -e "$work/new" ] || fail "OUTDIR was made for a fault found before the build"

# Read-only: a folder of mode 555 binds every user but root; a read-only mount binds root too.
if [ "$(id -u)" != 0 ]; then
  mkdir "$work/read-only"
  chmod 555 "$work/read-only"
  expect 1 "make-demo: $work/read-only: cannot write in $work/read-only (it is read-only)" \
    -- "$kit" "$work/read-only"
  expect 1 "make-demo: $work/read-only/sub: cannot write in $work/read-only (it is read-only)" \
    -- "$kit" "$work/read-only/sub"
  chmod 755 "$work/read-only"
  read_only="a folder of mode 555"
elif [ ! -w /proc/sys ]; then
  expect 1 "make-demo: /proc/sys/out: cannot write in /proc/sys (it is read-only)" \
    -- "$kit" /proc/sys/out
  read_only="/proc/sys, read-only to root"
else
  read_only="not tried: the test runs as root, and /proc/sys is writable"
fi

status=0
"$source_dir/scripts/make-demo" --help >"$work/out.log" 2>"$work/err.log" || status=$?
((status == 0)) || fail "--help gave $status"
grep -q "^  MAKE_DEMO_JOBS  .*(default: the machine's" "$work/out.log" ||
  fail "--help does not name MAKE_DEMO_JOBS: $(cat "$work/out.log")"
[ ! -s "$work/err.log" ] || fail "--help wrote to standard error"
expect 2 "$(cat "$work/out.log")" -- "$kit"

rm -rf "$work"
echo "PASS (read-only OUTDIR: $read_only)"
