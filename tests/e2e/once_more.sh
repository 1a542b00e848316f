#!/usr/bin/env bash
# Runs an end-to-end test; when it says the environment failed it (exit status 75: a display
# or sound server that did not start, a capture that stopped), runs it once more and says so.
# A second such run fails.
#   once_more.sh COMMAND [ARG ...]
set -uo pipefail
status=0
"$@" || status=$?
if ((status == 75)); then
  echo "once_more: the environment failed the run (see above), so it runs once more"
  status=0
  "$@" || status=$?
  if ((status == 75)); then
    echo "once_more: the environment failed the second run too"
    exit 1
  fi
fi
exit "$status"
