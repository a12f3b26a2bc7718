#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the unit tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the whole suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# A runtime folder of the run's own, removed after it: what the toolkit's services keep there
# (the accessibility bus's socket, the settings store's file) would otherwise go into the home
# folder's cache where there is no login session's.
if [ -z "${VUR_ROVU_TEST_RUNTIME:-}" ]; then
  runtime=$(mktemp -d /tmp/vur-rovu-test-runtime-XXXXXX)
  export VUR_ROVU_TEST_RUNTIME=$runtime XDG_RUNTIME_DIR=$runtime
  trap 'rm -rf "$runtime"' EXIT
  bash "$0" "$@"
  exit 0
fi

bash scripts/setup.sh

# The shell and end-to-end tests need a display and a session bus; make both when there are none.
if [ -z "${DISPLAY:-}" ] && [ -z "${VUR_ROVU_UNDER_XVFB:-}" ]; then
  echo "test: no display found, running the tests under Xvfb"
  export VUR_ROVU_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash "$0" "$@"
fi

jobs=$(nproc)
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default
