#!/usr/bin/env bash
# Builds the client (the executable and the web export it embeds; scripts/test.sh builds the
# tests and benchmarks) and starts it against the local stand-in of the messaging service.
# Without a display, the client runs under Xvfb, where there is no window to see.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vur-rovu-desktop -j "$(nproc)"

port=${VUR_ROVU_STANDIN_PORT:-8787}
coproc standin { exec node tools/standin/server.mjs --port "$port" --static apps/web/out 2>&1; }
standin_pid=$standin_PID
trap 'kill "$standin_pid" 2>/dev/null || true' EXIT

# The client starts only once the stand-in listens: with the port taken it would talk to
# whatever holds it.
ready=""
while IFS= read -r line <&"${standin[0]}"; do
  printf '%s\n' "$line"
  if [[ $line == "stand-in listening on "* ]]; then
    ready=1
    break
  fi
done
if [ -z "$ready" ]; then
  echo "run: the stand-in could not listen on port $port (is it taken?); choose a free one with" \
    "VUR_ROVU_STANDIN_PORT=<port> bash scripts/run.sh" >&2
  exit 1
fi
# The stand-in's request log goes on to the terminal (through a copy of the pipe: a background
# job does not get the coprocess's own descriptors).
exec 3<&"${standin[0]}"
cat <&3 &

# The shell names this stand-in to the page, so another port needs no rebuild.
export VUR_ROVU_API_BASE="http://localhost:$port"
app=build/default/desktop/vur-rovu-desktop
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display found, running the client under Xvfb: it runs, but there is no window to see" \
    "(run it in a desktop session to see it)"
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- "$app" "$@"
else
  "$app" "$@"
fi
