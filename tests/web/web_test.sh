#!/usr/bin/env bash
# The web page, built with Emscripten and tested in headless Chromium.
#
#   web_test.sh build SOURCE_DIR
#       builds the web preset: build/web/index.html, index.js and index.wasm, and the
#       single-file page index-single.html, and prints their sizes, plain and gzipped
#   web_test.sh npm SOURCE_DIR NPM_DIR
#       installs the tests' pinned node packages (package-lock.json) into NPM_DIR with npm ci
#   web_test.sh serve SOURCE_DIR
#       tests the page's static server (tests/web/serve.test.mjs)
#   web_test.sh page NAME SOURCE_DIR NPM_DIR WORK_DIR XM_RENDER FRAME_CHECK
#       runs the page tests whose names match NAME (tests/web/page.test.mjs) with node --test
#
#   web_test.sh kit SOURCE_DIR NPM_DIR WORK_DIR XM_RENDER FRAME_CHECK KIT KIT_PAGE_DIR DEMO_KIT
#                   LAYER_CHECK DEMO_CAPTURE
#       runs the kit page tests on a kit's page that scripts/make-demo made, then compares the
#       layers in their screenshots with the capture's frames (tests/e2e/e2e_lib.sh)
#
# Exits 77 (skipped) with the reason when Emscripten, node or Chromium is missing.
set -euo pipefail

skipped=77
case_name=$1
shift

skip() {
  echo "SKIPPED: $* (scripts/install-deps installs it)"
  exit "$skipped"
}

# environment_judged STATUS WORK_DIR: a run of the page tests that failed exits with 75 when a
# test found the machine unable to serve it (it said why), with its status otherwise; one
# that passed goes on.
environment_judged() {
  if (($1 != 0)) && [ -f "$2/environment-failed" ]; then
    echo "ENVIRONMENT FAILED: $(cat "$2/environment-failed")" >&2
    exit 75
  fi
  (($1 == 0)) || exit "$1"
}

need_browser() {
  command -v node >/dev/null || skip "node is not installed"
  [ -x "${CHROMIUM:-/usr/bin/chromium}" ] || skip "chromium is not installed"
}

case $case_name in
build)
  source_dir=$1
  command -v em++ >/dev/null || skip "emscripten is not installed"
  command -v node >/dev/null || skip "node is not installed"
  cd "$source_dir"
  # Debian's emcc finds its node modules (acorn) only there.
  export NODE_PATH=/usr/share/nodejs
  cmake --preset web >/dev/null
  cmake --build --preset web --parallel
  total=0
  total_gzipped=0
  for f in build/web/index.html build/web/index.js build/web/index.wasm; do
    size=$(stat -c %s "$f")
    gzipped=$(gzip -9 -c "$f" | wc -c)
    total=$((total + size))
    total_gzipped=$((total_gzipped + gzipped))
    echo "$f: $size bytes, $gzipped gzipped"
  done
  echo "the page in all: $total bytes, $total_gzipped gzipped"
  f=build/web/index-single.html
  echo "$f, the single-file page: $(stat -c %s "$f") bytes, $(gzip -9 -c "$f" | wc -c) gzipped"
  ;;
npm)
  source_dir=$1
  npm_dir=$2
  need_browser
  command -v npm >/dev/null || skip "npm is not installed"
  mkdir -p "$npm_dir"
  # Installed again only when the lock file changes.
  if ! cmp -s "$source_dir/tests/web/package-lock.json" "$npm_dir/package-lock.json" ||
    [ ! -d "$npm_dir/node_modules/puppeteer-core" ]; then
    cp "$source_dir/tests/web/package.json" "$source_dir/tests/web/package-lock.json" \
      "$source_dir/tests/web/.npmrc" "$npm_dir/"
    (cd "$npm_dir" && npm ci --no-audit --no-fund)
  fi
  ;;
serve)
  command -v node >/dev/null || skip "node is not installed"
  node --test "$1/tests/web/serve.test.mjs"
  ;;
page)
  name=$1
  source_dir=$2
  npm_dir=$3
  work=$4
  need_browser
  [ -f "$source_dir/build/web/index.html" ] || { echo "FAIL: the page was not built" >&2; exit 1; }
  [ -d "$npm_dir/node_modules/puppeteer-core" ] || { echo "FAIL: puppeteer-core is not installed" >&2; exit 1; }
  rm -rf "$work"
  mkdir -p "$work"
  status=0
  WEB_PAGE_DIR=$source_dir/build/web WEB_NPM_DIR=$npm_dir WEB_WORK_DIR=$work \
    XM_RENDER=$5 WEB_FRAME_CHECK=$6 DEMO_MODULE=$source_dir/assets/module.xm \
    node --test --test-name-pattern="$name" "$source_dir/tests/web/page.test.mjs" || status=$?
  environment_judged "$status" "$work"
  ;;
kit)
  source_dir=$1
  npm_dir=$2
  work=$3
  need_browser
  [ -f "$7/index.html" ] || { echo "FAIL: the kit's page was not made" >&2; exit 1; }
  [ -d "$npm_dir/node_modules/puppeteer-core" ] || { echo "FAIL: puppeteer-core is not installed" >&2; exit 1; }
  end_ms=$("$8" check "$6" | sed -n 's/^end: song time \([0-9]*\)\..*/\1/p')
  kit_title=$("$8" check "$6" | sed -n 's/^title: //p')
  [ -n "$end_ms" ] || { echo "FAIL: demo-kit cannot read $6" >&2; exit 1; }
  # "flashes: N note onsets", "flashes: N, at the start of every beat", or none.
  flashes=$("$8" check "$6" | sed -n 's/^flashes: \([0-9]*\)[, ].*/\1/p')
  rm -rf "$work"
  mkdir -p "$work"
  status=0
  WEB_PAGE_DIR=$7 WEB_NPM_DIR=$npm_dir WEB_WORK_DIR=$work XM_RENDER=$4 WEB_FRAME_CHECK=$5 \
    KIT_DIR=$6 KIT_PAGE_DIR=$7 KIT_END_MS=$end_ms KIT_TITLE=$kit_title KIT_FLASHES=${flashes:-0} \
    node --test --test-name-pattern="^kit:" "$source_dir/tests/web/page.test.mjs" || status=$?
  environment_judged "$status" "$work"
  hang_guard_seconds=240
  # shellcheck source=tests/e2e/e2e_lib.sh
  . "$source_dir/tests/e2e/e2e_lib.sh"
  check_layers "${9}" "${10}" "$6" "$work/layer-shots.txt"
  ;;
*)
  echo "web_test.sh: unknown case $case_name" >&2
  exit 2
  ;;
esac
