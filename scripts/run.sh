#!/usr/bin/env bash
# Builds and starts the client against the local stand-in of the messaging service.
# Without a display, the client runs under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

port=${VUR_ROVU_STANDIN_PORT:-8787}
node tools/standin/server.mjs --port "$port" --static apps/web/out &
standin=$!
trap 'kill "$standin" 2>/dev/null || true' EXIT

# The shell names this stand-in to the page, so another port needs no rebuild.
export VUR_ROVU_API_BASE="http://localhost:$port"
app=build/default/desktop/vur-rovu-desktop
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display found, running the client under Xvfb (screen :99 unless taken)"
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$app" "$@"
else
  "$app" "$@"
fi
